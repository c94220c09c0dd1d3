/*
 * Checks the mixing kernel without a mixer or a sound card, on short buffers made in each test. A
 * run goes from a gain shape through BuildEnvelope to gains per frame, through ExpandEnvelope to
 * gains per sample, and through the Accumulate functions into a float sum, which StoreSamples
 * turns into output bytes. The steps are first checked against worked values or a plain loop; then
 * the one-pass functions are held to the separate steps bit for bit. That last test switches the
 * kernel between its baseline and AVX2 forms, a setting that lives outside the test.
 */
#include "audio/AudioFormat.h"
#include "audio/MixKernel.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The sum is limited after each slot, so the order of the slots shows when
// the mix clips, and the level is the peak of the sum before the limit.
TEST(MixerKernel, LimitsAfterEachSlotAndReportsThePeakBeforeIt)
{
    // 16 samples in 2 channels are 8 frames. Each full sample is 32767 / 32768, so the second slot
    // brings the sum to about 1.99994 before the limit cuts it to 1.0.
    const std::vector<int16_t> full(16, 32767);
    const std::vector<int16_t> negative(16, -32768);
    std::vector<float> acc(16, 0.0f);
    float peaks[2] = {};
    AccumulateS16(acc.data(), full.data(), 16, 2, 1.0f, nullptr, peaks);
    AccumulateS16(acc.data(), full.data(), 16, 2, 1.0f, nullptr, peaks);
    EXPECT_FLOAT_EQ(acc[0], 1.0f);
    EXPECT_NEAR(peaks[0], 2.0f, 1e-4);
    EXPECT_NEAR(peaks[1], 2.0f, 1e-4);
    // The level of a sum can lie above 0 dB: 10 * ln(2) is 6.93.
    EXPECT_NEAR(PowerToDb(peaks[0]), 6.93f, 0.01f);
    // A third slot pulls the limited sum down to 0, not to the 1.0 that the
    // unlimited sum of the three would give.
    AccumulateS16(acc.data(), negative.data(), 16, 2, 1.0f, nullptr, peaks);
    EXPECT_NEAR(acc[5], 0.0f, 1e-4);
}

// The peak is kept per channel whatever the channel count (lanes for counts
// that divide 8, one by one otherwise) and whatever the tail of the buffer.
TEST(MixerKernel, PeakPerChannelForEveryLayout)
{
    for (uint16_t channels : {1, 2, 3, 4, 6, 8}) {
        for (bool withEnvelope : {false, true}) {
            // With 13 frames the sample count is no multiple of 8 except for 8 channels (2
            // channels give 26, 6 give 78), so the leftover samples must reach the right channel's
            // peak too.
            const uint32_t frames = 13;
            const uint32_t samples = frames * channels;
            std::vector<int16_t> src(samples);
            std::vector<float> env(samples);
            std::vector<float> acc(samples, 0.1f);
            std::vector<float> expectedPeak(channels, 0.0f);
            for (uint32_t i = 0; i < samples; ++i) {
                // A fixed scatter of samples from -30000 to 29999, the same in each run. The
                // subtraction is unsigned and wraps; the cast brings the negative values back, so
                // sample 0 is -30000.
                src[i] = static_cast<int16_t>((static_cast<int>(i) * 2654435761u) % 60000 - 30000);
                // One gain per sample, not per frame: it cycles through 0.5 to 0.68 in sevens, so
                // neighbouring channels get different gains and a gain applied to the wrong sample
                // shows.
                env[i] = 0.5f + 0.03f * static_cast<float>(i % 7);
                const float g = withEnvelope ? env[i] : 0.8f;
                // The plain form of the sum to compare with. Sample 0 without an envelope gives
                // 0.1 - 0.8 * 0.9155, about -0.632, which counts as a peak of 0.632.
                const float v = 0.1f + g * (src[i] / 32768.0f);
                expectedPeak[i % channels] = std::max(expectedPeak[i % channels], std::fabs(v));
            }
            // A peak is a magnitude, so a channel left at -1 would fail the comparison below.
            std::vector<float> peaks(channels, -1.0f);
            AccumulateS16(acc.data(), src.data(), samples, channels, 0.8f,
                          withEnvelope ? env.data() : nullptr, peaks.data());
            for (uint16_t c = 0; c < channels; ++c) {
                EXPECT_NEAR(peaks[c], expectedPeak[c], 1e-6) << channels << " channels, channel " << c;
            }
            for (float v : acc) {
                EXPECT_LE(std::fabs(v), 1.0f);
            }
        }
    }
}

