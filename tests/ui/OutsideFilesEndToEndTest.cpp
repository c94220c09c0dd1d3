// The running player meeting folders that are not what they seem: FIFOs
// under a text's, an image's and a caption's name, a text far too long to be
// one, an image named in Latin-1 and links that loop in the slideshow's
// folder. The music plays on and SIGTERM ends the player within 5 s.

#include "EndToEndFixture.h"

#include <QColor>

namespace {

// The video window full screen on the second monitor.
using OutsideFilesEndToEnd = TwoMonitorEndToEnd;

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

    Child player = Start();
    auto history = [&] { return dir.Read("Historique.txt"); };
    // Both real images reach the screen in turn, the Latin-1 one included.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string h = history();
            return h.find("a.png (Diaporama)") != std::string::npos &&
                   h.find(latin + " (Diaporama)") != std::string::npos;
        },
        60000, kPollMs))
        << history() << dir.Read("Quorvel.log");
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // The signal reaches the user-interface thread's loop: it must be free.
    const auto t = Clock::now();
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0) << dir.Read("Quorvel.log");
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
