#include "streaming/CWaveRecorder.h"

#include "audio/AudioFormat.h"
#include "audio/CFIFOCache.h"
#include "audio/CWaveRAM.h"

#include "CaptureFixture.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace capturetest;

namespace {

constexpr uint32_t kBlock = 35280; // 200 ms at 44100 Hz stereo 16-bit
// Generous: CI runs these under sanitizers on a loaded machine.
constexpr int kWaitMs = 20000;

// Frames of a square wave of amplitude left / right (16-bit values), then
// silence.
std::vector<char> SquareThenSilence(int left, int right, uint32_t toneMs, uint32_t silenceMs)
{
    std::vector<int16_t> s;
    const uint32_t toneFrames = 44100 * toneMs / 1000;
    for (uint32_t i = 0; i < toneFrames; ++i) {
        const int sign = (i & 1) ? -1 : 1;
        s.push_back(static_cast<int16_t>(sign * left));
        s.push_back(static_cast<int16_t>(sign * right));
    }
    s.resize(s.size() + 2 * (44100 * silenceMs / 1000), 0);
    return S16Bytes(s);
}

// Every frame different, so that a buffer out of place, lost or doubled
// shows at once.
std::vector<char> CounterPattern(uint32_t ms)
{
    std::vector<int16_t> s;
    const uint32_t frames = 44100 * ms / 1000;
    for (uint32_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(i & 0xFFFF));
        s.push_back(static_cast<int16_t>((i * 7 + 3) & 0xFFFF));
    }
    return S16Bytes(s);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t LE32(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// The bytes the input plays from its start, silence past its end.
std::string Expected(const std::vector<char>& input, size_t n)
{
    std::string e(input.begin(), input.begin() + std::min(n, input.size()));
    e.resize(n, '\0');
    return e;
}

} // namespace

class CaptureThreads : public CaptureTest
{
};

// Current level per channel is 10 ln(peak) of the last buffer, the peak hold
// keeps the largest; silence reads the floor; after Close the current level
// is the floor and the peaks stay.
TEST_F(CaptureThreads, LevelsPerChannelWithPeakHold)
{
    // Four buffers of tone, so that a slow poll still sees one.
    UseInput(Fixture("square.wav", SquareThenSilence(16384, 8192, 800, 1000)));
    CWaveRecorder rec(44100, 2, 16);
    ASSERT_TRUE(rec.Open(nullptr, 0));
    float cur[2] = {}, peak[2] = {};
    ASSERT_TRUE(rec.GetLevels(cur, peak));
    EXPECT_FLOAT_EQ(cur[0], -110.0f);
    EXPECT_FLOAT_EQ(peak[1], -110.0f);

    ASSERT_TRUE(rec.Prepare());
    ASSERT_TRUE(WaitUntil(
        [&] {
            rec.GetLevels(cur, peak);
            return cur[0] > -110.0f;
        },
        kWaitMs));
    EXPECT_NEAR(cur[0], 10.0 * std::log(0.5), 1e-4);
    EXPECT_NEAR(cur[1], 10.0 * std::log(0.25), 1e-4);

    // The buffers after the tone are silent: the floor, with the peak held.
    ASSERT_TRUE(WaitUntil(
        [&] {
            rec.GetLevels(cur, nullptr);
            return cur[0] == -110.0f;
        },
        kWaitMs));
    rec.GetLevels(cur, peak);
    EXPECT_FLOAT_EQ(cur[1], -110.0f);
    EXPECT_NEAR(peak[0], 10.0 * std::log(0.5), 1e-4);
    EXPECT_NEAR(peak[1], 10.0 * std::log(0.25), 1e-4);

    rec.Stop();
    rec.Close();
    float after[2] = {1, 1}, held[2] = {};
    rec.GetLevels(after, held);
    EXPECT_FLOAT_EQ(after[0], -110.0f);
    EXPECT_FLOAT_EQ(after[1], -110.0f);
    EXPECT_NEAR(held[0], 10.0 * std::log(0.5), 1e-4);
    rec.ResetPeaks();
    rec.GetLevels(nullptr, held);
    EXPECT_FLOAT_EQ(held[0], -110.0f);
    EXPECT_FLOAT_EQ(held[1], -110.0f);
}

// A sample of -32768 reads 0.0 dB; the saturation trace comes only when asked.
TEST_F(CaptureThreads, FullScaleReadsZeroAndIsTracedOnRequest)
{
    // One full-scale sample in each of three buffers, so that a slow poll
    // still sees one.
    std::vector<int16_t> s(3 * 2 * 8820, 0);
    for (size_t at = 1001; at < s.size(); at += 2 * 8820) {
        s[at] = -32768;
    }
    UseInput(Fixture("clip.wav", S16Bytes(s)));
    for (const bool traceOn : {false, true}) {
        SCOPED_TRACE(traceOn);
        CWaveRecorder rec(44100, 2, 16);
        ASSERT_TRUE(rec.Open(nullptr, 0));
        ASSERT_TRUE(rec.Prepare());
        rec.Start(traceOn);
        float cur[2] = {-1, -1};
        ASSERT_TRUE(WaitUntil(
            [&] {
                rec.GetLevels(cur, nullptr);
                return cur[1] > -110.0f;
            },
            kWaitMs));
        EXPECT_FLOAT_EQ(cur[1], 0.0f);
        EXPECT_FLOAT_EQ(cur[0], -110.0f);
        rec.Stop();
        rec.Close();
        const bool traced =
            TraceText().find("Saturation détectée : Fichier , pos=00:00:00.0 (0 ms)") != std::string::npos;
        EXPECT_EQ(traced, traceOn);
    }
}

// The file holds exactly what the input played, in order, across more than a
// turn of the 20-buffer ring, under the plain PCM header even though the card
// took the extensible description; then the header sizes are right.
TEST_F(CaptureThreads, FileModeIsBitExactAcrossTheRing)
{
    const std::vector<char> input = CounterPattern(4600);
    UseInput(Fixture("counter.wav", input));
    const std::string out = m_dir.File("rec.wav");
    CWaveRecorder rec(44100, 2, 16);
    ASSERT_TRUE(rec.Open(out.c_str(), 0));
    ASSERT_TRUE(rec.Prepare());
    rec.Start(false);
    uint32_t posMs = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            rec.GetFilePositionMs(&posMs);
            return posMs >= 4200; // 21 buffers: the first one came round again
        },
        kWaitMs));
    uint32_t recordedMs = 0;
    EXPECT_TRUE(rec.GetRecordedMs(&recordedMs));
    EXPECT_GE(recordedMs, 4200u);
    rec.Stop();
    rec.Close();
    uint32_t count = 0, queued = 9, underruns = 9;
    rec.GetBufferStats(&count, &queued, &underruns);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(underruns, 0u);
    EXPECT_FALSE(rec.IsOpen());

    const std::string file = ReadBytes(out);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(LE32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE32(file, 16), 16u);
    EXPECT_EQ(LE32(file, 20), 1u | (2u << 16)); // PCM, 2 channels
    EXPECT_EQ(LE32(file, 24), 44100u);
    EXPECT_EQ(LE32(file, 28), 176400u);
    EXPECT_EQ(LE32(file, 32), 4u | (16u << 16));
    EXPECT_EQ(file.substr(36, 4), "data");
    const uint32_t dataBytes = LE32(file, 40);
    EXPECT_EQ(dataBytes, file.size() - 44);
    EXPECT_EQ(dataBytes % kBlock, 0u); // whole buffers only: nothing kept after Stop
    EXPECT_GE(dataBytes, 21 * kBlock);
    EXPECT_TRUE(file.compare(44, std::string::npos, Expected(input, dataBytes)) == 0)
        << "the recording differs from the input";
}

