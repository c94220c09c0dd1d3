#include "platform/VirtualCard.h"

#include "platform/WaveDeviceImpl.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// --- card-wide state ---------------------------------------------------------

class VirtualDevice
{
public:
    virtual ~VirtualDevice() = default;
    // Wakes the device's thread so that it notices a vanished card.
    virtual void Wake() = 0;
};

struct Card
{
    std::mutex mutex; // guards everything but the atomics
    VirtualCard::Settings settings;
    std::map<int, int> openings; // output index -> openings so far
    std::vector<std::string> recordings;
    std::set<VirtualDevice*> devices;
    std::atomic<bool> enabled{false};
    std::atomic<bool> vanished{false};
    std::atomic<int64_t> vanishAtNs{-1}; // steady clock, -1: no timer
    std::atomic<bool> timerArmed{false};
};

Card& TheCard()
{
    static Card card;
    return card;
}

std::once_flag g_loadOnce;

bool EnvFlag(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

std::string EnvText(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

int64_t EnvInt(const char* name, int64_t fallback)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    return (end != v && *end == '\0') ? n : fallback;
}

void EnsureLoaded()
{
    std::call_once(g_loadOnce, [] { VirtualCard::LoadFromEnvironment(); });
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// True once the card has vanished (by the switch or its timer).
bool CheckVanished()
{
    Card& card = TheCard();
    if (card.vanished.load()) {
        return true;
    }
    const int64_t at = card.vanishAtNs.load();
    if (at >= 0 && NowNs() >= at) {
        card.vanished = true;
        return true;
    }
    return false;
}

std::optional<Clock::time_point> VanishTime()
{
    const int64_t at = TheCard().vanishAtNs.load();
    if (at < 0) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::nanoseconds(at));
}

// Arms the vanish timer at the first opening of a device.
void ArmVanishTimer(int64_t afterMs)
{
    Card& card = TheCard();
    if (afterMs >= 0 && !card.timerArmed.exchange(true)) {
        card.vanishAtNs = NowNs() + afterMs * 1000000;
    }
}

// Frames played in a duration, and the duration of a number of frames, split
// into whole seconds so that neither overflows.
uint64_t FramesIn(Clock::duration d, uint32_t rate)
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns <= 0) {
        return 0;
    }
    const uint64_t s = static_cast<uint64_t>(ns) / 1000000000u;
    const uint64_t rem = static_cast<uint64_t>(ns) % 1000000000u;
    return s * rate + rem * rate / 1000000000u;
}

Clock::duration DurationOf(uint64_t frames, uint32_t rate)
{
    const uint64_t s = frames / rate;
    const uint64_t rem = frames % rate;
    return std::chrono::seconds(s) + std::chrono::nanoseconds((rem * 1000000000u + rate - 1) / rate);
}

uint32_t FramesOf(const WaveHeader* header, uint16_t blockAlign)
{
    return header->dwBufferLength / blockAlign;
}

void MarkDone(WaveHeader* header)
{
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
}

void MarkQueued(WaveHeader* header)
{
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    flags.store((flags.load() & ~WHDR_DONE) | WHDR_INQUEUE, std::memory_order_release);
}

void PutLE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

uint32_t GetLE32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t GetLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// --- recording of an output ----------------------------------------------------

