#include "audio/CMpegFile.h"
#include "streaming/CIcecast.h"
#include "streaming/StreamSettings.h"
#include "support/MixerFixture.h"
#include "tests/streaming/StreamServer.h"

#include "support/TestMedia.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

using namespace streamtest;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: CI runs these under sanitizers on a loaded machine.
constexpr int kWaitMs = 20000;

int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class StreamFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallStreaming(nullptr);
        g_szSmallRingStreamUrl[0] = '\0';
        m_mp3 = ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
        ASSERT_GT(m_mp3.size(), 40000u);
    }
    void TearDown() override
    {
        CIcecast::SetStarvationMs(CIcecast::kDefaultStarvationMs);
        g_szSmallRingStreamUrl[0] = '\0';
    }

    // The fixture as a paced stream (bytes per second, twice its bit rate
    // unless told).
    Route Paced(uint32_t bytesPerSecond = 32000, bool loop = true, size_t closeAfter = 0)
    {
        Route r;
        r.body = m_mp3;
        r.bytesPerSecond = bytesPerSecond;
        r.loop = loop;
        r.closeAfter = closeAfter;
        return r;
    }
    static Route Silent()
    {
        Route r;
        r.kind = Route::kSilent;
        return r;
    }

    std::string m_mp3;
    StreamServer m_server;
};

class IcecastThreads : public StreamFixture
{
};

} // namespace

TEST(Icecast, RingCapacityFollowsTheSmallRingSetting)
{
    struct Case
    {
        const char* setting;
        const char* url;
        uint32_t capacity;
    } const cases[] = {
        {"", "http://127.0.0.1:1/a", CIcecast::kRingBytes},
        {"http://127.0.0.1:1/a", "http://127.0.0.1:1/a", CIcecast::kSmallRingBytes},
        {"http://127.0.0.1:1/a", "HTTP://127.0.0.1:1/A", CIcecast::kRingBytes},
        {"http://127.0.0.1:1/a", "http://127.0.0.1:1/ab", CIcecast::kRingBytes},
    };
    for (const Case& c : cases) {
        std::strcpy(g_szSmallRingStreamUrl, c.setting);
        CIcecast stream(c.url);
        EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.setting << " / " << c.url;
        // Never started: reads give nothing at once and nothing is lost.
        char b[4];
        EXPECT_EQ(stream.Read(b, sizeof b), 0u);
        EXPECT_FALSE(stream.IsLost());
        EXPECT_TRUE(stream.Stop());
    }
    g_szSmallRingStreamUrl[0] = '\0';
}

// The bytes come through unchanged, directly and behind a redirect, and the
// request carries our user agent.
TEST_F(IcecastThreads, DeliversTheBodyByteForByte)
{
    m_server.SetRoute("/live", Paced(0, false));
    Route redirect;
    redirect.kind = Route::kRedirect;
    redirect.location = m_server.Url("/live");
    m_server.SetRoute("/moved", redirect);
    for (const char* path : {"/live", "/moved"}) {
        CIcecast stream(m_server.Url(path).c_str());
        ASSERT_TRUE(stream.Start());
        std::string got;
        char piece[7001];
        while (got.size() + sizeof piece <= m_mp3.size()) {
            ASSERT_EQ(stream.Read(piece, sizeof piece), sizeof piece) << path;
            got.append(piece, sizeof piece);
        }
        EXPECT_TRUE(got == m_mp3.substr(0, got.size())) << path;
        EXPECT_NE(m_server.LastRequest().find("\r\nUser-Agent: Quorvel\r\n"), std::string::npos);
        EXPECT_TRUE(stream.Stop());
    }
    EXPECT_EQ(m_server.Connections("/live"), 2);
}

