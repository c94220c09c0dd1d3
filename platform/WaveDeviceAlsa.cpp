#include "platform/WaveDeviceImpl.h"

#include "platform/Sync.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ALSA back end. Each open device has a thread of its own that moves the
// queued buffers to or from a non-blocking PCM, waiting in snd_pcm_wait for
// room (about once per period); every other call of the PCM is made under the
// device's mutex. A buffer is done once the PCM has taken (or given) all of it.

namespace {

// The PCM's ring: a few periods, short enough for the mixer's own queue to
// set the latency.
constexpr unsigned kPeriodUs = 40000;
// Three periods of 40 ms. At 48000 Hz this asks for 5760 frames in periods of 1920, though the PCM
// may settle on values nearby.
constexpr unsigned kBufferUs = 120000;
// Longest single wait in WaitPcm. The condition variable cannot interrupt snd_pcm_wait, so this
// also bounds how long a Close waits for it.
constexpr int kWaitMs = 100;

// Lets OpenPcm return at any failing step without closing the PCM by hand.
struct PcmCloser
{
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct CtlCloser
{
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};

// One PCM of one card. Its place in the list from ListPcms is the wave device index, which is why
// it is not stored.
struct AlsaPcm
{
    int card = 0;
    int device = 0;
    std::string name;
};

// ALSA writes its own diagnostics to standard error; the wave functions
// report failures through their results and WaveErrorText instead.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The handler is a setting of the whole ALSA library, so it is installed once, before the first
// listing or opening.
void QuietAlsaErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(IgnoreAlsaError); });
}

// Every PCM device of every card with the given direction, in card order.
std::vector<AlsaPcm> ListPcms(snd_pcm_stream_t stream)
{
    QuietAlsaErrors();
    std::vector<AlsaPcm> list;
    // Starting from -1 asks ALSA for the first card; it sets -1 again after the last one, which
    // ends the loop. The device loop below works the same way.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof(hw), "hw:%d", card);
        snd_ctl_t* rawCtl = nullptr;
        // A card that cannot be opened is skipped and takes no index, so the devices of later
        // cards move up.
        if (snd_ctl_open(&rawCtl, hw, 0) < 0) {
            continue;
        }
        std::unique_ptr<snd_ctl_t, CtlCloser> ctl(rawCtl);
        snd_ctl_card_info_t* cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(ctl.get(), cardInfo) < 0) {
            continue;
        }
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            snd_pcm_info_t* pcmInfo = nullptr;
            snd_pcm_info_alloca(&pcmInfo);
            snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, stream);
            if (snd_ctl_pcm_info(ctl.get(), pcmInfo) < 0) {
                continue; // no such direction on this device
            }
            AlsaPcm pcm;
            pcm.card = card;
            pcm.device = device;
            // Card name and PCM name together, as one card may have several PCMs: "Card" and
            // "Digital" give "Card, Digital".
            pcm.name =
                std::string(snd_ctl_card_info_get_name(cardInfo)) + ", " + snd_pcm_info_get_name(pcmInfo);
            list.push_back(pcm);
        }
    }
    return list;
}

// Stores ALSA's text and hands the result back, so a failing step can record and return in one
// statement. It must run on the thread that gets the result, because the text is kept per thread.
int Fail(int result, int alsaError)
{
    wavedev::SetLastErrorText(result, snd_strerror(alsaError));
    return result;
}

// ALSA reports errors as negated errno values: -EBUSY becomes EBUSY here and gives
// WAVE_ERR_ALLOCATED. Codes without a case of their own count as unspecified failures.
int OpenResult(int alsaError)
{
    switch (-alsaError) {
    case EBUSY:
        return WAVE_ERR_ALLOCATED;
    case ENOMEM:
        return WAVE_ERR_NOMEM;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return WAVE_ERR_NODRIVER;
    default:
        return WAVE_ERR_ERROR;
    }
}