// A WAVE file of plain PCM whose sizes are rewritten about every second of
// data and at the end, so that it stays readable if the process is killed.
// Used by the output's own thread only (and by Close after that thread ended).
class Recording
{
public:
    bool Open(const std::string& path, const PCMWAVEFORMAT& format)
    {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            std::fprintf(stderr, "Carte virtuelle : impossible de créer %s (%s)\n", path.c_str(),
                         std::strerror(errno));
            return false;
        }
        m_format = format;
        m_format.wFormatTag = WAVE_FORMAT_PCM;
        m_dwBytesPerSecond = format.nAvgBytesPerSec;
        unsigned char header[44] = {};
        std::memcpy(header, "RIFF", 4);
        PutLE32(header + 4, 36);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutLE32(header + 16, 16);
        PutLE16(header + 20, WAVE_FORMAT_PCM);
        PutLE16(header + 22, m_format.nChannels);
        PutLE32(header + 24, m_format.nSamplesPerSec);
        PutLE32(header + 28, m_format.nAvgBytesPerSec);
        PutLE16(header + 32, m_format.nBlockAlign);
        PutLE16(header + 34, m_format.wBitsPerSample);
        std::memcpy(header + 36, "data", 4);
        if (::write(m_fd, header, sizeof(header)) != static_cast<ssize_t>(sizeof(header))) {
            Close();
            return false;
        }
        return true;
    }

    void Append(const char* data, uint32_t bytes)
    {
        if (m_fd < 0 || bytes == 0) {
            return;
        }
        // The 32-bit sizes of the header bound the file.
        const uint64_t room = 0xFFFFFFFFull - 36 - m_dwDataBytes;
        bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, room - room % m_format.nBlockAlign));
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(m_fd, data + done, bytes - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                break;
            }
            done += static_cast<size_t>(n);
        }
        m_dwDataBytes += static_cast<uint32_t>(done);
        m_dwSinceUpdate += static_cast<uint32_t>(done);
        if (m_dwSinceUpdate >= m_dwBytesPerSecond) {
            UpdateHeader();
        }
    }

    void Close()
    {
        if (m_fd >= 0) {
            UpdateHeader();
            ::close(m_fd);
            m_fd = -1;
        }
    }

    ~Recording() { Close(); }

private:
    void UpdateHeader()
    {
        unsigned char v[4];
        PutLE32(v, 36 + m_dwDataBytes);
        (void)!::pwrite(m_fd, v, 4, 4);
        PutLE32(v, m_dwDataBytes);
        (void)!::pwrite(m_fd, v, 4, 40);
        m_dwSinceUpdate = 0;
    }

    int m_fd = -1;
    PCMWAVEFORMAT m_format{};
    uint32_t m_dwBytesPerSecond = 0;
    uint32_t m_dwDataBytes = 0;
    uint32_t m_dwSinceUpdate = 0;
};

// --- output --------------------------------------------------------------------

class VirtualOut : public WaveOutDevice, public VirtualDevice
{
public:
    VirtualOut(const WaveOpenFormat& format, WaveOutCallback callback, void* instance, uint32_t counterStart)
        : m_format(format.pcm), m_callback(callback), m_pInstance(instance), m_dwCounterStart(counterStart)
    {
        m_anchorTime = Clock::now();
    }

    void Begin(const std::string& recordPath)
    {
        if (!recordPath.empty()) {
            m_bRecording = m_recording.Open(recordPath, m_format);
        }
        m_thread = std::thread([this] { Run(); });
    }

    int Write(WaveHeader* header) override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        MarkQueued(header);
        if (m_queue.empty()) {
            if (!m_bPaused) {
                // Starts playing now (first buffer, or after an underrun).
                m_anchorTime = Clock::now();
                m_anchorFrames = m_framesDone;
            }
            m_cv.notify_all();
        }
        m_queue.push_back(header);
        return WAVE_OK;
    }

    int Pause() override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        if (!m_bPaused) {
            m_anchorFrames = Played(Clock::now());
            m_bPaused = true;
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    int Restart() override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        if (m_bPaused) {
            m_bPaused = false;
            m_anchorTime = Clock::now();
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    int Reset() override
    {
        std::deque<WaveHeader*> returned;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_bDelivering; });
            returned.swap(m_queue);
            m_framesDone = 0;
            m_anchorFrames = 0;
            m_anchorTime = Clock::now();
            m_bDelivering = true;
        }
        // Delivered here, before Reset returns, so every buffer is back when
        // the caller goes on.
        for (WaveHeader* header : returned) {
            MarkDone(header);
            if (m_callback != nullptr) {
                m_callback(this, WOM_DONE, m_pInstance, header);
            }
        }
        std::scoped_lock lock(m_mutex);
        m_bDelivering = false;
        m_cv.notify_all();
        return WAVE_OK;
    }

    int Close() override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_bStop = true;
            m_cv.notify_all();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (WaveHeader* header : m_queue) {
            MarkDone(header);
        }
        m_queue.clear();
        m_recording.Close();
        return WAVE_OK;
    }

    int GetPosition(uint32_t* samples) override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        *samples = static_cast<uint32_t>(m_dwCounterStart + Played(Clock::now()));
        return WAVE_OK;
    }

    void Wake() override
    {
        std::scoped_lock lock(m_mutex);
        m_cv.notify_all();
    }