// A server that closes mid-stream: a read of what is buffered succeeds, the
// next one waits for the rest and gives up once nothing new has come for
// the limit, with a remainder in the ring; the transfer counts as running
// until Stop; a following read that can be served clears the lost flag.
TEST_F(IcecastThreads, StarvesAfterTheServerClosesWithARemainderBuffered)
{
    CIcecast::SetStarvationMs(300);
    m_server.SetRoute("/cut", Paced(0, false, 5000));
    CIcecast stream(m_server.Url("/cut").c_str());
    ASSERT_TRUE(stream.Start());
    char b[4000];
    ASSERT_EQ(stream.Read(b, 4000), 4000u);
    ASSERT_TRUE(WaitUntil([&] { return stream.GetFill() == 1000; }, kWaitMs));
    const auto t = Clock::now();
    EXPECT_EQ(stream.Read(b, 4000), 0u);
    EXPECT_GE(MsSince(t), 300);
    EXPECT_LT(MsSince(t), kWaitMs);
    EXPECT_TRUE(stream.IsLost());
    EXPECT_TRUE(stream.IsRunning());
    EXPECT_EQ(stream.Read(b, 600), 600u);
    EXPECT_FALSE(stream.IsLost());
    EXPECT_TRUE(std::memcmp(b, m_mp3.data() + 4000, 600) == 0);
    EXPECT_TRUE(stream.Stop());
    EXPECT_FALSE(stream.IsRunning());
}

// Silence from the first byte, and a port nobody listens on: the read gives
// up after the limit with the lost flag.
TEST_F(IcecastThreads, NothingArrivingIsALostStream)
{
    CIcecast::SetStarvationMs(400);
    m_server.SetRoute("/silent", Silent());
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    for (const std::string& url : {m_server.Url("/silent"), closed}) {
        CIcecast stream(url.c_str());
        ASSERT_TRUE(stream.Start());
        char b[16];
        const auto t = Clock::now();
        EXPECT_EQ(stream.Read(b, sizeof b), 0u) << url;
        EXPECT_GE(MsSince(t), 400) << url;
        EXPECT_LT(MsSince(t), kWaitMs) << url;
        EXPECT_TRUE(stream.IsLost()) << url;
        EXPECT_TRUE(stream.Stop());
    }
}

