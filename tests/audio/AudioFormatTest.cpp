/*
 * Checks the PCM helpers against values worked out by hand: durations to and from byte counts,
 * clock text, decibels, and stored samples to and from floats. The tests share no state, so their
 * order is free. Reading and writing a sample are pinned separately first, then chained in a round
 * trip. Zero rates, odd depths and null outputs are passed as well, and the tests pin the plain
 * result that each gives.
 */
#include "audio/AudioFormat.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(AudioFormat, TimeAndSizeConversions)
{
    const PCMWAVEFORMAT cd = MakePcmFormat(44100, 2, 16);
    EXPECT_EQ(MsToBytes(cd, 50), 8820u);
    EXPECT_EQ(MsToBytes(MakePcmFormat(22050, 1, 16), 50), 2204u); // 2205 cut to whole frames
    EXPECT_EQ(MsToBytes(MakePcmFormat(48000, 2, 16), 50), 9600u);
    EXPECT_EQ(MsToBytes(MakePcmFormat(44100, 2, 24), 1), 264u); // 264.6 cut to 44 frames of 6
    EXPECT_EQ(BytesToMs(cd, 176400), 1000u);
    // 176399 of the 176400 bytes in a second last 999.99 ms: the result is cut, not rounded.
    EXPECT_EQ(BytesToMs(cd, 176399), 999u);
    // The count is in frames, not in values per channel: 44100 * 50 / 1000 gives 2205 for stereo
    // too.
    EXPECT_EQ(MsToSamples(cd, 50), 2205u);
    EXPECT_EQ(MsToSamples(MakePcmFormat(22050, 1, 16), 1), 22u);
}

TEST(AudioFormat, DegenerateFormatsGiveZeroAndLargeValuesSaturate)
{
    PCMWAVEFORMAT noRate = MakePcmFormat(0, 2, 16);
    PCMWAVEFORMAT noAlign = MakePcmFormat(44100, 2, 16);
    noAlign.nBlockAlign = 0;
    EXPECT_EQ(BytesToMs(noRate, 1000), 0u);
    EXPECT_EQ(BytesToMs(noAlign, 1000), 0u);
    EXPECT_EQ(MsToBytes(noAlign, 1000), 0u);
    EXPECT_EQ(MsToSamples(noRate, 1000), 0u);

    const uint32_t max = std::numeric_limits<uint32_t>::max();
    // At 192000 * 8 * 4 = 6144000 bytes a second the product is far beyond 32 bits. The two checks
    // together admit one value, 4294967264, the largest multiple of the 32-byte frame that fits.
    const uint32_t big = MsToBytes(MakePcmFormat(192000, 8, 32), max);
    EXPECT_EQ(big % 32u, 0u);
    EXPECT_GT(big, max - 32u);
    EXPECT_EQ(BytesToMs(MakePcmFormat(1, 1, 8), max), max);
}

