#include "audio/CMixout.h"

#include "audio/AudioFormat.h"
#include "audio/CFIFOCache.h"
#include "audio/CMpegFile.h"
#include "audio/MixKernel.h"
#include "core/Trace.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <limits>

// The mixers of the system, built at process start in this order.
CMixout g_MainMixer;
CMixout g_ConfigTestMixer;
CMixout g_LineTestMixer;
CMixout g_LoopFileTestMixer;
CMixout g_WebradioTestMixer;

namespace {

const char kStars[] = "***************************************\n";

// A looping slot may restart several times in one buffer when its file is
// shorter than a buffer; beyond this the rest of the buffer stays silent.
constexpr int kMaxTurnsPerPass = 8;

// The mixing thread's wait for a finished buffer. Stop signals the event, so
// the timeout only bounds how often an idle mixer wakes.
constexpr uint32_t kIdleWaitMs = 1000;

void CopyName(char* out, size_t size, const char* name)
{
    // The zero fill also terminates a name cut to size - 1 bytes, where strncpy adds no
    // terminator.
    std::memset(out, 0, size);
    if (GetMediaKind(name) == kMediaRam) {
        // A live token: '@', three zero bytes and an address, kept whole.
        std::memcpy(out, name, std::min(size - 1, sizeof(RamAudioToken)));
        return;
    }
    std::strncpy(out, name, size - 1);
}

// Tells Play whether a source can join the output as it stands; if not, Play reopens the output,
// converts the source or refuses it.
bool SameLayout(const PCMWAVEFORMAT& a, const PCMWAVEFORMAT& b)
{
    return a.nSamplesPerSec == b.nSamplesPerSec && a.nChannels == b.nChannels &&
           a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

} // namespace

CMixout::CMixout()
{
    // Sized once for kMaxMixChannels, so opening an output only has to clear the values.
    m_OutputLevels.assign(kMaxMixChannels, 0.0f);
    m_HoldLevels.assign(kMaxMixChannels, 0.0f);
}

CMixout::~CMixout()
{
    if (m_Thread.IsStarted()) {
        Stop();
    }
}

bool CMixout::Start(int deviceIndex, int bufferCount, int msPerBuffer, uint32_t maxPlayMs)
{
    std::scoped_lock lock(m_cs);
    if (m_Thread.IsStarted()) {
        return true;
    }
    m_nDeviceIndex = deviceIndex;
    m_nBufferCount = bufferCount;
    m_nMsPerBuffer = msPerBuffer;
    m_dwMaxPlayMs = maxPlayMs;
    m_DoneEvent.Reset();
    m_bStop = false;
    m_bEventPending = false;
    return m_Thread.Start(
        "mixer", [this] { MixThread(); }, true);
}

void CMixout::Stop()
{
    std::scoped_lock lock(m_cs);
    if (m_WaveOut.IsOpen()) {
        m_WaveOut.Reset();
        m_WaveOut.Close();
    }
    m_OutputFormat.nSamplesPerSec = 0;
    m_bLevelsValid = false;
    PublishState();
    m_bStop = true;
    m_DoneEvent.Set();
    // The thread only try-locks, so it ends while this lock is held.
    m_Thread.Join();
    m_bStop = false;
}

bool CMixout::IsStarted() const
{
    std::scoped_lock lock(m_cs);
    return m_Thread.IsStarted();
}

// --- mixing thread ---

void CMixout::MixThread()
{
    // m_bEventPending holds a wake-up until a pass can serve it. When m_cs is busy, the next turn
    // skips the wait and tries the lock again; otherwise the wake-up would be lost, and with all
    // buffers finished no further one might come.
    while (!m_bStop) {
        if (!m_bEventPending) {
            if (!m_DoneEvent.Wait(kIdleWaitMs)) {
                continue;
            }
            m_bEventPending = true;
        }
        // Checked again after the wait, because Stop wakes the thread through the same event.
        if (m_bStop) {
            break;
        }
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            // Busy: skip this pass and come back soon; the buffers the card
            // has finished wait in their done flags.
            Sleep(1);
            continue;
        }
        m_bEventPending = false;
        ServiceOutput();
    }
}

void CMixout::ServiceOutput()
{
    if (!m_WaveOut.IsOpen()) {
        return;
    }
    m_WaveOut.ReleaseDoneBuffers();
    bool underrun = false;
    if (m_WaveOut.GetQueuedCount() < 1) {
        m_WaveOut.SetQueuedCount(0);
        if (AnyActive()) {
            m_WaveOut.Pause();
            underrun = true;
        }
    }
    bool wrote = false;
    FillBuffers(&wrote);
    // Files are decoded ahead at will: one wake refills half the buffers.
    // A live source (line input, web radio) holds little ahead, so its mix
    // is taken a buffer at a time.
    m_WaveOut.SetWakeAfterHalf(OnlyFilesPlay());
    if (underrun && wrote) {
        Trace(false, "%s", kStars);
        Trace(false, "Device Wave %d : Rupture débit\n", m_nDeviceIndex);
        Trace(false, "%s", kStars);
        m_WaveOut.Restart();
    }
    if (wrote) {
        return;
    }
    if (m_WaveOut.GetQueuedCount() < 1) {
        CloseIdleOutput();
    }
}

