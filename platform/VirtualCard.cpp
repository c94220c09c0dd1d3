#include "platform/VirtualCard.h"

#include "platform/Sync.h"
#include "platform/WaveDeviceImpl.h"
#include "platform/WaveFileHeader.h"
#include "platform/UniqueFd.h"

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

using wavedev::MarkDone;
using wavedev::MarkQueued;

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
        m_fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!m_fd.IsValid()) {
            std::fprintf(stderr, "Carte virtuelle : impossible de créer %s (%s)\n", path.c_str(),
                         std::strerror(errno));
            return false;
        }
        m_format = format;
        m_format.wFormatTag = WAVE_FORMAT_PCM;
        m_dwBytesPerSecond = format.nAvgBytesPerSec;
        const WaveFileHeader header = MakeWaveFileHeader(m_format, 36, 0);
        if (::write(m_fd.Get(), header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
            Close();
            return false;
        }
        return true;
    }

    void Append(const char* data, uint32_t bytes)
    {
        if (!m_fd.IsValid() || bytes == 0) {
            return;
        }
        // The 32-bit sizes of the header bound the file.
        const uint64_t room = 0xFFFFFFFFull - 36 - m_dwDataBytes;
        bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, room - room % m_format.nBlockAlign));
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(m_fd.Get(), data + done, bytes - done);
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
        if (m_fd.IsValid()) {
            UpdateHeader();
            m_fd.Reset();
        }
    }

    ~Recording() { Close(); }

private:
    void UpdateHeader()
    {
        unsigned char v[4];
        PutLE32(v, 36 + m_dwDataBytes);
        (void)!::pwrite(m_fd.Get(), v, 4, kWaveRiffSizeOffset);
        PutLE32(v, m_dwDataBytes);
        (void)!::pwrite(m_fd.Get(), v, 4, kWaveDataSizeOffset);
        m_dwSinceUpdate = 0;
    }

    UniqueFd m_fd;
    PCMWAVEFORMAT m_format{};
    uint32_t m_dwBytesPerSecond = 0;
    uint32_t m_dwDataBytes = 0;
    uint32_t m_dwSinceUpdate = 0;
};

// --- what an output and an input share -------------------------------------------

