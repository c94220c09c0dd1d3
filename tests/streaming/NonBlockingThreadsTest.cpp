#include "audio/CFIFOCache.h"
#include "audio/CMixout.h"
#include "streaming/CIcecast.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "support/LoopbackNetwork.h"
#include "support/MixerFixture.h"
#include "tests/streaming/StreamServer.h"

#include "support/TestMedia.h"
#include "support/VirtualCardSetup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace streamtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBufferMs = 50;
constexpr uint32_t kMessageMs = 5000;

// The longest run of frames, between the first and the last sounding frame
// of channel 0, whose samples are (almost) zero.
double LongestGapMs(const WavData& w)
{
    const uint32_t frames = w.Frames();
    uint32_t first = 0;
    while (first < frames && std::abs(w.Sample(first, 0)) < 0.01) {
        ++first;
    }
    uint32_t last = frames;
    while (last > first && std::abs(w.Sample(last - 1, 0)) < 0.01) {
        --last;
    }
    uint32_t run = 0;
    uint32_t longest = 0;
    for (uint32_t i = first; i < last; ++i) {
        run = std::abs(w.Sample(i, 0)) < 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * 1000.0 / w.format.nSamplesPerSec;
}

class NonBlockingThreads : public mixertest::MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        UseLoopbackNetwork(m_server.Url("/"));
        m_mp3 = ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
    }
    void TearDown() override
    {
        m_radio.Stop();
        (void)m_radio.WaitStopped(5000);
        MixerTest::TearDown();
        EndLoopbackNetwork();
    }

    std::string m_mp3;
    StreamServer m_server;
    CWebradio m_radio;
};

} // namespace

// Whatever a source does, a message playing in the same mixer is heard
// without a gap longer than one buffer, and the mixer answers IsPlaying and
// GetLevels from another thread at once.
TEST_F(NonBlockingThreads, AMisbehavingSourceNeverHoldsTheMixerUp)
{
    Route silent;
    silent.kind = Route::kSilent;
    Route trickle;
    trickle.body = m_mp3;
    trickle.bytesPerSecond = 1;
    Route cut;
    cut.body = m_mp3;
    cut.bytesPerSecond = 32000;
    cut.closeAfter = 24000;
    m_server.SetRoute("/silent", silent);
    m_server.SetRoute("/trickle", trickle);
    m_server.SetRoute("/cut", cut);
    const std::string fifo = m_dir.File("a.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    CRAMAudio stalled(2, 44100, 16, 45328);
    const RamAudioToken stalledToken(&stalled);

    struct Case
    {
        const char* name;
        std::function<void()> start;
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/radio";
    const auto radio = [this](const std::string& url) {
        return [this, url] { ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, nullptr, -20.0f)); };
    };
    const Case cases[] = {
        {"refused station", radio(refused)},
        {"headers then nothing", radio(m_server.Url("/silent"))},
        {"one byte a second", radio(m_server.Url("/trickle"))},
        {"stream stopping mid-play", radio(m_server.Url("/cut"))},
        {"FIFO named as a track",
         [&] {
             // As the playlist thread would: the opening fails at once.
             const auto t = Clock::now();
             EXPECT_EQ(m_mixer.PlayInGroup(fifo.c_str(), PlayOptions{}).slot, 0);
             EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(1000));
         }},
        {"capture that stops",
         [&] {
             PlayOptions live;
             live.levelDb = -20.0f;
             EXPECT_NE(m_mixer.PlayInGroup(stalledToken.Name(), live).slot, 0);
         }},
    };
    const std::string message = Half("message.wav", kMessageMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseVirtualCard(m_dir.Path());
        ASSERT_TRUE(m_mixer.Start(-1, 4, kBufferMs, 0));
        ASSERT_NE(m_mixer.PlayInGroup(message.c_str(), PlayOptions{}).slot, 0);

        // Another thread asks the mixer all along.
        std::atomic<bool> done{false};
        std::atomic<int64_t> slowestUs{0};
        std::thread asker([&] {
            float levels[2];
            float peaks[2];
            while (!done) {
                const auto t = Clock::now();
                (void)m_mixer.IsPlaying();
                (void)m_mixer.GetLevels(levels, peaks, 2);
                const int64_t us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
                slowestUs = std::max<int64_t>(slowestUs, us);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        c.start();
        // The source misbehaves for most of the message.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        m_radio.Stop();
        ASSERT_TRUE(m_radio.WaitStopped(5000));
        done = true;
        asker.join();
        EXPECT_LT(slowestUs.load(), 50000);
        m_mixer.StopAll();
        m_mixer.Stop();
        const WavData w = Recording();
        EXPECT_GE(w.DurationMs(), 3000.0);
        EXPECT_LE(LongestGapMs(w), double(kBufferMs));
    }
}