// Eight-bit samples are unsigned and the wider ones signed little-endian, as in WAVE files.
// OpenPcm has already checked the width, so the default is not reached from there.
snd_pcm_format_t AlsaFormat(uint16_t bits)
{
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE; // packed, three bytes a sample
    case 32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Opens a PCM for the device index (-1: "default") and sets it up in the format.
int OpenPcm(PcmHandle& out, int index, snd_pcm_stream_t stream, const WaveOpenFormat& format, bool* canPause)
{
    if (!wavedev::IsPlayableFormat(format)) {
        return WAVE_ERR_BADFORMAT;
    }
    QuietAlsaErrors();
    std::vector<std::string> names;
    if (index < 0) {
        names.emplace_back("default");
    } else {
        // The cards are listed afresh at each opening, so an index taken from an earlier list may
        // mean another device if cards have come or gone.
        const std::vector<AlsaPcm> list = ListPcms(stream);
        if (static_cast<size_t>(index) >= list.size()) {
            return WAVE_ERR_BADDEVICEID;
        }
        const AlsaPcm& p = list[static_cast<size_t>(index)];
        // Through dmix/dsnoop first so that several openers share the card,
        // then the device itself.
        char text[96];
        // Output 0 of card 1 gives plug:'dmix:CARD=1,DEV=0' and then plughw:1,0. The plug layer
        // converts formats the card itself does not take.
        std::snprintf(text, sizeof(text), "plug:'%s:CARD=%d,DEV=%d'",
                      stream == SND_PCM_STREAM_PLAYBACK ? "dmix" : "dsnoop", p.card, p.device);
        names.emplace_back(text);
        std::snprintf(text, sizeof(text), "plughw:%d,%d", p.card, p.device);
        names.emplace_back(text);
    }
    int err = -ENODEV;
    snd_pcm_t* raw = nullptr;
    // The first name that opens wins. If none does, the error of the last one is reported, which
    // is that of the device itself for a numbered index.
    for (const std::string& name : names) {
        // Non-blocking matters beyond the opening: Step reads and writes with the mutex held, and
        // a blocking transfer would hold up every other call on the device.
        err = snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK);
        if (err >= 0) {
            break;
        }
    }
    if (err < 0) {
        return Fail(OpenResult(err), err);
    }
    PcmHandle pcm(raw);

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const PCMWAVEFORMAT& f = format.pcm;
    unsigned rate = f.nSamplesPerSec;
    // The parameter space starts with everything the PCM can do, and each call narrows it, so the
    // order counts. Rate direction 0 demands exactly the rate asked for. Any refusal means that
    // the format is not available.
    if ((err = snd_pcm_hw_params_any(pcm.get(), hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm.get(), hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm.get(), hw, AlsaFormat(f.wBitsPerSample))) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm.get(), hw, f.nChannels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm.get(), hw, rate, 0)) < 0) {
        return Fail(WAVE_ERR_BADFORMAT, err);
    }
    // Both times are wishes, so their results are not checked. The period size really obtained is
    // read back below and used for the software parameters.
    unsigned bufferUs = kBufferUs;
    unsigned periodUs = kPeriodUs;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm.get(), hw, &bufferUs, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm.get(), hw, &periodUs, &dir);
    if ((err = snd_pcm_hw_params(pcm.get(), hw)) < 0) {
        return Fail(WAVE_ERR_BADFORMAT, err);
    }
    *canPause = snd_pcm_hw_params_can_pause(hw) != 0;
    snd_pcm_uframes_t period = 0;
    dir = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // With avail_min at one period, snd_pcm_wait wakes when a whole period can be moved rather
    // than for a few frames. The capture threshold is half the largest frame count, far above any
    // request, so a read does not start recording by itself.
    if ((err = snd_pcm_sw_params_current(pcm.get(), sw)) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(pcm.get(), sw, period)) < 0 ||
        // Playback starts with the first period written, so that a short
        // last buffer still plays; capture is started explicitly.
        (err = snd_pcm_sw_params_set_start_threshold(
             pcm.get(), sw,
             stream == SND_PCM_STREAM_PLAYBACK ? period : static_cast<snd_pcm_uframes_t>(-1) / 2)) < 0 ||
        (err = snd_pcm_sw_params(pcm.get(), sw)) < 0) {
        return Fail(WAVE_ERR_ERROR, err);
    }
    if ((err = snd_pcm_prepare(pcm.get())) < 0) {
        return Fail(WAVE_ERR_ERROR, err);
    }
    // Handed over only once every step has succeeded; until then an early return closes the PCM.
    out = std::move(pcm);
    return WAVE_OK;
}

using wavedev::MarkDone;
using wavedev::MarkQueued;

