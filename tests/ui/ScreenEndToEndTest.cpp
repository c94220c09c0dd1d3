// The running player's video screen on a user's desktop: a windowed video
// window with the fixed image, the logo and the band, on a bare X server and
// under a window manager (openbox), judged on screenshots and on the
// server's window tree (the fixture is in EndToEndFixture.h).

#include "EndToEndFixture.h"
#include "support/XWindows.h"
#include "visual/CHabillage.h"
#include "visual/CSynthe.h"

#include <QColor>

#include <xcb/xcb.h>

namespace {

const QColor kGreyPicture(128, 128, 128), kYellowLogo(255, 255, 0);

// The video window's client area on the screen, from the server.
QRect ClientOnScreen(const std::string& display, const std::string& window)
{
    const std::string info = Shell("DISPLAY=" + display + " xwininfo -id " + window + " 2>/dev/null");
    auto field = [&](const char* name) {
        const size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

class ScreenEndToEnd : public EndToEnd, public ::testing::WithParamInterface<Desktop>
{
protected:
    // Each test has X servers of its own (below), not the suite's.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}

    void SetUp() override
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("xwininfo")) {
            GTEST_SKIP() << "Xvfb, xdotool, xwininfo or ImageMagick's import is missing";
        }
        if (::access(kFakeTimeLib, R_OK) != 0) {
            GTEST_SKIP() << "libfaketime is missing";
        }
        m_display = StartXvfb({"-screen", "0", "2200x1200x24", "-nolisten", "tcp", "-noreset"}, &m_xvfb,
                              "/dev/null", SIGTERM);
        ASSERT_FALSE(m_display.empty()) << "Xvfb did not start";
        if (GetParam() == Desktop::WindowManager && !StartWindowManager(m_display, &m_wm)) {
            GTEST_SKIP() << "openbox or xprop is missing";
        }
        m_x = xcb_connect(m_display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_x));
        s_display = m_display; // what Start, X and Screenshot use
        EndToEnd::SetUp();
    }
    void TearDown() override
    {
        if (m_x) {
            xcb_disconnect(m_x);
        }
        m_wm.Stop();
        m_xvfb.Stop();
        s_display.clear();
    }