bool CMixout::FillBuffers(bool* wroteAny)
{
    *wroteAny = false;
    const uint32_t size = m_WaveOut.GetBufferSize();
    for (int k = 0; k < m_WaveOut.GetBufferCount(); ++k) {
        if (!m_WaveOut.IsBufferFree(k)) {
            continue;
        }
        // An empty mix ends the loop at once: trying the other buffers would read the exhausted
        // sources again and could post their end message once more.
        const uint32_t bytes = Mix(m_WaveOut.GetBufferData(k), size);
        if (bytes == 0) {
            return false;
        }
        if (!m_WaveOut.WriteBuffer(k, bytes)) {
            // The card refused it (traced by the output); the buffer stays
            // out of use and the rest would go the same way.
            return false;
        }
        *wroteAny = true;
    }
    // True means that no free buffer was left unfilled, even if there was none to fill. Callers go
    // by wroteAny, which tells whether something was queued.
    return true;
}

bool CMixout::OnlyFilesPlay() const
{
    for (const MixSlot& slot : m_Slots) {
        if (!slot.bActive || !slot.pSource) {
            continue;
        }
        const MediaKind kind = slot.pSource->GetKind();
        if (kind == kMediaRam || (kind == kMediaMpeg && strncasecmp(slot.szName, "http", 4) == 0)) {
            return false;
        }
    }
    return true;
}

void CMixout::CloseIdleOutput()
{
    m_WaveOut.Reset();
    m_WaveOut.Close();
    m_OutputFormat.nSamplesPerSec = 0;
    m_bLevelsValid = false;
    PublishState();
}

// --- the mix ---

uint32_t CMixout::Mix(char* buffer, uint32_t bytes)
{
    std::scoped_lock lock(m_cs);
    const uint16_t outChannels = m_OutputFormat.nChannels;
    const uint16_t outAlign = m_OutputFormat.nBlockAlign;
    if (!buffer || outAlign == 0 || outChannels == 0 || m_Scratch.empty()) {
        return 0;
    }
    const uint32_t frames =
        std::min<uint32_t>(bytes / outAlign, static_cast<uint32_t>(m_Scratch.size() / outChannels));
    if (frames == 0) {
        return 0;
    }
    std::fill_n(m_Scratch.begin(), static_cast<size_t>(frames) * outChannels, 0.0f);
    uint32_t mixedFrames = 0;
    for (int i = 0; i < kMixSlots; ++i) {
        if (m_Slots[i].bActive && m_Slots[i].pSource) {
            mixedFrames = std::max(mixedFrames, MixOneSlot(i, frames));
        }
    }
    PublishState();
    if (mixedFrames == 0) {
        return 0;
    }
    StoreSamples(m_Scratch.data(), mixedFrames * outChannels, m_OutputFormat.wBitsPerSample,
                 reinterpret_cast<uint8_t*>(buffer));
    return mixedFrames * outAlign;
}

uint32_t CMixout::MixOneSlot(int index, uint32_t frames)
{
    MixSlot& slot = m_Slots[index];
    bool levelsReset = false;
    uint32_t done = 0;   // frames of this buffer the slot has filled
    uint32_t summed = 0; // of which were mixed (a failed length drops them)
    int turns = 0;
    while (done < frames) {
        const uint16_t align = slot.SourceFormat.nBlockAlign;
        if (align == 0 || align > kMaxMixBlockAlign) {
            break;
        }
        int32_t count = 0;
        CMedia* const source = slot.pSource.get();
        const bool ok = source->Read(m_Raw.data(), (frames - done) * align, &count);
        const uint32_t got =
            ok && count > 0 ? std::min<uint32_t>(static_cast<uint32_t>(count) / align, frames - done) : 0;
        if (got > 0 && source->LastReadHeldBack()) {
            // A stream building its reserve: silence that keeps the output
            // fed, while the play, its fade-in and its clock wait.
            done += got;
            summed = done;
            break;
        }
        if (got > 0) {
            uint32_t lengthMs = 0;
            if (GetPlayLength(slot, &lengthMs)) {
                if (!levelsReset) {
                    std::fill_n(m_OutputLevels.begin(), m_OutputFormat.nChannels, 0.0f);
                    levelsReset = true;
                }
                MixRun(slot, m_Raw.data(), done, got, lengthMs);
                summed = done + got;
            } else {
                slot.qwFramesMixed += got;
            }
            done += got;
            if (!slot.bLoop || slot.bStopping) {
                break; // one read per pass; a short one leaves silence after it
            }
            continue; // a looping slot fills its buffer across the turn's end
        }
        if (!slot.bLoop || slot.bStopping) {
            if (done == 0 && slot.hNotifyWnd != kNoWindow) {
                PostMessage(slot.hNotifyWnd, slot.nNotifyMsg, static_cast<uintptr_t>(index + 1),
                            m_nDeviceIndex);
            }
            break;
        }
        if (++turns > kMaxTurnsPerPass || !RestartLoop(slot, done)) {
            break;
        }
    }
    return summed;
}

