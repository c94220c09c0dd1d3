#include "visual/CVideoOut.h"
#include "visual/Direct3D.h"

#include "XvfbChild.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Collects the reports the window posts, with their arrival time.
class Reports : public QObject
{
public:
    Reports() : handle(RegisterMessageReceiver(this)) {}
    ~Reports() override { UnregisterMessageReceiver(handle); }
    bool event(QEvent* e) override
    {
        WindowMessage m;
        if (!GetWindowMessage(e, &m)) {
            return QObject::event(e);
        }
        got.push_back({m.message, Clock::now()});
        return true;
    }
    int Count(unsigned message) const
    {
        int n = 0;
        for (const auto& r : got) {
            n += r.message == message;
        }
        return n;
    }
    struct Report
    {
        unsigned message;
        Clock::time_point at;
    };
    HWND handle;
    std::vector<Report> got;
};

class VideoWindowOnX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!xvfbchild::OnX()) {
            GTEST_SKIP() << "runs under the X servers VideoWindowScreens.UnderXvfbWithTwoMonitors starts";
        }
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
    // Waits until the window has settled after its last change.
    void Settle()
    {
        const int before = reports.Count(WMU_VIDEO_SETTLED);
        for (int i = 0; i < 100 && reports.Count(WMU_VIDEO_SETTLED) == before; ++i) {
            QTest::qWait(20);
        }
    }
    Reports reports;
    CVideoOut out;
};

QRect Frame(const CVideoOut& out)
{
    return out.GetWidget()->frameGeometry();
}

// Full screen the window has no frame: its rectangle is the client's (a
// window manager's frame margins, as Qt caches them, may be stale then).
QRect FullScreenRect(const CVideoOut& out)
{
    return out.GetWidget()->geometry();
}

} // namespace

class VideoWindowScreens : public ::testing::TestWithParam<Desktop>
{
};

TEST_P(VideoWindowScreens, UnderXvfbWithTwoMonitors)
{
    xvfbchild::RunUnderXvfb("VideoWindowOnX.*", GetParam() == Desktop::WindowManager);
}

INSTANTIATE_TEST_SUITE_P(Desktops, VideoWindowScreens,
                         ::testing::Values(Desktop::Bare, Desktop::WindowManager), DesktopName);

