// The band as a user sees it on the test's X server: with a compositor the
// strip is blended over the picture at its alpha, without one it is opaque;
// the text moves at the speed its settings give.

#include "support/BandSettings.h"
#include "support/Process.h"
#include "support/Pump.h"
#include "visual/CLayerWindow.h"
#include "visual/CSynthe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QImage Grab(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Leftmost column holding a white-ish text pixel, -1 when none.
int TextLeft(const QImage& strip)
{
    for (int x = 0; x < strip.width(); ++x) {
        for (int y = 0; y < strip.height(); ++y) {
            const QColor c = strip.pixelColor(x, y);
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                return x;
            }
        }
    }
    return -1;
}

class Compositor
{
public:
    bool Start()
    {
        SpawnOptions options;
        options.deathSignal = SIGTERM;
        options.stopSignal = SIGTERM;
        m_xcompmgr = ChildProcess::Spawn({FindProgram("xcompmgr")}, options);
        return m_xcompmgr.Pid() > 0 && PumpUntil([] { return HasCompositor(); }, 5000);
    }

private:
    ChildProcess m_xcompmgr;
};

struct Scene
{
    QWidget picture;
    CSynthe band;
    explicit Scene(int vitesse)
    {
        picture.setWindowFlags(Qt::FramelessWindowHint);
        picture.setAutoFillBackground(true);
        QPalette pal = picture.palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        picture.setPalette(pal);
        picture.setGeometry(0, 0, 640, 360);
        picture.show();
        SyntheConfig c = TickerSettings();
        c.PctHaut = 10;
        c.PctPosX = 5;
        c.PctPosY = 80;
        c.Style.FondCoul = 0x00FF0000; // blue
        c.Vitesse = vitesse;
        EXPECT_TRUE(band.Create(&picture, &c));
    }
};

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST(SyntheScreen, TheStripIsBlendedAtItsAlphaAndTheTextMovesAtItsSpeed)
{
    if (!OnX11()) {
        GTEST_SKIP() << "needs the test's X server";
    }
    Compositor compositor;
    if (!compositor.Start()) {
        GTEST_SKIP() << "xcompmgr is missing";
    }
    Scene scene(4); // 576 px in 4 s: 6.94 ms per pixel
    ASSERT_TRUE(scene.band.LoadTexts("Bonjour à tous", nullptr));
    scene.band.Enable(true);
    const QRect strip = scene.band.ScreenRect();
    EXPECT_EQ(strip, QRect(32, 288, 576, 36));
    ASSERT_TRUE(PumpUntil([&] { return scene.band.ScrollPosition() < 400; }, 10000));
    PumpFor(300);
    const QImage first = Grab(strip);
    const auto t0 = Clock::now();
    PumpFor(1000);
    const QImage second = Grab(strip);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Grey 128 under blue at alpha 152 of 255.
    const double a = 152.0 / 255.0;
    const QColor blended = first.pixelColor(strip.width() - 3, 2);
    EXPECT_NEAR(blended.red(), 128 * (1 - a), 2);
    EXPECT_NEAR(blended.green(), 128 * (1 - a), 2);
    EXPECT_NEAR(blended.blue(), 128 * (1 - a) + 255 * a, 2);
    // Outside the strip the picture is untouched.
    const QColor outside = Grab(QRect(strip.x(), strip.y() - 5, 1, 1)).pixelColor(0, 0);
    EXPECT_EQ(outside, QColor(128, 128, 128));
    const int x1 = TextLeft(first);
    const int x2 = TextLeft(second);
    ASSERT_GE(x1, 0);
    ASSERT_GE(x2, 0);
    const double expected = seconds * 1000.0 / std::ceil(scene.band.MsPerPixel());
    // Never faster than one pixel per whole-millisecond step; a loaded machine
    // may make it somewhat slower.
    EXPECT_LT(double(x1 - x2), expected * 1.15);
    EXPECT_GT(double(x1 - x2), expected * 0.6);
    scene.band.Enable(false);
}

TEST(SyntheScreen, WithoutACompositorTheStripIsOpaque)
{
    if (!OnX11()) {
        GTEST_SKIP() << "needs the test's X server";
    }
    ASSERT_FALSE(HasCompositor());
    Scene scene(7);
    ASSERT_TRUE(scene.band.LoadTexts("Bonjour", nullptr));
    scene.band.Enable(true);
    const QRect strip = scene.band.ScreenRect();
    ASSERT_TRUE(PumpUntil([&] { return scene.band.ScrollPosition() < 500; }, 10000));
    PumpFor(300);
    const QImage shot = Grab(strip);
    EXPECT_EQ(shot.pixelColor(strip.width() - 3, 2), QColor(0, 0, 255));
    const QColor outside = Grab(QRect(strip.x(), strip.y() - 5, 1, 1)).pixelColor(0, 0);
    EXPECT_EQ(outside, QColor(128, 128, 128));
    scene.band.Enable(false);
}