// A new file is begun at the split size: name, name_01, name_02...; together
// they hold the input in order, each a valid WAVE file, and a last file that
// received nothing is removed.
TEST_F(CaptureThreads, FileModeSplitsIntoNumberedFiles)
{
    const std::vector<char> input = CounterPattern(1400);
    UseInput(Fixture("counter.wav", input));
    CWaveRecorder rec(44100, 2, 16);
    rec.SetFileSplitBytes(2 * kBlock);
    ASSERT_TRUE(rec.Open(m_dir.File("rec.take.wav").c_str(), 0));
    ASSERT_TRUE(rec.Prepare());
    rec.Start(false);
    char name[CWaveRecorder::kPathSize];
    ASSERT_TRUE(WaitUntil(
        [&] {
            rec.GetFileName(name);
            return std::string(name) == m_dir.File("rec.take_02.wav");
        },
        kWaitMs));
    // Four buffers went to the first two files; stop before the fifth lands.
    rec.Stop();
    rec.Close();

    std::string all;
    const char* names[] = {"rec.take.wav", "rec.take_01.wav"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const std::string file = ReadBytes(m_dir.File(n));
        ASSERT_EQ(file.size(), 44 + 2 * kBlock);
        EXPECT_EQ(LE32(file, 4), file.size() - 8);
        EXPECT_EQ(LE32(file, 40), 2 * kBlock);
        all += file.substr(44);
    }
    const std::string third = m_dir.File("rec.take_02.wav");
    if (Exists(third)) { // the fifth buffer came in before Stop
        const std::string file = ReadBytes(third);
        ASSERT_GT(file.size(), 44u);
        EXPECT_EQ(LE32(file, 40), file.size() - 44);
        all += file.substr(44);
    }
    EXPECT_TRUE(all == Expected(input, all.size()));
}