// What both directions share: the PCM, the queue, the thread and the rules
// for a device that has vanished.
template <typename Base, typename Callback> class AlsaDevice : public Base
{
public:
    // The thread is not started here: it calls virtual methods of the derived class, which is not
    // yet built at this point. Begin starts it afterwards.
    AlsaDevice(PcmHandle pcm, const WaveOpenFormat& format, Callback callback, void* instance, bool canPause)
        : m_pcm(std::move(pcm)), m_format(format.pcm), m_callback(callback), m_pInstance(instance),
          m_bCanPause(canPause)
    {
    }

protected:
    using Lock = std::unique_lock<std::mutex>;

    void StartThread(unsigned openMessage, unsigned closeMessage)
    {
        m_thread.Start("alsa-device", [this, openMessage, closeMessage] {
            Lock lock(m_mutex);
            Deliver(lock, openMessage, nullptr);
            while (!m_bStop) {
                Step(lock);
            }
            Deliver(lock, closeMessage, nullptr);
        });
    }

    // One pass of the device thread, entered and left with the lock held.
    virtual void Step(Lock& lock) = 0;

    void StopThread()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_bStop = true;
            m_cv.notify_all();
        }
        m_thread.Join();
        if (m_pcm) {
            snd_pcm_drop(m_pcm.get());
        }
        for (WaveHeader* header : m_queue) {
            MarkDone(header);
        }
        m_queue.clear();
    }

    // Runs the callback with the mutex released, so other threads can use the device meanwhile.
    // The header must already be off the queue, and it is marked done first so that the callback
    // finds it finished. The queue and the state may have changed on return, so callers must look
    // at them again.
    void Deliver(Lock& lock, unsigned message, WaveHeader* header)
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

    // Waits for room or data in the PCM without the lock.
    void WaitPcm(Lock& lock)
    {
        // Reset may empty the queue during the wait, so Step returns after this call and fetches
        // the head again instead of going on with its old pointer.
        lock.unlock();
        snd_pcm_wait(m_pcm.get(), kWaitMs);
        lock.lock();
    }

    // Handles an error of the PCM: over- and underruns restart it; anything
    // else means the card has gone. False when the device is now vanished.
    bool Recover(Lock& lock, int err)
    {
        if (err == -EAGAIN) {
            return true;
        }
        // -EPIPE is an underrun or overrun, -ESTRPIPE a suspended system. Both are cured by
        // preparing the PCM again; the queue and m_dwOffset stay, so the next Step goes on at the
        // same frame of the same buffer.
        if (err == -EPIPE || err == -ESTRPIPE) {
            if (err == -ESTRPIPE) {
                // Until the system has resumed the card; a Close meanwhile
                // must not wait for that.
                while (snd_pcm_resume(m_pcm.get()) == -EAGAIN && !m_bStop) {
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    lock.lock();
                }
            }
            if (snd_pcm_prepare(m_pcm.get()) >= 0) {
                OnRestarted();
                return true;
            }
        }
        Vanish(lock, err);
        return false;
    }

    // Called after Recover has prepared the PCM again. Playback needs nothing here, as it restarts
    // by itself once a period has been written.
    virtual void OnRestarted() {}

    // The card has gone: the queue comes back done and every later call fails.
    void Vanish(Lock& lock, int err)
    {
        // Set before the first callback releases the mutex: from then on Write and AddBuffer
        // refuse new buffers, so the loop below comes to an end. ALSA errors are negative, so any
        // nonzero value means vanished.
        m_nVanishedError = err;
        std::fprintf(stderr, "ALSA : périphérique perdu (%s)\n", snd_strerror(err));
        while (!m_queue.empty()) {
            WaveHeader* header = m_queue.front();
            m_queue.pop_front();
            Deliver(lock, DoneMessage(), header);
        }
    }

    // The message for a finished buffer, which lets the shared code below and above hand buffers
    // back for either direction.
    virtual unsigned DoneMessage() const = 0;

    // Call with the mutex held. It repeats the stored error for the calling thread, so each caller
    // gets the reason for the loss in WaveErrorText.
    int NoDriver() const { return Fail(WAVE_ERR_NODRIVER, m_nVanishedError); }

    // Hands every queued buffer back done on the calling thread, after any
    // callback of the device thread has ended, so the order is kept.
    void ReturnAll(Lock& lock)
    {
        // Swapping the queue out under the mutex fixes what is returned: a buffer queued by
        // another thread during the callbacks is not handed back with these. Callers first wait
        // until m_bDelivering is false.
        std::deque<WaveHeader*> returned;
        returned.swap(m_queue);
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

    // fixed at the opening
    PcmHandle m_pcm;
    // Its nBlockAlign converts between the bytes of a header and the frames ALSA counts in.
    const PCMWAVEFORMAT m_format;
    const Callback m_callback;
    void* const m_pInstance;
    const bool m_bCanPause;

    // guarded by m_mutex
    std::mutex m_mutex;
    // Shared by the device thread, waiting for work, and by Reset and Stop, waiting for a callback
    // to end. That is why it is signalled with notify_all.
    std::condition_variable m_cv;
    std::deque<WaveHeader*> m_queue;
    uint32_t m_dwOffset = 0; // frames of the head buffer already moved
    bool m_bStop = false;
    // True while a callback runs with the mutex released.
    bool m_bDelivering = false;
    int m_nVanishedError = 0; // the ALSA error that made the card vanish

    CThread m_thread;
};