private:
    static int NoDriver()
    {
        wavedev::SetLastErrorText(WAVE_ERR_NODRIVER, "carte virtuelle disparue");
        return WAVE_ERR_NODRIVER;
    }

    // Frames played by now; guarded by m_mutex.
    uint64_t Played(Clock::time_point now) const
    {
        if (m_bPaused) {
            return m_anchorFrames;
        }
        if (m_queue.empty()) {
            return m_framesDone;
        }
        const uint64_t limit = m_framesDone + FramesOf(m_queue.front(), m_format.nBlockAlign);
        return std::min(limit, m_anchorFrames + FramesIn(now - m_anchorTime, m_format.nSamplesPerSec));
    }

    void Deliver(std::unique_lock<std::mutex>& lock, unsigned message, WaveHeader* header)
    {
        m_bDelivering = true;
        lock.unlock();
        if (header != nullptr) {
            if (m_bRecording) {
                const uint32_t frames = FramesOf(header, m_format.nBlockAlign);
                m_recording.Append(header->lpData, frames * m_format.nBlockAlign);
            }
            MarkDone(header);
        }
        if (m_callback != nullptr) {
            m_callback(this, message, m_pInstance, header);
        }
        lock.lock();
        m_bDelivering = false;
        m_cv.notify_all();
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline)
    {
        const auto vanish = m_bVanished ? std::nullopt : VanishTime();
        if (vanish && (!deadline || *vanish < *deadline)) {
            deadline = vanish;
        }
        if (deadline) {
            m_cv.wait_until(lock, *deadline);
        } else {
            m_cv.wait(lock);
        }
    }

    // The device's thread: one wake per buffer, at the end of its play time.
    void Run()
    {
        std::unique_lock lock(m_mutex);
        Deliver(lock, WOM_OPEN, nullptr);
        while (!m_bStop) {
            if (!m_bVanished && CheckVanished()) {
                // The card has gone: what was queued comes back unplayed.
                m_bVanished = true;
                while (!m_queue.empty() && !m_bStop) {
                    WaveHeader* header = m_queue.front();
                    m_queue.pop_front();
                    m_bDelivering = true;
                    lock.unlock();
                    MarkDone(header);
                    if (m_callback != nullptr) {
                        m_callback(this, WOM_DONE, m_pInstance, header);
                    }
                    lock.lock();
                    m_bDelivering = false;
                    m_cv.notify_all();
                }
                continue;
            }
            if (m_bPaused || m_queue.empty() || m_bVanished) {
                WaitUntil(lock, std::nullopt);
                continue;
            }
            WaveHeader* header = m_queue.front();
            const uint64_t frames = FramesOf(header, m_format.nBlockAlign);
            const Clock::time_point end =
                m_anchorTime + DurationOf(m_framesDone + frames - m_anchorFrames, m_format.nSamplesPerSec);
            if (Clock::now() < end) {
                WaitUntil(lock, end);
                continue;
            }
            m_queue.pop_front();
            m_framesDone += frames;
            if (m_queue.empty()) {
                m_anchorFrames = m_framesDone;
                m_anchorTime = end;
            }
            Deliver(lock, WOM_DONE, header);
        }
        Deliver(lock, WOM_CLOSE, nullptr);
    }

    // fixed at the opening
    const PCMWAVEFORMAT m_format;
    const WaveOutCallback m_callback;
    void* const m_pInstance;
    const uint32_t m_dwCounterStart;

    // guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<WaveHeader*> m_queue;
    bool m_bPaused = false;
    bool m_bStop = false;
    bool m_bDelivering = false; // a callback is running outside the lock
    bool m_bVanished = false;   // the thread has handed the queue back
    Clock::time_point m_anchorTime;
    uint64_t m_anchorFrames = 0; // frames played at m_anchorTime (or when paused)
    uint64_t m_framesDone = 0;   // frames of the buffers handed back done

    // device thread only (Close after the thread ended)
    Recording m_recording;
    bool m_bRecording = false;
    std::thread m_thread;
};

