/*
 * Checks the core helpers through their results: ranged random draws, text files written to and
 * read back from a temporary folder, the size-bounded text reader, and the millisecond counter.
 * The draw tests reseed the shared CRT generator so that a sequence can be replayed and compared.
 * The file tests compare raw bytes on disk with the converted text in memory. The oversized case
 * also runs the trace log, whose state is global, so it is closed and reset before the test ends.
 */
#include "core/Helpers.h"

#include "core/CPerfCounter.h"
#include "core/Trace.h"
#include "platform/Random.h"
#include "support/Fifo.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(RandomUpTo, ZeroDrawsNothingAndRangesHold)
{
    // Seeding twice with the same value replays the same sequence, so getting `first` after
    // RandomUpTo(0) proves that call consumed no draw.
    CrtSrand(1234);
    const int first = CrtRand();
    CrtSrand(1234);
    EXPECT_EQ(RandomUpTo(0), 0);
    EXPECT_EQ(CrtRand(), first); // the generator did not move

    int counts[2] = {};
    for (int i = 0; i < 10000; ++i) {
        const int r = RandomUpTo(1);
        ASSERT_TRUE(r == 0 || r == 1);
        ++counts[r];
    }
    // The bound is inclusive, so RandomUpTo(1) splits evenly between 0 and 1. The standard
    // deviation over 10000 draws is 50, which makes 300 a six-sigma margin.
    EXPECT_NEAR(counts[0], 5000, 300);

    // 26 slots because 0 and 25 are both reachable; each expects about 769 of the 20000 draws, so
    // an empty slot means a value that cannot come out.
    std::vector<int> seen(26, 0);
    for (int i = 0; i < 20000; ++i) {
        const int r = RandomUpTo(25);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 25);
        ++seen[static_cast<size_t>(r)];
    }
    for (int n : seen) {
        EXPECT_GT(n, 0);
    }
}

TEST(RandomUpTo, FollowsTheGeneratorValue)
{
    // r = 32767 is the largest draw: 32767/32768 * (n+1) stays below n+1.
    for (int n : {1, 25, 99, 1000}) {
        // The raw draw is read first, then replayed through RandomUpTo. The expected value repeats
        // the scaling in float, since double could truncate differently. With n = 1, a draw of
        // 16383 gives 0 and 16384 gives exactly 1.
        CrtSrand(77);
        const int r = CrtRand();
        CrtSrand(77);
        EXPECT_EQ(RandomUpTo(n),
                  static_cast<int>(static_cast<float>(r) * (1.0f / 32768.0f) * static_cast<float>(n + 1)));
    }
}

class TextFileTest : public ::testing::Test
{
protected:
    TempAppFolder m_dir;
};