// Output direction: Step feeds the head buffer to the PCM, and the position is worked out from the
// frames written and ALSA's delay.
class AlsaOut final : public AlsaDevice<WaveOutDevice, WaveOutCallback>
{
public:
    using AlsaDevice::AlsaDevice;

    void Begin() { StartThread(WOM_OPEN, WOM_CLOSE); }

    // Only queues the buffer and wakes the thread; playing happens in Step. The header has already
    // been checked by WaveOutWrite.
    int Write(WaveHeader* header) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        MarkQueued(header);
        m_queue.push_back(header);
        m_cv.notify_all();
        return WAVE_OK;
    }

    // A PCM that can pause stops at once. Otherwise Step merely stops feeding it, and what is
    // already in the ring, about 120 ms at most as requested, still plays out. Pausing twice has
    // no further effect.
    int Pause() override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        if (!m_bPaused) {
            m_bPaused = true;
            if (m_bCanPause && snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_RUNNING) {
                snd_pcm_pause(m_pcm.get(), 1);
            }
        }
        return WAVE_OK;
    }

    // Only a PCM that was really paused is resumed. If it ran dry instead, the next write reports
    // an underrun and Recover prepares it again.
    int Restart() override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        if (m_bPaused) {
            m_bPaused = false;
            if (snd_pcm_state(m_pcm.get()) == SND_PCM_STATE_PAUSED) {
                snd_pcm_pause(m_pcm.get(), 0);
            }
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    int Reset() override
    {
        Lock lock(m_mutex);
        // A buffer in a running callback came before those still queued, so its callback must end
        // first. Called from the callback itself, this would wait forever.
        m_cv.wait(lock, [this] { return !m_bDelivering; });
        if (m_nVanishedError == 0) {
            // Drop throws away what the ring still holds; prepare makes the PCM ready for writing
            // again. A paused device stays paused.
            snd_pcm_drop(m_pcm.get());
            snd_pcm_prepare(m_pcm.get());
        }
        m_dwOffset = 0;
        m_framesWritten = 0;
        m_lastPosition = 0;
        ReturnAll(lock);
        return WAVE_OK;
    }

    int Close() override
    {
        StopThread();
        return WAVE_OK;
    }

    // Frames played are those written less those still waiting in the PCM: 9600 written with a
    // delay of 4800 gives 4800. The result is cut to 32 bits and wraps after 4294967296 frames,
    // about 24.9 hours at 48000 Hz.
    int GetPosition(uint32_t* samples) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        uint64_t played = m_framesWritten;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm.get(), &delay) >= 0 && delay > 0) {
            // Subtracts no more than was written, as an unsigned value would otherwise wrap to a
            // huge position.
            played -= std::min<uint64_t>(played, static_cast<uint64_t>(delay));
        }
        // The counter never goes back, whatever the PCM reports in between.
        m_lastPosition = std::max(m_lastPosition, played);
        *samples = static_cast<uint32_t>(m_lastPosition);
        return WAVE_OK;
    }

