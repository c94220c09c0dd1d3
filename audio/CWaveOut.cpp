/*
 * Plays PCM through one wave output by cycling a fixed set of buffers. Open allocates them and
 * asks for a paused card, the owner fills a free buffer and passes it to WriteBuffer, and Restart
 * lets the card play. The device then calls WaveOutProc, which marks the buffer done and may wake
 * the owner; ReleaseDoneBuffers later unprepares it and makes it free again. WaveClock turns the
 * card's sample counter into a position that keeps growing across wraps.
 */
#include "audio/CWaveOut.h"

#include <algorithm>

#include "audio/AudioFormat.h"
#include "core/Trace.h"

#include <bit>
#include <mutex>
#include <new>

void WaveClock::Reset()
{
    m_dwWrapCount = 0;
    m_dwLastPosition = 0;
    m_dwWrapPeriodMs = 0;
}

// A reading below the previous one counts as exactly one turn, so the counter must be read at
// least once per turn. A zero rate returns 0 and leaves the state as it was.
uint64_t WaveClock::Update(uint32_t samples, uint32_t sampleRateHz)
{
    if (sampleRateHz == 0) {
        return 0;
    }
    if (samples < m_dwLastPosition) {
        if (m_dwWrapCount == 0) {
            // The counter ran up to a power of two: the smallest one above the
            // last position, found on the integer (a float of a position
            // within 128 samples of 2^32 rounds up to 2^32 and would double it).
            const uint64_t turn = uint64_t{1} << std::bit_width(m_dwLastPosition);
            // At 44100 Hz with a last position just under 2^27, turn is 134217728 and the period
            // 3043485 ms; a reading of 44100 after the wrap then gives 1000 + 3043485 = 3044485
            // ms.
            m_dwWrapPeriodMs = static_cast<uint32_t>(turn * 1000 / sampleRateHz);
        }
        ++m_dwWrapCount;
    }
    m_dwLastPosition = samples;
    return uint64_t{samples} * 1000 / sampleRateHz + uint64_t{m_dwWrapCount} * m_dwWrapPeriodMs;
}

CWaveOut::~CWaveOut()
{
    Close();
}

void CWaveOut::TraceWaveError(const char* what, int result)
{
    Trace(false, "%s a échoué %d\n", what, m_nDeviceIndex);
    Trace(false, "%s", WaveErrorText(result).c_str());
    Trace(false, "\n");
}

bool CWaveOut::Open(int deviceIndex, const PCMWAVEFORMAT& format, int bufferCount, int msPerBuffer,
                    CEventObject* doneEvent)
{
    std::scoped_lock lock(m_cs);
    if (m_hWaveOut) {
        return true;
    }
    m_Clock.Reset();
    m_Format = format;
    m_pDoneEvent = doneEvent;
    m_nOnCard.store(0);
    m_nSignalBelow.store(bufferCount); // after every buffer until told otherwise
    m_nDeviceIndex = deviceIndex;
    // A negative duration becomes 0, which gives an empty buffer and is refused below.
    m_dwBufferSize = MsToBytes(format, msPerBuffer > 0 ? static_cast<uint32_t>(msPerBuffer) : 0);

    // A buffer count below one or an empty buffer could never play anything:
    // they fail as an allocation would.
    bool allocated = bufferCount > 0 && m_dwBufferSize > 0;
    if (allocated) {
        m_pBuffers.reset(new (std::nothrow) WaveBuffer[static_cast<size_t>(bufferCount)]);
        allocated = m_pBuffers != nullptr;
    }
    if (allocated) {
        m_nBufferCount = bufferCount;
        for (int k = 0; k < m_nBufferCount && allocated; ++k) {
            m_pBuffers[k].pData.reset(new (std::nothrow) char[m_dwBufferSize]());
            allocated = m_pBuffers[k].pData != nullptr;
        }
    }
    if (!allocated) {
        Trace(false, "L'allocation des buffers Audio a échoué %d\n", deviceIndex);
        FreeBuffers();
        return false;
    }

    Trace(true, "WaveOutOpen %d\n", deviceIndex);
    WaveOpenFormat described;
    described.pcm = format;
    described.pcm.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    described.extensible = true;
    described.validBitsPerSample = format.wBitsPerSample;
    described.channelMask = 0xFF;
    // The extensible description is tried first; a device that refuses it gets a second chance
    // with the plain format.
    HWAVEOUT device = nullptr;
    int result = WaveOutOpen(&device, deviceIndex, described, &CWaveOut::WaveOutProc, this);
    if (result != WAVE_OK) {
        WaveOpenFormat plain;
        plain.pcm = format;
        result = WaveOutOpen(&device, deviceIndex, plain, &CWaveOut::WaveOutProc, this);
    }
    if (result != WAVE_OK) {
        TraceWaveError("waveOutOpen", result);
        FreeBuffers();
        return false;
    }

    m_nQueued = 0;
    for (int k = 0; k < m_nBufferCount; ++k) {
        m_pBuffers[k].dwIndex = static_cast<uint32_t>(k);
        m_pBuffers[k].bFree = 1;
        m_pBuffers[k].bDone = 0;
        m_pBuffers[k].pOwner = this;
    }
    m_hWaveOut = device;
    // Paused, the card lets the owner queue several buffers before the first one plays. A failed
    // pause is traced, but the opening still succeeds.
    result = WaveOutPause(m_hWaveOut);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutPause", result);
    }
    m_bOpen = true;
    return true;
}

