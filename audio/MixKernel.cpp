#include "audio/MixKernel.h"

#include "audio/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The per-slot loops below must be vectorised whatever the build type: ten
// slots are summed for every output sample, and a scalar sum costs about ten
// times a vectorised one. GCC vectorises them at O3 (each loop in a function
// of its own, the limit a clamp, no errno from fabs).
// Trapping math off: a float to integer conversion could otherwise not be
// vectorised, and nothing here reads the floating-point exception flags.
// Helpers from the standard headers keep the flags they were compiled with
// and stop the vectoriser when inlined, so the loops use the ones below.
#pragma GCC optimize("O3", "no-trapping-math")

namespace {

inline float Limit(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

inline float Larger(float a, float b)
{
    return a > b ? a : b;
}

inline float Magnitude(float x)
{
    return __builtin_fabsf(x);
}

using AliasedS16 = int16_t __attribute__((may_alias));

constexpr float kS16Scale = 1.0f / 32768.0f;

// Each step of a slot's sum is a loop of its own: GCC 12 vectorises the
// three apart, and none of them fused (the running peak becomes a scalar
// chain with branches).

// acc[i] += gain * x[i], or env[i] * x[i].
template <typename Sample>
void AddScaled(float* __restrict acc, const Sample* __restrict src, uint32_t samples, float gain, float scale)
{
    const float g = gain * scale;
    for (uint32_t i = 0; i < samples; ++i) {
        acc[i] = acc[i] + g * static_cast<float>(src[i]);
    }
}

template <typename Sample>
void AddEnveloped(float* __restrict acc, const Sample* __restrict src, uint32_t samples,
                  const float* __restrict env, float scale)
{
    for (uint32_t i = 0; i < samples; ++i) {
        acc[i] = acc[i] + env[i] * (static_cast<float>(src[i]) * scale);
    }
}

// The largest magnitude in eight lanes, lane j holding the samples i with
// i mod 8 = j (so channel j mod channels when the channel count divides 8).
void PeakLanes(const float* __restrict acc, uint32_t samples, float* __restrict lanes)
{
    // The vectoriser leaves a running maximum scalar: written with vectors.
    typedef float V4 __attribute__((vector_size(16)));
    V4 low = {0.0f, 0.0f, 0.0f, 0.0f};
    V4 high = low;
    const uint32_t blocks = samples / 8;
    for (uint32_t b = 0; b < blocks; ++b) {
        V4 a;
        V4 c;
        std::memcpy(&a, acc + 8 * b, sizeof a);
        std::memcpy(&c, acc + 8 * b + 4, sizeof c);
        a = a < 0.0f ? -a : a;
        c = c < 0.0f ? -c : c;
        low = low > a ? low : a;
        high = high > c ? high : c;
    }
    std::memcpy(lanes, &low, sizeof low);
    std::memcpy(lanes + 4, &high, sizeof high);
    for (uint32_t i = blocks * 8; i < samples; ++i) {
        lanes[i & 7] = Larger(lanes[i & 7], Magnitude(acc[i]));
    }
}

void LimitInPlace(float* __restrict acc, uint32_t samples)
{
    for (uint32_t i = 0; i < samples; ++i) {
        acc[i] = Limit(acc[i], -1.0f, 1.0f);
    }
}

template <typename Sample>
void Accumulate(float* acc, const Sample* src, uint32_t samples, uint16_t channels, float gain,
                const float* env, float scale, float* peaks)
{
    if (channels == 0) {
        return;
    }
    if (env) {
        AddEnveloped(acc, src, samples, env, scale);
    } else {
        AddScaled(acc, src, samples, gain, scale);
    }
    // The peak is taken of the sum before it is limited.
    if (8 % channels == 0) {
        float lanes[8];
        PeakLanes(acc, samples, lanes);
        for (uint16_t c = 0; c < channels; ++c) {
            float peak = 0.0f;
            for (uint32_t j = c; j < 8; j += channels) {
                peak = Larger(peak, lanes[j]);
            }
            peaks[c] = peak;
        }
    } else {
        std::fill(peaks, peaks + channels, 0.0f);
        for (uint32_t i = 0; i < samples; ++i) {
            peaks[i % channels] = Larger(peaks[i % channels], Magnitude(acc[i]));
        }
    }
    LimitInPlace(acc, samples);
}

void EnvelopeLoop(float* __restrict env, int frames, float gain, float aBase, float aStep, float oBase,
                  float oStep, int rampFirst, int rampLast, float rBase, float rStep)
{
    for (int k = 0; k < frames; ++k) {
        const float kf = static_cast<float>(k);
        const float a = Limit(aBase + aStep * kf, 0.0f, 1.0f);
        const float o = Limit(oBase - oStep * kf, 0.0f, 1.0f);
        const float g = (k >= rampFirst && k <= rampLast) ? rBase + rStep * kf : gain;
        env[k] = g * a * o;
    }
}

void StoreS16(const float* __restrict acc, uint32_t samples, AliasedS16* __restrict out)
{
    for (uint32_t i = 0; i < samples; ++i) {
        const float x = Limit(acc[i], -1.0f, 1.0f);
        // Negative values truncate; others truncate one step lower, so +1.0
        // gives 32767 and 0.0 gives -1.
        const float r = x * 32768.0f - (x >= 0.0f ? 1.0f : 0.0f);
        out[i] = static_cast<int16_t>(static_cast<int32_t>(r));
    }
}

} // namespace

bool BuildEnvelope(const SlotGainShape& shape, uint32_t frames, float* env, float* constGain)
{
    *constGain = shape.gain;
    if (frames == 0) {
        return false;
    }
    const uint64_t first = shape.position;
    const uint64_t last = first + frames - 1;
    const uint64_t fi = shape.fadeInFrames;
    const uint64_t fo = shape.fadeOutFrames;
    const uint64_t length = shape.lengthFrames;

    const bool fadeIn = fi != 0 && first < fi;
    const uint64_t leftAtLast = length > last ? length - last : 0;
    const bool fadeOut = fo != 0 && leftAtLast < fo;
    const bool ramp = shape.rampLast > shape.rampFirst && shape.rampFirst <= last && shape.rampLast >= first;
    if (!fadeIn && !fadeOut && !ramp) {
        return false;
    }

    const double p = static_cast<double>(first);
    const float aBase = fadeIn ? static_cast<float>(p / static_cast<double>(fi)) : 1.0f;
    const float aStep = fadeIn ? static_cast<float>(1.0 / static_cast<double>(fi)) : 0.0f;
    const float oBase =
        fadeOut ? static_cast<float>((static_cast<double>(length) - p) / static_cast<double>(fo)) : 1.0f;
    const float oStep = fadeOut ? static_cast<float>(1.0 / static_cast<double>(fo)) : 0.0f;
    int rampFirst = 1;
    int rampLast = 0;
    float rBase = 0.0f;
    if (ramp) {
        rampFirst = shape.rampFirst > first ? static_cast<int>(shape.rampFirst - first) : 0;
        rampLast = static_cast<int>(std::min<uint64_t>(shape.rampLast - first, frames));
        rBase = static_cast<float>(static_cast<double>(shape.rampStart) +
                                   static_cast<double>(shape.rampSlope) *
                                       (p - static_cast<double>(shape.rampFirst)));
    }
    EnvelopeLoop(env, static_cast<int>(frames), shape.gain, aBase, aStep, oBase, oStep, rampFirst, rampLast,
                 rBase, shape.rampSlope);
    return true;
}

void ExpandEnvelope(const float* env, uint32_t frames, uint16_t channels, float* perSample)
{
    if (channels == 2) {
        for (uint32_t k = 0; k < frames; ++k) {
            perSample[2 * k] = env[k];
            perSample[2 * k + 1] = env[k];
        }
        return;
    }
    for (uint32_t k = 0; k < frames; ++k) {
        for (uint16_t c = 0; c < channels; ++c) {
            perSample[k * channels + c] = env[k];
        }
    }
}

void AccumulateS16(float* acc, const int16_t* src, uint32_t samples, uint16_t channels, float gain,
                   const float* env, float* peaks)
{
    Accumulate(acc, reinterpret_cast<const AliasedS16*>(src), samples, channels, gain, env, kS16Scale, peaks);
}

void AccumulateF32(float* acc, const float* src, uint32_t samples, uint16_t channels, float gain,
                   const float* env, float* peaks)
{
    Accumulate(acc, src, samples, channels, gain, env, 1.0f, peaks);
}

void ConvertFrames(const uint8_t* src, const PCMWAVEFORMAT& srcFormat, uint32_t frames, uint16_t outChannels,
                   float* out)
{
    const uint16_t srcChannels = srcFormat.nChannels;
    const uint16_t bytesPerSample = srcFormat.wBitsPerSample / 8;
    const uint16_t blockAlign = srcFormat.nBlockAlign;
    for (uint32_t k = 0; k < frames; ++k) {
        const uint8_t* frame = src + static_cast<size_t>(k) * blockAlign;
        for (uint16_t c = 0; c < outChannels; ++c) {
            float x = 0.0f;
            if (c < srcChannels) {
                x = SampleToFloat(frame + static_cast<size_t>(c) * bytesPerSample, srcFormat.wBitsPerSample);
            } else if (srcChannels == 1) {
                x = SampleToFloat(frame, srcFormat.wBitsPerSample);
            }
            out[static_cast<size_t>(k) * outChannels + c] = x;
        }
    }
}

bool StoreSamples(const float* acc, uint32_t samples, uint16_t bitsPerSample, uint8_t* out)
{
    if (bitsPerSample == 16) {
        StoreS16(acc, samples, reinterpret_cast<AliasedS16*>(out));
        return true;
    }
    if (bitsPerSample != 8 && bitsPerSample != 24) {
        return false;
    }
    const uint32_t step = bitsPerSample / 8;
    for (uint32_t i = 0; i < samples; ++i) {
        FloatToSample(Limit(acc[i], -1.0f, 1.0f), out + static_cast<size_t>(i) * step, bitsPerSample);
    }
    return true;
}

bool IsMixableFormat(const PCMWAVEFORMAT& format)
{
    const uint16_t bits = format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24) {
        return false;
    }
    if (format.nChannels == 0 || format.nChannels > kMaxMixChannels) {
        return false;
    }
    return format.nBlockAlign == format.nChannels * (bits / 8) && HasPlayableRate(format);
}