private:
    unsigned DoneMessage() const override { return WOM_DONE; }

    void Step(Lock& lock) override
    {
        if (m_nVanishedError != 0 || m_bPaused || m_queue.empty()) {
            // No condition is needed here: the thread loop tests m_bStop and calls Step again, so
            // a spurious wake-up only leads to another check.
            m_cv.wait(lock);
            return;
        }
        WaveHeader* header = m_queue.front();
        // Only whole frames are played: 1026 bytes at 4 bytes a frame are 256 frames, and the last
        // 2 bytes are ignored. A buffer shorter than one frame is done at once.
        const uint32_t frames = header->dwBufferLength / m_format.nBlockAlign;
        if (m_dwOffset < frames) {
            const snd_pcm_sframes_t n = snd_pcm_writei(
                m_pcm.get(), header->lpData + static_cast<size_t>(m_dwOffset) * m_format.nBlockAlign,
                frames - m_dwOffset);
            if (n == -EAGAIN) {
                WaitPcm(lock);
                return;
            }
            if (n < 0) {
                Recover(lock, static_cast<int>(n));
                return;
            }
            m_dwOffset += static_cast<uint32_t>(n);
            m_framesWritten += static_cast<uint64_t>(n);
            // The PCM may take only part of the buffer. Returning lets the loop notice a stop
            // before the rest is tried.
            if (m_dwOffset < frames) {
                return;
            }
        }
        // Off the queue before Deliver releases the mutex, or a Reset could hand the same buffer
        // back a second time.
        m_queue.pop_front();
        m_dwOffset = 0;
        Deliver(lock, WOM_DONE, header);
    }

    // guarded by m_mutex
    bool m_bPaused = false;
    // Frames the PCM has taken since the opening or the last Reset, kept in 64 bits so that only
    // the reported value wraps.
    uint64_t m_framesWritten = 0;
    uint64_t m_lastPosition = 0;
};

// Capture direction: buffers may be queued at any time, but Step reads only between Start and Stop
// or Reset.
class AlsaIn final : public AlsaDevice<WaveInDevice, WaveInCallback>
{
public:
    using AlsaDevice::AlsaDevice;

    void Begin() { StartThread(WIM_OPEN, WIM_CLOSE); }

    int AddBuffer(WaveHeader* header) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        MarkQueued(header);
        // Cleared at queueing, so a buffer handed back before anything was read into it reports 0
        // bytes.
        header->dwBytesRecorded = 0;
        m_queue.push_back(header);
        m_cv.notify_all();
        return WAVE_OK;
    }

    // m_bStarted is set only after ALSA has accepted the start, so a failed call can be repeated.
    // Starting a running capture does nothing.
    int Start() override
    {
        std::scoped_lock lock(m_mutex);
        if (m_nVanishedError != 0) {
            return NoDriver();
        }
        if (!m_bStarted) {
            const int err = snd_pcm_start(m_pcm.get());
            if (err < 0) {
                return Fail(WAVE_ERR_ERROR, err);
            }
            m_bStarted = true;
            m_cv.notify_all();
        }
        return WAVE_OK;
    }

    // Stop returns at most the partly filled buffer and keeps the others queued for the next
    // Start; Reset returns them all.
    int Stop() override { return Halt(false); }
    int Reset() override { return Halt(true); }

    int Close() override
    {
        StopThread();
        return WAVE_OK;
    }

private:
    unsigned DoneMessage() const override { return WIM_DATA; }

    // Preparing leaves capture standing still, because its start threshold is out of reach.
    // Without this start, reads after an overrun would yield nothing more.
    void OnRestarted() override
    {
        if (m_bStarted) {
            snd_pcm_start(m_pcm.get());
        }
    }

    int Halt(bool all)
    {
        Lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_bDelivering; });
        if (m_nVanishedError == 0 && m_bStarted) {
            // Discards frames not yet read and leaves the PCM prepared, so that Start can be
            // called again.
            snd_pcm_drop(m_pcm.get());
            snd_pcm_prepare(m_pcm.get());
        }
        m_bStarted = false;
        // On Stop, an untouched head buffer stays queued, as it holds nothing to report.
        if (!m_queue.empty() && (all || m_dwOffset > 0)) {
            // The buffer being filled comes back with what it holds.
            WaveHeader* head = m_queue.front();
            // 480 frames of 16-bit stereo are 480 * 4 = 1920 bytes. The offset is cleared so that
            // the next buffer fills from its beginning.
            head->dwBytesRecorded = m_dwOffset * m_format.nBlockAlign;
            m_dwOffset = 0;
            if (!all) {
                m_queue.pop_front();
                Deliver(lock, WIM_DATA, head);
                return WAVE_OK;
            }
        }
        if (all) {
            ReturnAll(lock);
        }
        return WAVE_OK;
    }

    // Mirrors the output Step, reading instead of writing: one transfer per pass, with the mutex
    // held and without blocking. The head stays queued until it is full, so that Halt can return
    // it half filled.
    void Step(Lock& lock) override
    {
        if (m_nVanishedError != 0 || !m_bStarted || m_queue.empty()) {
            m_cv.wait(lock);
            return;
        }
        WaveHeader* header = m_queue.front();
        const uint32_t frames = header->dwBufferLength / m_format.nBlockAlign;
        if (m_dwOffset < frames) {
            const snd_pcm_sframes_t n = snd_pcm_readi(
                m_pcm.get(), header->lpData + static_cast<size_t>(m_dwOffset) * m_format.nBlockAlign,
                frames - m_dwOffset);
            if (n == -EAGAIN) {
                WaitPcm(lock);
                return;
            }
            if (n < 0) {
                Recover(lock, static_cast<int>(n));
                return;
            }
            m_dwOffset += static_cast<uint32_t>(n);
            if (m_dwOffset < frames) {
                return;
            }
        }
        // Counts whole frames only, so it can be a few bytes less than dwBufferLength.
        header->dwBytesRecorded = frames * m_format.nBlockAlign;
        m_queue.pop_front();
        m_dwOffset = 0;
        Deliver(lock, WIM_DATA, header);
    }

    // guarded by m_mutex
    bool m_bStarted = false;
};

} // namespace