bool CMixout::RestartLoop(MixSlot& slot, uint32_t atFrame)
{
    // Saved before the position is cleared: ramp positions count frames from the start of a turn
    // and are rebased by this value below.
    const uint64_t turnEnd = slot.qwFramesMixed;
    slot.pSource->Close();
    PCMWAVEFORMAT format{};
    if (!slot.pSource->Open(slot.szName, slot.nStartMs, slot.nEndMs, &format)) {
        slot.pSource->Close();
        return false;
    }
    // The file may have been replaced meanwhile: it must still fit the output.
    if (!IsMixableFormat(format) || format.nSamplesPerSec != m_OutputFormat.nSamplesPerSec) {
        slot.pSource->Close();
        return false;
    }
    slot.SourceFormat = format;
    uint64_t position = 0;
    if (!m_WaveOut.GetPositionMs(&position)) {
        position = 0;
    }
    // The output time at which the new turn will be heard: now, plus the queued buffers, plus the
    // part of this buffer already filled. At 5000 ms with two busy 100 ms buffers and frame 1000
    // at 44100 Hz, that is 5000 + 200 + 22 = 5222.
    slot.qwStartTimeMs = position + QueuedAheadMs() + uint64_t{atFrame} * 1000 / format.nSamplesPerSec;
    slot.qwFramesMixed = 0;
    // A ramp still running carries on into the new turn from where it
    // stands; one that has ended must not replay when the turn reaches its
    // old positions again.
    if (slot.qwRampLast > slot.qwRampFirst) {
        if (slot.qwRampLast <= turnEnd) {
            slot.qwRampFirst = slot.qwRampLast = 0;
        } else {
            // A ramp over frames 500 to 1500, cut by a turn end at 1000, has its start value moved
            // on by 500 slopes and then covers 0 to 500. One over 1200 to 1500 has not begun and
            // simply becomes 200 to 500.
            if (turnEnd > slot.qwRampFirst) {
                slot.fRampStart += slot.fRampSlope * static_cast<float>(turnEnd - slot.qwRampFirst);
                slot.qwRampFirst = 0;
            } else {
                slot.qwRampFirst -= turnEnd;
            }
            slot.qwRampLast -= turnEnd;
        }
    }
    return true;
}

void CMixout::MixRun(MixSlot& slot, const uint8_t* raw, uint32_t atFrame, uint32_t frames,
                     uint32_t playLengthMs)
{
    const uint16_t outChannels = m_OutputFormat.nChannels;
    SlotGainShape shape;
    shape.position = slot.qwFramesMixed;
    shape.fadeInFrames = slot.dwFadeInSamples;
    shape.fadeOutFrames = slot.dwFadeOutSamples;
    shape.lengthFrames = MsToSamples(slot.SourceFormat, playLengthMs);
    shape.gain = slot.fGain;
    shape.rampFirst = slot.qwRampFirst;
    shape.rampLast = slot.qwRampLast;
    shape.rampStart = slot.fRampStart;
    shape.rampSlope = slot.fRampSlope;

    float peaks[kMaxMixChannels] = {};
    float* acc = m_Scratch.data() + static_cast<size_t>(atFrame) * outChannels;
    if (slot.SourceFormat.wBitsPerSample == 16 && slot.SourceFormat.nChannels == outChannels) {
        MixRunS16(acc, reinterpret_cast<const int16_t*>(raw), frames, outChannels, shape, peaks,
                  m_EnvFrames.data(), m_Envelope.data());
    } else {
        ConvertFrames(raw, slot.SourceFormat, frames, outChannels, m_Converted.data());
        MixRunF32(acc, m_Converted.data(), frames, outChannels, shape, peaks, m_EnvFrames.data(),
                  m_Envelope.data());
    }
    for (uint16_t c = 0; c < outChannels; ++c) {
        m_OutputLevels[c] = std::max(m_OutputLevels[c], peaks[c]);
    }
    const uint64_t lastPosition = slot.qwFramesMixed + frames - 1;
    if (slot.qwRampLast > slot.qwRampFirst && lastPosition > slot.qwRampLast) {
        slot.qwRampFirst = slot.qwRampLast = 0;
    }
    slot.qwFramesMixed += frames;
}

// --- play and free ---

