/*
 * Plays audio from a ring in memory that is filled while it plays. Open resolves the name, a
 * token, to the shared audio object and builds a PCM format from its fields. Read polls the ring
 * until the whole request is there, and gives up on Abort or when the fill level stands still too
 * long. The ring is touched only under the audio object's own lock, which is never held while
 * sleeping.
 */
#include "audio/CWaveRAM.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>
#include <mutex>

CWaveRAM::~CWaveRAM() = default;

bool CWaveRAM::Open(const char* name, int32_t startMs, int32_t endMs, PCMWAVEFORMAT* outFormat)
{
    m_bOpen = false;
    // The token carries zero bytes: as text it is the name "@".
    CopyText(m_szName, sizeof m_szName, name);
    m_nStartMs = startMs;
    m_nEndMs = endMs;
    m_pRam = RamAudioFromToken(name);
    if (!m_pRam) {
        return false;
    }
    m_Format = PCMWAVEFORMAT{};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = m_pRam->m_nChannels;
    m_Format.nSamplesPerSec = m_pRam->m_dwSamplesPerSec;
    m_Format.wBitsPerSample = m_pRam->m_nBitsPerSample;
    // For example, 16 bits and 2 channels make 4 bytes per frame, and at 44100 Hz 176400 bytes per
    // second.
    m_Format.nBlockAlign = static_cast<uint16_t>(m_pRam->m_nBitsPerSample / 8 * m_pRam->m_nChannels);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    if (outFormat) {
        *outFormat = m_Format;
    }
    m_bAbort = false;
    m_bOpen = true;
    return true;
}

bool CWaveRAM::Close()
{
    m_bOpen = false;
    m_bAbort = false;
    m_pRam = nullptr;
    return true;
}

bool CWaveRAM::Abort()
{
    // Stays set, so later reads also return 0 bytes, until Close or the next successful Open
    // clears it.
    m_bAbort = true;
    return true;
}

// Runs on the mixing thread under the mixer's lock; Abort from another thread
// ends the wait at the next look.
bool CWaveRAM::Read(void* buffer, uint32_t n, int32_t* outCount)
{
    if (!m_bOpen || !m_pRam) {
        return false;
    }
    int32_t dummy = 0;
    int32_t& count = outCount ? *outCount : dummy;
    count = 0;

    // A request larger than the ring could never be met: ask for the most it
    // can hold, in whole frames.
    uint32_t want = std::min<uint32_t>(n, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    const uint32_t capacity = m_pRam->m_nCapacity;
    if (want > capacity) {
        // A request for 5000 bytes from a ring of 1002 with 4-byte frames becomes 1000.
        want = capacity;
        if (m_Format.nBlockAlign > 0) {
            want -= want % m_Format.nBlockAlign;
        }
    }
    if (want == 0 || !buffer) {
        return true;
    }

    uint64_t lastNewMs = GetTickCount64();
    uint32_t lastFill = 0;
    for (;;) {
        // Sleeping outside the lock gives the writer time to add data.
        Sleep(1);
        uint32_t fill = 0;
        {
            std::scoped_lock lock(m_pRam->m_cs);
            fill = m_pRam->m_pFifo->GetFill();
        }
        // Ending early is still a success with a count of 0; whatever is in the ring stays there.
        if (!m_bOpen || m_bAbort) {
            return true;
        }
        const uint64_t nowMs = GetTickCount64();
        // Any change of the level restarts the stall time, so a slow but steady writer is waited
        // for.
        if (fill != lastFill) {
            lastFill = fill;
            lastNewMs = nowMs;
        } else if (nowMs - lastNewMs >= m_dwStallMs) {
            return true;
        }
        // All or nothing: a partial fill is not handed out.
        if (fill >= want) {
            std::scoped_lock lock(m_pRam->m_cs);
            count = static_cast<int32_t>(m_pRam->m_pFifo->Read(buffer, want));
            return true;
        }
    }
}

bool CWaveRAM::GetFormat(PCMWAVEFORMAT* outFormat)
{
    if (!m_bOpen || !outFormat) {
        return false;
    }
    *outFormat = m_Format;
    return true;
}

bool CWaveRAM::GetLength(uint32_t* outMs, const PCMWAVEFORMAT*)
{
    if (!m_bOpen) {
        return false;
    }
    // A ring has no known end, so the length is reported as 0.
    if (outMs) {
        *outMs = 0;
    }
    return true;
}

bool CWaveRAM::ProbeFormat(const char*, PCMWAVEFORMAT*)
{
    // The format is available only through Open.
    return false;
}
