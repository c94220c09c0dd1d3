#pragma once
#include <cstdint>

// The 16-byte PCM format record shared by every source, mixer, output and
// capture; also the first 16 bytes of a WAVE file's "fmt " chunk.
struct PCMWAVEFORMAT
{
    uint16_t wFormatTag;      // 1 = PCM, 0xFFFE = extensible
    uint16_t nChannels;       // interleaved channels per frame
    uint32_t nSamplesPerSec;  // frames per second
    uint32_t nAvgBytesPerSec; // rate * block align
    uint16_t nBlockAlign;     // bytes per frame
    uint16_t wBitsPerSample;  // 8, 16 or 24
};
static_assert(sizeof(PCMWAVEFORMAT) == 16);

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