int CMixout::Play(const char* name, int mode, int32_t startMs, int32_t endMs, uint32_t fadeInMs,
                  uint32_t fadeOutMs, float levelDb, bool loop, HWND notifyWnd, unsigned notifyMsg,
                  const char* group, uint32_t* serial, bool traced)
{
    if (serial) {
        *serial = 0;
    }
    if (!name || !name[0]) {
        return 0;
    }
    if (traced) {
        Trace(true, "Play Fichier %s\n", name);
    }
    if (mode == 1) {
        std::scoped_lock lock(m_cs);
        if (m_WaveOut.IsOpen()) {
            StopAll();
        }
    }

    // Opening may wait (a file on a slow disk, a stream's first frame): no
    // lock is held meanwhile.
    PCMWAVEFORMAT format{};
    std::unique_ptr<CMedia> source = OpenSource(name, startMs, endMs, &format, traced);
    if (!source) {
        return 0;
    }

    std::scoped_lock lock(m_cs);
    bool outputOpen = false;
    const int index = TakeSlot(std::move(source), name, format, &outputOpen);
    if (index < 0) {
        return 0;
    }
    uint64_t position = 0;
    if (outputOpen && !m_WaveOut.GetPositionMs(&position)) {
        position = 0;
    }
    const int slotNumber = index + 1;
    MixSlot& slot = m_Slots[index];
    if (group) {
        std::strncpy(slot.szGroup, group, sizeof slot.szGroup - 1);
    }
    slot.nStartMs = startMs;
    slot.nEndMs = endMs;
    slot.bLoop = loop;
    slot.dwFadeInSamples = MsToSamples(format, fadeInMs);
    slot.dwFadeOutSamples = MsToSamples(format, fadeOutMs);
    ApplyGroupGain(slot, group, levelDb);
    slot.hNotifyWnd = notifyWnd;
    slot.nNotifyMsg = notifyMsg;
    slot.bActive = true;
    slot.bStopping = false;

    if (!StartOutput(slot, outputOpen, position)) {
        FreeSlot(slotNumber);
        return 0;
    }
    PublishState();
    if (serial) {
        *serial = slot.dwSerial;
    }
    return slotNumber;
}

MixSlotRef CMixout::PlayInGroup(const char* name, const PlayOptions& options)
{
    MixSlotRef ref;
    ref.slot = Play(name, 2, 0, 0, options.fadeInMs, options.fadeOutMs, options.levelDb, options.loop,
                    options.notifyWnd, options.notifyMsg, options.group, &ref.serial, options.traced);
    return ref;
}

std::unique_ptr<CMedia> CMixout::OpenSource(const char* name, int32_t startMs, int32_t endMs,
                                            PCMWAVEFORMAT* format, bool traced)
{
    std::unique_ptr<CMedia> source = CreateMedia(GetMediaKind(name));
    // A source that opens but has no format (a file that is not MPEG audio
    // at all) could never give a sample: it is refused as unopenable.
    PCMWAVEFORMAT known{};
    if (!source || !source->Open(name, startMs, endMs, format) || !source->GetFormat(&known)) {
        if (source) {
            source->Close();
        }
        if (traced) {
            Trace(false, "%s", kStars);
            Trace(false, "[%s] ne peut etre ouvert\n", name);
            Trace(false, "%s", kStars);
        }
        return nullptr;
    }
    if (!IsMixableFormat(*format)) {
        source->Close();
        Trace(false, "%s", kStars);
        Trace(false, "[%s] Refusé (format non supporté)\n", name);
        Trace(false, "%s", kStars);
        return nullptr;
    }
    return source;
}

int CMixout::TakeSlot(std::unique_ptr<CMedia> source, const char* name, const PCMWAVEFORMAT& format,
                      bool* outputOpen)
{
    int index = -1;
    for (int i = 0; i < kMixSlots && index < 0; ++i) {
        if (!m_Slots[i].pSource) {
            index = i;
        }
    }
    if (index < 0) {
        source->Close();
        Trace(false, "%s", kStars);
        Trace(false, "Plus de tranches de mix libres\n");
        Trace(false, "%s", kStars);
        return -1;
    }
    *outputOpen = m_WaveOut.IsOpen();
    if (*outputOpen && !SameLayout(format, m_OutputFormat)) {
        if (!AnySourceBut(index)) {
            // Nothing else plays: the output only holds the tail of what was
            // freed, so it is reopened in this source's format.
            CloseIdleOutput();
            *outputOpen = false;
        } else if (m_OutputFormat.nSamplesPerSec != format.nSamplesPerSec) {
            source->Close();
            Trace(false, "%s", kStars);
            Trace(false, "[%s] Refusé (fréquence différente)\n", name);
            Trace(false, "Freq Play = %d, Freq fichier = %d\n",
                  static_cast<int>(m_OutputFormat.nSamplesPerSec), static_cast<int>(format.nSamplesPerSec));
            Trace(false, "%s", kStars);
            return -1;
        }
        // Same rate, other channels or depth: converted while mixing.
    }
    MixSlot& slot = m_Slots[index];
    std::scoped_lock sources(m_csSources);
    slot = MixSlot{};
    slot.pSource = std::move(source);
    if (++m_dwLastSerial == 0) {
        m_dwLastSerial = 1; // 0 is what no filled slot has
    }
    slot.dwSerial = m_dwLastSerial;
    CopyName(slot.szName, sizeof slot.szName, name);
    slot.SourceFormat = format;
    return index;
}

void CMixout::ApplyGroupGain(MixSlot& slot, const char* group, float levelDb)
{
    slot.fGain = DbToGain(levelDb);
    slot.fSavedGain = 1.0f;
    if (const MixGroup* g = (group && group[0]) ? FindGroup(group) : nullptr) {
        if (g->bDucked) {
            slot.fGain = DbToGain(g->fDuckLevelDb);
            slot.fSavedGain = DbToGain(g->fLevelDb);
        } else {
            slot.fGain = DbToGain(g->fLevelDb);
        }
    }
}

