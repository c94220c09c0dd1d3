// The running player meeting folders that are not what they seem: FIFOs
// under a text's, an image's and a caption's name, a text far too long to be
// one, an image named in Latin-1 and links that loop in the slideshow's
// folder. The music plays on and SIGTERM ends the player within 5 s.

#include "support/Process.h"
#include "support/TempAppFolder.h"
#include "support/WavFile.h"
#include "support/Xvfb.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class OutsideFilesEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (FindProgram("Xvfb").empty() || FindProgram("xrandr").empty()) {
            return;
        }
        s_pXvfb = new ChildProcess;
        s_display = StartTwoMonitorXvfb(s_pXvfb, "", SIGTERM);
    }
    static void TearDownTestSuite()
    {
        delete s_pXvfb;
        s_pXvfb = nullptr;
    }
    void SetUp() override
    {
        if (s_display.empty()) {
            GTEST_SKIP() << "Xvfb or xrandr is missing";
        }
        const std::string app = std::string(QUORVEL_SOURCE_DIR) + "/app/";
        for (const char* f : {"CLUF.txt", "Demo/Quorvel.mp3"}) {
            fs::create_directories(fs::path(dir.File(f)).parent_path());
            fs::copy_file(app + f, dir.File(f));
        }
        // The music: a 440 Hz sine at -6 dBFS, looped.
        WriteWavFile(dir.File("Demo/Loop.wav"), MakePcmFormat(44100, 2, 16),
                     SineS16(44100, 2, 440, 0.5, 2000));
        fs::create_directories(dir.File("rec"));
        fs::create_directories(dir.File("run"));
        ::chmod(dir.File("run").c_str(), 0700);
    }

    TempAppFolder dir;
    static inline std::string s_display;
    static inline ChildProcess* s_pXvfb = nullptr;
};

} // namespace

TEST_F(OutsideFilesEndToEnd, FifosAndLoopsInTheScreensFoldersNeitherStopTheMusicNorSigterm)
{
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    fs::create_directories(dir.File("Images"));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Images/a.png")), "PNG"));
    // A Latin-1 name: Qt would be handed another name for it.
    picture.fill(QColor(0, 200, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Images/green.png")), "PNG"));
    const std::string latin = "caf\xE9.png";
    fs::rename(dir.File("Images/green.png"), dir.File("Images/" + latin));
    ASSERT_EQ(::mkfifo(dir.File("Images/b.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("Images/a.dsc").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(".", dir.File("Images/x").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.File("Images/y").c_str()), 0);
    ASSERT_TRUE(dir.Write("Bande/c.txt", "Bienvenue dans notre magasin\r\n"));
    ASSERT_TRUE(dir.Write("Bande/big.txt", std::string(2 * 1024 * 1024, 'B')));
    ASSERT_EQ(::mkfifo(dir.File("Bande/a.txt").c_str(), 0600), 0);
    ASSERT_TRUE(dir.Write("Regles.ini", "; aucune règle\r\n"));
    ASSERT_TRUE(dir.Write("Quorvel.ini",
                          "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                          "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                          "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                          "FondCoul=0\r\nPgmVideoCourant=2\r\nEnableLogo=0\r\n"
                          "[Synthe]\r\nEnable=1\r\nPath=" +
                              dir.File("Bande") +
                              "\r\n"
                              "[Diaporama]\r\nPath=" +
                              dir.File("Images") +
                              "\r\nTimer=1000\r\nRandom=0\r\nIncludeSubFolders=1\r\nEnableComments=1\r\n"));

    std::map<std::string, std::string> env = {
        {"DISPLAY", s_display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QUORVEL_VIRTUAL_CARD", "1"},
        {"QUORVEL_VCARD_DIR", dir.File("rec")},
        {"XDG_RUNTIME_DIR", dir.File("run")},
    };
    AddPlayerSanitizerEnv(&env);
    ChildProcess player = ChildProcess::Spawn({QUORVEL_EXE}, dir.Path(), env);
    auto history = [&] { return dir.Read("Historique.txt"); };
    // Both real images reach the screen in turn, the Latin-1 one included.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string h = history();
            return h.find("a.png (Diaporama)") != std::string::npos &&
                   h.find(latin + " (Diaporama)") != std::string::npos;
        },
        60000))
        << history() << dir.Read("Quorvel.log");
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // The signal reaches the user-interface thread's loop: it must be free.
    const auto t = Clock::now();
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(30000), 0) << dir.Read("Quorvel.log");
    EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(5000));

    const std::string h = history();
    EXPECT_EQ(h.find("b.jpg"), std::string::npos) << h;
    const std::string log = dir.Read("Quorvel.log");
    EXPECT_NE(log.find("big.txt trop long"), std::string::npos) << log;
    EXPECT_NE(log.find("CContentListMngr::ScanFolder"), std::string::npos) << log;

    // The music played from the start to the signal without a gap.
    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(dir.File("rec/out0-1.wav"), wav, &error)) << error;
    ASSERT_GT(wav.DurationMs(), 5000.0);
    for (double at = 1000; at + 250 < wav.DurationMs() - 300; at += 250) {
        ASSERT_GT(RmsDb(wav, at, 250), -12.0) << "gap at " << at << " ms";
    }
}
