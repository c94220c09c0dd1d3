/*
 * Exercises CWaveFile on WAVE files built byte by byte in a temporary folder and on stored
 * fixtures. The small builders nest: field encoders feed the chunk builder, whose chunks are
 * joined and wrapped in a RIFF header, so a test can break one level and leave the rest well
 * formed. Each opened source is then drained and its bytes are compared with the pattern put in,
 * which checks the place found for the data as well as its length. Open must succeed before Read,
 * GetFormat or GetLength can, and Close ends that state so that the same object can open another
 * file.
 */
#include "audio/CWaveFile.h"

#include "audio/AudioFormat.h"
#include "support/TempAppFolder.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Low byte first, as RIFF stores its numbers, whatever the byte order of the host.
std::string Le16(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
// Low half first: 441000 is 0x0006BAA8 and gives the bytes A8 BA 06 00.
std::string Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
// The size field counts the body without its pad byte: "LIST" with the 5-byte "INFOx" states 5 but
// takes 14 bytes, 8 of header, 5 of body and 1 of padding. Passing false for pad leaves an odd
// chunk unaligned, for the malformed cases.
std::string Chunk(const std::string& id, const std::string& body, bool pad = true)
{
    std::string c = id + Le32(uint32_t(body.size())) + body;
    if (pad && body.size() % 2) {
        c += '\0';
    }
    return c;
}
// Builds the 16-byte body of a "fmt " chunk with block align and byte rate derived from the other
// fields: stereo 16-bit at 44100 Hz gives 4 and 176400. Cases that need these two to disagree
// write the fields out by hand instead.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(channels * bits / 8);
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}
// The RIFF size counts the 4 bytes of "WAVE" and the bytes really present in chunks, so it stays
// right even when an inner chunk claims more than it holds.
std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}
// i * 7 alone would repeat every 256 bytes; the i / 251 term shifts each repeat, so that a read
// starting 256 bytes off does not compare equal.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = char(i * 7 + i / 251);
    }
    return s;
}

// Reads the whole source in 8820-byte requests.
std::string ReadAll(CMedia& media)
{
    std::string all;
    std::vector<char> buf(8820);
    // The guard bounds the loop should a source never report its end. The end is a successful read
    // with a count of 0; a failed read that leaves count at -5 stops here too, after its
    // expectation has been recorded.
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t count = -5;
        EXPECT_TRUE(media.Read(buf.data(), uint32_t(buf.size()), &count));
        if (count <= 0) {
            break;
        }
        all.append(buf.data(), size_t(count));
    }
    return all;
}

} // namespace

TEST(WaveFile, ReadsTheDataChunk)
{
    TempAppFolder dir;
    // A mono 16-bit chunk of 441000 bytes lasts 5 s; a LIST chunk of odd size
    // with its pad byte sits before "fmt ", and a chunk after "data" is not
    // read.
    const std::string pcm = Pattern(441000);
    // The pad byte after the 5-byte LIST body has to be skipped, or the search for "fmt " would
    // start one byte early. The trailing chunk shows that reading stops at the data chunk's size
    // and not at the end of the file.
    ASSERT_TRUE(dir.Write("a.wav", Riff(Chunk("LIST", "INFOx") + Chunk("fmt ", Fmt(1, 1, 44100, 16)) +
                                        Chunk("data", pcm) + Chunk("id3 ", "tail"))));
    CWaveFile wave;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(wave.Open(dir.File("a.wav").c_str(), 0, 0, &f));
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nBlockAlign, 2);
    uint32_t ms = 0;
    ASSERT_TRUE(wave.GetLength(&ms, nullptr));
    EXPECT_EQ(ms, 5000u);
    // The same 441000 bytes at 4 bytes a frame are 110250 frames, 2.5 s at 44100 Hz, half the mono
    // length.
    const PCMWAVEFORMAT stereo{1, 2, 44100, 176400, 4, 16};
    ASSERT_TRUE(wave.GetLength(&ms, &stereo)); // a given format's block align counts
    EXPECT_EQ(ms, 2500u);
    EXPECT_EQ(ReadAll(wave), pcm);
    int32_t count = -5;
    EXPECT_TRUE(wave.Read(&count, 4, &count)); // at the end: true with 0
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(wave.Close());
    EXPECT_FALSE(wave.Read(&count, 4, &count));
    EXPECT_FALSE(wave.GetFormat(&f));
    EXPECT_FALSE(wave.GetLength(&ms, nullptr));
}