void CWaveOut::FreeBuffers()
{
    m_pBuffers.reset();
    m_nBufferCount = 0;
}

bool CWaveOut::Close()
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    m_bOpen = false;
    // Buffers still in the card come back first, so that none is freed while
    // the device may write its flags.
    bool inCard = false;
    for (int k = 0; k < m_nBufferCount; ++k) {
        inCard =
            inCard || (m_pBuffers[k].bFree == 0 && m_pBuffers[k].bDone.load(std::memory_order_acquire) == 0);
    }
    if (inCard) {
        // The lock is held here, which is possible because the callback that marks the buffers
        // done takes none.
        const int result = WaveOutReset(m_hWaveOut);
        if (result != WAVE_OK) {
            TraceWaveError("waveOutReset", result);
        }
    }
    for (int k = 0; k < m_nBufferCount; ++k) {
        // Buffers that were never written, or were already released, do not carry the flag.
        // Unpreparing needs the device handle and the header, so it comes before both the close
        // and FreeBuffers.
        if (m_pBuffers[k].header.dwFlags & WHDR_PREPARED) {
            WaveOutUnprepareHeader(m_hWaveOut, &m_pBuffers[k].header);
        }
    }
    m_nQueued = 0;
    Trace(true, "WaveOutClose %d\n", m_nDeviceIndex);
    const int result = WaveOutClose(m_hWaveOut);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutClose", result);
    }
    m_hWaveOut = nullptr;
    FreeBuffers();
    return true;
}

bool CWaveOut::WriteBuffer(int k, uint32_t bytes)
{
    std::scoped_lock lock(m_cs);
    if (bytes == 0 || !m_bOpen || !m_hWaveOut || k < 0 || k >= m_nBufferCount || bytes > m_dwBufferSize) {
        return false;
    }
    WaveBuffer& buffer = m_pBuffers[k];
    buffer.bFree = 0;
    buffer.bDone = 0;
    buffer.pOwner = this;
    // A fresh header drops the flags of the previous round, so k must be a buffer that
    // IsBufferFree reports as free.
    buffer.header = WaveHeader{};
    buffer.header.lpData = buffer.pData.get();
    buffer.header.dwBufferLength = bytes;
    // This is how WaveOutProc gets from the header back to its buffer.
    buffer.header.dwUser = reinterpret_cast<uintptr_t>(&buffer);
    int result = WaveOutPrepareHeader(m_hWaveOut, &buffer.header);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutPrepareHeader", result);
        return false;
    }
    // Counted before the write, since the callback may run on the device's thread before
    // WaveOutWrite returns; a failed write takes the count back.
    m_nOnCard.fetch_add(1);
    result = WaveOutWrite(m_hWaveOut, &buffer.header);
    if (result != WAVE_OK) {
        m_nOnCard.fetch_sub(1);
        TraceWaveError("waveOutWrite", result);
        return false;
    }
    ++m_nQueued;
    return true;
}

