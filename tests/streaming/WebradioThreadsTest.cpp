#include "streaming/CIcecast.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "support/LoopbackNetwork.h"
#include "support/MixerFixture.h"
#include "tests/streaming/StreamServer.h"

#include "platform/VirtualCard.h"
#include "support/WavFile.h"

#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

using namespace streamtest;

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
        const std::string url = Station(path, bytesPerSecond, 0, closeAfter);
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

    // A looping stream of the fixture (on the usual ring unless its address
    // is the small ring's); closeAfter 0 keeps the connection open.
    std::string Station(const char* path, uint32_t bytesPerSecond, size_t burstBytes = 0, size_t closeAfter = 0)
    {
        Route r;
        r.body = m_mp3;
        r.bytesPerSecond = bytesPerSecond;
        r.burstBytes = burstBytes;
        r.loop = true;
        r.closeAfter = closeAfter;
        m_server.SetRoute(path, r);
        return m_server.Url(path);
    }

    bool Playing() { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }

    // Stops the source and returns what the card recorded.
    WavData StopAndRecord()
    {
        m_radio.Stop();
        EXPECT_TRUE(PumpUntil([&] { return !m_mixer.IsOutputOpen(); }, kWaitMs)) << "the output stays open";
        const size_t n = VirtualCard::Recordings().size();
        return Recording(n ? n - 1 : 0);
    }

    std::string m_mp3;
    StreamServer m_server;
    CWebradio m_radio;
};

// Gaps in a recording between fromMs and its last sound: runs of at least
// 60 ms in which the first channel stays below -60 dBFS (longer than the
// coder's padding where the looped file joins), and the longest.
struct Gaps
{
    int count = 0;
    double longestMs = 0;
};
Gaps FindGaps(const WavData& w, double fromMs)
{
    Gaps g;
    const uint32_t rate = w.format.nSamplesPerSec;
    const uint32_t minRun = rate * 6 / 100;
    uint32_t end = w.Frames();
    while (end > 0 && std::abs(w.Sample(end - 1, 0)) < 0.001) {
        --end;
    }
    uint32_t run = 0;
    for (uint32_t i = static_cast<uint32_t>(fromMs * rate / 1000); i <= end; ++i) {
        if (i < end && std::abs(w.Sample(i, 0)) < 0.001) {
            ++run;
            continue;
        }
        if (run >= minRun) {
            ++g.count;
            g.longestMs = std::max(g.longestMs, run * 1000.0 / rate);
        }
        run = 0;
    }
    return g;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

// A stream that dies is dropped once its ring runs below 1 % and played
// anew; the new connection plays again.
TEST_F(WebradioThreads, ReconnectsALostStream)
{
    const std::string url = SmallRingStream("/radio", 100000, 20000);
    EXPECT_FALSE(m_radio.Start(nullptr, &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    EXPECT_TRUE(m_radio.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    EXPECT_GE(Count("Webradio : Perte du flux webradio\n"), 1u);
    EXPECT_EQ(Count("Webradio : Buffer Overload => Stop/Start\n"), 0u);
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0; }, kWaitMs));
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
    ASSERT_TRUE(PumpUntil([&] { return Count("Webradio : Buffer Overload => Stop/Start\n") >= 1; }, kWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/flood") >= 2; }, kWaitMs));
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
    PumpFor(1300);
    EXPECT_TRUE(m_radio.IsStreamAbsent());
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_EQ(m_server.Connections("/radio"), 0);
    SetLoopbackNetworkUp(true);
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    EXPECT_EQ(m_server.Connections("/radio"), 1);
    m_radio.Stop();
}

// The mixer freeing everything behind the source's back counts as a loss,
// never as a stream still to be watched.
TEST_F(WebradioThreads, SlotFreedBehindItsBack)
{
    const std::string url = SmallRingStream("/radio", kSlowBytesPerSecond, 0);
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    m_mixer.StopAll();
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    // The second connection came from the freed slot, not from a restart.
    EXPECT_EQ(Count("Webradio : Buffer Overload => Stop/Start\n"), 0u);
    m_radio.Stop();
}

// A station that keeps failing (an error status) is tried again after 1 s,
// 2 s, 4 s ... and traced once for the whole run of failures; once it plays
// again and holds the recovery is traced.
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
    ASSERT_TRUE(PumpUntil([&] { return m_radio.GetSlot() != 0 && !m_radio.IsStreamAbsent(); }, kWaitMs));
    // Traced once the new connection has held.
    EXPECT_EQ(Count("Webradio : flux rétabli\n"), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Count("Webradio : flux rétabli\n") == 1; }, kWaitMs));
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
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/radio") >= 2; }, kWaitMs));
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
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/radio") >= 1; }, kWaitMs));
    const auto t = std::chrono::steady_clock::now();
    m_radio.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(200));
    EXPECT_FALSE(m_radio.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return !recorder.messages.empty(); }, kWaitMs));
    EXPECT_EQ(recorder.messages[0].message, 1077u);
    EXPECT_TRUE(m_radio.WaitStopped(1000));
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    m_radio.SetStopNotify(kNoWindow, 0);
}