// Opening is stricter than probing: the float file and the one without a data chunk both give
// their format to the probe but do not open. The format columns are checked just for the rows that
// probe.
TEST(WaveFile, FixturesOpenOrFail)
{
    struct Case
    {
        const char* file;
        bool opens;
        bool probes;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    };
    const Case cases[] = {
        {"tone-44k-stereo.wav", true, true, 2, 44100, 16},
        {"tone-22k-mono.wav", true, true, 1, 22050, 16},
        {"tone-8bit.wav", true, true, 2, 44100, 8},
        {"wave-extensible.wav", true, true, 2, 44100, 16},
        {"wave-fmt40.wav", true, true, 2, 44100, 16},
        {"wave-float.wav", false, true, 2, 44100, 32}, // the probe checks no tag
        {"wave-fmt14.wav", false, false, 0, 0, 0},
        {"wave-nofmt.wav", false, false, 0, 0, 0},
        {"wave-nodata.wav", false, true, 2, 44100, 16},
        {"text.mp3", false, false, 0, 0, 0},
        {"no-such-file.wav", false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = TestMediaPath(c.file);
        CWaveFile wave;
        PCMWAVEFORMAT f{};
        EXPECT_EQ(wave.Open(path.c_str(), 0, 0, &f), c.opens) << c.file;
        int32_t count = 0;
        char buf[64];
        // A read has to fail after a refused Open, so the result follows the opens column here as
        // well.
        EXPECT_EQ(wave.Read(buf, sizeof buf, &count), c.opens) << c.file;
        wave.Close();

        CWaveFile probe;
        PCMWAVEFORMAT p{};
        EXPECT_EQ(probe.ProbeFormat(path.c_str(), &p), c.probes) << c.file;
        if (c.probes) {
            EXPECT_EQ(p.nChannels, c.channels) << c.file;
            EXPECT_EQ(p.nSamplesPerSec, c.rate) << c.file;
            EXPECT_EQ(p.wBitsPerSample, c.bits) << c.file;
        }
        if (c.opens) {
            // Both paths must report the same header, compared byte for byte, so that a format
            // learned by probing still holds once the file is opened.
            EXPECT_EQ(std::memcmp(&f, &p, sizeof f), 0) << c.file;
        }
    }
    CWaveFile wave;
    PCMWAVEFORMAT f{};
    EXPECT_FALSE(wave.ProbeFormat(nullptr, &f));
    EXPECT_FALSE(wave.ProbeFormat(TestMediaPath("tone-44k-stereo.wav").c_str(), nullptr));
}

TEST(WaveFile, ExtensibleAndLongFmtUseTheFirst16Bytes)
{
    CWaveFile wave;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(wave.Open(TestMediaPath("wave-extensible.wav").c_str(), 0, 0, &f));
    // The extensible tag is handed to the caller as stored, not turned into the plain PCM tag.
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f.nBlockAlign, 4);
    const std::string ext = ReadAll(wave);
    wave.Close();
    ASSERT_TRUE(wave.Open(TestMediaPath("wave-fmt40.wav").c_str(), 0, 0, &f));
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(ReadAll(wave), ext); // same PCM behind both headers
    // One second of 44100 Hz stereo 16-bit sound; without this, two empty reads would also compare
    // equal.
    EXPECT_EQ(ext.size(), 176400u);
    wave.Close();
}

