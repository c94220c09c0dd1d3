/*
 * Runs CMpegFile on real MP3 media, on tag bytes built in memory and on broken input. The tests
 * that decode follow one path: Open, then the format and length, then DecodeAll, which reads
 * 16-bit stereo PCM until Read reports the end. PeakOf and CrossingsPerSecond then judge that PCM
 * by its loudness and pitch, since an MP3 decoder does not give back the exact source samples. The
 * static helpers TagBytes and EstimateLengthMs are checked without an open object, against tables
 * of hand-worked results.
 */
#include "audio/CMpegFile.h"

#include "audio/AudioFormat.h"
#include "support/TempAppFolder.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every PCM byte of the source, read in requests of the given size.
std::vector<int16_t> DecodeAll(CMpegFile& mp3, uint32_t request = 8820)
{
    std::vector<int16_t> all;
    if (!mp3.IsOpen()) {
        // A negative start value tells a count that Read left alone from one that it set to 0.
        int32_t count = -5;
        EXPECT_FALSE(mp3.Read(&count, 4, &count));
        EXPECT_EQ(count, -5); // not open: the count is left alone
        return all;
    }
    // The extra element keeps an odd request inside the buffer: 5 bytes need three int16_t, while
    // 5 / 2 gives only two.
    std::vector<int16_t> buf(request / 2 + 1);
    // The bound keeps a source that never reports its end from hanging the test run.
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t count = -5;
        const bool ok = mp3.Read(buf.data(), request, &count);
        EXPECT_EQ(ok, count > 0);
        if (!ok) {
            EXPECT_EQ(count, 0);
            break;
        }
        // A stereo frame of 16-bit samples takes 4 bytes, so a read must not split one; count / 2
        // below turns bytes into samples.
        EXPECT_EQ(count % 4, 0);
        all.insert(all.end(), buf.begin(), buf.begin() + count / 2);
    }
    return all;
}

// The range is in interleaved samples, not frames, and is cut at the end of the PCM. Widening to
// int first lets abs take -32768, which gives a peak of exactly 1.0.
double PeakOf(const std::vector<int16_t>& pcm, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = from; i < to && i < pcm.size(); ++i) {
        peak = std::max(peak, std::abs(int(pcm[i])));
    }
    return peak / 32768.0;
}

// Zero crossings per second of one channel: about 2000 for a 1 kHz tone.
double CrossingsPerSecond(const std::vector<int16_t>& pcm, size_t channel, uint32_t rate)
{
    // Comparing samples two apart stays within one channel, 0 for left and 1 for right. Zero
    // counts as positive, so a pass through it is counted once. The PCM must not be empty, because
    // its duration is the divisor.
    size_t crossings = 0;
    for (size_t i = channel + 2; i < pcm.size(); i += 2) {
        crossings += (pcm[i - 2] < 0) != (pcm[i] < 0);
    }
    return crossings / (pcm.size() / 2.0 / rate);
}

} // namespace