bool CMixout::StartOutput(MixSlot& slot, bool outputOpen, uint64_t position)
{
    bool opened = false;
    if (outputOpen) {
        slot.qwStartTimeMs = position + QueuedAheadMs();
    } else {
        slot.qwStartTimeMs = 0;
        if (!OpenOutput(slot.SourceFormat)) {
            m_OutputFormat.nSamplesPerSec = 0;
            Trace(false, "Erreur ouverture Wave\n");
            return false;
        }
        opened = true;
    }
    bool wrote = false;
    FillBuffers(&wrote);
    // Files are decoded ahead at will: one wake refills half the buffers.
    // A live source (line input, web radio) holds little ahead, so its mix
    // is taken a buffer at a time.
    m_WaveOut.SetWakeAfterHalf(OnlyFilesPlay());
    if (opened) {
        if (wrote) {
            m_WaveOut.Restart();
        } else {
            // Nothing to play (or the card took nothing): never leave the
            // output paused with nothing queued, since the mixing thread only
            // wakes for finished buffers.
            CloseIdleOutput();
        }
    }
    return true;
}

void CMixout::PublishState()
{
    m_bPlayingSnapshot.store(AnyActive(), std::memory_order_relaxed);
    const int n = m_bLevelsValid ? std::min<int>(m_OutputFormat.nChannels, kPublishedChannels) : 0;
    for (int i = 0; i < n; ++i) {
        m_LevelSnapshot[i].store(m_OutputLevels[static_cast<size_t>(i)], std::memory_order_relaxed);
        m_HoldSnapshot[i].store(m_HoldLevels[static_cast<size_t>(i)], std::memory_order_relaxed);
    }
    m_nLevelChannels.store(n, std::memory_order_release);
}

bool CMixout::OpenOutput(const PCMWAVEFORMAT& format)
{
    if (!IsMixableFormat(format)) {
        return false;
    }
    m_OutputFormat = format;
    if (!EnsureScratch(format)) {
        return false;
    }
    if (!m_WaveOut.Open(m_nDeviceIndex, format, m_nBufferCount, m_nMsPerBuffer, &m_DoneEvent)) {
        return false;
    }
    std::fill(m_OutputLevels.begin(), m_OutputLevels.end(), 0.0f);
    std::fill(m_HoldLevels.begin(), m_HoldLevels.end(), 0.0f);
    m_bLevelsValid = true;
    PublishState();
    return true;
}

bool CMixout::EnsureScratch(const PCMWAVEFORMAT& format)
{
    if (format.nBlockAlign == 0 || m_nMsPerBuffer <= 0) {
        return false;
    }
    // Goes through MsToBytes to get the same whole number of frames as a byte size rounded down to
    // the block align.
    const size_t frames = MsToBytes(format, static_cast<uint32_t>(m_nMsPerBuffer)) / format.nBlockAlign;
    const size_t samples = frames * format.nChannels;
    if (m_Scratch.size() < samples) {
        m_Scratch.resize(samples);
        m_Envelope.resize(samples);
        m_Converted.resize(samples);
    }
    if (m_EnvFrames.size() < frames) {
        m_EnvFrames.resize(frames);
        // Sized for the widest source frame rather than the output's, since slots with other
        // layouts are read into it too.
        m_Raw.resize(frames * kMaxMixBlockAlign);
    }
    // The mix reads the scratch size as the buffer's capacity.
    m_Scratch.resize(samples);
    return frames > 0;
}

void CMixout::FreeSlot(int slot)
{
    FreeSlotChecked(slot, 0, true);
}

bool CMixout::FreeSlotIfSerial(MixSlotRef ref)
{
    return ref.serial != 0 && FreeSlotChecked(ref.slot, ref.serial, false);
}

bool CMixout::FreeSlotChecked(int slot, uint32_t serial, bool anySerial)
{
    if (slot < 1 || slot > kMixSlots) {
        return false;
    }
    MixSlot& s = m_Slots[slot - 1];
    // A live read waiting inside a mixing pass (which holds m_cs) ends at
    // once. The pointer is read under m_csSources so that another thread
    // freeing the same slot cannot delete the source under this call.
    {
        std::scoped_lock sources(m_csSources);
        if (!anySerial && s.dwSerial != serial) {
            return false;
        }
        if (s.pSource) {
            s.pSource->Abort();
        }
    }
    std::scoped_lock lock(m_cs);
    std::unique_ptr<CMedia> source;
    {
        std::scoped_lock sources(m_csSources);
        // Another thread may have freed the sound and a Play filled the
        // slot again while m_cs was awaited: that new sound stays.
        if (!anySerial && s.dwSerial != serial) {
            return false;
        }
        source = std::move(s.pSource);
        s.dwSerial = 0;
    }
    s.bActive = false;
    s.bStopping = false;
    PublishState();
    if (source) {
        source->Close();
    }
    // The output keeps its format until it really closes: a Play before the
    // queued buffers have drained must still find it.
    return true;
}