namespace {

// Scans the cards on every call; nothing is cached, so newly plugged cards show up at once.
uint32_t AlsaOutCount()
{
    return static_cast<uint32_t>(ListPcms(SND_PCM_STREAM_PLAYBACK).size());
}

uint32_t AlsaInCount()
{
    return static_cast<uint32_t>(ListPcms(SND_PCM_STREAM_CAPTURE).size());
}

bool PcmName(snd_pcm_stream_t stream, uint32_t index, char name[32])
{
    const std::vector<AlsaPcm> list = ListPcms(stream);
    if (name == nullptr || index >= list.size()) {
        return false;
    }
    wavedev::CopyDeviceName(name, list[index].name.c_str());
    return true;
}

bool AlsaOutName(uint32_t index, char name[32])
{
    return PcmName(SND_PCM_STREAM_PLAYBACK, index, name);
}

bool AlsaInName(uint32_t index, char name[32])
{
    return PcmName(SND_PCM_STREAM_CAPTURE, index, name);
}

int AlsaOpenOut(WaveOutDevice** device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance)
{
    PcmHandle pcm;
    bool canPause = false;
    const int result = OpenPcm(pcm, index, SND_PCM_STREAM_PLAYBACK, format, &canPause);
    if (result != WAVE_OK) {
        return result;
    }
    auto* out = new AlsaOut(std::move(pcm), format, callback, instance, canPause);
    // The thread starts before the caller's handle is filled in, so the open message may arrive
    // first; the callback gets the device as an argument for that reason or any other use.
    out->Begin();
    *device = out;
    return WAVE_OK;
}

// Opens the PCM prepared but not running: the thread delivers the open message and then sleeps
// until Start is called and a buffer is queued.
int AlsaOpenIn(WaveInDevice** device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance)
{
    PcmHandle pcm;
    bool canPause = false;
    const int result = OpenPcm(pcm, index, SND_PCM_STREAM_CAPTURE, format, &canPause);
    if (result != WAVE_OK) {
        return result;
    }
    auto* in = new AlsaIn(std::move(pcm), format, callback, instance, canPause);
    in->Begin();
    *device = in;
    return WAVE_OK;
}

class AlsaBackEndImpl final : public wavedev::WaveBackEnd
{
public:
    uint32_t OutCount() override { return AlsaOutCount(); }
    uint32_t InCount() override { return AlsaInCount(); }
    bool OutName(uint32_t index, char name[32]) override { return AlsaOutName(index, name); }
    bool InName(uint32_t index, char name[32]) override { return AlsaInName(index, name); }
    int OpenOut(WaveOutDevice** device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance) override
    {
        return AlsaOpenOut(device, index, format, callback, instance);
    }
    int OpenIn(WaveInDevice** device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance) override
    {
        return AlsaOpenIn(device, index, format, callback, instance);
    }
};

} // namespace

wavedev::WaveBackEnd& wavedev::AlsaBackEnd()
{
    static AlsaBackEndImpl s_backEnd;
    return s_backEnd;
}
