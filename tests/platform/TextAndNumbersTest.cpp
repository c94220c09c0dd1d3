/*
 * Checks number formatting and parsing, path and text helpers, file writing, text decoding and the
 * random generator, mostly by comparing exact strings, bytes and returned lengths. Two kinds of
 * state outlive a single call: the process locale, which the French fixture switches and puts
 * back, and the random sequence, which belongs to each thread. File tests work inside a temporary
 * folder of their own.
 */
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/TextFile.h"

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Switches the process to the French locale for one test and back to "C".
class FrenchLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setlocale returns null when the locale is missing, and skipping here keeps the test body
        // from running.
        if (!std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
            GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
        }
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5"); // the locale really uses a comma
    }
    // Also runs after a skip or a failed SetUp, so later tests never inherit the decimal comma.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(FrenchLocale, NumbersUseDecimalPoint)
{
    char out[32];
    EXPECT_EQ(FormatC(out, sizeof out, "%.1f", -12.0), 5u);
    EXPECT_STREQ(out, "-12.0");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so treating it as signed would
    // show.
    FormatC(out, sizeof out, "%g|%d|%lu", 0.25, -3, 4000000000ul);
    EXPECT_STREQ(out, "0.25|-3|4000000000");
    EXPECT_DOUBLE_EQ(ParseDouble("-12.5dB"), -12.5);
    EXPECT_DOUBLE_EQ(ParseDouble("3,25"), 3.0); // a comma ends the number
    EXPECT_EQ(ParseLong(" -42x"), -42);
    EXPECT_EQ(ParseULong("4000000000"), 4000000000ul);
    // The caller's locale is left as it was.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
}

TEST(Numbers, FormatIsBounded)
{
    char out[4];
    // Four bytes hold three digits and the terminator. The result is the length stored, 3, not the
    // 6 that snprintf would report.
    EXPECT_EQ(FormatC(out, sizeof out, "%d", 123456), 3u);
    EXPECT_STREQ(out, "123");
    EXPECT_EQ(FormatC(out, 0, "%d", 1), 0u);
    EXPECT_DOUBLE_EQ(ParseDouble("abc"), 0.0);
}

TEST(Paths, Splitting)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* extension;
    };
    // Both slash kinds separate folders. The extension runs from the last dot of the file name and
    // includes that dot, so "archive.tar.gz" gives ".gz" and "name." gives just ".".
    const Case cases[] = {
        {"C:\\Programs\\Quorvel\\Jingle.MP3", "Jingle.MP3", ".MP3"},
        {"Habillages/3 tons.mp3", "3 tons.mp3", ".mp3"},
        {"/a/b.c/file", "file", ""}, // a dot in a folder is not an extension
        {"archive.tar.gz", "archive.tar.gz", ".gz"},
        {"/x/.hidden", ".hidden", ".hidden"},
        {"folder/", "", ""},
        {"name.", "name.", "."},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(PathFileName(c.path), c.name);
        EXPECT_STREQ(PathExtension(c.path), c.extension);
    }
    EXPECT_TRUE(EqualsNoCase(PathExtension("a.JPG"), ".jpg"));
    EXPECT_FALSE(EqualsNoCase(".mp3", ".mp4"));
    // A prefix is not a match, and below, null does not equal the empty string.
    EXPECT_FALSE(EqualsNoCase(".mp", ".mp3"));
    EXPECT_FALSE(EqualsNoCase(nullptr, ""));
}

TEST(Paths, CopyAndFormatCutAtCharacterBoundary)
{
    struct Case
    {
        const char* src;
        size_t size;
        const char* expected;
    };
    // The size includes the terminator. With size 5, four bytes are left for "été": é takes two, t
    // one, and the last é would need two more, so it is dropped whole and three bytes remain.
    const Case cases[] = {
        {"abc", 8, "abc"},
        {"abc", 3, "ab"},
        {"\xC3\xA9t\xC3\xA9", 2, ""}, // é needs 2 bytes and the terminator
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", 5, "\xC3\xA9t"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"}, // €€
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " in " + std::to_string(c.size));
        char out[16];
        // The declared size is passed, not that of the 16-byte array, and the result must be the
        // length after the cut.
        EXPECT_EQ(CopyText(out, c.size, c.src), std::strlen(c.expected));
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(FormatText(out, c.size, "%s", c.src), std::strlen(c.expected));
        EXPECT_STREQ(out, c.expected);
    }
    char out[4] = "xyz";
    // With size 0 not even a terminator is written, so the old content stays.
    EXPECT_EQ(CopyText(out, 0, "abc"), 0u);
    EXPECT_STREQ(out, "xyz");
    std::string longText(2000, 'a');
    char big[1500];
    // The full text would be 2001 characters; 1499 fit beside the terminator.
    EXPECT_EQ(FormatText(big, sizeof big, "%s!", longText.c_str()), sizeof big - 1);
}