// One gain shape and the gain expected at one frame of a run that starts at the shape's position.
struct EnvelopeCase
{
    const char* what;
    SlotGainShape shape;
    // Counted from the start of the run and below its 4410 frames, as it indexes the envelope.
    uint32_t frame; // frame of the run to look at
    float expected;
};

class MixerEnvelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

TEST_P(MixerEnvelope, GainOfAFrame)
{
    const EnvelopeCase& c = GetParam();
    // No expected gain is near -7, so an entry or a constant that was not written is noticed.
    std::vector<float> env(4410, -7.0f);
    float constant = -7.0f;
    // True means that the envelope holds a gain per frame; false means that one constant serves
    // the whole run. The test reads whichever was filled, so a case does not say which it expects.
    const bool varies = BuildEnvelope(c.shape, 4410, env.data(), &constant);
    const float got = varies ? env[c.frame] : constant;
    EXPECT_NEAR(got, c.expected, 1e-5) << c.what;
}

// Positions and lengths are in frames. A fade of 0 frames is no fade; the ramp fields keep their
// defaults.
SlotGainShape Shape(uint64_t position, uint32_t fadeIn, uint32_t fadeOut, uint64_t length, float gain)
{
    SlotGainShape s;
    s.position = position;
    s.fadeInFrames = fadeIn;
    s.fadeOutFrames = fadeOut;
    s.lengthFrames = length;
    s.gain = gain;
    return s;
}

SlotGainShape Ramp(uint64_t position, uint64_t first, uint64_t last, float from, float to, float gain)
{
    SlotGainShape s = Shape(position, 0, 0, 0, gain);
    s.rampFirst = first;
    s.rampLast = last;
    s.rampStart = from;
    s.rampSlope = (to - from) / static_cast<float>(last - first);
    return s;
}

// A fade-in multiplies the gain by position / fade length: (22050 + 2205) / 44100 = 0.55. A
// fade-out uses the frames left: (1286650 - 1000000) / 573300 = 0.5. In the last case positions
// are near 4e10, where neighbouring floats are 4096 apart; the distance from the ramp's first
// frame has to be taken in integers to give 0.2 + 0.8 * 10000 / 20000 = 0.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerEnvelope,
    ::testing::Values(
        EnvelopeCase{"no fade: the gain field", Shape(5000, 0, 0, 0, 0.7f), 100, 0.7f},
        EnvelopeCase{"1 s fade-in half-way", Shape(22050, 44100, 0, 0, 1.0f), 0, 0.5f},
        EnvelopeCase{"1 s fade-in goes on within the run", Shape(22050, 44100, 0, 0, 1.0f), 2205,
                     24255.0f / 44100},
        EnvelopeCase{"fade-in times the gain", Shape(11025, 44100, 0, 0, 0.5f), 0, 0.125f},
        EnvelopeCase{"fade-in over", Shape(44100, 44100, 0, 0, 0.9f), 0, 0.9f},
        EnvelopeCase{"13 s fade-out with 6.5 s left", Shape(1000000, 0, 573300, 1286650, 1.0f), 0, 0.5f},
        EnvelopeCase{"fade-out at the end", Shape(1000000, 0, 573300, 1000000, 1.0f), 0, 0.0f},
        EnvelopeCase{"fade-out past the end stays silent", Shape(1000000, 0, 573300, 1000000, 1.0f), 300,
                     0.0f},
        EnvelopeCase{"fade-out without a length silences", Shape(1000, 0, 4410, 0, 1.0f), 10, 0.0f},
        EnvelopeCase{"fade-out not reached", Shape(0, 0, 4410, 100000, 0.8f), 4000, 0.8f},
        EnvelopeCase{"ramp half-way", Ramp(1500, 1000, 2000, 1.0f, 0.25f, 0.25f), 0, 0.625f},
        EnvelopeCase{"ramp begins inside the run", Ramp(0, 1000, 2000, 1.0f, 0.25f, 0.25f), 999, 0.25f},
        EnvelopeCase{"ramp start frame", Ramp(0, 1000, 2000, 1.0f, 0.25f, 0.25f), 1000, 1.0f},
        EnvelopeCase{"after the ramp: the gain field", Ramp(1900, 1000, 2000, 1.0f, 0.25f, 0.3f), 200, 0.3f},
        EnvelopeCase{"ramp far into a long play",
                     Ramp(40000000000ull, 39999990000ull, 40000010000ull, 0.2f, 1.0f, 1.0f), 0, 0.6f}));

