/*
 * Plays a capture device live through the mixer. The recorder writes into a memory ring and the
 * mixer plays that same ring, both finding it by the token's name. Start builds this chain and
 * undoes it if a step fails; Stop takes it down. The mixer is borrowed, so it must outlive a
 * running source.
 */
#include "streaming/CLineSource.h"

#include "audio/CFIFOCache.h"
#include "audio/CMixout.h"
#include "core/Trace.h"
#include "platform/WaveDevice.h"
#include "streaming/CWaveRecorder.h"

CLineSource g_LineSourceProgramme;
CLineSource g_LineSourceTest;

CLineSource::CLineSource() = default;

CLineSource::~CLineSource()
{
    if (m_bRunning) {
        Stop();
    }
    Release();
}

void CLineSource::Release()
{
    // The recorder's worker writes into the live buffer until Close has
    // ended it, so the live buffer goes last.
    if (m_pRecorder) {
        m_pRecorder->Stop();
        m_pRecorder->Close();
        m_pRecorder.reset();
    }
    m_pRam.reset();
}

bool CLineSource::Start(const char* deviceName, CMixout* mixer, const char* group, float levelDb)
{
    if (m_bRunning) {
        return true;
    }
    if (mixer == nullptr) {
        return false;
    }
    Trace(true, "LineSource : Start\n");
    m_pRam = std::make_unique<CRAMAudio>(kChannels, kRateHz, kBits, kRingBytes);
    const RamAudioToken token(m_pRam.get());
    m_pRecorder = std::make_unique<CWaveRecorder>(kRateHz, kChannels, kBits);
    const int deviceId = FindWaveInDevice(deviceName);
    // The steps run in order and the first failure skips the rest, so Release may stop and close a
    // recorder that never opened.
    if (m_pRecorder->Open(token.Name(), deviceId) && m_pRecorder->Prepare() && m_pRecorder->Start(false)) {
        m_pMixer = mixer;
        PlayOptions options;
        options.group = group;
        options.levelDb = levelDb;
        const MixSlotRef played = mixer->PlayInGroup(token.Name(), options);
        m_nSlot = played.slot;
        m_dwSlotSerial = played.serial;
        // Slot 0 means the mixer did not take the sound; the recorder is already capturing then
        // and has to be undone below.
        if (m_nSlot != 0) {
            m_bRunning = true;
            return true;
        }
    }
    Release();
    m_nSlot = 0;
    m_dwSlotSerial = 0;
    return false;
}

void CLineSource::Stop()
{
    if (!m_bRunning) {
        return;
    }
    Trace(true, "LineSource : Stop\n");
    // The writer goes first, then the mixer's slot that reads, and the ring last, once neither
    // uses it.
    if (m_pRecorder) {
        m_pRecorder->Stop();
        m_pRecorder->Close();
        m_pRecorder.reset();
    }
    if (m_nSlot != 0 && m_pMixer != nullptr) {
        // Only this source's sound: once the mixer has freed the slot (StopAll,
        // a play that clears the mixer) its number may hold someone else's.
        // Freeing aborts the live source's waiting read.
        m_pMixer->FreeSlotIfSerial({m_nSlot, m_dwSlotSerial});
    }
    m_nSlot = 0;
    m_dwSlotSerial = 0;
    m_pRam.reset();
    m_bRunning = false;
}

bool CLineSource::IsRunning()
{
    if (!m_bRunning || !m_pRam) {
        return false;
    }
    // A stall returns false but leaves m_bRunning set, so Start would return at once: call Stop
    // before reopening the device. The flag limits the trace to one line per stall and is cleared
    // when sound returns.
    const bool stalled = m_pRam->GetMsSinceWritten() >= kStallMs;
    if (stalled && !m_bStallTraced) {
        Trace(false, "LineSource : la carte de capture ne délivre plus de son\n");
    }
    m_bStallTraced = stalled;
    return !stalled;
}

bool CLineSource::GetLevels(float* current, float* peak)
{
    // Without a recorder, current and peak are left untouched.
    if (!m_pRecorder) {
        return false;
    }
    return m_pRecorder->GetLevels(current, peak);
}

void CLineSource::ResetPeaks()
{
    if (m_pRecorder) {
        m_pRecorder->ResetPeaks();
    }
}