// --- input ---------------------------------------------------------------------

// Reads the data of a PCM WAVE file whose format is the given one.
bool LoadInputFile(const std::string& path, const PCMWAVEFORMAT& format, std::vector<char>& data)
{
    data.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        std::fprintf(stderr, "Carte virtuelle : impossible de lire %s (%s)\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "Carte virtuelle : %s n'est pas un fichier WAVE\n", path.c_str());
        return false;
    }
    bool haveFormat = false;
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, file.get()) == 8) {
        const uint32_t size = GetLE32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char f[16];
            if (std::fread(f, 1, 16, file.get()) != 16) {
                break;
            }
            const uint16_t tag = GetLE16(f);
            haveFormat = (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_EXTENSIBLE) &&
                         GetLE16(f + 2) == format.nChannels && GetLE32(f + 4) == format.nSamplesPerSec &&
                         GetLE16(f + 14) == format.wBitsPerSample;
            if (!haveFormat) {
                std::fprintf(stderr, "Carte virtuelle : %s n'a pas le format ouvert, entrée muette\n",
                             path.c_str());
                return false;
            }
            if (std::fseek(file.get(), static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0) {
                break;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            data.resize(size);
            data.resize(std::fread(data.data(), 1, size, file.get()));
            data.resize(data.size() - data.size() % format.nBlockAlign);
            return true;
        } else if (std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    std::fprintf(stderr, "Carte virtuelle : %s n'a pas de données PCM lisibles\n", path.c_str());
    return false;
}

class VirtualIn : public WaveInDevice, public VirtualDevice
{
public:
    VirtualIn(const WaveOpenFormat& format, WaveInCallback callback, void* instance)
        : m_format(format.pcm), m_callback(callback), m_pInstance(instance)
    {
        m_anchorTime = Clock::now();
    }

    void Begin(const std::string& inputFile)
    {
        if (!inputFile.empty()) {
            LoadInputFile(inputFile, m_format, m_source);
        }
        m_thread = std::thread([this] { Run(); });
    }

    int AddBuffer(WaveHeader* header) override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        MarkQueued(header);
        header->dwBytesRecorded = 0;
        if (m_queue.empty()) {
            if (m_bStarted) {
                // Nothing was queued: what the input played meanwhile is lost.
                const uint64_t now = Captured(Clock::now());
                Skip(now - m_framesTaken);
                m_framesTaken = now;
                m_anchorTime = Clock::now();
                m_anchorFrames = now;
            }
            m_cv.notify_all();
        }
        m_queue.push_back(header);
        return WAVE_OK;
    }

    int Start() override
    {
        std::scoped_lock lock(m_mutex);
        if (CheckVanished()) {
            return NoDriver();
        }
        if (!m_bStarted) {
            m_bStarted = true;
            m_anchorTime = Clock::now();
            m_anchorFrames = m_framesTaken;
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    int Stop() override { return Halt(false); }
    int Reset() override { return Halt(true); }

    int Close() override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_bStop = true;
            m_cv.notify_all();
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (WaveHeader* header : m_queue) {
            MarkDone(header);
        }
        m_queue.clear();
        return WAVE_OK;
    }

    void Wake() override
    {
        std::scoped_lock lock(m_mutex);
        m_cv.notify_all();
    }

private:
    static int NoDriver()
    {
        wavedev::SetLastErrorText(WAVE_ERR_NODRIVER, "carte virtuelle disparue");
        return WAVE_ERR_NODRIVER;
    }

    // Frames the input has played since its start; guarded by m_mutex.
    uint64_t Captured(Clock::time_point now) const
    {
        if (!m_bStarted) {
            return m_framesTaken;
        }
        return m_anchorFrames + FramesIn(now - m_anchorTime, m_format.nSamplesPerSec);
    }

    void Skip(uint64_t frames) { m_sourcePos += frames * m_format.nBlockAlign; }

    // Copies the next frames of the input (silence past its end).
    void Fill(WaveHeader* header, uint32_t frames)
    {
        const uint64_t bytes = static_cast<uint64_t>(frames) * m_format.nBlockAlign;
        const uint64_t avail = m_sourcePos < m_source.size() ? m_source.size() - m_sourcePos : 0;
        const uint64_t copied = std::min(bytes, avail);
        if (copied > 0) {
            std::memcpy(header->lpData, m_source.data() + m_sourcePos, copied);
        }
        // Silence: 0x80 for unsigned 8-bit samples, 0 otherwise.
        std::memset(header->lpData + copied, m_format.wBitsPerSample == 8 ? 0x80 : 0, bytes - copied);
        m_sourcePos += bytes;
        header->dwBytesRecorded = static_cast<uint32_t>(bytes);
    }

    // Stop (the buffer being filled comes back with what it holds) or reset
    // (every queued buffer comes back).
    int Halt(bool all)
    {
        std::deque<WaveHeader*> returned;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_bDelivering; });
            if (m_bStarted && !m_queue.empty()) {
                WaveHeader* head = m_queue.front();
                const uint64_t frames = std::min<uint64_t>(FramesOf(head, m_format.nBlockAlign),
                                                           Captured(Clock::now()) - m_framesTaken);
                Fill(head, static_cast<uint32_t>(frames));
                m_framesTaken += frames;
                if (!all) {
                    m_queue.pop_front();
                    returned.push_back(head);
                }
            }
            m_bStarted = false;
            if (all) {
                returned.swap(m_queue);
            }
            m_bDelivering = true;
        }
        for (WaveHeader* header : returned) {
            MarkDone(header);
            if (m_callback != nullptr) {
                m_callback(this, WIM_DATA, m_pInstance, header);
            }
        }
        std::scoped_lock lock(m_mutex);
        m_bDelivering = false;
        m_cv.notify_all();
        return WAVE_OK;
    }

    void Deliver(std::unique_lock<std::mutex>& lock, unsigned message, WaveHeader* header)
    {
        m_bDelivering = true;
        lock.unlock();
        if (header != nullptr) {
            MarkDone(header);
        }
        if (m_callback != nullptr) {
            m_callback(this, message, m_pInstance, header);
        }
        lock.lock();
        m_bDelivering = false;
        m_cv.notify_all();
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline)
    {
        const auto vanish = m_bVanished ? std::nullopt : VanishTime();
        if (vanish && (!deadline || *vanish < *deadline)) {
            deadline = vanish;
        }
        if (deadline) {
            m_cv.wait_until(lock, *deadline);
        } else {
            m_cv.wait(lock);
        }
    }

    void Run()
    {
        std::unique_lock lock(m_mutex);
        Deliver(lock, WIM_OPEN, nullptr);
        while (!m_bStop) {
            if (!m_bVanished && CheckVanished()) {
                m_bVanished = true;
                m_bStarted = false;
                while (!m_queue.empty() && !m_bStop) {
                    WaveHeader* header = m_queue.front();
                    m_queue.pop_front();
                    Deliver(lock, WIM_DATA, header);
                }
                continue;
            }
            if (!m_bStarted || m_queue.empty() || m_bVanished) {
                WaitUntil(lock, std::nullopt);
                continue;
            }
            WaveHeader* header = m_queue.front();
            const uint32_t frames = FramesOf(header, m_format.nBlockAlign);
            const Clock::time_point end =
                m_anchorTime + DurationOf(m_framesTaken + frames - m_anchorFrames, m_format.nSamplesPerSec);
            if (Clock::now() < end) {
                WaitUntil(lock, end);
                continue;
            }
            m_queue.pop_front();
            Fill(header, frames);
            m_framesTaken += frames;
            Deliver(lock, WIM_DATA, header);
        }
        Deliver(lock, WIM_CLOSE, nullptr);
    }

    // fixed at the opening
    const PCMWAVEFORMAT m_format;
    const WaveInCallback m_callback;
    void* const m_pInstance;
    std::vector<char> m_source; // the input file's data, read at the opening

    // guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<WaveHeader*> m_queue;
    bool m_bStarted = false;
    bool m_bStop = false;
    bool m_bDelivering = false;
    bool m_bVanished = false;
    Clock::time_point m_anchorTime;
    uint64_t m_anchorFrames = 0; // frames captured at m_anchorTime
    uint64_t m_framesTaken = 0;  // frames the input has given so far
    uint64_t m_sourcePos = 0;    // byte offset in m_source

    std::thread m_thread;
};