// The queue of buffers and the device's thread, which hands each buffer back
// at the end of its play (or capture) time, paced against the steady clock
// from an anchor so that it never drifts; callbacks run outside the lock; a
// vanished card hands the queue back at once.
template <typename Base, typename Callback> class VirtualStream : public Base, public VirtualDevice
{
public:
    VirtualStream(const WaveOpenFormat& format, Callback callback, void* instance)
        : m_format(format.pcm), m_callback(callback), m_pInstance(instance)
    {
        m_anchorTime = Clock::now();
    }

    void Wake() override
    {
        std::scoped_lock lock(m_mutex);
        m_cv.notify_all();
    }

protected:
    using Lock = std::unique_lock<std::mutex>;

    static int NoDriver()
    {
        wavedev::SetLastErrorText(WAVE_ERR_NODRIVER, "carte virtuelle disparue");
        return WAVE_ERR_NODRIVER;
    }

    void StartThread()
    {
        m_thread.Start("vcard-device", [this] { Run(); });
    }

    // Ends the thread; what is still queued is marked done without a callback.
    void StopThread()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_bStop = true;
            m_cv.notify_all();
        }
        m_thread.Join();
        for (WaveHeader* header : m_queue) {
            MarkDone(header);
        }
        m_queue.clear();
    }

    // Called with the lock held; the lock is released around the callback.
    // played: the buffer went through the device (an output records it).
    void Deliver(Lock& lock, unsigned message, WaveHeader* header, bool played = false)
    {
        m_bDelivering = true;
        lock.unlock();
        if (header != nullptr) {
            if (played) {
                OnPlayed(header);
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

    // Waits until no callback runs, so that buffers come back in order.
    void WaitForDeliveries(Lock& lock)
    {
        m_cv.wait(lock, [this] { return !m_bDelivering; });
    }

    // Hands the given buffers back done, on the calling thread, before it
    // goes on. Called with the lock held and no delivery running.
    void HandBack(Lock& lock, const std::deque<WaveHeader*>& returned)
    {
        m_bDelivering = true;
        lock.unlock();
        for (WaveHeader* header : returned) {
            MarkDone(header);
            if (m_callback != nullptr) {
                m_callback(this, DoneMessage(), m_pInstance, header);
            }
        }
        lock.lock();
        m_bDelivering = false;
        m_cv.notify_all();
    }

    // guarded by m_mutex; what the hooks below may use
    Clock::time_point m_anchorTime;
    uint64_t m_anchorFrames = 0; // frames through the device at m_anchorTime
    uint64_t m_framesDone = 0;   // frames of the buffers handed back so far
    std::deque<WaveHeader*> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_cv;

    // fixed at the opening
    const PCMWAVEFORMAT m_format;

private:
    virtual unsigned OpenMessage() const = 0;
    virtual unsigned CloseMessage() const = 0;
    virtual unsigned DoneMessage() const = 0;
    // Whether the queue moves (not paused, or started). Lock held.
    virtual bool Moving() const = 0;
    // The head buffer, just taken off the queue, has been through the device
    // for frames; end is the moment it was due. Lock held.
    virtual void Complete(WaveHeader* header, uint32_t frames, Clock::time_point end) = 0;
    // The card has just vanished. Lock held.
    virtual void OnVanished() {}
    // Device thread, outside the lock.
    virtual void OnPlayed(WaveHeader* /*header*/) {}

    void WaitUntil(Lock& lock, std::optional<Clock::time_point> deadline)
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

    // The device's thread: one wake per buffer, at the end of its time.
    void Run()
    {
        Lock lock(m_mutex);
        Deliver(lock, OpenMessage(), nullptr);
        while (!m_bStop) {
            if (!m_bVanished && CheckVanished()) {
                // The card has gone: what was queued comes back as it is.
                m_bVanished = true;
                OnVanished();
                while (!m_queue.empty() && !m_bStop) {
                    WaveHeader* header = m_queue.front();
                    m_queue.pop_front();
                    Deliver(lock, DoneMessage(), header);
                }
                continue;
            }
            if (!Moving() || m_queue.empty() || m_bVanished) {
                WaitUntil(lock, std::nullopt);
                continue;
            }
            WaveHeader* header = m_queue.front();
            const uint32_t frames = FramesOf(header, m_format.nBlockAlign);
            const Clock::time_point end =
                m_anchorTime + DurationOf(m_framesDone + frames - m_anchorFrames, m_format.nSamplesPerSec);
            if (Clock::now() < end) {
                WaitUntil(lock, end);
                continue;
            }
            m_queue.pop_front();
            Complete(header, frames, end);
            m_framesDone += frames;
            Deliver(lock, DoneMessage(), header, true);
        }
        Deliver(lock, CloseMessage(), nullptr);
    }

    // fixed at the opening
    const Callback m_callback;
    void* const m_pInstance;

    // guarded by m_mutex
    bool m_bStop = false;
    bool m_bDelivering = false; // a callback is running outside the lock
    bool m_bVanished = false;   // the thread has handed the queue back

    CThread m_thread;
};

// --- output --------------------------------------------------------------------

class VirtualOut : public VirtualStream<WaveOutDevice, WaveOutCallback>
{
public:
    VirtualOut(const WaveOpenFormat& format, WaveOutCallback callback, void* instance, uint32_t counterStart)
        : VirtualStream(format, callback, instance), m_dwCounterStart(counterStart)
    {
    }

    void Begin(const std::string& recordPath)
    {
        if (!recordPath.empty()) {
            m_bRecording = m_recording.Open(recordPath, m_format);
        }
        StartThread();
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
        Lock lock(m_mutex);
        WaitForDeliveries(lock);
        std::deque<WaveHeader*> returned;
        returned.swap(m_queue);
        m_framesDone = 0;
        m_anchorFrames = 0;
        m_anchorTime = Clock::now();
        // Delivered here, before Reset returns, so every buffer is back when
        // the caller goes on.
        HandBack(lock, returned);
        return WAVE_OK;
    }

    int Close() override
    {
        StopThread();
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

private:
    unsigned OpenMessage() const override { return WOM_OPEN; }
    unsigned CloseMessage() const override { return WOM_CLOSE; }
    unsigned DoneMessage() const override { return WOM_DONE; }
    bool Moving() const override { return !m_bPaused; }

    void Complete(WaveHeader* header, uint32_t frames, Clock::time_point end) override
    {
        (void)header;
        if (m_queue.empty()) {
            // Played out: the next buffer written starts from its own time.
            m_anchorFrames = m_framesDone + frames;
            m_anchorTime = end;
        }
    }

    void OnPlayed(WaveHeader* header) override
    {
        if (m_bRecording) {
            const uint32_t frames = FramesOf(header, m_format.nBlockAlign);
            m_recording.Append(header->lpData, frames * m_format.nBlockAlign);
        }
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

    // fixed at the opening
    const uint32_t m_dwCounterStart;

    // guarded by m_mutex
    bool m_bPaused = false;

    // device thread only (Close after the thread ended)
    Recording m_recording;
    bool m_bRecording = false;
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
            // A size beyond the end of the file (a truncated or broken file)
            // is not allocated: what the file holds is read.
            const long here = std::ftell(file.get());
            std::fseek(file.get(), 0, SEEK_END);
            const long end = std::ftell(file.get());
            std::fseek(file.get(), here, SEEK_SET);
            data.resize(
                std::min<uint64_t>(size, here >= 0 && end > here ? static_cast<uint64_t>(end - here) : 0));
            data.resize(std::fread(data.data(), 1, data.size(), file.get()));
            data.resize(data.size() - data.size() % format.nBlockAlign);
            return true;
        } else if (std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    std::fprintf(stderr, "Carte virtuelle : %s n'a pas de données PCM lisibles\n", path.c_str());
    return false;
}

class VirtualIn : public VirtualStream<WaveInDevice, WaveInCallback>
{
public:
    VirtualIn(const WaveOpenFormat& format, WaveInCallback callback, void* instance)
        : VirtualStream(format, callback, instance)
    {
    }

    void Begin(const std::string& inputFile)
    {
        if (!inputFile.empty()) {
            LoadInputFile(inputFile, m_format, m_source);
        }
        StartThread();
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
                Skip(now - m_framesDone);
                m_framesDone = now;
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
            m_anchorFrames = m_framesDone;
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    int Stop() override { return Halt(false); }
    int Reset() override { return Halt(true); }

    int Close() override
    {
        StopThread();
        return WAVE_OK;
    }

private:
    unsigned OpenMessage() const override { return WIM_OPEN; }
    unsigned CloseMessage() const override { return WIM_CLOSE; }
    unsigned DoneMessage() const override { return WIM_DATA; }
    bool Moving() const override { return m_bStarted; }
    void OnVanished() override { m_bStarted = false; }

    void Complete(WaveHeader* header, uint32_t frames, Clock::time_point /*end*/) override
    {
        Fill(header, frames);
    }

    // Frames the input has played since its start; guarded by m_mutex.
    uint64_t Captured(Clock::time_point now) const
    {
        if (!m_bStarted) {
            return m_framesDone;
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
        Lock lock(m_mutex);
        WaitForDeliveries(lock);
        std::deque<WaveHeader*> returned;
        if (m_bStarted && !m_queue.empty()) {
            WaveHeader* head = m_queue.front();
            const uint64_t frames = std::min<uint64_t>(FramesOf(head, m_format.nBlockAlign),
                                                       Captured(Clock::now()) - m_framesDone);
            Fill(head, static_cast<uint32_t>(frames));
            m_framesDone += frames;
            if (!all) {
                m_queue.pop_front();
                returned.push_back(head);
            }
        }
        m_bStarted = false;
        if (all) {
            returned.swap(m_queue);
        }
        HandBack(lock, returned);
        return WAVE_OK;
    }

    // fixed at the opening
    std::vector<char> m_source; // the input file's data, read at the opening

    // guarded by m_mutex
    bool m_bStarted = false;
    uint64_t m_sourcePos = 0; // byte offset in m_source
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

namespace {

class VirtualBackEndImpl final : public wavedev::WaveBackEnd
{
public:
    uint32_t OutCount() override { return VirtualCard::OutCount(); }
    uint32_t InCount() override { return VirtualCard::InCount(); }
    bool OutName(uint32_t index, char name[32]) override { return VirtualCard::OutName(index, name); }
    bool InName(uint32_t index, char name[32]) override { return VirtualCard::InName(index, name); }
    int OpenOut(WaveOutDevice** device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance) override
    {
        return VirtualCard::OpenOut(device, index, format, callback, instance);
    }
    int OpenIn(WaveInDevice** device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance) override
    {
        return VirtualCard::OpenIn(device, index, format, callback, instance);
    }
};

} // namespace

wavedev::WaveBackEnd& wavedev::VirtualBackEnd()
{
    static VirtualBackEndImpl s_backEnd;
    return s_backEnd;
}