TEST_F(VideoWindowOnX, DefaultPlaceAndMonitorChoice)
{
    ASSERT_TRUE(out.Create(nullptr, nullptr, reports.handle, nullptr));
    Settle();
    // (100, 100, 720, 470): 620x370, not on top, the caption's title only.
    EXPECT_EQ(Frame(out), QRect(100, 100, 620, 370));
    RECT r{};
    out.GetWindowedRect(&r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 720);
    EXPECT_EQ(r.bottom, 470);
    const Qt::WindowFlags flags = out.GetWidget()->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(out.GetWidget()->windowTitle(), QString::fromUtf8("Vidéo"));
    // A window manager's frame takes its part of the rectangle.
    EXPECT_EQ(out.GetClientSize(), out.GetWidget()->size());
    if (!xvfbchild::UnderWindowManager()) {
        EXPECT_EQ(out.GetClientSize(), QSize(620, 370));
    }

    int w = 0, h = 0;
    EXPECT_TRUE(CVideoOut::GetMonitorSize("\\\\.\\DISPLAY2", &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(CVideoOut::GetMonitorSize("\\\\.\\DISPLAY3", &w, &h));
    EXPECT_FALSE(CVideoOut::GetMonitorSize("\\\\.\\DISPLAY0", &w, &h));

    // Monitor 3 of 2 falls back to the first; full screen covers it plus a
    // pixel on every side, the client area is the monitor.
    struct Case
    {
        const char* device;
        QRect frame;
    };
    for (const Case c :
         {Case{"\\\\.\\DISPLAY3", QRect(-1, -1, 1282, 722)},
          Case{"\\\\.\\DISPLAY2", QRect(1279, -1, 1282, 722)}, Case{"nonsense", QRect(-1, -1, 1282, 722)}}) {
        SCOPED_TRACE(c.device);
        out.SelectMonitor(c.device);
        out.SetFullScreen(true);
        Settle();
        EXPECT_TRUE(out.IsFullScreen());
        EXPECT_EQ(FullScreenRect(out), c.frame);
        EXPECT_TRUE(out.GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(out.GetClientSize(), QSize(1280, 720));
        EXPECT_EQ(out.GetClientRect(), QRect(1, 1, 1280, 720));
        // A settle in full screen keeps the windowed rectangle.
        out.GetWindowedRect(&r);
        EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), QRect(100, 100, 620, 370));
        out.SetFullScreen(false);
        Settle();
        EXPECT_FALSE(out.IsFullScreen());
        EXPECT_EQ(Frame(out), QRect(100, 100, 620, 370));
        EXPECT_FALSE(out.GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    out.Destroy();
    EXPECT_EQ(out.GetWidget(), nullptr);
    EXPECT_EQ(g_pVideoOut, nullptr);
}

TEST_F(VideoWindowOnX, EscapeLeavesFullScreenAndTheClickToggles)
{
    const RECT place{200, 150, 840, 510};
    ASSERT_TRUE(out.Create(nullptr, &place, reports.handle, nullptr));
    out.SelectMonitor("\\\\.\\DISPLAY1");
    Settle();
    QWidget* w = out.GetWidget();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(out.IsFullScreen());
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(out.IsFullScreen());
    Settle();
    QTest::mouseClick(out.GetWidget(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(out.IsFullScreen());
    Settle();
    QTest::mouseClick(out.GetWidget(), Qt::LeftButton, {}, QPoint(20, 20));
    Settle();
    QTest::keyClick(out.GetWidget(), Qt::Key_Escape);
    EXPECT_FALSE(out.IsFullScreen());
    Settle();
    EXPECT_EQ(Frame(out), QRect(200, 150, 640, 360));
}

TEST_F(VideoWindowOnX, OneMovingReportPerDragAndOneSettleAfterTheLastMove)
{
    ASSERT_TRUE(out.Create(nullptr, nullptr, reports.handle, nullptr));
    Settle();
    reports.got.clear();
    QWidget* w = out.GetWidget();
    Clock::time_point lastMove;
    for (int i = 1; i <= 6; ++i) {
        w->move(100 + 10 * i, 100 + 5 * i);
        lastMove = Clock::now();
        QTest::qWait(40);
    }
    Settle();
    QTest::qWait(300); // nothing more comes
    EXPECT_EQ(reports.Count(WMU_VIDEO_MOVING), 1);
    EXPECT_GE(reports.Count(WM_MOVE), 6);
    ASSERT_EQ(reports.Count(WMU_VIDEO_SETTLED), 1);
    EXPECT_EQ(reports.got.front().message, WMU_VIDEO_MOVING);
    const auto settled = std::find_if(reports.got.begin(), reports.got.end(), [](const Reports::Report& r) {
        return r.message == WMU_VIDEO_SETTLED;
    });
    const auto afterMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(settled->at - lastMove).count();
    EXPECT_GE(afterMs, 200);
    EXPECT_LE(afterMs, 600); // 250 on an idle machine
    RECT r{};
    out.GetWindowedRect(&r);
    EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Frame(out));
    EXPECT_EQ(Frame(out).topLeft(), QPoint(160, 130));
}

TEST_F(VideoWindowOnX, PostedPictureIsPaintedInTheClientArea)
{
    ASSERT_TRUE(out.Create(nullptr, nullptr, reports.handle, nullptr));
    out.SelectMonitor("\\\\.\\DISPLAY2");
    out.SetFullScreen(true);
    Settle();
    QImage picture = out.MakePicture();
    EXPECT_EQ(picture.size(), QSize(1280, 720));
    picture.fill(QColor(10, 200, 30));
    out.PostPicture(picture);
    QTest::qWait(200);
    const QImage shown = out.GetWidget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::black)); // the one-pixel frame
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(10, 200, 30));
    EXPECT_EQ(shown.pixelColor(1280, 720), QColor(10, 200, 30));
    EXPECT_EQ(shown.pixelColor(1281, 721), QColor(Qt::black));
    EXPECT_GE(reports.Count(WM_PAINT), 1);
}

// Full screen asked right at creation, as at start-up: leaving it gives the
// rectangle the window was created with, which is also what is stored.
TEST_F(VideoWindowOnX, FullScreenAtCreationKeepsTheGivenRectangle)
{
    const RECT place{300, 200, 940, 560};
    ASSERT_TRUE(out.Create(nullptr, &place, reports.handle, nullptr));
    out.SelectMonitor("\\\\.\\DISPLAY2");
    out.SetFullScreen(true);
    Settle();
    EXPECT_EQ(FullScreenRect(out), QRect(1279, -1, 1282, 722));
    RECT r{};
    out.GetWindowedRect(&r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right, 940);
    EXPECT_EQ(r.bottom, 560);
    out.SetFullScreen(false);
    Settle();
    EXPECT_EQ(Frame(out), QRect(300, 200, 640, 360));
}

// What is stored at close is what the next start is given: five starts and
// stops leave the rectangle and the window as they were, frame included.
TEST_F(VideoWindowOnX, FiveRestartsGiveTheSameWindow)
{
    const RECT first{200, 120, 920, 598};
    RECT r = first;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(out.Create(nullptr, &r, reports.handle, nullptr));
        Settle();
        EXPECT_EQ(Frame(out), QRect(200, 120, 720, 478));
        out.GetWindowedRect(&r);
        out.Destroy();
        EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)),
                  QRect(QPoint(first.left, first.top), QPoint(first.right, first.bottom)));
    }
}

TEST_F(VideoWindowOnX, GpuCheckOnEveryMonitorThatExists)
{
    for (int i = 0; i < 2; ++i) { // twice in a row: nothing is left behind
        EXPECT_TRUE(ProbeDirect3D(1));
        EXPECT_TRUE(ProbeDirect3D(2));
        EXPECT_FALSE(ProbeDirect3D(0));
        EXPECT_FALSE(ProbeDirect3D(3));
    }
}

// This executable runs on an X server: the check without a display runs in
// a child copy of it on Qt's offscreen platform.
TEST(GpuCheck, NoneWithoutADisplay)
{
    if (QGuiApplication::platformName() != "offscreen") {
        xvfbchild::RunChildTests("env -u DISPLAY QT_QPA_PLATFORM=offscreen", "GpuCheck.NoneWithoutADisplay");
        return;
    }
    EXPECT_FALSE(ProbeDirect3D(1));
}
