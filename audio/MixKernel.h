#pragma once
#include "platform/WaveFormat.h"

#include <cstdint>

// The arithmetic of the mix as plain functions over buffers: no mixer, no
// thread, no card. Each slot is summed into a float array of one output
// buffer; the sum is limited to [-1, +1] after each slot, and the peak of the
// running sum (before the limit) is kept per channel.
//
// MixRunS16/F32 make one pass over the buffer per slot; the separate steps
// (envelope, expansion, accumulation) stay for the channel counts the
// one-pass form does not take.

// Where a slot stands for one run of frames; positions are play positions in
// frames of the slot's current turn.
struct SlotGainShape
{
    uint64_t position = 0;      // play position of the run's first frame
    uint32_t fadeInFrames = 0;  // 0: none
    uint32_t fadeOutFrames = 0; // 0: none
    uint64_t lengthFrames = 0;  // play length; 0: none, so a fade-out silences
    float gain = 1.0f;          // the gain field
    // A ramp is active when rampLast > rampFirst: over [first, last] the gain
    // is rampStart + rampSlope * (n - first) instead of the gain field.
    uint64_t rampFirst = 0;
    uint64_t rampLast = 0;
    float rampStart = 1.0f;
    float rampSlope = 0.0f;
};

// Gain of each frame of the run into env (frames floats). False when the gain
// is the same for every frame, in which case env is untouched and *constGain
// holds it.
bool BuildEnvelope(const SlotGainShape& shape, uint32_t frames, float* env, float* constGain);
// Repeats each frame's gain for its channels: perSample holds frames * channels.
void ExpandEnvelope(const float* env, uint32_t frames, uint16_t channels, float* perSample);

// Sums samples into acc: acc[i] = limit(acc[i] + gain * x[i]), peaks[c] =
// the largest |acc[i] + gain * x[i]| of channel c. Either a constant gain or
// one gain per sample (env). Samples of 16-bit PCM or floats in [-1, 1).
void AccumulateS16(float* acc, const int16_t* src, uint32_t samples, uint16_t channels, float gain,
                   const float* env, float* peaks);
void AccumulateF32(float* acc, const float* src, uint32_t samples, uint16_t channels, float gain,
                   const float* env, float* peaks);

// One run of a slot whose source has the output's layout, in one pass:
// the same sum, limit and peaks, to the bit, as BuildEnvelope, then
// ExpandEnvelope, then AccumulateS16/F32 over frames * channels samples.
// The scratch arrays (frames and frames * channels floats) serve only for
// channel counts that do not divide 8.
void MixRunS16(float* acc, const int16_t* src, uint32_t frames, uint16_t channels, const SlotGainShape& shape,
               float* peaks, float* envScratch, float* perSampleScratch);
void MixRunF32(float* acc, const float* src, uint32_t frames, uint16_t channels, const SlotGainShape& shape,
               float* peaks, float* envScratch, float* perSampleScratch);

// Whether the one-pass loops and the store run their AVX2 form (chosen once
// from the processor; QUORVEL_MIX_BASELINE=1 in the environment keeps the
// baseline x86-64 form). Tests and benchmarks may keep the baseline form.
bool MixKernelUsesAvx2();
void SetMixKernelBaselineOnly(bool baselineOnly);

// Converts frames of a source of any supported layout (8, 16 or 24 bits, any
// channel count) to floats in the output's channel layout: output channel c
// takes source channel c, a mono source feeds every channel, a missing
// channel is silent and extra source channels are dropped.
void ConvertFrames(const uint8_t* src, const PCMWAVEFORMAT& srcFormat, uint32_t frames, uint16_t outChannels,
                   float* out);

// Stores the mix as samples of bitsPerSample (8, 16, 24): each value limited
// to [-1, 1], then stored as FloatToSample does. False for another depth.
bool StoreSamples(const float* acc, uint32_t samples, uint16_t bitsPerSample, uint8_t* out);

// Whether the mixer can mix a source of this layout (8/16/24 bits, 1..8
// channels, a consistent block align, a rate a card can play with the byte rate
// that goes with it).
bool IsMixableFormat(const PCMWAVEFORMAT& format);
constexpr uint16_t kMaxMixChannels = 8;
constexpr uint16_t kMaxMixBlockAlign = 24;