// Stored samples follow FloatToSample exactly (0.0 gives -1, +1.0 gives the
// largest sample), after the limit to [-1, 1].
TEST(MixerKernel, StoresSamplesAsFloatToSampleDoes)
{
    std::vector<float> values;
    // Runs to about 1.07 on both sides, so the limit is exercised as well as the range inside it.
    for (int i = -70000; i <= 70000; i += 7) {
        values.push_back(static_cast<float>(i) / 65536.0f);
    }
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e-7f, -1e-7f, 3.0f, -3.0f}) {
        values.push_back(v);
    }
    for (uint16_t bits : {8, 16, 24}) {
        const uint32_t step = bits / 8;
        std::vector<uint8_t> got(values.size() * step);
        std::vector<uint8_t> expected(values.size() * step);
        ASSERT_TRUE(StoreSamples(values.data(), static_cast<uint32_t>(values.size()), bits, got.data()));
        for (size_t i = 0; i < values.size(); ++i) {
            // StoreSamples limits its input itself; here the limit is applied by hand before
            // FloatToSample.
            const float x = std::min(1.0f, std::max(-1.0f, values[i]));
            ASSERT_TRUE(FloatToSample(x, expected.data() + i * step, bits));
        }
        EXPECT_EQ(got, expected) << bits << " bits";
    }
    const float zero = 0.0f;
    int16_t sample = 0;
    ASSERT_TRUE(StoreSamples(&zero, 1, 16, reinterpret_cast<uint8_t*>(&sample)));
    EXPECT_EQ(sample, -1);
    EXPECT_FALSE(StoreSamples(&zero, 1, 12, reinterpret_cast<uint8_t*>(&sample)));
}

// Sources of another layout are laid into the output's channels: mono feeds
// both, extra channels are dropped, other depths are converted.
TEST(MixerKernel, ConvertsOtherLayoutsToTheOutputChannels)
{
    // The filler 9.0 is no possible sample, so an output value left out is seen. 16384 / 32768 =
    // 0.5 must appear twice, once per output channel.
    const int16_t mono[3] = {16384, -16384, 32767};
    std::vector<float> out(6, 9.0f);
    ConvertFrames(reinterpret_cast<const uint8_t*>(mono), MakePcmFormat(44100, 1, 16), 3, 2, out.data());
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f, 32767 / 32768.0f, 32767 / 32768.0f}));

    // 8-bit samples are centred on 128: 192 gives 64 / 128 = 0.5. Only four values are compared,
    // as the rest of the buffer is left from the call before.
    const uint8_t stereo8[4] = {192, 64, 128, 0};
    ConvertFrames(stereo8, MakePcmFormat(44100, 2, 8), 2, 2, out.data());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4),
              (std::vector<float>{0.5f, -0.5f, 0.0f, -1.0f}));

    // The second channel is dropped, not mixed in: an average of 8192 and -8192 would give 0
    // instead of 0.25.
    const int16_t stereo[4] = {8192, -8192, 4096, -4096};
    ConvertFrames(reinterpret_cast<const uint8_t*>(stereo), MakePcmFormat(44100, 2, 16), 2, 1, out.data());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 2), (std::vector<float>{0.25f, 0.125f}));

    const uint8_t stereo24[6] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x40};
    ConvertFrames(stereo24, MakePcmFormat(48000, 2, 24), 1, 2, out.data());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 2), (std::vector<float>{-1.0f, 0.5f}));
}

