#include "audio/CWaveOut.h"

#include "core/Trace.h"
#include "platform/VirtualCard.h"

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct WrapCase
{
    uint32_t before;
    uint32_t after;
    uint32_t rateHz;
    uint64_t expectedMs;
    uint32_t periodMs;
};

class WaveClockWrap : public ::testing::TestWithParam<WrapCase>
{
};

// The period of one turn of the counter is the power of two above the last
// position before the wrap, found exactly even within a few samples of 2^32.
TEST_P(WaveClockWrap, PositionAfterTheFirstWrap)
{
    const WrapCase& c = GetParam();
    WaveClock clock;
    clock.Update(c.before, c.rateHz);
    EXPECT_EQ(clock.Update(c.after, c.rateHz), c.expectedMs);
    EXPECT_EQ(clock.GetWrapPeriodMs(), c.periodMs);
    EXPECT_EQ(clock.GetWrapCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveClockWrap,
                         ::testing::Values(WrapCase{4294967040u, 256, 44100, 97391553, 97391548},
                                           WrapCase{4294967295u, 100, 44100, 97391550, 97391548},
                                           WrapCase{4294967200u, 0, 48000, 89478485, 89478485},
                                           WrapCase{1048000u, 10, 44100, 23777, 23777}));

// Further wraps add the same period; the count runs past 32-bit milliseconds.
TEST(WaveClock, LaterWrapsAddTheSamePeriodIn64Bits)
{
    WaveClock clock;
    EXPECT_EQ(clock.Update(44100, 44100), 1000u);
    clock.Update(4294967040u, 44100);
    clock.Update(256, 44100);
    for (int turn = 2; turn <= 60; ++turn) {
        clock.Update(3000000000u, 44100);
        EXPECT_EQ(clock.Update(441, 44100), uint64_t{97391548} * turn + 10);
    }
    EXPECT_GT(clock.Update(441, 44100), uint64_t{0xFFFFFFFF});
    clock.Reset();
    EXPECT_EQ(clock.Update(0, 0), 0u);
    EXPECT_EQ(clock.Update(22050, 44100), 500u);
}

class WaveOutThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VirtualCard::LoadFromEnvironment();
        m_settings.enabled = true;
        VirtualCard::SetSettings(m_settings);
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
        TraceOpen();
    }
    void TearDown() override
    {
        m_out.Close();
        TraceClose();
        TraceInit("", "", false);
        VirtualCard::LoadFromEnvironment();
    }
    void Apply() { VirtualCard::SetSettings(m_settings); }

    static PCMWAVEFORMAT Stereo(uint32_t rate)
    {
        PCMWAVEFORMAT f{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16};
        return f;
    }

    TempAppFolder m_dir;
    VirtualCard::Settings m_settings;
    CEventObject m_done{false, false};
    CWaveOut m_out;
};

// Buffers go to the card paused, come back done through the event and are
// released for filling; after a reset no buffer can be written.
TEST_F(WaveOutThreads, BuffersRoundTripAndResetStopsWriting)
{
    ASSERT_TRUE(m_out.Open(0, Stereo(44100), 3, 20, &m_done));
    ASSERT_TRUE(m_out.Open(1, Stereo(22050), 5, 50, &m_done)); // already open: unchanged
    EXPECT_EQ(m_out.GetFormat().nSamplesPerSec, 44100u);
    EXPECT_EQ(m_out.GetBufferCount(), 3);
    EXPECT_EQ(m_out.GetBufferSize(), 3528u);
    EXPECT_TRUE(m_out.WriteBuffer(0, 3528));
    EXPECT_TRUE(m_out.WriteBuffer(1, 3528));
    EXPECT_FALSE(m_out.WriteBuffer(2, 0));
    EXPECT_FALSE(m_out.WriteBuffer(2, 3529));
    EXPECT_EQ(m_out.CountBusyBuffers(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(m_done.Wait(0)); // paused: nothing plays
    ASSERT_TRUE(m_out.Restart());
    ASSERT_TRUE(m_done.Wait(2000));
    while (m_out.GetQueuedCount() > 0 && m_done.Wait(2000)) {
        m_out.ReleaseDoneBuffers();
    }
    m_out.ReleaseDoneBuffers();
    EXPECT_EQ(m_out.GetQueuedCount(), 0);
    EXPECT_EQ(m_out.CountBusyBuffers(), 0);
    uint64_t ms = 0;
    ASSERT_TRUE(m_out.GetPositionMs(&ms));
    EXPECT_EQ(ms, 40u);

    EXPECT_TRUE(m_out.WriteBuffer(2, 100));
    ASSERT_TRUE(m_out.Reset());
    EXPECT_FALSE(m_out.WriteBuffer(0, 100));
    EXPECT_TRUE(m_out.IsOpen());
    EXPECT_TRUE(m_out.Close());
    EXPECT_FALSE(m_out.Close());
    EXPECT_FALSE(m_out.IsOpen());
    EXPECT_FALSE(m_out.GetPositionMs(&ms));
    EXPECT_FALSE(m_out.ReleaseDoneBuffers());
}

// A card that takes only plain PCM descriptions opens on the second
// attempt; one that takes nothing stays closed with its trace lines.
TEST_F(WaveOutThreads, FormatDescriptions)
{
    m_settings.noExtensible = true;
    Apply();
    ASSERT_TRUE(m_out.Open(-1, Stereo(48000), 2, 50, &m_done));
    EXPECT_TRUE(m_out.Close());

    m_settings.refuseAll = true;
    Apply();
    EXPECT_FALSE(m_out.Open(1, Stereo(48000), 2, 50, &m_done));
    EXPECT_FALSE(m_out.IsOpen());
    EXPECT_FALSE(m_out.Open(1, Stereo(48000), 0, 50, &m_done));
    TraceClose();
    const std::string trace = m_dir.Read("Quorvel.log");
    EXPECT_NE(trace.find("WaveOutOpen -1\r\n"), std::string::npos);
    EXPECT_NE(trace.find("WaveOutClose -1\r\n"), std::string::npos);
    EXPECT_NE(trace.find("waveOutOpen a échoué 1\r\n"), std::string::npos);
    EXPECT_NE(trace.find("L'allocation des buffers Audio a échoué 1\r\n"), std::string::npos);
}

// A counter started just below 2^32 wraps while buffers play: the position
// in milliseconds goes on rising through the wrap.
TEST_F(WaveOutThreads, PositionRisesThroughTheCounterWrap)
{
    m_settings.counterStart = 4294967295u - 2205; // 50 ms before the wrap
    Apply();
    ASSERT_TRUE(m_out.Open(0, Stereo(44100), 4, 50, &m_done));
    uint64_t first = 0;
    ASSERT_TRUE(m_out.GetPositionMs(&first));
    EXPECT_EQ(first, 97391498u);
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(m_out.WriteBuffer(k, m_out.GetBufferSize()));
    }
    ASSERT_TRUE(m_out.Restart());
    uint64_t last = first;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uint64_t ms = 0;
        ASSERT_TRUE(m_out.GetPositionMs(&ms));
        EXPECT_GE(ms, last);
        last = ms;
    }
    EXPECT_GT(last, 97391548u + 50);
    EXPECT_LT(last, 97391548u + 200);
}

} // namespace