TEST(MpegFile, DecodesAStereoToneToTheEnd)
{
    CMpegFile mp3;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mp3.Open(TestMediaPath("tone-44k-stereo.mp3").c_str(), 0, 0, &f));
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    PCMWAVEFORMAT g{};
    ASSERT_TRUE(mp3.GetFormat(&g));
    EXPECT_EQ(g.nSamplesPerSec, 44100u);
    uint32_t ms = 0;
    ASSERT_TRUE(mp3.GetLength(&ms, nullptr));
    EXPECT_EQ(ms, 3000u);
    EXPECT_TRUE(mp3.GetLength(nullptr, nullptr));

    const auto pcm = DecodeAll(mp3);
    // 3 s of tone plus the encoder's padding, in whole frames of 1152.
    const size_t frames = pcm.size() / 2;
    // The bounds are 132300 and 135756 frames: nothing of the tone may be missing, and at most
    // three frames of padding may follow.
    EXPECT_GE(frames, 3u * 44100);
    EXPECT_LE(frames, 3u * 44100 + 3 * 1152);
    // Two samples make a frame, so these indices cover 0.5 s to 2 s, clear of the tone's start and
    // end.
    EXPECT_NEAR(PeakOf(pcm, 44100, 4 * 44100), 0.5, 0.05);
    EXPECT_NEAR(CrossingsPerSecond(pcm, 0, 44100), 2000, 50);
    // Once the end was reached, the source stays at its end.
    int32_t count = -5;
    int16_t buf[8];
    EXPECT_FALSE(mp3.Read(buf, sizeof buf, &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(mp3.Close());
    EXPECT_FALSE(mp3.Read(buf, sizeof buf, &count));
    EXPECT_FALSE(mp3.GetFormat(&g));
    EXPECT_FALSE(mp3.GetLength(&ms, nullptr));
}

TEST(MpegFile, MonoIsDeliveredAsStereo)
{
    CMpegFile mp3;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mp3.Open(TestMediaPath("tone-22k-mono.mp3").c_str(), 0, 0, &f));
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.nBlockAlign, 4);
    uint32_t ms = 0;
    ASSERT_TRUE(mp3.GetLength(&ms, nullptr));
    EXPECT_EQ(ms, 3000u);
    const auto pcm = DecodeAll(mp3);
    ASSERT_GE(pcm.size() / 2, 3u * 22050);
    // Both channels must match sample for sample; the crossings are then counted on the right one,
    // which a left-only output would leave silent.
    size_t differ = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        differ += pcm[i] != pcm[i + 1];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_NEAR(PeakOf(pcm, 22050, 4 * 22050), 0.5, 0.05);
    EXPECT_NEAR(CrossingsPerSecond(pcm, 1, 22050), 2000, 50);
    mp3.Close();
}

TEST(MpegFile, RequestsAboveTheRingLimitKeepEveryFrame)
{
    CMpegFile ref;
    ASSERT_TRUE(ref.Open(TestMediaPath("tone-44k-stereo.mp3").c_str(), 0, 0, nullptr));
    // The reference comes from small reads of 8820 bytes, so the comparison shows that the request
    // size does not alter the PCM.
    const auto expected = DecodeAll(ref);
    ref.Close();

    CMpegFile mp3;
    ASSERT_TRUE(mp3.Open(TestMediaPath("tone-44k-stereo.mp3").c_str(), 0, 0, nullptr));
    std::vector<int16_t> buf(100000 / 2);
    int32_t count = 0;
    ASSERT_TRUE(mp3.Read(buf.data(), 100000, &count));
    // A request above the limit still succeeds but is cut to it, so callers must go by the count
    // and not by what they asked for.
    EXPECT_EQ(uint32_t(count), CMpegFile::kMaxReadBytes);
    std::vector<int16_t> all(buf.begin(), buf.begin() + count / 2);
    const auto rest = DecodeAll(mp3, 100000);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, expected); // nothing dropped, and more than one buffer
    mp3.Close();
}

TEST(MpegFile, LengthLeavesTagsOut)
{
    CMpegFile plain;
    CMpegFile tagged;
    ASSERT_TRUE(plain.Open(TestMediaPath("tone-44k-stereo.mp3").c_str(), 0, 0, nullptr));
    ASSERT_TRUE(tagged.Open(TestMediaPath("tagged.mp3").c_str(), 0, 0, nullptr));
    uint32_t plainMs = 0;
    uint32_t taggedMs = 0;
    ASSERT_TRUE(plain.GetLength(&plainMs, nullptr));
    ASSERT_TRUE(tagged.GetLength(&taggedMs, nullptr));
    EXPECT_EQ(taggedMs, plainMs); // the ~200 KB cover would add ~12 s
    EXPECT_EQ(DecodeAll(tagged), DecodeAll(plain));

    // A given format's rate replaces the decoder's.
    const PCMWAVEFORMAT half{1, 2, 22050, 88200, 4, 16};
    ASSERT_TRUE(tagged.GetLength(&taggedMs, &half));
    EXPECT_EQ(taggedMs, 6000u);
    const PCMWAVEFORMAT noRate{1, 2, 0, 0, 4, 16};
    EXPECT_FALSE(tagged.GetLength(&taggedMs, &noRate));
    plain.Close();
    tagged.Close();
}