TEST(WaveFile, BrokenStructures)
{
    TempAppFolder dir;
    const std::string fmt = Chunk("fmt ", Fmt(1, 2, 44100, 16));
    const std::string pcm = Pattern(4000);
    struct Case
    {
        const char* what;
        std::string bytes;
        bool opens;
        // How many leading bytes of pcm must come back; 0 in the rows that do not open.
        uint32_t playBytes;
    };
    // The rows break one thing each or sit on a limit. After the unpadded 3-byte "junk" body the
    // next header is looked for one byte too far, so "fmt " is missed. With a RIFF size of 4 the
    // form holds nothing but "WAVE", and the chunks behind it do not count. A first RIFF of
    // another form is stepped over to reach the second. Rates of 8000 and 384000 Hz are accepted,
    // 7999 and 384001 are not.
    const Case cases[] = {
        // The data chunk claims more than the file holds: only what is there.
        {"truncated data", Riff(fmt + "data" + Le32(1000000) + pcm), true, 4000},
        {"odd chunk without its pad byte", Riff(Chunk("junk", "abc", false) + fmt + Chunk("data", pcm)),
         false, 0},
        {"fmt past the RIFF size", "RIFF" + Le32(4) + "WAVE" + fmt + Chunk("data", pcm), false, 0},
        {"RIFF of another form", "RIFF" + Le32(uint32_t(4 + fmt.size())) + "AVI " + fmt, false, 0},
        {"a second RIFF holds the WAVE", Chunk("RIFF", "AVI ") + Riff(fmt + Chunk("data", pcm)), true, 4000},
        {"zero block align",
         Riff(Chunk("fmt ", Le16(1) + Le16(2) + Le32(44100) + Le32(0) + Le16(0) + Le16(16)) +
              Chunk("data", pcm)),
         false, 0},
        {"zero rate", Riff(Chunk("fmt ", Fmt(1, 2, 0, 16)) + Chunk("data", pcm)), false, 0},
        // Rates no card plays would size the output's buffers from nonsense.
        {"4 GHz rate", Riff(Chunk("fmt ", Fmt(1, 2, 4000000000u, 16)) + Chunk("data", pcm)), false, 0},
        {"rate under 8 kHz", Riff(Chunk("fmt ", Fmt(1, 1, 7999, 16)) + Chunk("data", pcm)), false, 0},
        {"rate over 384 kHz", Riff(Chunk("fmt ", Fmt(1, 2, 384001, 16)) + Chunk("data", pcm)), false, 0},
        {"8 kHz", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", pcm)), true, 4000},
        {"384 kHz", Riff(Chunk("fmt ", Fmt(1, 2, 384000, 16)) + Chunk("data", pcm)), true, 4000},
        {"byte rate not rate times block align",
         Riff(Chunk("fmt ", Le16(1) + Le16(2) + Le32(44100) + Le32(4000000000u) + Le16(4) + Le16(16)) +
              Chunk("data", pcm)),
         false, 0},
        {"empty file", "", false, 0},
        {"header only", "RIFF", false, 0},
        {"fmt truncated in the file", Riff("fmt " + Le32(16) + "\x01\x00"), false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.Write("b.wav", c.bytes));
        CWaveFile wave;
        PCMWAVEFORMAT f{};
        ASSERT_EQ(wave.Open(dir.File("b.wav").c_str(), 0, 0, &f), c.opens) << c.what;
        if (c.opens) {
            uint32_t ms = 0;
            ASSERT_TRUE(wave.GetLength(&ms, nullptr));
            // The length must follow the bytes available: the truncated file lasts as long as 4000
            // bytes do, not the 1000000 its header claims.
            EXPECT_EQ(ms, BytesToMs(f, c.playBytes)) << c.what;
            EXPECT_EQ(ReadAll(wave), pcm.substr(0, c.playBytes)) << c.what;
        }
        wave.Close();
    }
}

TEST(WaveFile, StartAndEndOffsets)
{
    TempAppFolder dir;
    // 1 s of 8 kHz mono 16-bit: 16 bytes per ms.
    const std::string pcm = Pattern(16000);
    ASSERT_TRUE(dir.Write("c.wav", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", pcm))));
    const std::string path = dir.File("c.wav");
    struct Case
    {
        int32_t startMs, endMs;
        bool opens;
        size_t from, size;
    };
    // An end of 0 means up to the end of the data. 250 to 500 ms is bytes 4000 to 8000, hence 4000
    // bytes. An end or a start past the 1000 ms of sound is cut back to 16000 bytes, so a start at
    // 5000 ms opens and gives nothing.
    const Case cases[] = {
        {0, 0, true, 0, 16000},    {250, 0, true, 4000, 12000}, {250, 500, true, 4000, 4000},
        {0, 2000, true, 0, 16000}, {1000, 0, true, 16000, 0},   {5000, 0, true, 16000, 0},
        {500, 250, false, 0, 0}, // an end before the start is refused
    };
    for (const Case& c : cases) {
        CWaveFile wave;
        ASSERT_EQ(wave.Open(path.c_str(), c.startMs, c.endMs, nullptr), c.opens)
            << c.startMs << "-" << c.endMs;
        if (c.opens) {
            // A from of 16000 equals the size of pcm, which substr still accepts and answers with
            // an empty string; a larger one would throw.
            EXPECT_EQ(ReadAll(wave), pcm.substr(c.from, c.size)) << c.startMs << "-" << c.endMs;
        }
        wave.Close();
    }
}

// A refused file must leave nothing behind: after Close, the same object gives the name and length
// of the next one.
TEST(WaveFile, ReopensAfterAFailedOpen)
{
    CWaveFile wave;
    EXPECT_FALSE(wave.Open(TestMediaPath("wave-float.wav").c_str(), 0, 0, nullptr));
    wave.Close();
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(wave.Open(TestMediaPath("tone-22k-mono.wav").c_str(), 0, 0, &f));
    EXPECT_STREQ(PathFileName(wave.GetName()), "tone-22k-mono.wav");
    uint32_t ms = 0;
    ASSERT_TRUE(wave.GetLength(&ms, nullptr));
    EXPECT_EQ(ms, 3000u);
    wave.Close();
}