// A station that answers and then sends far below its bitrate (1000 bytes a
// second) never builds its reserve: it is dropped after the silent limit,
// and as it was lost soon after connecting it counts as a failed attempt,
// backed off and traced once for the whole run.
TEST_F(WebradioThreads, SlowStationBacksOffAndIsTracedOnce)
{
    const std::string url = Station("/slow", 1000);
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    // Nine seconds: one stay of about five seconds, then the next attempt.
    PumpFor(9000);
    const int connections = m_server.Connections("/slow");
    EXPECT_GE(connections, 1);
    EXPECT_LE(connections, 2);
    EXPECT_EQ(Count("Webradio : Perte du flux webradio\n"), 1u);
    EXPECT_EQ(Count("Webradio : flux rétabli\n"), 0u);
}

// A station that sends at exactly its bitrate without an opening burst
// plays: the source holds its sound back until the ring holds a margin, so
// the ring never runs below the loss threshold, and once the sound begins it
// has no gap. A station that bursts on connect is heard at once.
TEST_F(WebradioThreads, StationAtItsOwnBitrateWithoutBurstPlays)
{
    struct Case
    {
        const char* path;
        size_t burstBytes;
        double soundWithinMs; // from the connection
    };
    const Case cases[] = {{"/paced", 0, 4000}, {"/burst", 65536, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = Station(c.path, 16000, c.burstBytes);
        ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
        ASSERT_TRUE(PumpUntil([&] { return Playing(); }, kWaitMs)) << "never connected";
        PumpFor(5000);
        EXPECT_EQ(m_server.Connections(c.path), 1);
        EXPECT_TRUE(Playing());
        const WavData w = StopAndRecord();
        const int64_t first = FirstNonSilentFrame(w, -40.0);
        ASSERT_GE(first, 0) << "nothing was heard";
        EXPECT_LT(FrameToMs(w, first), c.soundWithinMs);
        const Gaps gaps = FindGaps(w, FrameToMs(w, first));
        EXPECT_EQ(gaps.count, 0) << "longest " << gaps.longestMs << " ms";
    }
    EXPECT_EQ(Count("Webradio : Perte du flux webradio\n"), 0u);
}

// A station whose source stops is tried again at growing intervals that
// never exceed 5 s, traced once for the run (the retries add no line of the
// mixer's), so that once it is back it is heard again within 5 s.
TEST_F(WebradioThreads, ReturningStationIsHeardWithinFiveSeconds)
{
    const std::string url = Station("/radio", 16000, 40000);
    ASSERT_TRUE(m_radio.Start(url.c_str(), &m_mixer, "MUSIQUE"));
    ASSERT_TRUE(PumpUntil([&] { return Playing(); }, kWaitMs)) << "never connected";
    Route down;
    down.body = "gone";
    down.statusLine = "HTTP/1.0 503 Service Unavailable";
    m_server.SetRoute("/radio", down);
    m_server.DropConnections();
    // The loss, then attempts after 1, 2 and 4 s; the station returns just
    // after the fourth failed one.
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections("/radio") >= 5; }, kWaitMs)) << "no retries";
    (void)Station("/radio", 16000, 40000);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return Playing(); }, kWaitMs)) << "never came back";
    const double heardAfter = Seconds(std::chrono::steady_clock::now() - back);
    EXPECT_LT(heardAfter, 5.0);
    const auto times = m_server.RequestTimes("/radio");
    ASSERT_GE(times.size(), 6u);
    for (size_t i = 2; i < times.size(); ++i) {
        const double gap = Seconds(times[i] - times[i - 1]);
        EXPECT_GT(gap, 0.8) << "attempt " << i;
        EXPECT_LT(gap, 5.0) << "attempt " << i;
    }
    EXPECT_EQ(Count("Webradio : Perte du flux webradio\n"), 1u);
    EXPECT_EQ(Count("Webradio : station injoignable (" + url + ")"), 1u);
    EXPECT_EQ(Count("Webradio : flux rétabli\n"), 0u); // only once the stream has held
    // The retries of the run leave the mixer's lines out.
    EXPECT_EQ(Count("[" + url + "] ne peut etre ouvert"), 0u);
    EXPECT_EQ(Count("Play Fichier " + url), 1u);
}

