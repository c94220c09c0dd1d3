#include "streaming/CIcecast.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "tests/audio/MixerFixture.h"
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

std::atomic<bool> s_bNetworkUp{true};
bool FakeNetwork()
{
    return s_bNetworkUp.load();
}

class WebradioThreads : public mixertest::MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        InstallStreaming(nullptr);
        CInternet::SetNetworkProbe(FakeNetwork);
        s_bNetworkUp = true;
        std::strcpy(g_szConnectivityCheckUrl, m_server.Url("/").c_str());
        m_mp3 = ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
        ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    }
    void TearDown() override
    {
        m_radio.Stop();
        MixerTest::TearDown();
        CInternet::SetNetworkProbe(nullptr);
        std::strcpy(g_szConnectivityCheckUrl, kDefaultConnectivityCheckUrl);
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
    EXPECT_FALSE(m_radio.Start(nullptr, 0.0f, &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(m_radio.Start(url.c_str(), 0.0f, &m_mixer, "MUSIQUE"));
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
    ASSERT_TRUE(m_radio.Start(url.c_str(), 0.0f, &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(m_radio.Start(m_server.Url("/other").c_str(), 0.0f, &m_mixer, "MUSIQUE"));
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
    s_bNetworkUp = false;
    ASSERT_TRUE(m_radio.Start(url.c_str(), 0.0f, &m_mixer, "MUSIQUE"));
    mixertest::PumpFor(1300);
    EXPECT_TRUE(m_radio.IsStreamAbsent());
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_EQ(m_server.Connections("/radio"), 0);
    s_bNetworkUp = true;
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    EXPECT_EQ(m_server.Connections("/radio"), 1);
    m_radio.Stop();
}

// The mixer freeing everything behind the source's back counts as a loss,
// never as a stream still to be watched.
TEST_F(WebradioThreads, SlotFreedBehindItsBack)
{
    const std::string url = SmallRingStream("/radio", kSlowBytesPerSecond, 0);
    ASSERT_TRUE(m_radio.Start(url.c_str(), 0.0f, &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitFor([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    // The second connection came from the freed slot, not from a restart.
    EXPECT_EQ(Count("Webradio : Buffer Overload => Stop/Start\n"), 0u);
    m_radio.Stop();
}
