/*
 * Builds the header of a PCM WAVE file in memory, storing each number byte by byte with the low
 * byte first, so the result does not depend on the host's byte order.
 */
#include "platform/WaveFileHeader.h"

#include <cstring>

void PutLE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, uint32_t v)
{
    // 0x0000AC44 is stored as 44 AC 00 00.
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

WaveFileHeader MakeWaveFileHeader(const PCMWAVEFORMAT& format, uint32_t riffSize, uint32_t dataBytes)
{
    WaveFileHeader h{};
    unsigned char* p = h.data();
    std::memcpy(p, "RIFF", 4);
    PutLE32(p + kWaveRiffSizeOffset, riffSize);
    // Fills bytes 8 to 15 with two tags at once; the space after "fmt" belongs to the tag.
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutLE32(p + 16, 16);
    PutLE16(p + 20, WAVE_FORMAT_PCM);
    PutLE16(p + 22, format.nChannels);
    PutLE32(p + 24, format.nSamplesPerSec);
    PutLE32(p + 28, format.nAvgBytesPerSec);
    PutLE16(p + 32, format.nBlockAlign);
    PutLE16(p + 34, format.wBitsPerSample);
    std::memcpy(p + 36, "data", 4);
    PutLE32(p + kWaveDataSizeOffset, dataBytes);
    return h;
}
