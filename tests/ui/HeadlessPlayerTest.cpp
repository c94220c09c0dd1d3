// The running player, out of process and without a display server: `quorvel`
// on Qt's offscreen platform in a temporary application folder, on the
// virtual sound card, its wall clock moved by libfaketime where the schedule
// matters. For what the program does at its edges: how it ends, what a second
// instance does, what it plays across midnight on a fast clock.

#include "support/Process.h"
#include "support/TempAppFolder.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char kFakeTimeLib[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// Generous: the sanitizer build on a loaded machine.
constexpr int kStartTimeoutMs = 30000;
constexpr int kExitTimeoutMs = 30000;
// The player's files are looked at 20 times a second.
constexpr int kPollMs = 50;

class HeadlessPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string app = std::string(QUORVEL_SOURCE_DIR) + "/app/";
        for (const char* f : {"CLUF.txt", "Demo/Quorvel.mp3"}) {
            fs::create_directories(fs::path(dir.File(f)).parent_path());
            fs::copy_file(app + f, dir.File(f));
        }
        fs::create_directories(dir.File("rec"));
        fs::create_directories(dir.File("run"));
        ::chmod(dir.File("run").c_str(), 0700);
        ASSERT_TRUE(dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"));
    }

    SpawnOptions Options() const
    {
        SpawnOptions options;
        options.cwd = dir.Path();
        options.env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QUORVEL_VIRTUAL_CARD", "1"},
            {"QUORVEL_VCARD_DIR", dir.File("rec")},
            {"XDG_RUNTIME_DIR", dir.File("run")},
        };
        // A sanitizer build: the suite's options hold for the program too (a
        // leak ends it with the sanitizer's exit code).
        AddPlayerSanitizerEnv(&options.env);
        options.stopSignal = SIGKILL;
        return options;
    }

    // Up once the trace log has its session banner.
    bool WaitStarted() const
    {
        return WaitUntil([&] { return dir.Read("Quorvel.log").find("Nouvelle session") != std::string::npos; },
                       kStartTimeoutMs, kPollMs);
    }

    TempAppFolder dir;
};

// Every normal end of the program is a success for a service manager.
TEST_F(HeadlessPlayer, AnEndBySignalExitsWithZero)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_TRUE(dir.Write("Quorvel.log", ""));
        ChildProcess player = ChildProcess::Spawn({QUORVEL_EXE}, Options());
        ASSERT_TRUE(WaitStarted()) << dir.Read("Quorvel.log");
        player.Signal(sig);
        EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
        EXPECT_NE(dir.Read("Quorvel.log").find("Fin session"), std::string::npos);
    }
}

// Started by a service or cron, without a runtime folder: the lock is the
// application folder's, and a second instance ends with zero and says why.
TEST_F(HeadlessPlayer, ASecondInstanceWithoutRuntimeFolderEndsAndSaysWhy)
{
    SpawnOptions options = Options();
    options.env["XDG_RUNTIME_DIR"] = "";
    options.emptyRemoves = true;
    ChildProcess first = ChildProcess::Spawn({QUORVEL_EXE}, options);
    ASSERT_TRUE(WaitStarted()) << dir.Read("Quorvel.log");
    EXPECT_TRUE(fs::exists(dir.File("Quorvel_MUTEX.lock")));

    ChildProcess second = ChildProcess::Spawn({QUORVEL_EXE}, options);
    EXPECT_EQ(second.Wait(kExitTimeoutMs), 0);
    EXPECT_NE(dir.Read("Quorvel.log").find("Quorvel est déjà lancé : cette instance s'arrête\r\n"),
              std::string::npos)
        << dir.Read("Quorvel.log");
    EXPECT_TRUE(first.Running());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(kExitTimeoutMs), 0);
}

// The wall clock runs 40 times fast through midnight while the date watch
// keeps real time: the change of date is seen up to a minute and more of the
// fast clock late. The message due at 00:00 still plays on the new day.
TEST_F(HeadlessPlayer, AFastClockThroughMidnightPlaysTheMessageDueAtMidnight)
{
    if (::access(kFakeTimeLib, R_OK) != 0) {
        GTEST_SKIP() << "libfaketime is missing";
    }
    const std::string message = dir.File("Demo/Quorvel.mp3");
    ASSERT_TRUE(dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + message + "\r\nTimeMode=1\r\nTimeBegin=0\r\n"));
    SpawnOptions options = Options();
    AddPreload(&options.env, kFakeTimeLib);
    // Ten real seconds before midnight: room for a slow start.
    options.env["FAKETIME"] = "@2026-12-18 23:53:20 x40";
    options.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    ChildProcess player = ChildProcess::Spawn({QUORVEL_EXE}, options);
    ASSERT_TRUE(WaitStarted()) << dir.Read("Quorvel.log");
    // Midnight plus ten minutes of the fast clock is 25 real seconds away.
    const std::string line = " - " + message + " (Message audio)\r\n";
    const bool played = WaitUntil([&] { return dir.Read("Historique.txt").find(line) != std::string::npos; }, 60000, kPollMs);
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    const std::string history = dir.Read("Historique.txt");
    ASSERT_TRUE(played) << history << dir.Read("Quorvel.log");
    const size_t at = history.find(line);
    const size_t begin = history.rfind('\n', at) + 1;
    EXPECT_EQ(history.substr(begin, 12), "12/19/26 00:") << history;
}

} // namespace