TEST(MixerKernel, MixableFormats)
{
    EXPECT_TRUE(IsMixableFormat(MakePcmFormat(44100, 2, 16)));
    EXPECT_TRUE(IsMixableFormat(MakePcmFormat(22050, 1, 8)));
    EXPECT_TRUE(IsMixableFormat(MakePcmFormat(48000, 8, 24)));
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(44100, 2, 32)));
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(44100, 9, 16)));
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(0, 2, 16)));
    // Rates a card can play, and only with the byte rate that goes with them.
    EXPECT_TRUE(IsMixableFormat(MakePcmFormat(8000, 1, 16)));
    EXPECT_TRUE(IsMixableFormat(MakePcmFormat(384000, 2, 24)));
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(7999, 1, 16)));
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(384001, 2, 16)));
    // Four bytes per frame at this rate would need a byte rate that does not fit in 32 bits.
    EXPECT_FALSE(IsMixableFormat(MakePcmFormat(4000000000u, 2, 16)));
    PCMWAVEFORMAT byteRate = MakePcmFormat(44100, 2, 16);
    // The rate that belongs to this format is 44100 * 4 = 176400.
    byteRate.nAvgBytesPerSec = 44100;
    EXPECT_FALSE(IsMixableFormat(byteRate));
    PCMWAVEFORMAT inconsistent = MakePcmFormat(44100, 2, 16);
    inconsistent.nBlockAlign = 3;
    EXPECT_FALSE(IsMixableFormat(inconsistent));
}