// The value to pass to the calls ending in IfSerial; 0 for an empty slot or a number out of range.
uint32_t CMixout::GetSlotSerial(int slot)
{
    if (slot < 1 || slot > kMixSlots) {
        return 0;
    }
    std::scoped_lock lock(m_cs);
    return m_Slots[slot - 1].dwSerial;
}

// Holds no lock across the loop. Unless the caller holds m_cs, as Play does, another thread may
// fill a slot that has already been passed.
void CMixout::StopAll()
{
    for (int slot = 1; slot <= kMixSlots; ++slot) {
        FreeSlot(slot);
    }
}

bool CMixout::StopWithFadeIfSerial(MixSlotRef ref, uint32_t fadeMs)
{
    if (ref.slot < 1 || ref.slot > kMixSlots || ref.serial == 0) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    return m_Slots[ref.slot - 1].dwSerial == ref.serial && StopWithFade(ref.slot, fadeMs);
}

bool CMixout::StopWithFade(int slot, uint32_t fadeMs)
{
    if (slot < 1 || slot > kMixSlots) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    MixSlot& s = m_Slots[slot - 1];
    uint64_t elapsed = 0;
    // Only the result of GetSlotTimes64 matters here: it fails when the output has no position or
    // the slot is not active.
    if (!s.pSource || !GetSlotTimes64(slot, &elapsed, nullptr) || s.SourceFormat.nSamplesPerSec == 0) {
        return false;
    }
    // The fade runs from the next frame to be mixed, so the end is counted
    // from the play position rather than from what the card has played.
    const uint64_t mixedMs = s.qwFramesMixed * 1000 / s.SourceFormat.nSamplesPerSec;
    // With the start at 0, GetPlayLength yields the new end itself. After 10000 ms mixed, a fade
    // of 2000 ms sets the end to 12000, and the fade-out covers the last 2000 ms of that length.
    s.nStartMs = 0;
    s.nEndMs =
        static_cast<int32_t>(std::min<uint64_t>(mixedMs + fadeMs, std::numeric_limits<int32_t>::max()));
    s.dwFadeOutSamples = MsToSamples(m_OutputFormat, fadeMs);
    // Makes MixOneSlot treat a looping slot as a one-shot, so it is not restarted when its source
    // runs out.
    s.bStopping = true;
    return true;
}

// --- times and levels ---

bool CMixout::GetPlayLength(MixSlot& slot, uint32_t* lengthMs)
{
    // The source's own format: the output may have another layout (the
    // source is converted), never another rate.
    uint32_t length = 0;
    if (!slot.pSource || !slot.pSource->GetLength(&length, &slot.SourceFormat)) {
        return false;
    }
    slot.dwLengthMs = length;
    int64_t play = length;
    // A set end replaces the source's own length: start 2000 and end 5000 give 3000 ms, and a
    // limit of 2500 cuts that to 2500. An end before the start gives 0. An m_dwMaxPlayMs of 0
    // means no limit.
    if (slot.nEndMs != 0) {
        play = std::max<int64_t>(0, int64_t{slot.nEndMs} - slot.nStartMs);
    }
    if (m_dwMaxPlayMs != 0) {
        play = std::min<int64_t>(play, m_dwMaxPlayMs);
    }
    *lengthMs = static_cast<uint32_t>(play);
    return true;
}

// Estimates how long a frame mixed now waits before it is heard: three busy buffers of 100 ms give
// 300. A short or partly played buffer counts in full.
uint64_t CMixout::QueuedAheadMs()
{
    return static_cast<uint64_t>(std::max(m_nMsPerBuffer, 0)) *
           static_cast<uint64_t>(m_WaveOut.CountBusyBuffers());
}

bool CMixout::GetSlotTimes64(int slot, uint64_t* elapsedMs, uint32_t* remainingMs)
{
    std::scoped_lock lock(m_cs);
    if (elapsedMs) {
        *elapsedMs = 0;
    }
    if (remainingMs) {
        *remainingMs = 0;
    }
    uint64_t position = 0;
    if (!m_WaveOut.GetPositionMs(&position) || slot < 1 || slot > kMixSlots) {
        return false;
    }
    MixSlot& s = m_Slots[slot - 1];
    uint32_t length = 0;
    if (!s.bActive || !s.pSource || !GetPlayLength(s, &length)) {
        return false;
    }
    // With a start time of 3300, position 3200 gives 0 because the sound is still queued. Position
    // 4300 gives 1000 elapsed and, for a length of 5000, 4000 remaining. Past the end elapsed
    // stays at the length; with a length of 0 it is not limited and remaining is 0.
    uint64_t elapsed = position > s.qwStartTimeMs ? position - s.qwStartTimeMs : 0;
    uint32_t remaining = 0;
    if (length != 0) {
        if (length > elapsed) {
            remaining = static_cast<uint32_t>(length - elapsed);
        } else {
            elapsed = length;
        }
    }
    if (elapsedMs) {
        *elapsedMs = elapsed;
    }
    if (remainingMs) {
        *remainingMs = remaining;
    }
    return true;
}