// No data, no file: a recording closed before Start, and a device that cannot
// be opened (which also shows the "Record" box with the card's text). A
// read-only file of that name is not overwritten.
TEST_F(CaptureThreads, FileModeLeavesNoFileWithoutData)
{
    const std::string out = m_dir.File("empty.wav");
    {
        CWaveRecorder rec(44100, 2, 16);
        ASSERT_TRUE(rec.Open(out.c_str(), 0));
        EXPECT_TRUE(Exists(out));
        ASSERT_TRUE(rec.Prepare());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        rec.Stop();
        rec.Close();
        EXPECT_FALSE(Exists(out));
    }
    UseInput(TestMediaPath("tone-44k-stereo.wav"), "QUORVEL_VCARD_REFUSE_ALL");
    {
        CWaveRecorder rec(44100, 2, 16);
        EXPECT_FALSE(rec.Open(out.c_str(), 0));
        EXPECT_FALSE(rec.IsOpen());
        EXPECT_FALSE(Exists(out));
        ASSERT_EQ(g_Boxes.size(), 1u);
        EXPECT_EQ(g_Boxes[0].rfind("Record|", 0), 0u);
        EXPECT_NE(TraceText().find("waveInOpen a échoué 0\r\n"), std::string::npos);
    }
    ::unsetenv("QUORVEL_VCARD_REFUSE_ALL");
    UseInput(TestMediaPath("tone-44k-stereo.wav"));
    ASSERT_TRUE(m_dir.Write("locked.wav", "keep"));
    ::chmod(m_dir.File("locked.wav").c_str(), 0444);
    {
        CWaveRecorder rec(44100, 2, 16);
        EXPECT_FALSE(rec.Open(m_dir.File("locked.wav").c_str(), 0));
    }
    EXPECT_EQ(m_dir.Read("locked.wav"), "keep");
}

// A card that refuses the extensible description is opened with plain PCM.
TEST_F(CaptureThreads, PlainPcmWhenExtensibleIsRefused)
{
    UseInput(TestMediaPath("tone-44k-stereo.wav"), "QUORVEL_VCARD_NO_EXTENSIBLE");
    CWaveRecorder rec(44100, 2, 16);
    ASSERT_TRUE(rec.Open(nullptr, 0));
    ASSERT_TRUE(rec.Prepare());
    float cur[2] = {};
    EXPECT_TRUE(WaitUntil(
        [&] {
            rec.GetLevels(cur, nullptr);
            return cur[0] > -10.0f;
        },
        kWaitMs));
    rec.Stop();
    rec.Close();
    EXPECT_TRUE(g_Boxes.empty());
}

// RAM mode hands whole blocks to the live buffer: a 35280-byte block goes in
// only while the 45328-byte ring holds 10048 bytes or less, else it is
// dropped whole; what arrives is the input in order.
TEST_F(CaptureThreads, RamModeWritesWholeBlocksOrNone)
{
    const std::vector<char> input = CounterPattern(2000);
    UseInput(Fixture("counter.wav", input));
    CRAMAudio ram(2, 44100, 16, 45328);
    const RamAudioToken token(&ram);
    CWaveRecorder rec(44100, 2, 16);
    ASSERT_TRUE(rec.Open(token.Name(), 0));
    char name[CWaveRecorder::kPathSize];
    rec.GetFileName(name);
    EXPECT_STREQ(name, "RAM");
    ASSERT_TRUE(rec.Prepare());
    rec.Start(false);
    auto fill = [&] {
        std::scoped_lock lock(ram.m_cs);
        return ram.m_pFifo->GetFill();
    };
    auto take = [&](uint32_t n) {
        std::string b(n, '\0');
        std::scoped_lock lock(ram.m_cs);
        b.resize(ram.m_pFifo->Read(b.data(), n));
        return b;
    };
    uint32_t count = 0, queued = 0, underruns = 0;
    ASSERT_TRUE(WaitUntil([&] { return fill() > 0; }, kWaitMs));
    EXPECT_EQ(fill(), kBlock);
    const std::string first = take(25000); // 10280 left: the next block does not fit
    EXPECT_TRUE(first == Expected(input, 25000));
    // The second buffer comes back 200 ms after the first and is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fill(), kBlock - 25000);
    take(232); // 10048 left: the third block fits exactly
    ASSERT_TRUE(WaitUntil([&] { return fill() > 10048; }, kWaitMs));
    EXPECT_EQ(fill(), 10048 + kBlock);
    const std::string rest = take(10048 + kBlock);
    EXPECT_TRUE(rest.substr(0, 10048) == Expected(input, kBlock).substr(25232));
    EXPECT_TRUE(rest.substr(10048) == Expected(input, 3 * kBlock).substr(2 * kBlock))
        << "the third block is not the input's third 200 ms";
    rec.Stop();
    rec.Close();
    rec.GetBufferStats(&count, &queued, &underruns);
    EXPECT_EQ(underruns, 0u);
}

