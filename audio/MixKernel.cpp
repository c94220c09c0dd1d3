#include "audio/MixKernel.h"

#include "audio/AudioFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
// Finite math and unsigned zeros let a clamp and a running maximum compile
// to min/max instructions; every input here is finite (PCM samples, gains
// of finite settings), and the sign of a zero changes no stored sample.
// Contraction off: a multiply and an add stay two roundings on every path,
// so the AVX2 path gives the very bits of the baseline one.
#pragma GCC optimize("O3", "no-trapping-math", "finite-math-only", "no-signed-zeros", "fp-contract=off")

// Vector values are passed only between inlined functions of this file, so
// the ABI of 32-byte vectors without AVX does not matter here.
#pragma GCC diagnostic ignored "-Wpsabi"

// Inlined into both the baseline and the AVX2 loops.
#define QV_INLINE inline __attribute__((always_inline))

namespace {

QV_INLINE float Limit(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

QV_INLINE float Larger(float a, float b)
{
    return a > b ? a : b;
}

QV_INLINE float Magnitude(float x)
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

// What BuildEnvelope computes for each frame k of a run:
//   gain(k) * limit(aBase + aStep * k) * limit(oBase - oStep * k)
// where gain(k) is rBase + rStep * k inside [rampFirst, rampLast] and the
// gain field elsewhere; a part that is off is left out of the product (its
// factor would be exactly 1).
struct EnvelopeParams
{
    bool fadeIn = false;
    bool fadeOut = false;
    bool ramp = false;
    float gain = 1.0f;
    float aBase = 1.0f;
    float aStep = 0.0f;
    float oBase = 1.0f;
    float oStep = 0.0f;
    int rampFirst = 1;
    int rampLast = 0;
    float rBase = 0.0f;
    float rStep = 0.0f;
};

// False when the gain is the same for every frame of the run.
bool EnvelopeOf(const SlotGainShape& shape, uint32_t frames, EnvelopeParams* out)
{
    EnvelopeParams& e = *out;
    e = EnvelopeParams{};
    e.gain = shape.gain;
    if (frames == 0) {
        return false;
    }
    const uint64_t first = shape.position;
    const uint64_t last = first + frames - 1;
    const uint64_t fi = shape.fadeInFrames;
    const uint64_t fo = shape.fadeOutFrames;
    const uint64_t length = shape.lengthFrames;

    e.fadeIn = fi != 0 && first < fi;
    const uint64_t leftAtLast = length > last ? length - last : 0;
    e.fadeOut = fo != 0 && leftAtLast < fo;
    e.ramp = shape.rampLast > shape.rampFirst && shape.rampFirst <= last && shape.rampLast >= first;
    if (!e.fadeIn && !e.fadeOut && !e.ramp) {
        return false;
    }

    const double p = static_cast<double>(first);
    if (e.fadeIn) {
        e.aBase = static_cast<float>(p / static_cast<double>(fi));
        e.aStep = static_cast<float>(1.0 / static_cast<double>(fi));
    }
    if (e.fadeOut) {
        e.oBase = static_cast<float>((static_cast<double>(length) - p) / static_cast<double>(fo));
        e.oStep = static_cast<float>(1.0 / static_cast<double>(fo));
    }
    if (e.ramp) {
        e.rampFirst = shape.rampFirst > first ? static_cast<int>(shape.rampFirst - first) : 0;
        e.rampLast = static_cast<int>(std::min<uint64_t>(shape.rampLast - first, frames));
        e.rBase = static_cast<float>(static_cast<double>(shape.rampStart) +
                                     static_cast<double>(shape.rampSlope) *
                                         (p - static_cast<double>(shape.rampFirst)));
        e.rStep = shape.rampSlope;
    }
    return true;
}

// --- one pass per slot ---
//
// The sum, its peak, its limit and the slot's gain per frame in one loop
// over eight samples at a time (lane j of a block holds channel j mod
// channels, for the channel counts that divide 8). The arithmetic is that
// of the separate steps above, operation for operation, so the result is
// the same to the bit. Written with vectors: compiled once for baseline
// x86-64 (two SSE halves) and once for AVX2, chosen at run time.

typedef float V8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef int16_t S8 __attribute__((vector_size(16)));

// A scalar in every lane (a broadcast: a vector plus a scalar widens it).
QV_INLINE V8 Splat(float x)
{
    const V8 zero = {};
    return zero + x;
}

QV_INLINE V8 LimitV(V8 x, V8 lo, V8 hi)
{
    x = x < lo ? lo : x;
    return x > hi ? hi : x;
}

QV_INLINE V8 MagnitudeV(V8 x)
{
    return reinterpret_cast<V8>(reinterpret_cast<I8>(x) & 0x7fffffff);
}

QV_INLINE V8 LoadV(const AliasedS16* p)
{
    S8 s;
    std::memcpy(&s, p, sizeof s);
    return __builtin_convertvector(__builtin_convertvector(s, I8), V8);
}

QV_INLINE V8 LoadV(const float* p)
{
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <bool FadeIn, bool FadeOut, int Ramp>
QV_INLINE float FrameGain(const EnvelopeParams& e, float kf, int k)
{
    float g = e.gain;
    if constexpr (Ramp != 0) {
        g = (k >= e.rampFirst && k <= e.rampLast) ? e.rBase + e.rStep * kf : e.gain;
    }
    if constexpr (FadeIn) {
        g = g * Limit(e.aBase + e.aStep * kf, 0.0f, 1.0f);
    }
    if constexpr (FadeOut) {
        g = g * Limit(e.oBase - e.oStep * kf, 0.0f, 1.0f);
    }
    return g;
}

// The envelope's constants in every lane, made once before a loop.
struct EnvelopeVectors
{
    V8 gain, rampFirst, rampLast, rBase, rStep, aBase, aStep, oBase, oStep, zero, one;
};

QV_INLINE EnvelopeVectors VectorsOf(const EnvelopeParams& e)
{
    EnvelopeVectors v;
    v.gain = Splat(e.gain);
    v.rampFirst = Splat(static_cast<float>(e.rampFirst));
    v.rampLast = Splat(static_cast<float>(e.rampLast));
    v.rBase = Splat(e.rBase);
    v.rStep = Splat(e.rStep);
    v.aBase = Splat(e.aBase);
    v.aStep = Splat(e.aStep);
    v.oBase = Splat(e.oBase);
    v.oStep = Splat(e.oStep);
    v.zero = Splat(0.0f);
    v.one = Splat(1.0f);
    return v;
}

// Ramp: 0 none, 1 over part of the run, 2 over the whole run (no choice
// per lane). A fade-in's factor is never below 0 (base and step are not),
// so only its upper limit is applied.
template <bool FadeIn, bool FadeOut, int Ramp>
QV_INLINE V8 FrameGainV(const EnvelopeVectors& v, V8 kf)
{
    V8 g = v.gain;
    if constexpr (Ramp == 1) {
        const I8 inside = (kf >= v.rampFirst) & (kf <= v.rampLast);
        g = inside ? v.rBase + v.rStep * kf : g;
    } else if constexpr (Ramp == 2) {
        g = v.rBase + v.rStep * kf;
    }
    if constexpr (FadeIn) {
        const V8 a = v.aBase + v.aStep * kf;
        g = g * (a > v.one ? v.one : a);
    }
    if constexpr (FadeOut) {
        g = g * LimitV(v.oBase - v.oStep * kf, v.zero, v.one);
    }
    return g;
}

// One slot's samples into acc; lanes receives the peak of each lane.
// Without Env the gain is e.gain for every sample.
template <typename Sample, bool Env, bool FadeIn, bool FadeOut, int Ramp>
QV_INLINE void FusedLoop(float* __restrict acc, const Sample* __restrict src, uint32_t samples,
                         uint32_t channels, const EnvelopeParams& shared, float scale, float* __restrict lanes)
{
    const EnvelopeParams e = shared; // a local copy: the stores to acc cannot reach it
    const EnvelopeVectors ev = VectorsOf(e);
    const float g = e.gain * scale;
    const V8 gV = Splat(g);
    const V8 scaleV = Splat(scale);
    const V8 lo = Splat(-1.0f);
    const V8 hi = Splat(1.0f);
    // The frame of each lane, counted in floats: every value is a whole
    // number far below 2^24, so the sums are exact and equal the frame
    // numbers the scalar envelope converts.
    V8 kf = {};
    for (uint32_t j = 0; j < 8; ++j) {
        kf[j] = static_cast<float>(j / channels);
    }
    const V8 framesPerBlock = Splat(static_cast<float>(8 / channels));
    if constexpr (!Env) {
        (void)framesPerBlock;
    }
    V8 peak = {};
    const uint32_t blocks = samples / 8;
    for (uint32_t b = 0; b < blocks; ++b) {
        const V8 x = LoadV(src + 8 * b);
        V8 a;
        std::memcpy(&a, acc + 8 * b, sizeof a);
        V8 s;
        if constexpr (Env) {
            s = a + FrameGainV<FadeIn, FadeOut, Ramp>(ev, kf) * (x * scaleV);
            kf = kf + framesPerBlock;
        } else {
            s = a + gV * x;
        }
        const V8 m = MagnitudeV(s);
        peak = peak > m ? peak : m;
        const V8 limited = LimitV(s, lo, hi);
        std::memcpy(acc + 8 * b, &limited, sizeof limited);
    }
    std::memcpy(lanes, &peak, sizeof peak);
    for (uint32_t i = blocks * 8; i < samples; ++i) {
        const float x = static_cast<float>(src[i]);
        float s;
        if constexpr (Env) {
            const int k = static_cast<int>(i / channels);
            s = acc[i] + FrameGain<FadeIn, FadeOut, Ramp>(e, static_cast<float>(k), k) * (x * scale);
        } else {
            s = acc[i] + g * x;
        }
        lanes[i & 7] = Larger(lanes[i & 7], Magnitude(s));
        acc[i] = Limit(s, -1.0f, 1.0f);
    }
}

template <typename Sample, bool FadeIn, bool FadeOut>
QV_INLINE void FusedByRamp(float* acc, const Sample* src, uint32_t samples, uint32_t channels,
                           const EnvelopeParams& e, float scale, float* lanes)
{
    const int frames = static_cast<int>(samples / channels);
    if (!e.ramp) {
        FusedLoop<Sample, true, FadeIn, FadeOut, 0>(acc, src, samples, channels, e, scale, lanes);
    } else if (e.rampFirst <= 0 && e.rampLast >= frames - 1) {
        FusedLoop<Sample, true, FadeIn, FadeOut, 2>(acc, src, samples, channels, e, scale, lanes);
    } else {
        FusedLoop<Sample, true, FadeIn, FadeOut, 1>(acc, src, samples, channels, e, scale, lanes);
    }
}

template <typename Sample>
QV_INLINE void FusedDispatch(float* acc, const Sample* src, uint32_t samples, uint32_t channels,
                             const EnvelopeParams& e, bool env, float scale, float* lanes)
{
    if (!env) {
        FusedLoop<Sample, false, false, false, 0>(acc, src, samples, channels, e, scale, lanes);
    } else if (e.fadeIn && e.fadeOut) {
        FusedByRamp<Sample, true, true>(acc, src, samples, channels, e, scale, lanes);
    } else if (e.fadeIn) {
        FusedByRamp<Sample, true, false>(acc, src, samples, channels, e, scale, lanes);
    } else if (e.fadeOut) {
        FusedByRamp<Sample, false, true>(acc, src, samples, channels, e, scale, lanes);
    } else {
        FusedByRamp<Sample, false, false>(acc, src, samples, channels, e, scale, lanes);
    }
}

template <typename Sample>
QV_INLINE void StoreS16Body(const float* __restrict acc, uint32_t samples, AliasedS16* __restrict out)
{
    for (uint32_t i = 0; i < samples; ++i) {
        const float x = Limit(acc[i], -1.0f, 1.0f);
        // Negative values truncate; others truncate one step lower, so +1.0
        // gives 32767 and 0.0 gives -1.
        const float r = x * 32768.0f - (x >= 0.0f ? 1.0f : 0.0f);
        out[i] = static_cast<int16_t>(static_cast<int32_t>(r));
    }
}

__attribute__((target("avx2"))) void FusedS16Avx2(float* acc, const AliasedS16* src, uint32_t samples,
                                                 uint32_t channels, const EnvelopeParams& e, bool env,
                                                 float* lanes)
{
    FusedDispatch(acc, src, samples, channels, e, env, kS16Scale, lanes);
}

void FusedS16Base(float* acc, const AliasedS16* src, uint32_t samples, uint32_t channels,
                  const EnvelopeParams& e, bool env, float* lanes)
{
    FusedDispatch(acc, src, samples, channels, e, env, kS16Scale, lanes);
}

__attribute__((target("avx2"))) void FusedF32Avx2(float* acc, const float* src, uint32_t samples,
                                                 uint32_t channels, const EnvelopeParams& e, bool env,
                                                 float* lanes)
{
    FusedDispatch(acc, src, samples, channels, e, env, 1.0f, lanes);
}

void FusedF32Base(float* acc, const float* src, uint32_t samples, uint32_t channels, const EnvelopeParams& e,
                  bool env, float* lanes)
{
    FusedDispatch(acc, src, samples, channels, e, env, 1.0f, lanes);
}

__attribute__((target("avx2"))) void StoreS16Avx2(const float* acc, uint32_t samples, AliasedS16* out)
{
    StoreS16Body<int>(acc, samples, out);
}

std::atomic<bool> g_BaselineOnly{false};

bool CpuHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        const char* off = std::getenv("QUORVEL_MIX_BASELINE");
        return __builtin_cpu_supports("avx2") && !(off && off[0] && off[0] != '0');
    }();
    return has;
}

bool UseAvx2()
{
    return !g_BaselineOnly.load(std::memory_order_relaxed) && CpuHasAvx2();
}

void StoreS16(const float* __restrict acc, uint32_t samples, AliasedS16* __restrict out)
{
    if (UseAvx2()) {
        StoreS16Avx2(acc, samples, out);
    } else {
        StoreS16Body<int>(acc, samples, out);
    }
}

// Per-channel peaks from the eight lane peaks.
void PeaksOfLanes(const float* lanes, uint16_t channels, float* peaks)
{
    for (uint16_t c = 0; c < channels; ++c) {
        float peak = 0.0f;
        for (uint32_t j = c; j < 8; j += channels) {
            peak = Larger(peak, lanes[j]);
        }
        peaks[c] = peak;
    }
}

} // namespace


