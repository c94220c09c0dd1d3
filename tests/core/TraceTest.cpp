#include "core/Trace.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Thursday 17 December 2026, 10:17:02; the fourth value is the day, after the day of week.
void FixedTime(SYSTEMTIME* t)
{
    *t = SYSTEMTIME{2026, 12, 4, 17, 10, 17, 2, 0};
}

class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLocalTimeSource(FixedTime); }
    // The log and the time source outlive a test, so both are reset. Closing comes first because
    // the closing banner still needs the file and a stamp.
    void TearDown() override
    {
        TraceClose();
        TraceInit("", "", false);
        SetLocalTimeSource(nullptr);
    }
    TempAppFolder m_dir;
};

TEST_F(TraceTest, DisabledLogCreatesNoFile)
{
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", false);
    EXPECT_FALSE(TraceOpen());
    Trace(true, "rien %d\n", 1);
    TraceClose();
    EXPECT_FALSE(FileExists(m_dir.File("Quorvel.log").c_str()));
}

TEST_F(TraceTest, RunsAppendBetweenBannersInTextMode)
{
    // The opening banner is preceded by an empty line and the closing one followed by one, so two
    // runs in a row are separated by two.
    const std::string open =
        "\r\n12/17/26-10:17:02 : *************** Nouvelle session *******************\r\n";
    const std::string close = "12/17/26-10:17:02 : *************** Fin session *******************\r\n\r\n";
    for (int run = 1; run <= 2; ++run) {
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
        ASSERT_TRUE(TraceOpen());
        // The refused call must not write a second banner either: the expected text has one per
        // run.
        EXPECT_FALSE(TraceOpen()); // already open
        Trace(true, "run %d\n", run);
        // With false, neither a stamp nor a line end is added, so the two pieces join into
        // "abcdef".
        Trace(false, "abc");
        Trace(false, "def\n");
        TraceClose();
        Trace(true, "after close\n");
    }
    // The percent sign is a placeholder, replaced below by the digit of the run.
    const std::string body = "12/17/26-10:17:02 : run %\r\nabcdef\r\n";
    std::string expected;
    for (char run : {'1', '2'}) {
        std::string b = body;
        b[b.find('%')] = run;
        expected += open + b + close;
    }
    EXPECT_EQ(m_dir.Read("Quorvel.log"), expected);
}

// A name traced with its control bytes cannot end the line and forge the
// next one, in a short text or a long one; the texts' own line end stays. A
// symlink left in place of the log is not followed.
TEST_F(TraceTest, ANameCannotForgeALineNorFollowASymlink)
{
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    const char* forged = "0\r\n01-01-27 00:00:00 - *** FORGED LINE\r\n.mp3";
    Trace(true, "Play Fichier %s\n", forged);
    const std::string big(2000, 'x');
    Trace(false, "%s%s\n", big.c_str(), "\n\x1b");
    TraceClose();
    const std::string log = m_dir.Read("Quorvel.log");
    EXPECT_NE(log.find("12/17/26-10:17:02 : Play Fichier 0\\r\\n01-01-27 00:00:00 - *** FORGED LINE\\r\\n.mp3\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(big + "\\n\\x1B\r\n"), std::string::npos);

    ASSERT_EQ(std::remove(m_dir.File("Quorvel.log").c_str()), 0);
    ASSERT_TRUE(m_dir.Write("target", "kept"));
    ASSERT_EQ(symlink(m_dir.File("target").c_str(), m_dir.File("Quorvel.log").c_str()), 0);
    EXPECT_FALSE(TraceOpen());
    EXPECT_EQ(m_dir.Read("target"), "kept");
}

TEST_F(TraceTest, LongTextIsWrittenWhole)
{
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    // Unlike the text of a CHistorique line, which stops at 1023 bytes, this one must arrive
    // whole.
    const std::string big(5000, 'x');
    Trace(false, "<%s>\n", big.c_str());
    TraceClose();
    EXPECT_NE(m_dir.Read("Quorvel.log").find("<" + big + ">\r\n"), std::string::npos);
}

// A stamp taken as the day ends comes from one reading of the clock: the
// date and the time of the same moment.
TEST_F(TraceTest, StampAtMidnightIsOneMoment)
{
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    static std::atomic<int> s_readings{0};
    s_readings = 0;
    // Installed after TraceOpen, so that the opening banner does not use up the first reading. A
    // second reading for the same stamp would bring in the next day.
    SetLocalTimeSource([](SYSTEMTIME* t) {
        *t = s_readings++ == 0 ? SYSTEMTIME{2026, 12, 4, 17, 23, 59, 59, 999}
                               : SYSTEMTIME{2026, 12, 5, 18, 0, 0, 0, 0};
    });
    Trace(true, "minuit\n");
    SetLocalTimeSource(FixedTime);
    TraceClose();
    EXPECT_NE(m_dir.Read("Quorvel.log").find("\n12/17/26-23:59:59 : minuit\r\n"), std::string::npos)
        << m_dir.Read("Quorvel.log");
}

TEST_F(TraceTest, UnopenableFileLeavesTheLogClosed)
{
    // The missing folder is not created, and the calls that follow the failed opening must do no
    // harm.
    TraceInit((m_dir.Path() + "absent/").c_str(), "Quorvel.log", true);
    EXPECT_FALSE(TraceOpen());
    Trace(true, "perdu\n");
    TraceClose();
    // A path that does not fit is not cut into another file name.
    const std::string longFolder = m_dir.Path() + std::string(300, 'd') + "/";
    TraceInit(longFolder.c_str(), "Quorvel.log", true);
    EXPECT_FALSE(TraceOpen());
}

// Writers on several threads while the log opens and closes under them: every
// line arrives whole, and calls outside the open span write nothing and touch
// only the lock that lives for the whole process.
TEST(TraceThreads, ConcurrentWritersAcrossOpenAndClose)
{
    TempAppFolder dir;
    TraceInit(dir.Path().c_str(), "Quorvel.log", true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The writers start before the first TraceOpen and go on between rounds, so many calls
        // meet a closed log.
        writers.emplace_back([t, &stop] {
            for (int i = 0; !stop; ++i) {
                Trace(true, "thread %d line %d %s\n", t, i, "abcdefghijklmnopqrstuvwxyz");
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(TraceOpen());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TraceClose();
    }
    stop = true;
    for (std::thread& w : writers) {
        w.join();
    }
    TraceInit("", "", false);

    std::istringstream in(dir.Read("Quorvel.log"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // getline removes the line feed and leaves the carriage return, so even the empty lines
        // around the banners hold one character.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        // Both banners contain "session"; the lines written by the threads do not.
        if (line.empty() || line.find("session") != std::string::npos) {
            continue;
        }
        int t = -1;
        int i = -1;
        char tail[64] = {};
        // The stamp has no blank inside and is skipped as one field, leaving three to count. The
        // width 63 leaves room for the terminator in tail.
        ASSERT_EQ(std::sscanf(line.c_str(), "%*s : thread %d line %d %63s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "abcdefghijklmnopqrstuvwxyz") << line;
        ++lines;
    }
    // How many lines fall within open sessions depends on timing, so no exact count can be asked
    // for.
    EXPECT_GT(lines, 0);
}

} // namespace