// The one-pass run gives the very bits of the separate steps (envelope,
// expansion, accumulation), in its baseline and its AVX2 form, for every
// gain shape, layout and buffer tail, from a sum that already clips.
TEST(MixerKernel, OnePassRunMatchesTheSeparateStepsToTheBit)
{
    struct ShapeCase
    {
        const char* what;
        SlotGainShape shape;
    };
    // The positions are chosen so that the 441-frame run crosses the edges: the fade-out passes
    // its end after 400 frames, and the first ramp has frames before, inside and after it. The
    // shorter runs may see only one side.
    std::vector<ShapeCase> shapes = {
        {"constant", Shape(5000, 0, 0, 0, 0.7f)},
        {"fade-in", Shape(300, 44100, 0, 0, 0.9f)},
        {"fade-out", Shape(1000000, 0, 573300, 1000400, 1.0f)},
        {"fade-in and out", Shape(10, 500, 600, 700, 0.8f)},
        {"ramp across the run", Ramp(900, 1000, 1050, 1.0f, 0.25f, 0.25f)},
        {"ramp over the whole run", Ramp(1500, 1000, 5000, 1.0f, 0.25f, 0.25f)},
        {"ramp, fade-in and out", Ramp(100, 150, 400, 0.3f, 1.2f, 1.2f)},
    };
    // Completes the last shape. From position 100 the fade-in is still rising and 1400 frames are
    // left of a 2000-frame fade-out, so both fades act together with the ramp.
    shapes.back().shape.fadeInFrames = 1000;
    shapes.back().shape.fadeOutFrames = 2000;
    shapes.back().shape.lengthFrames = 1500;

    // Asked before the form is switched below, so the answer cannot depend on the switch.
    const bool avx2 = MixKernelUsesAvx2();
    for (bool baseline : {true, false}) {
        if (!baseline && !avx2) {
            continue; // no AVX2 here: the baseline form is the only one
        }
        SetMixKernelBaselineOnly(baseline);
        for (const ShapeCase& sc : shapes) {
            for (uint16_t channels : {1, 2, 3, 4, 6, 8}) {
                // 1 and 7 frames of mono are shorter than a vector of 8 floats; 441 is odd and
                // leaves a tail after full vectors.
                for (uint32_t frames : {1u, 7u, 441u}) {
                    const uint32_t samples = frames * channels;
                    std::vector<int16_t> src(samples);
                    std::vector<float> srcF(samples);
                    std::vector<float> start(samples);
                    for (uint32_t i = 0; i < samples; ++i) {
                        src[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
                        // A 16-bit value divided by 32768 is exact in a float, so both source
                        // types carry the same signal.
                        srcF[i] = static_cast<float>(src[i]) / 32768.0f;
                        // Start values run from -1 to 1 in steps of 0.001, so some sums pass the
                        // limit: with the constant gain 0.7, sample 1 gives -0.517 - 0.7 * 0.764,
                        // about -1.05.
                        start[i] = static_cast<float>(static_cast<int>(i * 40503u % 2001u) - 1000) / 1000.0f;
                    }
                    std::vector<float> env(frames);
                    std::vector<float> perSample(samples);
                    float gain = 0.0f;
                    const bool varies = BuildEnvelope(sc.shape, frames, env.data(), &gain);
                    if (varies) {
                        // The accumulation takes a gain per sample, so each frame's gain is
                        // repeated for its channels: g0, g0, g1, g1 for stereo.
                        ExpandEnvelope(env.data(), frames, channels, perSample.data());
                    }
                    const float* e = varies ? perSample.data() : nullptr;

                    std::vector<float> want(start);
                    std::vector<float> got(start);
                    float wantPeaks[8] = {};
                    float gotPeaks[8] = {};
                    // The one-pass run works in buffers of its caller: one float per frame and one
                    // per sample.
                    std::vector<float> scratchA(frames);
                    std::vector<float> scratchB(samples);
                    AccumulateS16(want.data(), src.data(), samples, channels, gain, e, wantPeaks);
                    MixRunS16(got.data(), src.data(), frames, channels, sc.shape, gotPeaks, scratchA.data(),
                              scratchB.data());
                    // Bytes are compared, with no tolerance: a fused multiply-add, which rounds
                    // once instead of twice, could already fail here.
                    ASSERT_EQ(0, std::memcmp(want.data(), got.data(), samples * sizeof(float)))
                        << sc.what << ", 16 bits, " << channels << " channels, " << frames << " frames"
                        << (baseline ? ", baseline" : ", AVX2");
                    ASSERT_EQ(0, std::memcmp(wantPeaks, gotPeaks, channels * sizeof(float))) << sc.what;

                    // The sums start afresh, but the peaks keep the 16-bit results. Both sides
                    // were just found equal, so the comparison below still starts from the same
                    // values.
                    want = start;
                    got = start;
                    AccumulateF32(want.data(), srcF.data(), samples, channels, gain, e, wantPeaks);
                    MixRunF32(got.data(), srcF.data(), frames, channels, sc.shape, gotPeaks, scratchA.data(),
                              scratchB.data());
                    ASSERT_EQ(0, std::memcmp(want.data(), got.data(), samples * sizeof(float)))
                        << sc.what << ", floats, " << channels << " channels, " << frames << " frames"
                        << (baseline ? ", baseline" : ", AVX2");
                    ASSERT_EQ(0, std::memcmp(wantPeaks, gotPeaks, channels * sizeof(float))) << sc.what;
                }
            }
        }
    }
    // Lets the tests that follow in this process use the AVX2 form again where there is one.
    SetMixKernelBaselineOnly(false);
}