bool BuildEnvelope(const SlotGainShape& shape, uint32_t frames, float* env, float* constGain)
{
    *constGain = shape.gain;
    EnvelopeParams p;
    if (!EnvelopeOf(shape, frames, &p)) {
        return false;
    }
    EnvelopeLoop(env, static_cast<int>(frames), p.gain, p.aBase, p.aStep, p.oBase, p.oStep, p.rampFirst,
                 p.rampLast, p.rBase, p.rStep);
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

void MixRunS16(float* acc, const int16_t* src, uint32_t frames, uint16_t channels, const SlotGainShape& shape,
               float* peaks, float* envScratch, float* perSampleScratch)
{
    if (channels == 0 || frames == 0) {
        std::fill(peaks, peaks + channels, 0.0f);
        return;
    }
    const uint32_t samples = frames * channels;
    if (8 % channels != 0) {
        float gain = 1.0f;
        const float* env = nullptr;
        if (BuildEnvelope(shape, frames, envScratch, &gain)) {
            ExpandEnvelope(envScratch, frames, channels, perSampleScratch);
            env = perSampleScratch;
        }
        AccumulateS16(acc, src, samples, channels, gain, env, peaks);
        return;
    }
    EnvelopeParams e;
    const bool env = EnvelopeOf(shape, frames, &e);
    float lanes[8];
    const auto* s16 = reinterpret_cast<const AliasedS16*>(src);
    if (UseAvx2()) {
        FusedS16Avx2(acc, s16, samples, channels, e, env, lanes);
    } else {
        FusedS16Base(acc, s16, samples, channels, e, env, lanes);
    }
    PeaksOfLanes(lanes, channels, peaks);
}

void MixRunF32(float* acc, const float* src, uint32_t frames, uint16_t channels, const SlotGainShape& shape,
               float* peaks, float* envScratch, float* perSampleScratch)
{
    if (channels == 0 || frames == 0) {
        std::fill(peaks, peaks + channels, 0.0f);
        return;
    }
    const uint32_t samples = frames * channels;
    if (8 % channels != 0) {
        float gain = 1.0f;
        const float* env = nullptr;
        if (BuildEnvelope(shape, frames, envScratch, &gain)) {
            ExpandEnvelope(envScratch, frames, channels, perSampleScratch);
            env = perSampleScratch;
        }
        AccumulateF32(acc, src, samples, channels, gain, env, peaks);
        return;
    }
    EnvelopeParams e;
    const bool env = EnvelopeOf(shape, frames, &e);
    float lanes[8];
    if (UseAvx2()) {
        FusedF32Avx2(acc, src, samples, channels, e, env, lanes);
    } else {
        FusedF32Base(acc, src, samples, channels, e, env, lanes);
    }
    PeaksOfLanes(lanes, channels, peaks);
}

bool MixKernelUsesAvx2()
{
    return UseAvx2();
}

void SetMixKernelBaselineOnly(bool baselineOnly)
{
    g_BaselineOnly.store(baselineOnly, std::memory_order_relaxed);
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
