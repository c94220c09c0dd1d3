// The logo and the band over the video window as a user sees them, on a bare
// X server and under a window manager (openbox): where they stand, which one
// is on top, and that they are shown, across messages and moves of the
// window. Screenshots and the server's window tree are the judges.

#include "core/CAppcfg.h"
#include "support/BandSettings.h"
#include "support/TempAppFolder.h"
#include "support/Wait.h"
#include "support/XWindows.h"
#include "visual/CHabillage.h"
#include "visual/CLayerWindow.h"
#include "visual/CSynthe.h"
#include "visual/CVideoMngr.h"

#include "XvfbChild.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at the screen: Qt's test wait (the events, and the
// deletions they deferred).
void QtTestWait()
{
    QTest::qWait(20);
}

const QColor kLogo(255, 255, 0);
const QColor kStrip(255, 0, 0);

QColor ScreenPixel(QPoint p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool Viewable(const QWidget* w)
{
    return IsViewable(Connection(), uint32_t(w->winId()));
}

class OverlaysOnX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!xvfbchild::OnX()) {
            GTEST_SKIP() << "runs under the X servers OverlayScreens.UnderXvfb starts";
        }
        m_saved = g_Appcfg;
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(kLogo);
        ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("logo.png"))));
        ASSERT_TRUE(dir.Write("texts/a.txt", "Bonjour"));
        g_Appcfg.PgmVideoCourant = 0;
        g_Appcfg.Monitor = 1;
        g_Appcfg.EnableLogo = true;
        std::snprintf(g_Appcfg.PathLogo, sizeof g_Appcfg.PathLogo, "%s", dir.File("logo.png").c_str());
        // The logo's right part lies over the band's left end.
        g_Appcfg.PctSizeLogo = 12;
        g_Appcfg.PctPosXLogo = 2;
        g_Appcfg.PctPosYLogo = 84;
        g_Appcfg.Enable = true;
        SyntheConfig band = TickerSettings();
        band.Vitesse = 20;
        band.Style.FondCoul = 0x000000FF; // red
        band.Style.PctAlpha = 100;
        SetBandSettings(g_Appcfg, band);
        std::snprintf(g_Appcfg.Path, sizeof g_Appcfg.Path, "%s", dir.File("texts/").c_str());
    }
    void TearDown() override
    {
        if (mngr) {
            mngr->Close();
            mngr.reset();
        }
        g_Appcfg = m_saved;
    }

    QWidget* Window() { return mngr->GetVideoOut().GetWidget(); }
    // Where the logo and the band stand on the screen, from the window's
    // client area as the server has it now.
    QRect LogoRect()
    {
        const QRect client = Window()->geometry();
        return ComputeLogoRect(client.width(), client.height(), 200, 100, 12, 2, 84)
            .translated(client.topLeft());
    }
    QRect StripRect()
    {
        const QRect client = Window()->geometry();
        const BandGeometry g = ComputeBandGeometry(client.width(), client.height(), TickerSettings());
        return QRect(client.x() + g.left, client.y() + g.top, g.width, g.height);
    }
    // A point of the logo over the band, of the band alone and of the logo
    // alone.
    QPoint Overlap() { return QPoint(LogoRect().right() - 4, StripRect().top() + 1); }
    QPoint StripOnly() { return QPoint(StripRect().center().x(), StripRect().top() + 1); }
    QPoint LogoOnly() { return QPoint(LogoRect().left() + 3, LogoRect().top() + 3); }

    // Everything in place: the logo shown over the band, the band at its
    // rectangle, both on screen.
    ::testing::AssertionResult InPlace(int timeoutMs)
    {
        CLayerWindow* logo = nullptr;
        const bool ok = WaitUntil(
            [&] {
                logo = mngr->GetLogo().Layer();
                CLayerWindow* band = mngr->GetTicker().BandWindow();
                return logo && band && Viewable(logo) && Viewable(band) &&
                       mngr->GetTicker().ScreenRect() == StripRect() && ScreenPixel(LogoOnly()) == kLogo &&
                       ScreenPixel(Overlap()) == kLogo && ScreenPixel(StripOnly()) == kStrip;
            },
            timeoutMs, QtTestWait);
        if (ok) {
            return ::testing::AssertionSuccess();
        }
        CLayerWindow* band = mngr->GetTicker().BandWindow();
        return ::testing::AssertionFailure()
               << "logo " << (logo ? (Viewable(logo) ? "mapped" : "unmapped") : "missing") << ", band "
               << (band ? (Viewable(band) ? "mapped" : "unmapped") : "missing") << "; logo alone "
               << ScreenPixel(LogoOnly()).name().toStdString() << ", logo over band "
               << ScreenPixel(Overlap()).name().toStdString() << ", band alone "
               << ScreenPixel(StripOnly()).name().toStdString();
    }
    // The logo's window stands above both of the band's.
    ::testing::AssertionResult LogoOnTop()
    {
        xcb_flush(Connection());
        const std::vector<int> places =
            StackingPlaces(Connection(), {uint32_t(mngr->GetTicker().BandWindow()->winId()),
                                          uint32_t(mngr->GetTicker().TextWindow()->winId()),
                                          uint32_t(mngr->GetLogo().Layer()->winId())});
        if (places[0] >= 0 && places[1] > places[0] && places[2] > places[1]) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "stacking (bottom first): band " << places[0] << ", text "
                                             << places[1] << ", logo " << places[2];
    }

    CAppcfg m_saved;
    TempAppFolder dir;
    std::unique_ptr<CVideoMngr> mngr;
};

} // namespace