// Stop and Close while buffers are queued, or Close alone: no underrun is
// counted, every buffer is handed back, the worker ends and nothing more is
// written.
TEST_F(CaptureThreads, StopAndCloseWithQueuedBuffers)
{
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst);
        CRAMAudio ram(2, 44100, 16, 45328);
        const RamAudioToken token(&ram);
        CWaveRecorder rec(44100, 2, 16);
        ASSERT_TRUE(rec.Open(token.Name(), 0));
        ASSERT_TRUE(rec.Prepare());
        rec.Start(false);
        uint32_t count = 0, queued = 0, underruns = 0;
        rec.GetBufferStats(&count, &queued, &underruns);
        EXPECT_EQ(queued, 20u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (stopFirst) {
            rec.Stop();
        }
        const auto t0 = std::chrono::steady_clock::now();
        rec.Close();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
        rec.GetBufferStats(&count, &queued, &underruns);
        EXPECT_EQ(queued, 0u);
        EXPECT_EQ(underruns, 0u);
        EXPECT_FALSE(rec.IsOpen());
        uint32_t filled = 0;
        {
            std::scoped_lock lock(ram.m_cs);
            filled = ram.m_pFifo->GetFill();
        }
        EXPECT_EQ(filled, kBlock); // one whole block; the reset ones were not kept
        EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);
    }
    EXPECT_EQ(TraceText().find("Underrun"), std::string::npos);
}

// A card that vanishes hands its buffers back and refuses them again: one
// underrun, traced for the RAM target; the live source reading the ring ends
// 5 seconds after the last data with nothing; Stop and Close still end.
TEST_F(CaptureThreads, VanishedCardEndsTheLiveSourceAfterFiveSeconds)
{
    CRAMAudio ram(2, 44100, 16, 45328);
    const RamAudioToken token(&ram);
    CWaveRecorder rec(44100, 2, 16);
    ASSERT_TRUE(rec.Open(token.Name(), 0));
    ASSERT_TRUE(rec.Prepare());
    rec.Start(false);
    CWaveRAM live;
    ASSERT_TRUE(live.Open(token.Name(), 0, 0, nullptr));
    std::vector<char> buf(8820);
    int32_t got = 0;
    ASSERT_TRUE(live.Read(buf.data(), 8820, &got));
    ASSERT_EQ(got, 8820);

    VirtualCard::SetVanished(true);
    const auto vanished = std::chrono::steady_clock::now();
    uint32_t count = 0, queued = 1, underruns = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            rec.GetBufferStats(&count, &queued, &underruns);
            return queued == 0;
        },
        kWaitMs));
    EXPECT_EQ(underruns, 1u);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("Underrun 1 : Fichier RAM, pos=0 ms\r\n"), std::string::npos);
    EXPECT_NE(trace.find("waveInAddBuffer a échoué 0\r\n"), std::string::npos);

    // Reads never wait: what was captured, then silence, until the capture
    // has delivered nothing for five seconds; then nothing.
    for (;;) {
        ASSERT_TRUE(live.Read(buf.data(), 8820, &got));
        if (got <= 0) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - vanished, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto waited = std::chrono::steady_clock::now() - vanished;
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::milliseconds(kWaitMs));
    live.Close();

    rec.Stop();
    rec.Close();
    EXPECT_FALSE(rec.IsOpen());
    VirtualCard::SetVanished(false);
}
