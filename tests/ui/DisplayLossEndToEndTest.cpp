// The running player losing its X server: it ends at once with a failure
// status and says why, and never crashes on the way out (the workers still
// run when Qt ends the process from the main window's loop).

#include "EndToEndFixture.h"

namespace {

TEST(DisplayLossEndToEnd, AServerThatGoesEndsThePlayerAtOnceAndSaysWhy)
{
    if (!OnPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is missing";
    }
    Child xvfb;
    const std::string display = StartXvfb({"-screen", "0", "1280x720x24", "-nolisten", "tcp"}, &xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    TempAppFolder dir;
    const std::string app = std::string(QUORVEL_SOURCE_DIR) + "/app/";
    for (const char* f : {"CLUF.txt", "Demo/Quorvel.mp3", "Demo/Quorvel.png"}) {
        fs::create_directories(fs::path(dir.File(f)).parent_path());
        fs::copy_file(app + f, dir.File(f));
    }
    fs::create_directories(dir.File("run"));
    ::chmod(dir.File("run").c_str(), 0700);
    ASSERT_TRUE(dir.Write("Regles.ini", "; aucune règle\r\n"));
    // Music, the video screen with its fixed image, logo and band: every
    // worker that could be running when the display goes.
    ASSERT_TRUE(dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverTraces=1\r\n"
                                         "[Musique]\r\nMusicSource=3\r\n"
                                         "[LoopFile]\r\nPathLoopFile=" +
                                             dir.File("Demo/Quorvel.mp3") +
                                             "\r\n"
                                             "[Video]\r\nEnableVideo=1\r\nPgmVideoCourant=1\r\n"
                                             "[ImageFixe]\r\nPath=" +
                                             dir.File("Demo/Quorvel.png") + "\r\n"));
    std::map<std::string, std::string> env = {
        {"DISPLAY", display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QUORVEL_VIRTUAL_CARD", "1"},
        {"XDG_RUNTIME_DIR", dir.File("run")},
    };
    AddPlayerSanitizerEnv(&env);
    Child player = Child::Spawn({QUORVEL_EXE}, dir.Path(), env);
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Quorvel.log").find("Play") != std::string::npos; }, 60000, kPollMs))
        << dir.Read("Quorvel.log");
    SleepMs(2000);

    const auto t = Clock::now();
    xvfb.Stop();
    // The failure status: a signal (an abort on a corrupted heap) reads -1.
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 1) << dir.Read("Quorvel.log");
    EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(5000));
    EXPECT_NE(dir.Read("Quorvel.log").find("la connexion à l'affichage est perdue"), std::string::npos)
        << dir.Read("Quorvel.log");
}

} // namespace
