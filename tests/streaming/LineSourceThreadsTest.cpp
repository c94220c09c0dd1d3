#include "streaming/CLineSource.h"

#include "audio/CMixout.h"

#include "CaptureFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace capturetest;

namespace {

// The test tone: a 1 kHz sine at half of full scale.
constexpr double kToneLevelDb = -6.93; // 10 ln(0.5), the capture's reading
constexpr double kToneRmsDbfs = -9.03; // 20 log10(0.5 / sqrt 2)

} // namespace

class LineSourceThreads : public CaptureTest
{
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        ::setenv("QUORVEL_VCARD_DIR", m_dir.Path().c_str(), 1);
        VirtualCard::LoadFromEnvironment();
    }
    void TearDown() override
    {
        g_LineSourceProgramme.Stop();
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        ::unsetenv("QUORVEL_VCARD_DIR");
        CaptureTest::TearDown();
    }
};

// The captured tone, relayed into the main mixer's "MUSIQUE" slot at -6 dB,
// is heard in what the card's output played; the meters read the capture;
// stopping frees the slot and closes the input.
TEST_F(LineSourceThreads, RelaysTheInputIntoTheMainMixer)
{
    ASSERT_TRUE(g_MainMixer.Start(0, 4, 50, 0));
    ASSERT_TRUE(g_LineSourceProgramme.Start("Virtual In 1", &g_MainMixer, "MUSIQUE", -6.0f));
    const int slot = g_LineSourceProgramme.GetSlot();
    ASSERT_GE(slot, 1);
    const uint32_t serial = g_MainMixer.GetSlotSerial(slot);
    EXPECT_NE(serial, 0u);

    float cur[2] = {}, peak[2] = {};
    ASSERT_TRUE(WaitUntil(
        [&] {
            g_LineSourceProgramme.GetLevels(cur, peak);
            return cur[1] > -110.0f;
        },
        20000));
    EXPECT_NEAR(cur[0], kToneLevelDb, 0.05);
    EXPECT_NEAR(peak[1], kToneLevelDb, 0.05);

    // A second start changes nothing.
    CMixout other;
    EXPECT_TRUE(g_LineSourceProgramme.Start("Virtual In 2", &other, nullptr, 0.0f));
    EXPECT_EQ(g_LineSourceProgramme.GetSlot(), slot);
    EXPECT_EQ(other.GetSlotSerial(1), 0u);

    // The relay trails the capture by up to a few buffers: long enough to hear it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    g_LineSourceProgramme.Stop();
    EXPECT_FALSE(g_LineSourceProgramme.IsRunning());
    EXPECT_EQ(g_MainMixer.GetSlotSerial(slot), 0u);
    EXPECT_FALSE(g_LineSourceProgramme.GetLevels(cur, peak));
    g_MainMixer.Stop();
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);

    const std::vector<std::string> recordings = VirtualCard::Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    WavData out;
    std::string error;
    ASSERT_TRUE(ReadWavFile(recordings[0], out, &error)) << error;
    const int64_t onset = FirstNonSilentFrame(out, -40.0);
    ASSERT_GE(onset, 0);
    const double onsetMs = FrameToMs(out, onset);
    ASSERT_GT(out.DurationMs(), onsetMs + 800);
    // The level most of the relay is heard at, in 50 ms windows: a loaded
    // machine may starve the live buffer for a moment (a gap, not a level).
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<double> levels;
        for (double at = onsetMs + 100; at + 50 <= out.DurationMs() - 100; at += 50) {
            levels.push_back(RmsDb(out, at, 50, channel));
        }
        ASSERT_GE(levels.size(), 10u);
        std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
        EXPECT_NEAR(levels[levels.size() / 2], kToneRmsDbfs - 6.0, 0.3) << channel;
    }

    const std::string trace = TraceText();
    EXPECT_NE(trace.find("LineSource : Start\r\n"), std::string::npos);
    EXPECT_NE(trace.find("LineSource : Stop\r\n"), std::string::npos);
}

