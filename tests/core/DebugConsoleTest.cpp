#include "core/DebugConsole.h"

#include "platform/Clock.h"
#include "support/TempAppFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

void FixedTime(SYSTEMTIME* t)
{
    *t = SYSTEMTIME{2026, 12, 4, 17, 9, 5, 7, 0};
}

class DebugConsoleTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        DebugConsoleClose();
        SetLocalTimeSource(nullptr);
    }
    std::string Name() const { return m_dir.File("console"); }
    TempAppFolder m_dir;
};

TEST_F(DebugConsoleTest, CloseOrWriteWithoutOpenDoNothing)
{
    DebugConsoleClose();
    DebugConsoleWrite("rien\n");
    DebugConsoleClear();
    DebugConsoleClose();
    EXPECT_EQ(DebugConsoleRow(0), "");
}

TEST_F(DebugConsoleTest, FileKeptOpenIsEmptiedAtOpening)
{
    ASSERT_TRUE(m_dir.Write("console.TXT", "ancien contenu\r\n"));
    SetLocalTimeSource(FixedTime);
    DebugConsoleOpen(kDebugConsoleFile | kDebugConsoleTime, Name().c_str());
    DebugConsoleWrite("valeur %d\n", 12);
    DebugConsoleWrite("suite");
    DebugConsoleClose();
    DebugConsoleWrite("après fermeture\n");
    EXPECT_EQ(m_dir.Read("console.TXT"), "09:05:07 valeur 12\r\n09:05:07 suite");
}

TEST_F(DebugConsoleTest, FilePerLineAppendsWithSessionLine)
{
    ASSERT_TRUE(m_dir.Write("console.TXT", "avant\r\n"));
    DebugConsoleOpen(kDebugConsoleFile | kDebugConsolePerLine, Name().c_str());
    DebugConsoleOpen(kDebugConsoleFile, Name().c_str()); // already open: ignored
    DebugConsoleWrite("une\n");
    // The file is closed between lines: it can be removed meanwhile.
    EXPECT_EQ(m_dir.Read("console.TXT"),
              "avant\r\n------------  Ouverture nouvelle session  ---------------\r\nune\r\n");
    DebugConsoleClose();
}

TEST_F(DebugConsoleTest, RingKeepsTheLastFortyRowsNewestFirst)
{
    DebugConsoleOpen(kDebugConsoleWindow, "Console");
    for (int i = 0; i < 45; ++i) {
        DebugConsoleWrite("ligne %d\n", i);
    }
    // The current row is the empty one after the last line feed.
    EXPECT_EQ(DebugConsoleRow(0), "");
    EXPECT_EQ(DebugConsoleRow(1), "ligne 44");
    EXPECT_EQ(DebugConsoleRow(39), "ligne 6");

    // A row ends after 120 characters; a character never straddles two rows.
    DebugConsoleWrite("%s", (std::string(130, 'x') + "\n").c_str());
    EXPECT_EQ(DebugConsoleRow(2), std::string(120, 'x'));
    EXPECT_EQ(DebugConsoleRow(1), std::string(10, 'x'));
    DebugConsoleWrite("%s", (std::string(119, 'y') + "é\n").c_str());
    EXPECT_EQ(DebugConsoleRow(2), std::string(119, 'y'));
    EXPECT_EQ(DebugConsoleRow(1), "é");

    DebugConsoleClear();
    EXPECT_EQ(DebugConsoleRow(0), "");
    EXPECT_EQ(DebugConsoleRow(1), "");
    QCoreApplication::processEvents();
}

// Writers on worker threads while the user-interface thread paints; the
// window is closed with repaints still posted to it.
TEST(DebugConsoleThreads, WritersOnWorkersWhileTheWindowPaints)
{
    DebugConsoleOpen(kDebugConsoleWindow, "Console");
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                DebugConsoleWrite("thread %d ligne %d\n", t, i);
            }
        });
    }
    // Long enough for the window's repaint timer to fire while lines arrive.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& w : writers) {
        w.join();
    }
    QCoreApplication::processEvents();
    const std::string last = DebugConsoleRow(1);
    EXPECT_EQ(last.rfind("thread ", 0), 0u) << last;
    DebugConsoleClose();
    QCoreApplication::processEvents();
    DebugConsoleWrite("après fermeture\n");
    EXPECT_EQ(DebugConsoleRow(1), "");
}

} // namespace