// A station that answers with a stream the player cannot decode (an AAC or
// an Ogg mount) is named as such, with its content type, once for the run
// of attempts; it is not called unreachable.
TEST_F(WebradioThreads, UnplayableFormatIsNamedOnce)
{
    CIcecast::SetStarvationMs(500);
    // ADTS frames (sync 0xFFF, layer bits 0: no MPEG audio header) and Ogg
    // pages, both with a constant payload.
    std::string aac;
    std::string ogg;
    for (int i = 0; i < 200; ++i) {
        aac += std::string("\xFF\xF1\x50\x80\x2E\x7F\xFC", 7) + std::string(360, '\x21');
        ogg += std::string("OggS\0\0", 6) + std::string(20, '\0') + std::string(1, '\x01') + "\xFF" +
               std::string(255, '\x21');
    }
    struct Case
    {
        const char* path;
        std::string body;
        std::string contentType;
        std::string traced; // the station's words are escaped
    };
    const Case cases[] = {{"/aac", aac, "audio/aac", "audio/aac"},
                          {"/ogg", ogg, "application/ogg", "application/ogg"},
                          {"/odd", aac, "audio/\x1b[2Jaac", "audio/?[2Jaac"}};
    CWebradio second;
    CWebradio third;
    CWebradio* radios[] = {&m_radio, &second, &third};
    for (int i = 0; i < 3; ++i) {
        Route r;
        r.body = cases[i].body;
        r.contentType = cases[i].contentType;
        r.bytesPerSecond = 16000;
        r.loop = true;
        m_server.SetRoute(cases[i].path, r);
        ASSERT_TRUE(radios[i]->Start(m_server.Url(cases[i].path).c_str(), &m_mixer, "MUSIQUE"));
    }
    ASSERT_TRUE(PumpUntil(
        [&] {
            return m_server.Connections("/aac") >= 3 && m_server.Connections("/ogg") >= 3 &&
                   m_server.Connections("/odd") >= 3;
        },
        kWaitMs))
        << "no retries";
    second.Stop();
    third.Stop();
    for (const Case& c : cases) {
        const std::string url = m_server.Url(c.path);
        EXPECT_EQ(Count("Webradio : format du flux non lisible (" + url + ", " + c.traced + ")"), 1u)
            << TraceText();
        EXPECT_EQ(Count("Webradio : station injoignable (" + url + ")"), 0u);
        // The mixer's own line for the first attempt only.
        EXPECT_EQ(Count("[" + url + "] ne peut etre ouvert"), 1u);
    }
    EXPECT_EQ(m_radio.GetSlot(), 0);
    EXPECT_TRUE(m_radio.IsStreamAbsent());
}
