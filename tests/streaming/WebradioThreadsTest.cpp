#include "streaming/CIcecast.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "support/LoopbackNetwork.h"
#include "support/MixerFixture.h"
#include "tests/streaming/StreamServer.h"

#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace streamtest;
using mixertest::WaitFor;

namespace {

// Generous: CI runs these under sanitizers on a loaded machine.
constexpr int kWaitMs = 20000;
// Twice the rate the mixer plays: the small ring takes about six seconds
// to reach the restart threshold, longer than the tests that use it.
constexpr uint32_t kSlowBytesPerSecond = 32000;

class WebradioThreads : public mixertest::MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        UseLoopbackNetwork(m_server.Url("/"));
        m_mp3 = ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
        ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    }
    void TearDown() override
    {
        m_radio.Stop();
        // Its watch thread reads the settings put back below.
        EXPECT_TRUE(m_radio.WaitStopped(kWaitMs)) << "the watch thread still runs";
        MixerTest::TearDown();
        EndLoopbackNetwork();
        g_szSmallRingStreamUrl[0] = '\0';
        CIcecast::SetStarvationMs(CIcecast::kDefaultStarvationMs);
    }

    // A looping stream of the fixture on the small ring (thresholds 1000
    // and 97000 bytes).
    std::string SmallRingStream(const char* path, uint32_t bytesPerSecond, size_t closeAfter)
    {
        Route r;
        r.body = m_mp3;
        r.bytesPerSecond = bytesPerSecond;
        r.loop = true;
        r.closeAfter = closeAfter;
        m_server.SetRoute(path, r);
        const std::string url = m_server.Url(path);
        std::strcpy(g_szSmallRingStreamUrl, url.c_str());
        return url;
    }

    // Lines of the trace log (written with CR LF) that hold text.
    size_t Count(std::string line)
    {
        if (!line.empty() && line.back() == '\n') {
            line.insert(line.size() - 1, "\r");
        }
        const std::string log = TraceText();
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++n;
        }
        return n;
    }

    std::string m_mp3;
    StreamServer m_server;
    CWebradio m_radio;
};

} // namespace

// A stream that dies is dropped once its ring runs below 1 % and played
// anew; the new connection plays again.
TEST_F(WebradioThreads, ReconnectsALostStream)
{
    const std::string url = SmallRingStream("/radio", 100000, 20000);
    EXPECT_FALSE(m_radio.Start(nullptr, &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    EXPECT_TRUE(m_radio.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    EXPECT_GE(Count("Webradio : Perte du flux webradio\n"), 1u);
    EXPECT_EQ(Count("Webradio : Buffer Overload => Stop/Start\n"), 0u);
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0; }, kWaitMs));
    EXPECT_NE(m_mixer.GetSlotStream(m_radio.GetSlot()), nullptr);
    m_radio.Stop();
    EXPECT_FALSE(m_radio.IsRunning());
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_EQ(m_radio.GetFillPercent(), 0);
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    EXPECT_EQ(Count("Webradio : Start\n"), 1u);
    EXPECT_EQ(Count("Webradio : Stop\n"), 1u);
}

