/*
 * Checks the history log by reading back the exact bytes it leaves in Historique.txt. The fixture
 * replaces the process-wide clock with a fixed one and points the log at a temporary folder, so
 * whole lines can be compared, stamp included. A log needs both SetFolder and Enable(true) before
 * Write produces anything. The cases then cover removal of the file, hostile names, midnight,
 * over-long text and paths, and several threads writing at once.
 */
#include "core/CHistorique.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The third field is the day of the week, not the day: 12, 4, 17 is stamped as 12/17.
void FixedTime(SYSTEMTIME* t)
{
    *t = SYSTEMTIME{2026, 12, 4, 17, 10, 20, 22, 0};
}

class HistoriqueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLocalTimeSource(FixedTime);
        m_log.SetFolder(m_dir.Path().c_str());
    }
    // The time source outlives the fixture, so the real clock is put back for the tests that
    // follow.
    void TearDown() override { SetLocalTimeSource(nullptr); }
    std::string Read() const { return m_dir.Read("Historique.txt"); }

    TempAppFolder m_dir;
    // Declared after m_dir, so it is destroyed before the folder it writes into.
    CHistorique m_log;
};

TEST_F(HistoriqueTest, DisabledLogWritesNothing)
{
    // Written before any call to Enable: a new log starts disabled.
    m_log.Write("<----- DEMARRAGE APPLICATION ----->\n");
    m_log.Enable(false);
    m_log.Write("rien\n");
    EXPECT_FALSE(FileExists(m_dir.File("Historique.txt").c_str()));
}

TEST_F(HistoriqueTest, LinesCarryTheStampAndSurviveRemovalOfTheFile)
{
    EXPECT_EQ(std::string(m_log.GetPath()), m_dir.File("Historique.txt"));
    m_log.Enable(true);
    m_log.Write("<----- DEMARRAGE APPLICATION ----->\n");
    m_log.Write("Message %s (%d)\n", "Pub.mp3", 3);
    EXPECT_EQ(Read(), "12/17/26 10:20:22 - <----- DEMARRAGE APPLICATION ----->\r\n"
                      "12/17/26 10:20:22 - Message Pub.mp3 (3)\r\n");
    // The next line has to recreate the file. A handle kept open between writes would go on
    // filling the deleted file, and nothing would appear under this name.
    ASSERT_EQ(std::remove(m_dir.File("Historique.txt").c_str()), 0);
    m_log.Write("suite\n");
    EXPECT_EQ(Read(), "12/17/26 10:20:22 - suite\r\n");
}

// A file named to end the line and forge the next one: the record keeps one
// line per item, the name's control bytes shown escaped. A symlink left in
// place of the record is not followed.
TEST_F(HistoriqueTest, ANameCannotForgeALineNorFollowASymlink)
{
    m_log.Enable(true);
    const char* forged = "0\r\n01-01-27 00:00:00 - *** FORGED LINE (Playlist)\r\n.mp3";
    m_log.Write("%s (Playlist)\n", forged);
    // Only control bytes are escaped: the two UTF-8 bytes of é and the lone backslash pass through
    // unchanged, while the line feed of the format still ends the line as CR LF.
    m_log.Write("%s\n", "a\tb\x01\x7f\xC3\xA9\\");
    EXPECT_EQ(Read(), "12/17/26 10:20:22 - 0\\r\\n01-01-27 00:00:00 - *** FORGED LINE (Playlist)\\r\\n.mp3 "
                      "(Playlist)\r\n"
                      "12/17/26 10:20:22 - a\\tb\\x01\\x7F\xC3\xA9\\\r\n");

    ASSERT_EQ(std::remove(m_dir.File("Historique.txt").c_str()), 0);
    ASSERT_TRUE(m_dir.Write("target", "kept"));
    ASSERT_EQ(symlink(m_dir.File("target").c_str(), m_dir.File("Historique.txt").c_str()), 0);
    m_log.Write("suite\n");
    EXPECT_EQ(m_dir.Read("target"), "kept");
}

// A line written as the day ends carries the date and the time of one moment.
TEST_F(HistoriqueTest, StampAtMidnightIsOneMoment)
{
    // Static because a lambda with captures could not convert to the plain function pointer the
    // clock takes; reset below so that a repeated run starts again at the first reading.
    static std::atomic<int> s_readings{0};
    s_readings = 0;
    // The first reading is the last second of the day and later ones fall on the next day. Reading
    // the date and the time separately would mix them, for instance 12/17/26 with 00:00:00.
    SetLocalTimeSource([](SYSTEMTIME* t) {
        *t = s_readings++ == 0 ? SYSTEMTIME{2026, 12, 4, 17, 23, 59, 59, 999}
                               : SYSTEMTIME{2026, 12, 5, 18, 0, 0, 0, 0};
    });
    m_log.Enable(true);
    m_log.Write("minuit\n");
    EXPECT_EQ(Read(), "12/17/26 23:59:59 - minuit\r\n");
}

TEST_F(HistoriqueTest, LongTextIsCutAtACharacterBoundary)
{
    m_log.Enable(true);
    // 1022 ASCII bytes then a two-byte character: the character does not fit
    // in the 1023 bytes the text holds, so it is dropped whole.
    const std::string text = std::string(1022, 'a') + "é" + std::string(2000, 'b');
    m_log.Write("%s", text.c_str());
    // No line end is expected, since the format had none and the cut adds none.
    EXPECT_EQ(Read(), "12/17/26 10:20:22 - " + std::string(1022, 'a'));
}

TEST_F(HistoriqueTest, FolderTooLongLosesLinesWithoutAnotherFile)
{
    CHistorique log;
    // A 250-character name is within the usual 255-byte limit for one component, so it is the
    // length of the whole path that is refused. The path becomes empty rather than a shortened one
    // naming some other file.
    const std::string folder = m_dir.Path() + std::string(250, 'h') + "/";
    log.SetFolder(folder.c_str());
    log.Enable(true);
    log.Write("perdu\n");
    EXPECT_STREQ(log.GetPath(), "");
}

TEST(HistoriqueThreads, LinesFromSeveralThreadsStayWhole)
{
    TempAppFolder dir;
    CHistorique log;
    // The folder and the enabled state are set before any thread starts; the threads share nothing
    // but Write.
    log.SetFolder(dir.Path().c_str());
    log.Enable(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &log] {
            for (int i = 0; i < kLines; ++i) {
                log.Write("thread %d ligne %d fin\n", t, i);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    std::istringstream in(dir.Read("Historique.txt"));
    std::string line;
    // next[t] is the line number expected from thread t. Lines of different threads may interleave
    // freely, but a lost, repeated or swapped line breaks its own thread's count.
    int next[kThreads] = {};
    while (std::getline(in, line)) {
        int t = -1;
        int i = -1;
        // The starred fields skip the date and the time without being counted, so 2 means both
        // numbers were read.
        ASSERT_EQ(std::sscanf(line.c_str(), "%*s %*s - thread %d ligne %d fin\r", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Each thread's lines keep their order.
        EXPECT_EQ(i, next[t]++);
    }
    for (int n : next) {
        EXPECT_EQ(n, kLines);
    }
}

} // namespace