TEST(MpegFile, TagBytesOfEachKind)
{
    TempAppFolder dir;
    const std::string audio(10000, 'x');
    // ID3v2 sizes carry seven bits per byte: 300 is 2 * 128 + 44, stored as 0, 0, 2, 44.
    auto syncsafe = [](uint32_t n) {
        return std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F),
                           char(n & 0x7F)};
    };
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The explicit length of 6 keeps the zero bytes, at which a plain C string would end. The size
    // field leaves out the 10-byte header, hence 310 in all, and also the 10-byte footer of the
    // next tag, hence 320.
    const std::string id3v2 = std::string("ID3\x04\x00\x00", 6) + syncsafe(300) + std::string(300, '\0');
    const std::string id3v2Footer =
        std::string("ID3\x04\x00\x10", 6) + syncsafe(300) + std::string(310, '\0');
    const std::string id3v1 = "TAG" + std::string(125, ' ');
    // The APE size field counts the items and the 32-byte footer but not the header: 50 items
    // bytes make 82 without a header and 114 with one. The top flag bit says that a header exists,
    // and 0x20000000 marks the header itself.
    auto ape = [&](uint32_t items, bool header) {
        const uint32_t flags = header ? 0x80000000u : 0u;
        const std::string footer =
            "APETAGEX" + le32(2000) + le32(items + 32) + le32(1) + le32(flags) + std::string(8, '\0');
        return (header ? "APETAGEX" + le32(2000) + le32(items + 32) + le32(1) + le32(flags | 0x20000000u) +
                             std::string(8, '\0')
                       : std::string()) +
               std::string(items, 'i') + footer;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        uint64_t tags;
    };
    // The two oversized tags differ: an APE size reaching before the file's start counts as no
    // tag, while an ID3v2 size past the end is cut to the 13 bytes present.
    const Case cases[] = {
        {"none", audio, 0},
        {"ID3v2", id3v2 + audio, 310},
        {"ID3v2 with footer", id3v2Footer + audio, 320},
        {"ID3v1", audio + id3v1, 128},
        {"APEv2 with header", audio + ape(50, true), 114},
        {"APEv2 without header", audio + ape(50, false), 82},
        {"all", id3v2 + audio + ape(50, true) + id3v1, 310 + 114 + 128},
        {"APE size past the audio",
         audio + "APETAGEX" + le32(2000) + le32(0x7FFFFFFF) + std::string(16, '\0'), 0},
        {"ID3v2 size past the file", std::string("ID3\x04\x00\x00", 6) + syncsafe(99999) + "abc", 13},
        {"tiny", "ID", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.Write("t.mp3", c.bytes));
        const int fd = ::open(dir.File("t.mp3").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CMpegFile::TagBytes(fd, c.bytes.size()), c.tags) << c.what;
        ::close(fd);
    }
}

TEST(MpegFile, LengthEstimate)
{
    struct Case
    {
        uint64_t audioBytes, frameBytes, frames;
        int layer;
        bool mpeg1;
        uint32_t rate;
        uint32_t ms;
    };
    // Expected lengths, apart from the saturated one, are whole seconds: 11483 frames * 1152 /
    // 44100 is about 299.96 s and must give 300000. Dividing frameBytes by frames gives the mean
    // frame size, so the second row has 1255 / 3 bytes per frame. Zero frames must give 0.
    const Case cases[] = {
        {4800000, 418, 1, 3, true, 44100, 300000}, // 11483 frames of 1152
        {4800000, 418 * 3 + 1, 3, 3, true, 44100, 300000},
        {2400000, 209, 1, 3, false, 22050, 300000}, // MPEG-2: 576 per frame
        {2400000, 209, 1, 2, false, 22050, 600000}, // layer II: 1152 even on MPEG-2
        {1000000, 100, 1, 1, true, 48000, 80000},   // layer I: 384 per frame
        {0, 418, 1, 3, true, 44100, 0},             // a stream has no length
        {4800000, 0, 0, 3, true, 44100, 0},
        {~0ull, 1, 1, 3, true, 8000, 4294967295u}, // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMpegFile::EstimateLengthMs(c.audioBytes, c.frameBytes, c.frames, c.layer, c.mpeg1, c.rate),
                  c.ms)
            << c.audioBytes << " " << c.layer;
    }
}