// Stop reaches a reader that waits with the full 3-second limit: it returns
// at once, and the ring is empty afterwards.
TEST_F(IcecastThreads, StopEndsAWaitingRead)
{
    m_server.SetRoute("/slow", Paced(2000));
    CIcecast stream(m_server.Url("/slow").c_str());
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(WaitUntil([&] { return stream.GetFill() > 0; }, kWaitMs));
    auto reader = std::async(std::launch::async, [&] {
        std::vector<char> b(500000);
        return stream.Read(b.data(), static_cast<uint32_t>(b.size()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t = Clock::now();
    EXPECT_TRUE(stream.Stop());
    EXPECT_EQ(reader.get(), 0u);
    // Without the stop it would wait minutes: data keeps coming.
    EXPECT_LT(MsSince(t), kWaitMs);
    EXPECT_FALSE(stream.IsLost());
    EXPECT_FALSE(stream.IsRunning());
    EXPECT_EQ(stream.GetFill(), 0u);
    EXPECT_EQ(stream.GetFillPercent(), 0);
}

// A second Start opens no second transfer; a stopped stream starts anew.
TEST_F(IcecastThreads, StartTwiceThenRestart)
{
    m_server.SetRoute("/live", Paced());
    CIcecast stream(m_server.Url("/live").c_str());
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(stream.Start());
    char b[1000];
    ASSERT_EQ(stream.Read(b, sizeof b), sizeof b);
    EXPECT_EQ(m_server.Connections("/live"), 1);
    EXPECT_TRUE(stream.Stop());
    EXPECT_TRUE(stream.Stop());
    ASSERT_TRUE(stream.Start());
    ASSERT_EQ(stream.Read(b, sizeof b), sizeof b);
    EXPECT_TRUE(std::memcmp(b, m_mp3.data(), sizeof b) == 0);
    EXPECT_EQ(m_server.Connections("/live"), 2);
}

// The small ring fills up to what whole pieces allow and the transfer goes
// on meanwhile (pieces that do not fit are dropped, not split).
TEST_F(IcecastThreads, SmallRingFillsAndDropsWholePieces)
{
    m_server.SetRoute("/fast", Paced(400000));
    const std::string url = m_server.Url("/fast");
    std::strcpy(g_szSmallRingStreamUrl, url.c_str());
    CIcecast stream(url.c_str());
    ASSERT_EQ(stream.GetCapacity(), CIcecast::kSmallRingBytes);
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(WaitUntil([&] { return stream.GetFillPercent() >= 97; }, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(stream.GetFill(), CIcecast::kSmallRingBytes);
    // What is buffered is still the stream from its start, byte for byte.
    std::vector<char> b(90000);
    ASSERT_EQ(stream.Read(b.data(), 90000), 90000u);
    std::string expected;
    while (expected.size() < b.size()) {
        expected += m_mp3;
    }
    EXPECT_TRUE(std::memcmp(b.data(), expected.data(), b.size()) == 0);
    EXPECT_TRUE(stream.IsRunning());
    EXPECT_TRUE(stream.Stop());
}

// The MPEG source reads "http" names through the stream reader.
TEST_F(IcecastThreads, MpegSourceOpensAStream)
{
    m_server.SetRoute("/live", Paced());
    CMpegFile mpeg;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mpeg.Open(m_server.Url("/live").c_str(), 0, 0, &f));
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    ASSERT_NE(mpeg.GetStream(), nullptr);
    EXPECT_FALSE(mpeg.GetStream()->IsEnded());
    std::vector<char> pcm(44100);
    int32_t count = 0;
    EXPECT_TRUE(mpeg.Read(pcm.data(), static_cast<uint32_t>(pcm.size()), &count));
    EXPECT_EQ(count, 44100);
    // A second stream on the same source is refused and the first one kept.
    EXPECT_FALSE(mpeg.Open(m_server.Url("/live").c_str(), 0, 0, &f));
    EXPECT_NE(mpeg.GetStream(), nullptr);
    EXPECT_TRUE(mpeg.Close());
    EXPECT_EQ(mpeg.GetStream(), nullptr);
}

// A stream that delivers nothing before its first frame makes Open false
// (silent server, closed port); one that dies later makes reads end.
TEST_F(IcecastThreads, MpegSourceOnADeadStream)
{
    CIcecast::SetStarvationMs(500);
    m_server.SetRoute("/silent", Silent());
    m_server.SetRoute("/cut", Paced(0, false, 20000));
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    for (const std::string& url : {m_server.Url("/silent"), closed}) {
        CMpegFile mpeg;
        PCMWAVEFORMAT f{};
        const auto t = Clock::now();
        EXPECT_FALSE(mpeg.Open(url.c_str(), 0, 0, &f)) << url;
        // One starved read ends the search; ten would take 5 s.
        EXPECT_LT(MsSince(t), 4000) << url;
        EXPECT_EQ(mpeg.GetStream(), nullptr);
        mpeg.Close();
    }
    CMpegFile mpeg;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mpeg.Open(m_server.Url("/cut").c_str(), 0, 0, &f));
    // Reads never wait: while the stream is slower than the reads they are
    // filled with silence, so only the sound is counted.
    std::vector<char> pcm(8192);
    int32_t count = 0;
    uint64_t total = 0;
    const auto start = Clock::now();
    while (mpeg.Read(pcm.data(), static_cast<uint32_t>(pcm.size()), &count)) {
        for (int32_t i = 0; i + 4 <= count; i += 4) {
            if (pcm[i] | pcm[i + 1] | pcm[i + 2] | pcm[i + 3]) {
                total += 4;
            }
        }
        ASSERT_LT(MsSince(start), 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(count, 0);
    // 20000 bytes of 128 kbit/s hold about 1.25 s of sound.
    EXPECT_GT(total, 44100u * 4);
    EXPECT_LT(total, 44100u * 4 * 2);
    mpeg.Close();
}

namespace {

class StreamMixerThreads : public mixertest::MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        InstallStreaming(nullptr);
        m_mp3 = ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
    }
    void TearDown() override
    {
        MixerTest::TearDown();
        CIcecast::SetStarvationMs(CIcecast::kDefaultStarvationMs);
    }
    std::string m_mp3;
    StreamServer m_server;
};

} // namespace

// The mixer plays a stream that comes at its own pace until the server goes
// away; the starved slot then ends (its end notification repeats) and the
// recording holds the stream's tone.
TEST_F(StreamMixerThreads, PlaysAStreamUntilItDies)
{
    CIcecast::SetStarvationMs(500);
    Route r;
    r.body = m_mp3;
    r.bytesPerSecond = 24000; // faster than the 16000 bytes a second it plays
    r.loop = true;
    r.closeAfter = 40000; // about 2.5 s of sound
    m_server.SetRoute("/radio", r);
    mixertest::MessageRecorder recorder;
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const std::string url = m_server.Url("/radio");
    const int slot = m_mixer.Play(url.c_str(), 2, 0, 0, 0, 0, 0.0f, false, recorder.Handle(), 1025, nullptr);
    ASSERT_GE(slot, 1);
    CByteStream* stream = m_mixer.GetSlotStream(slot);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->IsEnded());
    ASSERT_TRUE(PumpUntil([&] { return recorder.messages.size() >= 2; }, kWaitMs));
    for (const WindowMessage& m : recorder.messages) {
        EXPECT_EQ(m.message, 1025u);
        EXPECT_EQ(m.wParam, static_cast<uintptr_t>(slot));
    }
    m_mixer.FreeSlot(slot);
    EXPECT_EQ(m_mixer.GetSlotStream(slot), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !m_mixer.IsOutputOpen(); }, kWaitMs));
    const WavData w = Recording();
    const int64_t first = FirstNonSilentFrame(w);
    ASSERT_GE(first, 0);
    const double startMs = FrameToMs(w, first);
    // A -6 dBFS sine reads about -9 dB RMS.
    EXPECT_NEAR(RmsDb(w, startMs + 200, 1500), -9.0, 1.5);
    EXPECT_LT(PeakDb(w, startMs + 200, 1500), -5.0);
}

// The web radio reaches its slot's stream only through the mixer, by the
// serial of its play: another sound's serial, or a slot freed meanwhile,
// never reaches the stream (it may be deleted already).
TEST_F(StreamMixerThreads, SlotStreamReachedOnlyByItsSerial)
{
    Route r;
    r.body = m_mp3;
    r.bytesPerSecond = 32000;
    r.loop = true;
    m_server.SetRoute("/radio", r);
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    uint32_t serial = 0;
    const int slot = m_mixer.Play(m_server.Url("/radio").c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0,
                                  nullptr, &serial);
    ASSERT_GE(slot, 1);
    CByteStream* const stream = m_mixer.GetSlotStream(slot);
    ASSERT_NE(stream, nullptr);
    int calls = 0;
    const auto stop = [&](CByteStream* s) {
        EXPECT_EQ(s, stream);
        ++calls;
        s->Stop();
    };
    EXPECT_FALSE(m_mixer.WithSlotStreamIfSerial({slot, serial + 1}, stop));
    EXPECT_FALSE(m_mixer.WithSlotStreamIfSerial({slot, 0}, stop));
    EXPECT_FALSE(m_mixer.WithSlotStreamIfSerial({slot % kMixSlots + 1, serial}, stop));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(stream->IsEnded());
    EXPECT_TRUE(m_mixer.WithSlotStreamIfSerial({slot, serial}, stop));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stream->IsEnded());
    m_mixer.FreeSlot(slot);
    EXPECT_FALSE(m_mixer.WithSlotStreamIfSerial({slot, serial}, stop));
    EXPECT_EQ(calls, 1);
}