// The device objects live as the handles; the card keeps a registry of the
// open ones so that a vanishing card can wake them.
template <typename Device> struct Registered final : Device
{
    using Device::Device;
    int Close() override
    {
        const int result = Device::Close();
        std::scoped_lock lock(TheCard().mutex);
        TheCard().devices.erase(this);
        return result;
    }
};

int CheckOpen(int index, uint32_t count, const WaveOpenFormat& format, const VirtualCard::Settings& s)
{
    if (CheckVanished()) {
        wavedev::SetLastErrorText(WAVE_ERR_NODRIVER, "carte virtuelle disparue");
        return WAVE_ERR_NODRIVER;
    }
    if (index >= static_cast<int>(count) || count == 0) {
        return WAVE_ERR_BADDEVICEID;
    }
    if (s.refuseAll || (s.noExtensible && format.extensible) || !wavedev::IsPlayableFormat(format)) {
        return WAVE_ERR_BADFORMAT;
    }
    return WAVE_OK;
}

bool DeviceName(uint32_t index, uint32_t count, const char* prefix, char name[32])
{
    if (name == nullptr || index >= count || CheckVanished()) {
        return false;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%s %u", prefix, index + 1);
    wavedev::CopyDeviceName(name, text);
    return true;
}

} // namespace

namespace VirtualCard {

void LoadFromEnvironment()
{
    Settings s;
    s.enabled = EnvFlag("QUORVEL_VIRTUAL_CARD");
    s.outputs = static_cast<uint32_t>(std::clamp<int64_t>(EnvInt("QUORVEL_VCARD_OUTPUTS", 3), 0, 8));
    s.inputs = static_cast<uint32_t>(std::clamp<int64_t>(EnvInt("QUORVEL_VCARD_INPUTS", 2), 0, 8));
    s.recordDir = EnvText("QUORVEL_VCARD_DIR");
    s.inputFile = EnvText("QUORVEL_VCARD_INPUT");
    s.noExtensible = EnvFlag("QUORVEL_VCARD_NO_EXTENSIBLE");
    s.refuseAll = EnvFlag("QUORVEL_VCARD_REFUSE_ALL");
    s.counterStart = static_cast<uint32_t>(EnvInt("QUORVEL_VCARD_COUNTER_START", 0));
    s.vanishAfterMs = EnvInt("QUORVEL_VCARD_VANISH_AFTER_MS", -1);
    Card& card = TheCard();
    std::scoped_lock lock(card.mutex);
    card.settings = s;
    card.enabled = s.enabled;
    card.vanished = false;
    card.vanishAtNs = -1;
    card.timerArmed = false;
    card.openings.clear();
    card.recordings.clear();
}

Settings GetSettings()
{
    EnsureLoaded();
    std::scoped_lock lock(TheCard().mutex);
    return TheCard().settings;
}

void SetSettings(const Settings& settings)
{
    EnsureLoaded();
    Card& card = TheCard();
    std::scoped_lock lock(card.mutex);
    card.settings = settings;
    card.settings.outputs = std::min<uint32_t>(settings.outputs, 8);
    card.settings.inputs = std::min<uint32_t>(settings.inputs, 8);
    card.enabled = settings.enabled;
    if (settings.vanishAfterMs < 0) {
        card.vanishAtNs = -1;
        card.timerArmed = false;
    }
}

bool IsEnabled()
{
    EnsureLoaded();
    return TheCard().enabled.load();
}

void SetVanished(bool vanished)
{
    EnsureLoaded();
    Card& card = TheCard();
    std::scoped_lock lock(card.mutex);
    card.vanished = vanished;
    if (!vanished) {
        card.vanishAtNs = -1;
        card.timerArmed = false;
    }
    for (VirtualDevice* device : card.devices) {
        device->Wake();
    }
}

bool IsVanished()
{
    EnsureLoaded();
    return CheckVanished();
}

std::vector<std::string> Recordings()
{
    EnsureLoaded();
    std::scoped_lock lock(TheCard().mutex);
    return TheCard().recordings;
}

int OpenDeviceCount()
{
    EnsureLoaded();
    std::scoped_lock lock(TheCard().mutex);
    return static_cast<int>(TheCard().devices.size());
}

uint32_t OutCount()
{
    return CheckVanished() ? 0 : GetSettings().outputs;
}

uint32_t InCount()
{
    return CheckVanished() ? 0 : GetSettings().inputs;
}

bool OutName(uint32_t index, char name[32])
{
    return DeviceName(index, GetSettings().outputs, "Virtual Out", name);
}

bool InName(uint32_t index, char name[32])
{
    return DeviceName(index, GetSettings().inputs, "Virtual In", name);
}

int OpenOut(HWAVEOUT* device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
            void* instance)
{
    Card& card = TheCard();
    const Settings s = GetSettings();
    const int check = CheckOpen(index, s.outputs, format, s);
    if (check != WAVE_OK) {
        return check;
    }
    std::string path;
    auto* out = new Registered<VirtualOut>(format, callback, instance, s.counterStart);
    {
        std::scoped_lock lock(card.mutex);
        if (!s.recordDir.empty()) {
            const int n = ++card.openings[index];
            path = s.recordDir + "/out" + (index < 0 ? std::string("default") : std::to_string(index)) + "-" +
                   std::to_string(n) + ".wav";
            card.recordings.push_back(path);
        }
        card.devices.insert(out);
    }
    ArmVanishTimer(s.vanishAfterMs);
    out->Begin(path);
    *device = out;
    return WAVE_OK;
}

int OpenIn(HWAVEIN* device, int index, const WaveOpenFormat& format, WaveInCallback callback, void* instance)
{
    Card& card = TheCard();
    const Settings s = GetSettings();
    const int check = CheckOpen(index, s.inputs, format, s);
    if (check != WAVE_OK) {
        return check;
    }
    auto* in = new Registered<VirtualIn>(format, callback, instance);
    {
        std::scoped_lock lock(card.mutex);
        card.devices.insert(in);
    }
    ArmVanishTimer(s.vanishAfterMs);
    in->Begin(s.inputFile);
    *device = in;
    return WAVE_OK;
}

} // namespace VirtualCard