void CWaveOut::WaveOutProc(HWAVEOUT, unsigned message, void* instance, WaveHeader* header)
{
    if (message != WOM_DONE || !header) {
        return;
    }
    auto* buffer = reinterpret_cast<WaveBuffer*>(header->dwUser);
    if (buffer) {
        // The release store pairs with the acquire loads in ReleaseDoneBuffers and Close. It comes
        // before Set, so that a woken owner finds the buffer marked.
        buffer->bDone.store(1, std::memory_order_release);
    }
    auto* self = static_cast<CWaveOut*>(instance);
    if (!self) {
        return;
    }
    // fetch_sub returns the old count, hence the further - 1. With eight buffers queued and a
    // threshold of 4, the callbacks that leave 7, 6 and 5 stay silent and the one that leaves 4
    // sets the event.
    const int left = self->m_nOnCard.fetch_sub(1) - 1;
    if (self->m_pDoneEvent && left < self->m_nSignalBelow.load(std::memory_order_relaxed) + 1) {
        self->m_pDoneEvent->Set();
    }
}

// Call it after Open, which puts the threshold back to the buffer count. Half of 5 buffers rounds
// up to 3; with fewer than 4 the event is set after every buffer.
void CWaveOut::SetWakeAfterHalf(bool half)
{
    std::scoped_lock lock(m_cs);
    const int n = m_nBufferCount;
    m_nSignalBelow.store(half && n >= 4 ? std::max(2, (n + 1) / 2) : n, std::memory_order_relaxed);
}

bool CWaveOut::ReleaseDoneBuffers()
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    for (int k = 0; k < m_nBufferCount; ++k) {
        WaveBuffer& buffer = m_pBuffers[k];
        if (buffer.bDone.load(std::memory_order_acquire) == 0) {
            continue;
        }
        const int result = WaveOutUnprepareHeader(m_hWaveOut, &buffer.header);
        if (result != WAVE_OK) {
            TraceWaveError("waveOutUnprepareHeader", result);
        }
        // Freed even when unpreparing failed. Clearing bDone keeps the next pass from releasing
        // the buffer and lowering m_nQueued a second time.
        buffer.bFree = 1;
        buffer.bDone = 0;
        --m_nQueued;
    }
    return true;
}

bool CWaveOut::Pause()
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    const int result = WaveOutPause(m_hWaveOut);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutPause", result);
    }
    return true;
}

bool CWaveOut::Restart()
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    const int result = WaveOutRestart(m_hWaveOut);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutRestart", result);
    }
    return true;
}

bool CWaveOut::Reset()
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    // WriteBuffer refuses data from here until the card is closed and opened again, while IsOpen
    // stays true because the handle is kept.
    m_bOpen = false;
    const int result = WaveOutReset(m_hWaveOut);
    if (result != WAVE_OK) {
        TraceWaveError("waveOutReset", result);
    }
    return true;
}

bool CWaveOut::IsOpen() const
{
    std::scoped_lock lock(m_cs);
    return m_hWaveOut != nullptr;
}

bool CWaveOut::GetPositionMs(uint64_t* ms)
{
    std::scoped_lock lock(m_cs);
    if (!m_hWaveOut) {
        return false;
    }
    uint32_t samples = 0;
    if (WaveOutGetPositionSamples(m_hWaveOut, &samples) != WAVE_OK) {
        return false;
    }
    // The clock advances even when ms is null, so a caller can poll just to keep the wrap count
    // right.
    const uint64_t position = m_Clock.Update(samples, m_Format.nSamplesPerSec);
    if (ms) {
        *ms = position;
    }
    return true;
}

char* CWaveOut::GetBufferData(int k)
{
    std::scoped_lock lock(m_cs);
    return k >= 0 && k < m_nBufferCount ? m_pBuffers[k].pData.get() : nullptr;
}

bool CWaveOut::IsBufferFree(int k)
{
    std::scoped_lock lock(m_cs);
    return k >= 0 && k < m_nBufferCount && m_pBuffers[k].bFree != 0;
}

int CWaveOut::CountBusyBuffers()
{
    std::scoped_lock lock(m_cs);
    int busy = 0;
    for (int k = 0; k < m_nBufferCount; ++k) {
        busy += m_pBuffers[k].bFree == 0 ? 1 : 0;
    }
    return busy;
}

// Counts successful writes not yet released, so a buffer that is done still counts until
// ReleaseDoneBuffers runs.
int CWaveOut::GetQueuedCount()
{
    std::scoped_lock lock(m_cs);
    return m_nQueued;
}

// Overwrites the counter only; the buffers and their flags stay as they are.
void CWaveOut::SetQueuedCount(int count)
{
    std::scoped_lock lock(m_cs);
    m_nQueued = count;
}