// What stations answer, as the MPEG source meets it: an "ICY 200 OK" status
// plays; an error status (its body an MP3 all the same), a redirect loop, a
// stream of random bytes, a trickle and a silent server fail the opening
// within the time limit, counted from the start, and nothing is decoded.
TEST_F(IcecastThreads, StationAnswersTable)
{
    CIcecast::SetStarvationMs(1500);
    Route icy = Paced();
    icy.statusLine = "ICY 200 OK";
    Route error = Paced();
    error.statusLine = "HTTP/1.0 404 Not Found";
    Route loop;
    loop.kind = Route::kRedirect;
    loop.location = m_server.Url("/loop");
    Route random;
    random.loop = true;
    random.bytesPerSecond = 32000;
    uint32_t x = 12345;
    for (int i = 0; i < 65536; ++i) {
        x = x * 1103515245u + 12345u;
        random.body.push_back(static_cast<char>(x >> 24));
    }
    Route trickle = Paced(1);
    m_server.SetRoute("/icy", icy);
    m_server.SetRoute("/error", error);
    m_server.SetRoute("/loop", loop);
    m_server.SetRoute("/random", random);
    m_server.SetRoute("/trickle", trickle);
    m_server.SetRoute("/silent", Silent());

    struct Case
    {
        const char* path;
        bool opens;
    };
    for (const Case& c : {Case{"/icy", true}, Case{"/error", false}, Case{"/loop", false},
                          Case{"/random", false}, Case{"/trickle", false}, Case{"/silent", false}}) {
        SCOPED_TRACE(c.path);
        CMpegFile mpeg;
        PCMWAVEFORMAT f{};
        const auto t = Clock::now();
        EXPECT_EQ(mpeg.Open(m_server.Url(c.path).c_str(), 0, 0, &f), c.opens);
        EXPECT_LT(MsSince(t), 1500 + 2000);
        if (c.opens) {
            EXPECT_EQ(f.nSamplesPerSec, 44100u);
            std::vector<char> pcm(8820);
            int32_t count = 0;
            EXPECT_TRUE(mpeg.Read(pcm.data(), static_cast<uint32_t>(pcm.size()), &count));
            EXPECT_EQ(count, 8820);
        }
        mpeg.Close();
    }
    // At most ten redirects are followed for one attempt.
    EXPECT_LE(m_server.Connections("/loop"), 11);
    EXPECT_GE(m_server.Connections("/loop"), 2);
}

