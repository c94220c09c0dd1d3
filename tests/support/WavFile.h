#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

// WAVE files for tests: read what the virtual card recorded, write fixtures,
// and judge levels. Levels here are ordinary amplitude decibels relative to
// full scale, 20 x log10 (not the system's own 10 x ln reading).

struct WavData
{
    PCMWAVEFORMAT format{};
    std::vector<char> bytes; // the data chunk, whole frames

    uint32_t Frames() const { return format.nBlockAlign ? bytes.size() / format.nBlockAlign : 0; }
    double DurationMs() const
    {
        return format.nSamplesPerSec ? Frames() * 1000.0 / format.nSamplesPerSec : 0;
    }
    // Sample of a frame and channel in [-1, 1) (8-bit unsigned, 16/24/32-bit signed).
    double Sample(uint32_t frame, unsigned channel) const;
};

// PCM format record for rate, channels and bits.
PCMWAVEFORMAT MakePcmFormat(uint32_t rateHz, uint16_t channels, uint16_t bits);

// Reads a PCM (or extensible PCM) WAVE file; false with a reason in *error.
bool ReadWavFile(const std::string& path, WavData& out, std::string* error = nullptr);
// Writes a plain PCM WAVE file of the bytes.
bool WriteWavFile(const std::string& path, const PCMWAVEFORMAT& format, const std::vector<char>& bytes);

// Interleaved 16-bit samples as bytes (little-endian).
std::vector<char> S16Bytes(const std::vector<int16_t>& samples);
// A sine of frequencyHz at amplitude (0..1 of full scale), 16-bit, every
// channel alike.
std::vector<char> SineS16(uint32_t rateHz, uint16_t channels, double frequencyHz, double amplitude,
                          uint32_t ms);

// Level over [startMs, startMs + lengthMs) of one channel (-1: all channels),
// in dB full scale; -200 for digital silence or an empty window. The window
// is clipped to the data.
double RmsDb(const WavData& wav, double startMs, double lengthMs, int channel = -1);
double PeakDb(const WavData& wav, double startMs, double lengthMs, int channel = -1);

// First frame at or after fromFrame whose magnitude on any channel reaches
// thresholdDb; -1 when there is none. FrameToMs turns it into milliseconds.
int64_t FirstNonSilentFrame(const WavData& wav, double thresholdDb = -60.0, uint32_t fromFrame = 0);
double FrameToMs(const WavData& wav, int64_t frame);