TEST(AudioFormat, FormatClockMs)
{
    struct Case
    {
        uint32_t ms;
        int tenths;
        const char* text;
    };
    // Tenths are cut (450 ms shows .4), hours run on past 24, and a tenths argument of 2 adds no
    // digit.
    const Case cases[] = {
        {3725450, 1, "01:02:05.4"}, {3725450, 0, "01:02:05"}, {90000000, 0, "25:00:00"},
        {999, 1, "00:00:00.9"},     {0, 2, "00:00:00"},       {4294967295u, 1, "1193:02:47.2"},
    };
    for (const Case& c : cases) {
        char text[kClockTextSize];
        FormatClockMs(c.ms, text, sizeof text, c.tenths);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
    // Room for five characters and the terminator, so the text is cut.
    char small[6];
    FormatClockMs(3725450, small, sizeof small, 1);
    EXPECT_STREQ(small, "01:02");
    FormatClockMs(1000, nullptr, 16, 1); // nothing to write into: no crash
}

TEST(AudioFormat, LevelConversions)
{
    EXPECT_FLOAT_EQ(DbToGain(0.0f), 1.0f);
    EXPECT_NEAR(DbToGain(-6.0f), 0.501187f, 1e-6);
    EXPECT_NEAR(DbToGain(-60.0f), 0.001f, 1e-8);
    EXPECT_FLOAT_EQ(PowerToDb(1.0f), 0.0f);
    // Readings use the natural logarithm: not the inverse of DbToGain.
    EXPECT_NEAR(PowerToDb(0.5f), -6.931472f, 1e-5);
    // 10 * ln(1 / 32768), the reading for one 16-bit step.
    EXPECT_NEAR(PowerToDb(1.0f / 32768.0f), -103.97f, 0.01);
    EXPECT_TRUE(std::isinf(PowerToDb(0.0f)));
    EXPECT_LT(PowerToDb(0.0f), 0.0f);

    EXPECT_EQ(NoiseFloorDb(8), -60.0f);
    EXPECT_EQ(NoiseFloorDb(16), -110.0f);
    EXPECT_EQ(NoiseFloorDb(24), -160.0f);
    EXPECT_EQ(NoiseFloorDb(12), -1000.0f);
}

TEST(AudioFormat, SampleToFloat)
{
    // Bytes lie low first. 8-bit samples are unsigned around 0x80; the wider ones are signed, so
    // three 0xFF bytes must read as -1 and not as 16777215.
    const uint8_t s8min[] = {0x00}, s8mid[] = {0x80}, s8max[] = {0xFF};
    const uint8_t s16min[] = {0x00, 0x80}, s16max[] = {0xFF, 0x7F}, s16m1[] = {0xFF, 0xFF};
    const uint8_t s24min[] = {0x00, 0x00, 0x80}, s24max[] = {0xFF, 0xFF, 0x7F}, s24m1[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SampleToFloat(s8min, 8), -1.0f);
    EXPECT_EQ(SampleToFloat(s8mid, 8), 0.0f);
    EXPECT_EQ(SampleToFloat(s8max, 8), 127.0f / 128.0f);
    EXPECT_EQ(SampleToFloat(s16min, 16), -1.0f);
    EXPECT_EQ(SampleToFloat(s16max, 16), 32767.0f / 32768.0f);
    EXPECT_EQ(SampleToFloat(s16m1, 16), -1.0f / 32768.0f);
    EXPECT_EQ(SampleToFloat(s24min, 24), -1.0f);
    EXPECT_EQ(SampleToFloat(s24max, 24), 8388607.0f / 8388608.0f);
    EXPECT_EQ(SampleToFloat(s24m1, 24), -1.0f / 8388608.0f);
    EXPECT_EQ(SampleToFloat(s16max, 12), 0.0f);
}

TEST(AudioFormat, FloatToSample)
{
    struct Case
    {
        float x;
        uint16_t bits;
        uint32_t stored; // little-endian bytes
    };
    // From 0 up, the scaled value is lowered by one step and then truncated: 0.5 gives 16384 - 1 =
    // 0x3FFF, and 1e-9 gives about -0.99997, cut to 0. Negative values are not lowered.
    const Case cases[] = {
        {0.0f, 16, 0xFFFF},    {1.0f, 16, 0x7FFF},   {-1.0f, 16, 0x8000},
        {0.5f, 16, 0x3FFF},    {-0.5f, 16, 0xC000},  {1.0f, 8, 255},
        {-1.0f, 8, 0},         {0.0f, 8, 127},       {1.0f, 24, 0x7FFFFF},
        {-1.0f, 24, 0x800000}, {0.0f, 24, 0xFFFFFF}, {1e-9f, 16, 0}, // strictly between 0 and one step
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        ASSERT_TRUE(FloatToSample(c.x, out, c.bits));
        uint32_t v = 0;
        for (int i = 0; i < c.bits / 8; ++i) {
            v |= uint32_t(out[i]) << (8 * i);
        }
        EXPECT_EQ(v, c.stored) << c.x << " at " << c.bits;
        // The byte after the sample must keep its filler.
        EXPECT_EQ(out[c.bits / 8], 0xAA) << "wrote past the sample";
    }
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(FloatToSample(0.5f, out, 12));
    EXPECT_FALSE(FloatToSample(0.5f, out, 32));
    EXPECT_FALSE(FloatToSample(0.5f, nullptr, 16));
    EXPECT_EQ(std::memcmp(out, "\x01\x02\x03\x04", 4), 0);
}

TEST(AudioFormat, SampleRoundTrip)
{
    for (uint16_t bits : {8, 16, 24}) {
        for (int32_t v : {-100, -1, 1, 77}) {
            uint8_t in[3] = {};
            // 8-bit samples are stored with an offset of 128: -100 becomes 28.
            const int32_t stored = bits == 8 ? v + 128 : v;
            for (int i = 0; i < bits / 8; ++i) {
                in[i] = static_cast<uint8_t>(stored >> (8 * i));
            }
            uint8_t out[3] = {};
            // For example 77 at 16 bits reads as 77 / 32768 and is written as 76.
            ASSERT_TRUE(FloatToSample(SampleToFloat(in, bits), out, bits));
            // Negative values come back as they were, positive ones one step lower.
            const int32_t back = v < 0 ? stored : stored - 1;
            for (int i = 0; i < bits / 8; ++i) {
                EXPECT_EQ(out[i], static_cast<uint8_t>(back >> (8 * i))) << v << " at " << bits;
            }
        }
    }
}