TEST_F(TextFileTest, TextModeRoundTrip)
{
    const std::string path = m_dir.File("texte.txt");
    ASSERT_TRUE(WriteTextFile(path.c_str(), "a\nb"));
    EXPECT_EQ(m_dir.Read("texte.txt"), "a\r\nb");
    char* text = ReadTextFile(path.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a\nb");
    // The returned buffer belongs to the caller and is released with free, not delete.
    std::free(text);

    // Replacing keeps nothing of the old, longer content.
    ASSERT_TRUE(WriteTextFile(path.c_str(), "c"));
    EXPECT_EQ(m_dir.Read("texte.txt"), "c");
}

TEST_F(TextFileTest, ReadsWindowsTextAsUtf8)
{
    // Byte E9 followed by a space is not valid UTF-8, so this file has to be read as Windows-1252,
    // where E9 is é and 80 is €. The second file is already valid UTF-8 and must not be converted
    // again.
    ASSERT_TRUE(m_dir.Write("cp1252.txt", "Caf\xE9 \x80\r\nligne"));
    ASSERT_TRUE(m_dir.Write("utf8.txt", "Café\nligne"));
    char* cp = ReadTextFile(m_dir.File("cp1252.txt").c_str());
    char* utf = ReadTextFile(m_dir.File("utf8.txt").c_str());
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(utf, nullptr);
    EXPECT_STREQ(cp, "Café €\nligne");
    EXPECT_STREQ(utf, "Café\nligne");
    std::free(cp);
    std::free(utf);
}

TEST_F(TextFileTest, FailuresAndEmptyText)
{
    EXPECT_EQ(ReadTextFile(m_dir.File("absent.txt").c_str()), nullptr);
    EXPECT_EQ(ReadTextFile(m_dir.Path().c_str()), nullptr); // a folder
    EXPECT_EQ(ReadTextFile(nullptr), nullptr);

    const std::string path = m_dir.File("vide.txt");
    ASSERT_TRUE(m_dir.Write("vide.txt", "ancien"));
    // A null text is refused before the file is touched, so the old content survives; an empty
    // text is a valid request to empty it.
    EXPECT_FALSE(WriteTextFile(path.c_str(), nullptr));
    EXPECT_EQ(m_dir.Read("vide.txt"), "ancien");
    // An empty text leaves an empty file, and says so.
    EXPECT_TRUE(WriteTextFile(path.c_str(), ""));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(m_dir.Read("vide.txt"), "");
    char* text = ReadTextFile(path.c_str());
    // An empty file yields an allocated empty string, which keeps null for failures alone.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);

    EXPECT_FALSE(WriteTextFile(m_dir.File("absent/x.txt").c_str(), "x"));
}

// Texts that are not texts: a FIFO gives nothing at once, a file above the
// bound is refused unread and traced once however often it is read; one at
// the bound is read whole.
TEST_F(TextFileTest, FifosAndOversizedTextsAreRefusedAndTracedOnce)
{
    ASSERT_TRUE(MakeFifo(m_dir.File("a.txt")));
    ASSERT_TRUE(m_dir.Write("big.txt", std::string(2 * 1024 * 1024, 'x')));
    ASSERT_TRUE(m_dir.Write("full.txt", std::string(kMaxUserTextBytes, 'y')));
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    // A non-null marker, so the null seen later can only come from the call itself.
    char* fifo = reinterpret_cast<char*>(1);
    ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(2), {m_dir.File("a.txt")}, [&] {
        fifo = ReadTextFile(m_dir.File("a.txt").c_str());
    })) << "a FIFO named a.txt blocked the reader";
    EXPECT_EQ(fifo, nullptr);
    std::string text = "stale";
    for (int round = 0; round < 3; ++round) {
        // A refusal also clears the output, so a caller that ignores the result does not go on
        // with stale text.
        EXPECT_FALSE(ReadUserText(m_dir.File("big.txt").c_str(), &text));
        EXPECT_EQ(text, "");
    }
    ASSERT_TRUE(ReadUserText(m_dir.File("full.txt").c_str(), &text));
    EXPECT_EQ(text.size(), kMaxUserTextBytes);
    TraceClose();
    TraceInit("", "", false);
    const std::string log = m_dir.Read("Quorvel.log");
    const size_t first = log.find("big.txt trop long (2097152 octets");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("big.txt", first + 1), std::string::npos) << "traced more than once:\n" << log;
    EXPECT_EQ(log.find("full.txt"), std::string::npos) << log;
}

TEST(PerfCounter, MeasuresForwardInMilliseconds)
{
    CPerfCounter counter;
    EXPECT_TRUE(counter.Start());
    EXPECT_GT(CPerfCounter::GetFrequency(), 1000);
    const double now = CPerfCounter::NowMs();
    EXPECT_EQ(now, std::floor(now));
    const double first = counter.ElapsedMs();
    EXPECT_GE(first, 0.0);
    // Spins until the clock is at least 3 ms past `now`, which was read after Start. Asking for
    // only 2 ms leaves one for rounding to whole milliseconds.
    while (CPerfCounter::NowMs() < now + 3) {
    }
    EXPECT_GE(counter.ElapsedMs(), 2.0);
    EXPECT_LT(counter.ElapsedMs(), 1000.0);
}

} // namespace