// A stream that comes faster than it plays is restarted at 97 %; a Start on
// the running source with another address changes nothing.
TEST_F(WebradioThreads, RestartsAnOverloadedStream)
{
    const std::string url = SmallRingStream("/flood", 400000, 0);
    m_server.SetRoute("/other", Route{});
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(m_radio.Start(m_server.Url("/other").c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(WaitFor([&] { return Count("Webradio : Buffer Overload => Stop/Start\n") >= 1; }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/flood") >= 2; }, kWaitMs));
    EXPECT_EQ(m_server.Connections("/other"), 0);
    EXPECT_FALSE(m_radio.IsStreamAbsent());
    m_radio.Stop();
    EXPECT_EQ(m_radio.GetSlot(), 0);
}

// With the network down nothing plays and the stream stays absent; once a
// check succeeds the next pass plays.
TEST_F(WebradioThreads, WaitsForTheNetwork)
{
    const std::string url = SmallRingStream("/radio", kSlowBytesPerSecond, 0);
    SetLoopbackNetworkUp(false);
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    mixertest::PumpFor(1300);
    EXPECT_TRUE(m_radio.IsStreamAbsent());
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_EQ(m_server.Connections("/radio"), 0);
    SetLoopbackNetworkUp(true);
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    EXPECT_EQ(m_server.Connections("/radio"), 1);
    m_radio.Stop();
}

// The mixer freeing everything behind the source's back counts as a loss,
// never as a stream still to be watched.
TEST_F(WebradioThreads, SlotFreedBehindItsBack)
{
    const std::string url = SmallRingStream("/radio", kSlowBytesPerSecond, 0);
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    // The second connection came from the freed slot, not from a restart.
    EXPECT_EQ(Count("Webradio : Buffer Overload => Stop/Start\n"), 0u);
    m_radio.Stop();
}

// A station that keeps failing (an error status) is tried again after 1 s,
// 2 s, 4 s ... and traced once for the whole run of failures; once it plays
// again the recovery is traced.
TEST_F(WebradioThreads, FailedAttemptsBackOffAndAreTracedOnce)
{
    CIcecast::SetStarvationMs(500);
    Route error;
    error.body = m_mp3;
    error.statusLine = "HTTP/1.0 503 Service Unavailable";
    m_server.SetRoute("/radio", error);
    const std::string url = m_server.Url("/radio");
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    // Attempts near 0.5, 1.5, 3.5 and 7.5 s; every pass would make 14.
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    const int attempts = m_server.Connections("/radio");
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 5);
    EXPECT_TRUE(m_radio.IsStreamAbsent());
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_EQ(Count("Webradio : station injoignable (" + url + ")"), 1u);
    Route good;
    good.body = m_mp3;
    good.bytesPerSecond = 32000;
    good.loop = true;
    m_server.SetRoute("/radio", good);
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    EXPECT_EQ(Count("Webradio : flux rétabli\n"), 1u);
}

// A stream whose bytes stop being audio (valid frames, then noise) is seen
// as lost and reconnected, instead of playing silence for ever.
TEST_F(WebradioThreads, StreamThatStopsBeingAudioIsLost)
{
    Route r;
    r.body = m_mp3.substr(0, 20000);
    uint32_t x = 7;
    for (int i = 0; i < 400000; ++i) {
        x = x * 1103515245u + 12345u;
        r.body.push_back(static_cast<char>(x >> 24));
    }
    r.bytesPerSecond = 64000;
    m_server.SetRoute("/radio", r);
    ASSERT_TRUE(m_radio.Start(m_server.Url("/radio").c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    EXPECT_GE(Count("Webradio : Perte du flux webradio\n"), 1u);
}

// Stop is heard at once and never waits for the watch, even while it waits
// for a station that sends nothing; the watch then ends on its own and says
// so by message.
TEST_F(WebradioThreads, StopReturnsAtOnceWhileConnecting)
{
    Route silent;
    silent.kind = Route::kSilent;
    m_server.SetRoute("/radio", silent);
    mixertest::MessageRecorder recorder;
    m_radio.SetStopNotify(recorder.Handle(), 1077);
    ASSERT_TRUE(m_radio.Start(m_server.Url("/radio").c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/radio") >= 1; }, kWaitMs));
    const auto t = std::chrono::steady_clock::now();
    m_radio.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(200));
    EXPECT_FALSE(m_radio.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return !recorder.messages.empty(); }, kWaitMs));
    EXPECT_EQ(recorder.messages[0].message, 1077u);
    EXPECT_TRUE(m_radio.WaitStopped(1000));
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    m_radio.SetStopNotify(kNoWindow, 0);
}