TEST(MpegFile, BadInput)
{
    struct Case
    {
        const char* file;
        bool opens;    // Open's answer
        bool readable; // whether any PCM comes
    };
    // A successful Open does not promise audio: for text.mp3 the format, the length and the first
    // read all fail afterwards.
    const Case cases[] = {
        {"text.mp3", true, false}, // opens, but nothing can be read
        {"truncated.mp3", true, true},
        {"corrupt.mp3", true, true},
        {"no-such-file.mp3", false, false},
    };
    for (const Case& c : cases) {
        CMpegFile mp3;
        PCMWAVEFORMAT f{};
        EXPECT_EQ(mp3.Open(TestMediaPath(c.file).c_str(), 0, 0, &f), c.opens) << c.file;
        PCMWAVEFORMAT g{};
        EXPECT_EQ(mp3.GetFormat(&g), c.readable) << c.file;
        uint32_t ms = 0;
        EXPECT_EQ(mp3.GetLength(&ms, nullptr), c.readable) << c.file;
        const auto pcm = DecodeAll(mp3);
        EXPECT_EQ(!pcm.empty(), c.readable) << c.file;
        mp3.Close();
    }
    // Both play the ~1.2 s before the cut or the garbage, then end.
    for (const char* file : {"truncated.mp3", "corrupt.mp3"}) {
        CMpegFile mp3;
        ASSERT_TRUE(mp3.Open(TestMediaPath(file).c_str(), 0, 0, nullptr));
        // Samples / 2 are frames, and frames / 44100 are seconds.
        EXPECT_NEAR(DecodeAll(mp3).size() / 2 / 44100.0, 1.2, 0.15) << file;
        mp3.Close();
    }
}

TEST(MpegFile, StreamNamesAndCapitals)
{
    CMpegFile mp3;
    PCMWAVEFORMAT f{};
    // No stream reader here: an http name fails at once, it is not a file.
    EXPECT_FALSE(mp3.Open("http://127.0.0.1:9/stream", 0, 0, &f));
    EXPECT_EQ(mp3.GetStream(), nullptr);
    mp3.Close();
    EXPECT_FALSE(mp3.ProbeFormat("http://127.0.0.1:9/stream", &f));

    // The same letters in capitals name a file.
    TempAppFolder dir;
    // The name must begin with the capitals themselves, so the test enters the folder and uses a
    // relative name. The link's target has to be absolute, as a relative one would be resolved
    // from the link's own folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    // Results are kept in variables and asserted only after the return to the old directory; an
    // ASSERT that left earlier would strand later tests in the temporary folder.
    const bool linked = symlink(TestMediaPath("tone-22k-mono.mp3").c_str(), "HTTP-tone.mp3") == 0;
    const bool opened = linked && mp3.Open("HTTP-tone.mp3", 0, 0, &f);
    mp3.Close();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(linked);
    EXPECT_TRUE(opened);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
}

TEST(MpegFile, ProbeFormat)
{
    CMpegFile mp3;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(mp3.ProbeFormat(TestMediaPath("tone-22k-mono.mp3").c_str(), &f));
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    // The probe reports the stereo output, not the mono file: 22050 * 4 bytes per second.
    EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
    EXPECT_FALSE(mp3.ProbeFormat(TestMediaPath("no-such-file.mp3").c_str(), &f));
    EXPECT_FALSE(mp3.ProbeFormat(nullptr, &f));
    EXPECT_FALSE(mp3.ProbeFormat(TestMediaPath("tone-22k-mono.mp3").c_str(), nullptr));
    // The probe closes what it opened: the object plays a file afterwards.
    ASSERT_TRUE(mp3.Open(TestMediaPath("tone-44k-stereo.mp3").c_str(), 0, 0, &f));
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_GT(DecodeAll(mp3).size(), 0u);
    mp3.Close();
}