// A read on a stream that is late never waits: silence for what is missing,
// at once, where it used to wait for the whole request.
TEST_F(IcecastThreads, LateStreamReadsSilenceAtOnce)
{
    Route r = Paced(32000, false, 20000);
    m_server.SetRoute("/short", r);
    CMpegFile mpeg;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mpeg.Open(m_server.Url("/short").c_str(), 0, 0, &f));
    // Far more than 20000 bytes at 16000 a second give: the rest is silence.
    std::vector<char> pcm(CMpegFile::kMaxReadBytes);
    int32_t count = 0;
    for (int i = 0; i < 3; ++i) {
        const auto t = Clock::now();
        EXPECT_TRUE(mpeg.Read(pcm.data(), static_cast<uint32_t>(pcm.size()), &count));
        EXPECT_LT(MsSince(t), 200);
        EXPECT_EQ(count, static_cast<int32_t>(pcm.size()));
    }
    mpeg.Close();
}

// Only http and https are spoken, for the address and for every redirect:
// a redirect to another port over http still plays; one to ftp, or an ftp
// address, ends the transfer without a connection to that host.
TEST_F(IcecastThreads, RedirectsStayOnHttp)
{
    StreamServer elsewhere;
    elsewhere.SetRoute("/live", Paced(0, false));
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(elsewhere.Port()) + "/live";
    Route toPort;
    toPort.kind = Route::kRedirect;
    toPort.location = elsewhere.Url("/live");
    Route toFtp = toPort;
    toFtp.location = ftp;
    m_server.SetRoute("/port", toPort);
    m_server.SetRoute("/ftp", toFtp);
    struct Case
    {
        std::string url;
        bool plays;
    } const cases[] = {
        {m_server.Url("/port"), true},
        {m_server.Url("/ftp"), false},
        {ftp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int accepted = elsewhere.Accepted();
        CIcecast stream(c.url.c_str());
        ASSERT_TRUE(stream.Start());
        if (c.plays) {
            char piece[4096];
            EXPECT_EQ(stream.Read(piece, sizeof piece), sizeof piece);
            EXPECT_EQ(elsewhere.Accepted(), accepted + 1);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return stream.IsEnded(); }, kWaitMs)) << "the transfer goes on";
            EXPECT_EQ(elsewhere.Accepted(), accepted);
        }
        EXPECT_TRUE(stream.Stop());
    }
}