    // A 1280x720 video window at (100, 100), frame included, over a uniform
    // grey fixed image; the yellow logo's right part lies over the red
    // band's left end; the main window stands beside it.
    void WriteScreenSettings(int monitor)
    {
        QImage background(1280, 720, QImage::Format_RGB32);
        background.fill(kGreyPicture);
        ASSERT_TRUE(background.save(QString::fromStdString(dir.File("grey.png"))));
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(kYellowLogo);
        ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("logo.png"))));
        fs::create_directories(dir.File("Bande"));
        dir.Write("Bande/infos.txt", "Bienvenue dans notre magasin\r\n");
        dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                                 "[Interface]\r\nPosMain_Left=1450\r\nPosMain_Top=100\r\n"
                                 "[Messages]\r\nEnableSyntheOnMessage=0\r\n"
                                 "[Video]\r\nEnableVideo=1\r\nMonitor=" +
                                     std::to_string(monitor) +
                                     "\r\nFullScreenAtStart=0\r\n"
                                     "VideoPosX=100\r\nVideoPosY=100\r\nVideoLarg=1380\r\nVideoHaut=820\r\n"
                                     "FondCoul=8421504\r\nPgmVideoCourant=1\r\nEnableLogo=1\r\nPathLogo=" +
                                     dir.File("logo.png") +
                                     "\r\nPctSizeLogo=12\r\nPctPosXLogo=2\r\nPctPosYLogo=84\r\n"
                                     "[Synthe]\r\nEnable=1\r\nPath=" +
                                     dir.File("Bande") +
                                     "\r\nPctPosX=8\r\nPctPosY=87\r\nPctLarg=90\r\nPctHaut=6\r\nVitesse=7\r\n"
                                     "PctAlpha=100\r\nFondCoul=255\r\nTextCoul=16777215\r\nFontName=Arial\r\n"
                                     "[ImageFixe]\r\nPath=" +
                                     dir.File("grey.png") + "\r\n");
    }

    struct Screen
    {
        QRect client, logo, strip;
        QPoint LogoOnly() const { return logo.topLeft() + QPoint(3, 3); }
        QPoint LogoOverBand() const { return QPoint(logo.right() - 4, strip.top() + 1); }
        QPoint BandOnly() const { return QPoint(strip.center().x(), strip.top() + 1); }
        QPoint PictureOnly() const { return QPoint(client.center().x(), client.top() + 20); }
    };
    Screen Where(const std::string& video) const
    {
        Screen s;
        s.client = ClientOnScreen(m_display, video);
        s.logo = ComputeLogoRect(s.client.width(), s.client.height(), 200, 100, 12, 2, 84)
                     .translated(s.client.topLeft());
        SyntheConfig c;
        c.PctLarg = 90;
        c.PctHaut = 6;
        c.PctPosX = 8;
        c.PctPosY = 87;
        const BandGeometry g = ComputeBandGeometry(s.client.width(), s.client.height(), c);
        s.strip = QRect(s.client.x() + g.left, s.client.y() + g.top, g.width, g.height);
        return s;
    }
    static bool IsStrip(QColor c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; }

    // The logo's layer stands above the band's two layers in the window tree.
    ::testing::AssertionResult LogoAboveBand() const
    {
        const std::string logo = WaitWindow("LayerHabillage");
        const std::string band = WaitWindow("LayerBandeauSynthe");
        const std::string text = WaitWindow("LayerTexteSynthe");
        const std::vector<int> places =
            StackingPlaces(m_x, {uint32_t(std::stoul(band.empty() ? "0" : band)),
                                 uint32_t(std::stoul(text.empty() ? "0" : text)),
                                 uint32_t(std::stoul(logo.empty() ? "0" : logo))});
        if (places[0] >= 0 && places[1] >= 0 && places[2] > places[0] && places[2] > places[1]) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "stacking (bottom first): band " << places[0] << ", text "
                                             << places[1] << ", logo " << places[2];
    }

    // The picture, the logo over the band and the band are on screen, as
    // shot; false with what was seen after timeoutMs.
    ::testing::AssertionResult AllShown(const std::string& video, const char* shotName, int timeoutMs) const
    {
        QImage shot;
        Screen s;
        const bool ok = WaitUntil(
            [&] {
                s = Where(video);
                shot = Screenshot(shotName);
                return !shot.isNull() && shot.pixelColor(s.PictureOnly()) == kGreyPicture &&
                       shot.pixelColor(s.LogoOnly()) == kYellowLogo &&
                       shot.pixelColor(s.LogoOverBand()) == kYellowLogo &&
                       IsStrip(shot.pixelColor(s.BandOnly()));
            },
            timeoutMs, kPollMs);
        if (ok) {
            return ::testing::AssertionSuccess();
        }
        if (shot.isNull()) {
            return ::testing::AssertionFailure() << "no screenshot";
        }
        return ::testing::AssertionFailure()
               << "picture " << shot.pixelColor(s.PictureOnly()).name().toStdString() << ", logo alone "
               << shot.pixelColor(s.LogoOnly()).name().toStdString() << ", logo over band "
               << shot.pixelColor(s.LogoOverBand()).name().toStdString() << ", band alone "
               << shot.pixelColor(s.BandOnly()).name().toStdString();
    }

    std::string m_display;
    ChildProcess m_xvfb;
    ChildProcess m_wm;
    xcb_connection_t* m_x = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Desktops, ScreenEndToEnd, ::testing::Values(Desktop::Bare, Desktop::WindowManager),
                         DesktopName);

// From the start the logo shows above the band; an audio message takes the
// band away and gives it back, still under the logo.
TEST_P(ScreenEndToEnd, TheLogoStaysAboveTheBandAroundAMessage)
{
    WriteScreenSettings(1);
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + dir.File("Habillages/3 tons.mp3") +
                                "\r\nTimeMode=1\r\nTimeBegin=1002\r\n");
    Child player = Start("2026-12-18 10:01:45");
    const std::string video = WaitWindow("Vidéo");
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(AllShown(video, "e2e-screen-start.png", 20000));
    EXPECT_TRUE(LogoAboveBand());

    ASSERT_TRUE(
        WaitUntil([&] { return dir.Read("Historique.txt").find("3 tons.mp3") != std::string::npos; }, 60000, kPollMs));
    const Screen s = Where(video);
    bool hidden = false;
    const auto messageSeen = Clock::now();
    while (!hidden && Clock::now() - messageSeen < std::chrono::seconds(5)) {
        const QImage shot = Screenshot("e2e-screen-message.png");
        hidden = !shot.isNull() && shot.pixelColor(s.BandOnly()) == kGreyPicture &&
                 shot.pixelColor(s.LogoOnly()) == kYellowLogo;
    }
    EXPECT_TRUE(hidden) << "the band did not give way to the message";
    EXPECT_TRUE(WaitUntil([&] { return AutofadeReturns() >= 1; }, 30000, kPollMs));
    EXPECT_TRUE(AllShown(video, "e2e-screen-after-message.png", 10000));
    EXPECT_TRUE(LogoAboveBand());

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}