class OverlayScreens : public ::testing::TestWithParam<Desktop>
{
};

TEST_P(OverlayScreens, UnderXvfb)
{
    xvfbchild::RunUnderXvfb("OverlaysOnX.*", GetParam() == Desktop::WindowManager);
}

INSTANTIATE_TEST_SUITE_P(Desktops, OverlayScreens, ::testing::Values(Desktop::Bare, Desktop::WindowManager),
                         DesktopName);

// Started as the player starts, the logo shows above the band; each message
// hides the band and gives it back under the logo.
TEST_F(OverlaysOnX, TheLogoStaysAboveTheBandAcrossMessages)
{
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        mngr = std::make_unique<CVideoMngr>();
        const RECT place{100, 100, 740, 460};
        mngr->Init(nullptr, &place, false, 0);
        mngr->GetVideoOut().FillBlack();
        ASSERT_TRUE(InPlace(10000));
        EXPECT_TRUE(LogoOnTop());
        for (int message = 0; message < 3; ++message) {
            SCOPED_TRACE(message);
            // What the autofade does around a message.
            mngr->SyntheShow(false);
            ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(StripOnly()) == QColor(Qt::black); }, 5000, QtTestWait));
            EXPECT_EQ(ScreenPixel(LogoOnly()), kLogo);
            mngr->SyntheShow(true);
            EXPECT_TRUE(InPlace(5000));
            EXPECT_TRUE(LogoOnTop());
        }
        mngr->Close();
        mngr.reset();
    }
}

// A move of the video window hides the overlays and shows them again,
// rebuilt at the new place, the logo still above the band.
TEST_F(OverlaysOnX, AfterEachMoveTheLogoIsShownAgainAboveTheBand)
{
    mngr = std::make_unique<CVideoMngr>();
    const RECT place{100, 100, 740, 460};
    mngr->Init(nullptr, &place, false, 0);
    mngr->GetVideoOut().FillBlack();
    ASSERT_TRUE(InPlace(10000));
    for (int move = 1; move <= 5; ++move) {
        SCOPED_TRACE(move);
        const QPoint before = Window()->geometry().topLeft();
        Window()->move(Window()->pos() + QPoint(37, 23));
        ASSERT_TRUE(
            WaitUntil([&] { return Window()->geometry().topLeft() == before + QPoint(37, 23); }, 5000, QtTestWait));
        EXPECT_TRUE(InPlace(5000));
        EXPECT_TRUE(LogoOnTop());
        EXPECT_TRUE(mngr->GetLogo().IsShown());
    }
}

// The band lies over its rectangle of the window's client area wherever the
// window stands, with or without a frame around it.
TEST_F(OverlaysOnX, TheBandFollowsTheClientAreaOfAWindowAwayFromTheOrigin)
{
    g_Appcfg.EnableLogo = false;
    mngr = std::make_unique<CVideoMngr>();
    const RECT place{300, 200, 940, 560};
    mngr->Init(nullptr, &place, false, 0);
    mngr->GetVideoOut().FillBlack();
    // The window in its place, frame included, and settled there (a window
    // manager's frame is fitted at the first settle, the band rebuilt at the
    // next).
    ASSERT_TRUE(WaitUntil([&] { return Window()->frameGeometry() == QRect(300, 200, 640, 360); }, 5000, QtTestWait));
    QTest::qWait(600);
    // Shown wherever it lays itself; then judged against the client area.
    CSynthe& band = mngr->GetTicker();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return band.BandWindow() && Viewable(band.BandWindow()) &&
                   ScreenPixel(band.ScreenRect().center() - QPoint(0, band.ScreenRect().height() / 2 - 1)) ==
                       kStrip;
        },
        10000, QtTestWait));
    const QRect strip = StripRect();
    ASSERT_EQ(band.ScreenRect(), strip);
    EXPECT_EQ(band.BandWindow()->geometry(), strip);
    // The text layer takes its place with its first text.
    EXPECT_TRUE(WaitUntil([&] { return mngr->GetTicker().TextWindow()->geometry() == strip; }, 5000, QtTestWait))
        << "text layer at " << mngr->GetTicker().TextWindow()->geometry().x() << ","
        << mngr->GetTicker().TextWindow()->geometry().y();
    EXPECT_EQ(ScreenPixel(strip.topLeft() + QPoint(1, 1)), kStrip);
    EXPECT_EQ(ScreenPixel(strip.bottomRight() - QPoint(1, 1)), kStrip);
    EXPECT_EQ(ScreenPixel(strip.topLeft() - QPoint(2, 2)), QColor(Qt::black));
    EXPECT_EQ(ScreenPixel(strip.bottomRight() + QPoint(2, 2)), QColor(Qt::black));
}
