#pragma once
#include "platform/WaveFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Little-endian stores, as WAVE files and their headers want them.
void PutLE16(unsigned char* p, uint16_t v);
void PutLE32(unsigned char* p, uint32_t v);

// The 44-byte header of a plain PCM WAVE file: "RIFF", the RIFF size, "WAVE",
// a 16-byte "fmt " chunk of format (its tag always PCM, also for a device
// opened with the extensible format), "data" and the data size. A writer that
// does not know its sizes yet writes what it has and rewrites the two sizes
// at their offsets later.
constexpr size_t kWaveFileHeaderBytes = 44;
constexpr size_t kWaveRiffSizeOffset = 4;
constexpr size_t kWaveDataSizeOffset = 40;
using WaveFileHeader = std::array<unsigned char, kWaveFileHeaderBytes>;
WaveFileHeader MakeWaveFileHeader(const PCMWAVEFORMAT& format, uint32_t riffSize, uint32_t dataBytes);