// Each move of the video window hides the overlays and brings them back at
// the new place, the logo shown and above the band.
TEST_P(ScreenEndToEnd, AfterEachMoveTheLogoAndTheBandAreBackInOrder)
{
    WriteScreenSettings(1);
    Child player = Start("2026-12-18 10:01:45");
    const std::string video = WaitWindow("Vidéo");
    ASSERT_FALSE(video.empty());
    ASSERT_TRUE(AllShown(video, "e2e-screen-before-move.png", 20000));
    for (int move = 1; move <= 5; ++move) {
        SCOPED_TRACE(move);
        const QRect before = Where(video).client;
        X("windowmove " + video + " " + std::to_string(100 + 60 * move) + " " +
          std::to_string(100 + 40 * move));
        ASSERT_TRUE(WaitUntil([&] { return Where(video).client.topLeft() != before.topLeft(); }, 5000, kPollMs));
        EXPECT_TRUE(AllShown(video, "e2e-screen-after-move.png", 10000));
        EXPECT_TRUE(LogoAboveBand());
    }
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}

// The rectangle stored at close gives the same window at the next start:
// five starts and stops leave the [Video] keys and the window as they were.
TEST_P(ScreenEndToEnd, FiveRestartsGiveTheSameWindow)
{
    WriteScreenSettings(1);
    QRect first;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        Child player = Start();
        const std::string video = WaitWindow("Vidéo");
        ASSERT_FALSE(video.empty());
        ASSERT_TRUE(AllShown(video, "e2e-screen-restart.png", 20000));
        SleepMs(500); // past the settle
        const QRect client = Where(video).client;
        if (run == 0) {
            first = client;
        }
        EXPECT_EQ(client, first);
        player.Signal(SIGTERM);
        ASSERT_EQ(player.Wait(kExitTimeoutMs), 0);
        EXPECT_EQ(Ini("Video", "VideoPosX"), "100");
        EXPECT_EQ(Ini("Video", "VideoPosY"), "100");
        EXPECT_EQ(Ini("Video", "VideoLarg"), "1380");
        EXPECT_EQ(Ini("Video", "VideoHaut"), "820");
    }
    // Bare, the window is its client area; a manager's frame takes its part.
    if (GetParam() == Desktop::Bare) {
        EXPECT_EQ(first, QRect(100, 100, 1280, 720));
    } else {
        EXPECT_LT(first.width(), 1280);
        EXPECT_LT(first.height(), 720);
    }
}

// [Video] Monitor=3 on a one-monitor machine: the window plays on the first
// monitor, and the video message at its minute is scheduled and played.
TEST_P(ScreenEndToEnd, AMonitorThatIsNotThereStillGetsItsVideoMessages)
{
    const std::string media = QUORVEL_TEST_MEDIA_DIR;
    WriteScreenSettings(3);
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + media + "/red.mp4\r\nTimeMode=1\r\nTimeBegin=1002\r\n");
    Child player = Start("2026-12-18 10:01:45");
    const std::string video = WaitWindow("Vidéo");
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(AllShown(video, "e2e-screen-monitor.png", 20000));
    const QRect client = Where(video).client;
    EXPECT_TRUE(QRect(0, 0, 2200, 1200).contains(client)) << client.x() << "," << client.y();
    EXPECT_TRUE(WaitUntil(
        [&] { return dir.Read("Historique.txt").find("/red.mp4 (Message vidéo)") != std::string::npos; },
        60000, kPollMs))
        << dir.Read("Historique.txt");
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}