// An idle source: Stop does nothing and traces nothing, the levels are not
// touched; a failed start (no mixer, a card that refuses to open) holds
// nothing; a name that matches no card captures the default input.
TEST_F(LineSourceThreads, IdleFailedAndDefaultDevice)
{
    CLineSource source;
    source.Stop();
    EXPECT_EQ(TraceText().find("LineSource"), std::string::npos);
    float cur[2] = {7, 7}, peak[2] = {7, 7};
    EXPECT_FALSE(source.GetLevels(cur, peak));
    EXPECT_EQ(cur[0], 7.0f);
    EXPECT_EQ(peak[1], 7.0f);

    EXPECT_FALSE(source.Start("Virtual In 1", nullptr, nullptr, 0.0f));

    ASSERT_TRUE(g_MainMixer.Start(0, 4, 50, 0));
    UseInput(TestMediaPath("tone-44k-stereo.wav"), "QUORVEL_VCARD_REFUSE_ALL");
    EXPECT_FALSE(source.Start("Virtual In 1", &g_MainMixer, "MUSIQUE", 0.0f));
    EXPECT_FALSE(source.IsRunning());
    EXPECT_FALSE(source.GetLevels(cur, peak));
    EXPECT_EQ(g_Boxes.size(), 1u);
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);

    ::unsetenv("QUORVEL_VCARD_REFUSE_ALL");
    UseInput(TestMediaPath("tone-44k-stereo.wav"));
    ASSERT_TRUE(source.Start("Carte inconnue", &g_MainMixer, nullptr, 0.0f));
    EXPECT_TRUE(WaitUntil(
        [&] {
            source.GetLevels(cur, nullptr);
            return cur[0] > -110.0f;
        },
        20000));
    EXPECT_NEAR(cur[0], kToneLevelDb, 0.05);
    source.Stop();
}

// Destroying a running source stops the capture, frees the slot and only then
// releases the live buffer that both were using.
TEST_F(LineSourceThreads, DestroyingARunningSourceReleasesInOrder)
{
    ASSERT_TRUE(g_MainMixer.Start(0, 4, 50, 0));
    int slot = 0;
    {
        CLineSource source;
        ASSERT_TRUE(source.Start("Virtual In 1", &g_MainMixer, "MUSIQUE", 0.0f));
        slot = source.GetSlot();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_EQ(g_MainMixer.GetSlotSerial(slot), 0u);
    g_MainMixer.Stop();
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);
}

// A slot that the mixer freed behind the source's back (StopAll) and that
// another sound took is not freed by the source's Stop.
TEST_F(LineSourceThreads, StopLeavesASlotTakenByAnotherSound)
{
    ASSERT_TRUE(g_MainMixer.Start(0, 4, 50, 0));
    ASSERT_TRUE(g_LineSourceProgramme.Start("Virtual In 1", &g_MainMixer, "MUSIQUE", 0.0f));
    const int slot = g_LineSourceProgramme.GetSlot();
    g_MainMixer.StopAll();
    const int other = g_MainMixer.Play(TestMediaPath("tone-44k-stereo.wav").c_str(), 0, 0, 0, 0, 0, 0.0f,
                                       false, kNoWindow, 0, nullptr);
    ASSERT_EQ(other, slot);
    const uint32_t serial = g_MainMixer.GetSlotSerial(other);
    g_LineSourceProgramme.Stop();
    EXPECT_EQ(g_MainMixer.GetSlotSerial(other), serial);
}

// A capture card that stops delivering: the relay is reported as stopped,
// traced once, after five seconds without a block, while the mixer goes on
// answering at once.
TEST_F(LineSourceThreads, ACaptureThatStopsIsReportedAsStopped)
{
    ASSERT_TRUE(g_MainMixer.Start(0, 4, 50, 0));
    UseInput(TestMediaPath("tone-44k-stereo.wav"));
    ASSERT_TRUE(g_LineSourceProgramme.Start("Virtual In 1", &g_MainMixer, "MUSIQUE", 0.0f));
    float cur[2] = {};
    ASSERT_TRUE(WaitUntil(
        [&] {
            g_LineSourceProgramme.GetLevels(cur, nullptr);
            return cur[0] > -110.0f;
        },
        20000));
    EXPECT_TRUE(g_LineSourceProgramme.IsRunning());
    VirtualCard::SetVanished(true);
    const auto vanished = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([] { return !g_LineSourceProgramme.IsRunning(); }, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - vanished, std::chrono::milliseconds(4500));
    const auto t = std::chrono::steady_clock::now();
    (void)g_MainMixer.IsPlaying();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(50));
    EXPECT_FALSE(g_LineSourceProgramme.IsRunning());
    const std::string trace = TraceText();
    const std::string line = "LineSource : la carte de capture ne délivre plus de son\r\n";
    const size_t at = trace.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(trace.find(line, at + 1), std::string::npos);
    VirtualCard::SetVanished(false);
}
