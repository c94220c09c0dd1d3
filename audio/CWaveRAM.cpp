#include "audio/CWaveRAM.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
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
    m_Format.nBlockAlign = static_cast<uint16_t>(m_pRam->m_nBitsPerSample / 8 * m_pRam->m_nChannels);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    if (outFormat) {
        *outFormat = m_Format;
    }
    m_bAbort = false;
    m_bPrimed = false;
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

// Runs on the mixing thread under the mixer's lock, so it never waits. The
// capture writes whole blocks of 200 ms: a request the ring cannot meet
// whole gets silence and leaves what is held for the next one, so that the
// reads settle behind the blocks instead of cutting each block's tail off. A
// capture that stopped delivering for the stall time gives nothing (its
// owner reports it).
bool CWaveRAM::Read(void* buffer, uint32_t n, int32_t* outCount)
{
    if (!m_bOpen || !m_pRam) {
        return false;
    }
    int32_t dummy = 0;
    int32_t& count = outCount ? *outCount : dummy;
    count = 0;

    // At most what the ring can hold, in whole frames.
    uint32_t want = std::min<uint32_t>(n, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    want = std::min<uint32_t>(want, m_pRam->m_nCapacity);
    const uint32_t align = std::max<uint32_t>(m_Format.nBlockAlign, 1);
    want -= want % align;
    if (want == 0 || !buffer || m_bAbort) {
        return true;
    }
    uint32_t got = 0;
    {
        std::scoped_lock lock(m_pRam->m_cs);
        const uint32_t fill = m_pRam->m_pFifo->GetFill();
        // The first request held whole is served at the next read instead:
        // the reads then trail the capture's blocks by a buffer, so that a
        // block a little late does not leave a read without data.
        if (fill >= want && !m_bPrimed) {
            m_bPrimed = true;
        } else if (fill >= want) {
            got = m_pRam->m_pFifo->Read(buffer, want);
        }
    }
    if (got == 0 && m_pRam->GetMsSinceWritten() >= m_dwStallMs) {
        return true;
    }
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, want - got);
    count = static_cast<int32_t>(want);
    return true;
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