TEST(Paths, Existence)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("a.txt", "x"));
    EXPECT_TRUE(FileExists(dir.File("a.txt").c_str()));
    // Each check looks at the kind of entry too: a folder is not a file, nor a file a folder.
    EXPECT_FALSE(FileExists(dir.Path().c_str()));
    EXPECT_TRUE(DirectoryExists(dir.Path().c_str()));
    EXPECT_FALSE(DirectoryExists(dir.File("a.txt").c_str()));
    EXPECT_FALSE(FileExists(dir.File("b.txt").c_str()));
}

TEST(TextFile, LineEnds)
{
    EXPECT_EQ(ToCrLf("[playlist]\nNumberOfEntries=1\n"), "[playlist]\r\nNumberOfEntries=1\r\n");
    EXPECT_EQ(ToCrLf(""), "");
    const std::string mixed = "a\r\nb\nc\rd\r\n\r\n";
    // Only a CR directly before an LF is dropped; the lone CR between c and d and the lone LF
    // after b stay.
    EXPECT_EQ(FromCrLf(mixed.data(), mixed.size()), "a\nb\nc\rd\n\n");
    // A CR at the end of a read block with its LF missing stays.
    EXPECT_EQ(FromCrLf("x\r", 2), "x\r");
    const char* text = "one\ntwo\n\nthree";
    std::string disk = ToCrLf(text);
    EXPECT_EQ(FromCrLf(disk.data(), disk.size()), text);
}

TEST(TextFile, AtomicWriteAndAppend)
{
    TempAppFolder dir;
    std::string path = dir.File("list.pls");
    std::string data = ToCrLf("[playlist]\nFile1=http://x/\n");
    ASSERT_TRUE(WriteFileAtomic(path.c_str(), data.data(), data.size()));
    EXPECT_EQ(dir.Read("list.pls"), "[playlist]\r\nFile1=http://x/\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0044 holds the read bits for group and others; at least one must be set.
    EXPECT_NE(st.st_mode & 0044, 0u); // not left at mkstemp's 0600
    EXPECT_FALSE(WriteFileAtomic(dir.File("no/such/file").c_str(), "x", 1));

    std::string log = dir.File("Trace.log");
    // The last argument turns LF into CRLF. The second call leaves it out, so its LF is stored
    // unchanged after the first line.
    ASSERT_TRUE(AppendToFile(log.c_str(), "a\n", 2, true));
    ASSERT_TRUE(AppendToFile(log.c_str(), "b\n", 2));
    EXPECT_EQ(dir.Read("Trace.log"), "a\r\nb\n");
}

TEST(TextFile, DecodeUserText)
{
    EXPECT_EQ(DecodeUserText("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC"); // UTF-8 kept
    // Bytes that are not valid UTF-8 are read as CP1252: E9 becomes é (C3 A9) and 80 becomes € (E2
    // 82 AC).
    EXPECT_EQ(DecodeUserText("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");             // CP1252
    EXPECT_EQ(DecodeUserText("\x9C\x8D"), "\xC5\x93\xC2\x8D");                         // œ, unassigned
    EXPECT_EQ(DecodeUserText("\xC0\xAF"), "\xC3\x80\xC2\xAF");                 // overlong form is not UTF-8
    EXPECT_EQ(DecodeUserText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC"); // nor a surrogate
    // One incomplete sequence at the end is enough for the fallback: the lone C3 becomes Ã, stored
    // as C3 83.
    EXPECT_EQ(DecodeUserText("ab\xC3"), "ab\xC3\x83");                         // cut sequence
}

TEST(Random, MatchesCLibrarySequenceAndRange)
{
    // Seed 1 must give the first five values known from Microsoft's C runtime.
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected) {
        EXPECT_EQ(CrtRand(), v);
    }
    CrtSrand(12345);
    int low = kRandMax;
    int high = 0;
    // The fixed seed makes the run repeatable, and this many draws must reach both 0 and kRandMax.
    for (int i = 0; i < 200000; ++i) {
        int v = CrtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRandMax);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, kRandMax);
}

TEST(RandomThreads, EachThreadHasItsOwnSequence)
{
    // Seeds inside the thread that draws and fills a vector of its own, which is read only after
    // the join.
    auto draw = [](uint32_t seed, std::vector<int>* out) {
        CrtSrand(seed);
        for (int i = 0; i < 1000; ++i) {
            out->push_back(CrtRand());
        }
    };
    CrtSrand(7);
    // Leaves this thread one draw into seed 7, so its next value must be the second of that
    // sequence.
    int mainFirst = CrtRand();
    std::vector<int> a;
    std::vector<int> b;
    std::thread ta(draw, 99u, &a);
    std::thread tb(draw, 99u, &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
    // The other threads' seeding and draws did not move this thread's state.
    std::vector<int> again;
    std::thread tc(draw, 7u, &again);
    tc.join();
    EXPECT_EQ(again[0], mainFirst);
    // again[1] is that second value; a state shared with the threads seeded 99 and 7 would have
    // moved on by thousands of draws.
    EXPECT_EQ(CrtRand(), again[1]);
}

} // namespace