bool CMixout::GetSlotTimes(int slot, uint32_t* elapsedMs, uint32_t* remainingMs)
{
    uint64_t elapsed = 0;
    const bool ok = GetSlotTimes64(slot, &elapsed, remainingMs);
    // Clipped rather than wrapped, which matters for a sound that plays longer than about 49.7
    // days.
    if (elapsedMs) {
        *elapsedMs = static_cast<uint32_t>(std::min<uint64_t>(elapsed, std::numeric_limits<uint32_t>::max()));
    }
    return ok;
}

bool CMixout::GetSlotTimesIfSerial(MixSlotRef ref, uint32_t* elapsedMs, uint32_t* remainingMs)
{
    const int slot = ref.slot;
    std::scoped_lock lock(m_cs);
    if (ref.serial == 0 || slot < 1 || slot > kMixSlots || m_Slots[slot - 1].dwSerial != ref.serial) {
        if (elapsedMs) {
            *elapsedMs = 0;
        }
        if (remainingMs) {
            *remainingMs = 0;
        }
        return false;
    }
    return GetSlotTimes(slot, elapsedMs, remainingMs);
}

bool CMixout::GetLevels(float* levels, float* peaks, int count)
{
    const int n = std::min(count, m_nLevelChannels.load(std::memory_order_acquire));
    for (int i = 0; i < n; ++i) {
        if (levels) {
            levels[i] = PowerToDb(m_LevelSnapshot[i].load(std::memory_order_relaxed));
        }
        if (peaks) {
            peaks[i] = PowerToDb(m_HoldSnapshot[i].load(std::memory_order_relaxed));
        }
    }
    return true;
}

bool CMixout::GetFormat(int which, PCMWAVEFORMAT* out)
{
    if (!out) {
        return false;
    }
    // A nonzero which selects the output format, whose rate is 0 while it is closed. Zero selects
    // the first slot's source format, which is not cleared when that slot is freed.
    std::scoped_lock lock(m_cs);
    *out = which != 0 ? m_OutputFormat : m_Slots[0].SourceFormat;
    return true;
}

CByteStream* CMixout::GetSlotStream(int slot)
{
    if (slot < 1 || slot > kMixSlots) {
        return nullptr;
    }
    std::scoped_lock sources(m_csSources);
    CMedia* source = m_Slots[slot - 1].pSource.get();
    if (!source || source->GetKind() != kMediaMpeg) {
        return nullptr;
    }
    return static_cast<CMpegFile*>(source)->GetStream();
}

bool CMixout::WithSlotStreamIfSerial(MixSlotRef ref, const std::function<void(CByteStream*)>& fn)
{
    if (ref.slot < 1 || ref.slot > kMixSlots || ref.serial == 0) {
        return false;
    }
    std::scoped_lock sources(m_csSources);
    const MixSlot& s = m_Slots[ref.slot - 1];
    if (s.dwSerial != ref.serial || !s.pSource || s.pSource->GetKind() != kMediaMpeg) {
        return false;
    }
    CByteStream* stream = static_cast<CMpegFile*>(s.pSource.get())->GetStream();
    if (!stream) {
        return false;
    }
    fn(stream);
    return true;
}

// Takes no lock itself; callers hold m_cs.
bool CMixout::AnyActive() const
{
    for (const MixSlot& s : m_Slots) {
        if (s.bActive) {
            return true;
        }
    }
    return false;
}

// Goes by the source rather than bActive, so a slot counts as long as it is filled. The caller
// holds m_cs.
bool CMixout::AnySourceBut(int index) const
{
    for (int i = 0; i < kMixSlots; ++i) {
        if (i != index && m_Slots[i].pSource) {
            return true;
        }
    }
    return false;
}

bool CMixout::IsPlaying()
{
    return m_bPlayingSnapshot.load(std::memory_order_relaxed);
}

bool CMixout::IsOutputOpen()
{
    std::scoped_lock lock(m_cs);
    return m_WaveOut.IsOpen();
}

// --- groups and gains ---

bool CMixout::AddGroup(const char* name, float levelDb, float duckLevelDb)
{
    if (!name || !name[0]) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    for (MixGroup& g : m_Groups) {
        // An empty name marks a free entry. Existing names are not compared, and FindGroup answers
        // with the first match.
        if (!g.szName[0]) {
            std::strncpy(g.szName, name, sizeof g.szName - 1);
            g.bDucked = false;
            g.fLevelDb = levelDb;
            g.fDuckLevelDb = duckLevelDb;
            return true;
        }
    }
    Trace(false, "%s", kStars);
    Trace(false, "Plus de groupes libres\n");
    Trace(false, "%s", kStars);
    return false;
}

// The result points into m_Groups, so callers use it while they hold m_cs themselves.
MixGroup* CMixout::FindGroup(const char* name)
{
    if (!name || !name[0]) {
        return nullptr;
    }
    std::scoped_lock lock(m_cs);
    for (MixGroup& g : m_Groups) {
        if (g.szName[0] && std::strcmp(g.szName, name) == 0) {
            return &g;
        }
    }
    return nullptr;
}

