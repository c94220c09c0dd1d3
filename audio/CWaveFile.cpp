/*
 * Plays a time range of a WAVE file's "data" chunk as raw bytes. Open validates the format, turns
 * the millisecond range into byte offsets and places the file cursor at the first byte wanted.
 * Read then hands out data while counting m_dwRemaining down, whereas m_dwDataSize keeps the full
 * range for GetLength. m_bOpen is set last, so Read, GetFormat and GetLength refuse to work after
 * a failed Open.
 */
#include "audio/CWaveFile.h"

#include "audio/AudioFormat.h"

#include <algorithm>
#include <cstdint>
#include <limits>

CWaveFile::~CWaveFile() = default;

bool CWaveFile::Open(const char* name, int32_t startMs, int32_t endMs, PCMWAVEFORMAT* outFormat)
{
    m_bOpen = false;
    CopyText(m_szName, sizeof m_szName, name);
    m_nStartMs = startMs;
    m_nEndMs = endMs;
    m_dwStartByte = m_dwEndByte = m_dwDataSize = m_dwRemaining = 0;

    if (!m_File.Open(name)) {
        return false;
    }
    CRiffFile::Chunk wave;
    PCMWAVEFORMAT format{};
    if (!ReadWaveFormat(m_File, &wave, &format)) {
        return false;
    }
    if (format.wFormatTag != WAVE_FORMAT_PCM && format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        return false;
    }
    // Nothing can be played, or timed, without frames of a known size.
    if (format.nChannels == 0 || format.nBlockAlign == 0 || !HasPlayableRate(format)) {
        return false;
    }
    CRiffFile::Chunk data;
    if (!m_File.FindChunk(wave, CRiffFile::Fourcc("data"), &data)) {
        return false;
    }
    m_Format = format;

    // Negative times count as 0, and an end of 0 means no end limit.
    m_dwStartByte = MsToBytes(format, static_cast<uint32_t>(std::max(startMs, 0)));
    m_dwEndByte = MsToBytes(format, static_cast<uint32_t>(std::max(endMs, 0)));
    // A truncated file holds less than its chunk header says: play and time
    // only what is there.
    const uint32_t chunkBytes = data.inFile;
    // With 10000 bytes present and a start at 4000, 6000 remain; an end at 6000 cuts that to 2000,
    // while one at 12000 lies past the data and leaves 6000. A start beyond the data gives an
    // empty range, not a failure.
    m_dwDataSize = m_dwStartByte < chunkBytes ? chunkBytes - m_dwStartByte : 0;
    if (m_dwEndByte != 0 && m_dwEndByte <= chunkBytes) {
        if (m_dwEndByte < m_dwStartByte) {
            return false;
        }
        m_dwDataSize = m_dwEndByte - m_dwStartByte;
    }
    // The clamp keeps the cursor from going past the chunk's data when the start lies beyond it.
    if (!m_File.Seek(data.dataPos + std::min(m_dwStartByte, chunkBytes))) {
        return false;
    }
    m_dwRemaining = m_dwDataSize;

    if (outFormat) {
        *outFormat = m_Format;
    }
    m_bOpen = true;
    return true;
}

bool CWaveFile::Close()
{
    m_bOpen = false;
    m_File.Close();
    return true;
}

bool CWaveFile::Abort()
{
    return true;
}

bool CWaveFile::Read(void* buffer, uint32_t n, int32_t* outCount)
{
    if (!m_bOpen) {
        return false;
    }
    int32_t count = 0;
    // The int32_t limit keeps the byte count representable in outCount, where -1 is reserved for
    // errors.
    const uint32_t want =
        std::min({n, m_dwRemaining, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())});
    if (want > 0 && buffer) {
        const int64_t got = m_File.Read(buffer, want);
        if (got < 0) {
            // After an error nothing more is attempted: this call reports -1, later ones 0. The
            // return value stays true in both cases, so callers must look at the count.
            m_dwRemaining = 0;
            count = -1;
        } else {
            m_dwRemaining -= static_cast<uint32_t>(got);
            count = static_cast<int32_t>(got);
        }
    }
    if (outCount) {
        *outCount = count;
    }
    return true;
}

bool CWaveFile::GetFormat(PCMWAVEFORMAT* outFormat)
{
    if (!m_bOpen || !outFormat) {
        return false;
    }
    *outFormat = m_Format;
    return true;
}

bool CWaveFile::GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format)
{
    if (!m_bOpen) {
        return false;
    }
    if (outMs) {
        *outMs = BytesToMs(format ? *format : m_Format, m_dwDataSize);
    }
    return true;
}

bool CWaveFile::ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat)
{
    if (!name || !outFormat) {
        return false;
    }
    CRiffFile file;
    if (!file.Open(name)) {
        return false;
    }
    return ReadWaveFormat(file, nullptr, outFormat);
}
