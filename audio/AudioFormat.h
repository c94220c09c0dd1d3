#pragma once
#include "platform/WaveFormat.h"

#include <cstddef>
#include <cstdint>

// Conversions between bytes, sample frames and milliseconds of a PCM format.
// A format with a zero rate or block align converts to 0; results beyond the
// 32-bit range saturate.
uint32_t BytesToMs(const PCMWAVEFORMAT& format, uint32_t bytes);
// A whole number of sample frames, so a buffer never ends inside a frame.
uint32_t MsToBytes(const PCMWAVEFORMAT& format, uint32_t ms);
uint32_t MsToSamples(const PCMWAVEFORMAT& format, uint32_t ms);

// The sample rates a sound card can play. A header outside them, or whose byte
// rate is not rate * block align, describes no playable sound (and would size
// the output's buffers from nonsense).
constexpr uint32_t kMinSampleRate = 8000;
constexpr uint32_t kMaxSampleRate = 384000;
bool HasPlayableRate(const PCMWAVEFORMAT& format);

// "HH:MM:SS" or, with tenths equal to 1, "HH:MM:SS.t"; hours do not wrap at 24.
// Does nothing when out is null; the text is cut to outSize - 1 bytes.
constexpr size_t kClockTextSize = 16;
void FormatClockMs(uint32_t ms, char* out, size_t outSize, int tenths);

// Gains are 10^(dB/20); level readings are 10*ln(x). The two are not inverses:
// every level shown by the system is made with PowerToDb.
float DbToGain(float levelDb);
float PowerToDb(float value);
// Floor of a level reading for a bit depth: -60, -110, -160, else -1000.
float NoiseFloorDb(uint16_t bitsPerSample);

// One stored sample (8-bit unsigned, 16- or 24-bit signed, little-endian) as a
// float in [-1, 1); 0.0 for any other depth.
float SampleToFloat(const void* sample, uint16_t bitsPerSample);
// Stores x (already limited to [-1, 1]) as one sample; false, nothing written,
// for a null pointer or a depth other than 8, 16 or 24.
bool FloatToSample(float x, void* sample, uint16_t bitsPerSample);