bool CMixout::SetGroupLevel(const char* name, float levelDb)
{
    if (!name) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    MixGroup* g = FindGroup(name);
    if (g) {
        g->fLevelDb = levelDb;
    }
    // In a ducked group the new level goes only into the saved gain: the sounds stay ducked and
    // reach it when they fade back. A name without a group entry still sets the gain of slots that
    // carry it.
    const bool ducked = g && g->bDucked;
    for (int i = 0; i < kMixSlots; ++i) {
        if (m_Slots[i].pSource && std::strcmp(m_Slots[i].szGroup, name) == 0) {
            if (ducked) {
                SetSlotSavedGain(i + 1, levelDb);
            } else {
                SetSlotGain(i + 1, levelDb);
            }
        }
    }
    return true;
}

bool CMixout::SetGroupDuckLevel(const char* name, float levelDb)
{
    if (!name) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    MixGroup* g = FindGroup(name);
    if (!g) {
        return true;
    }
    g->fDuckLevelDb = levelDb;
    // Sounds already playing change only if the group is ducked now; otherwise the level is just
    // stored for later use.
    if (g->bDucked) {
        for (int i = 0; i < kMixSlots; ++i) {
            if (m_Slots[i].pSource && std::strcmp(m_Slots[i].szGroup, name) == 0) {
                SetSlotGain(i + 1, levelDb);
            }
        }
    }
    return true;
}

bool CMixout::SetGroupDucked(const char* name, bool ducked)
{
    if (!name) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (MixGroup* g = FindGroup(name)) {
        // Changes the flag only, not the gain of sounds already playing; those are moved by a
        // fade. The flag decides how Play starts new sounds and which gain the level setters
        // change.
        g->bDucked = ducked;
    }
    return true;
}

bool CMixout::SetSlotGain(int slot, float levelDb)
{
    if (slot < 1 || slot > kMixSlots) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    MixSlot& s = m_Slots[slot - 1];
    if (!s.pSource) {
        return false;
    }
    // A ramp in progress keeps its own values, and GainAt returns to this gain once the ramp is
    // over.
    s.fGain = DbToGain(levelDb);
    return true;
}

bool CMixout::SetSlotSavedGain(int slot, float levelDb)
{
    if (slot < 1 || slot > kMixSlots) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    m_Slots[slot - 1].fSavedGain = DbToGain(levelDb);
    return true;
}

// Both ends belong to the ramp, and a last frame not above the first means there is none. A ramp
// from 1.0 at frame 1000 with slope -0.0001 gives 0.75 at frame 3500.
float CMixout::GainAt(const MixSlot& slot, uint64_t position) const
{
    if (slot.qwRampLast > slot.qwRampFirst && position >= slot.qwRampFirst && position <= slot.qwRampLast) {
        return slot.fRampStart + slot.fRampSlope * static_cast<float>(position - slot.qwRampFirst);
    }
    return slot.fGain;
}

bool CMixout::FadeSlot(int slot, uint32_t ms, float levelDb, int mode)
{
    if (slot < 1 || slot > kMixSlots) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    MixSlot& s = m_Slots[slot - 1];
    if (!s.pSource) {
        return false;
    }
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t elapsed = 0;
    // If the slot has no times, for instance because the output is closed, both ends stay 0 and
    // the gain changes at once without a ramp.
    if (GetSlotTimes64(slot, &elapsed, nullptr)) {
        first = s.qwFramesMixed;
        last = first + MsToSamples(m_OutputFormat, ms);
    }
    // The ramp starts from the gain heard at the next frame to be mixed,
    // which is not the gain field while another ramp is half-way.
    const float heard = GainAt(s, s.qwFramesMixed);
    float target = 0.0f;
    // Mode 1 fades to levelDb and saves the present target gain, not the one heard in mid-ramp.
    // Any other mode ignores levelDb, fades back to the saved gain and resets that to 1.0.
    if (mode == 1) {
        target = DbToGain(levelDb);
        s.fSavedGain = s.fGain;
    } else {
        target = s.fSavedGain;
        s.fSavedGain = 1.0f;
    }
    s.fGain = target;
    if (last > first) {
        s.qwRampFirst = first;
        s.qwRampLast = last;
        s.fRampStart = heard;
        // Gain change per frame: going from 1.0 to 0.25 in 1000 ms at 44100 Hz gives -0.75 /
        // 44100.
        s.fRampSlope = (target - heard) / static_cast<float>(last - first);
    } else {
        s.qwRampFirst = s.qwRampLast = 0;
        s.fRampSlope = 0.0f;
        s.fRampStart = 1.0f;
    }
    return true;
}

bool CMixout::FadeAll(uint32_t ms, float levelDb, int mode)
{
    std::scoped_lock lock(m_cs);
    for (int i = 0; i < kMixSlots; ++i) {
        // Each slot saves its own gain, so a later fade back returns every sound to its own level
        // rather than to a common one.
        if (m_Slots[i].bActive) {
            FadeSlot(i + 1, ms, levelDb, mode);
        }
    }
    return true;
}
