#include "visual/CVideoMngr.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "support/BandSettings.h"
#include "support/PaintProgramme.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "support/TestDisplay.h"
#include "support/TestMedia.h"
#include "visual/CVideoProgram.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QTest>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bound of a wait for the players: generous, since the sanitizer runs are
// slow and run side by side; each wait ends as soon as its state holds.
constexpr int kWaitMs = 60000;

const QColor kMessage(250, 0, 250);

class VideoMngrThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = g_Appcfg;
        g_Appcfg.PgmVideoCourant = 1;
        g_Appcfg.Monitor = 1;
        g_Appcfg.FondCoul = 0x00FF0000; // blue
        g_Appcfg.EnableLogo = false;
        g_Appcfg.Enable = false;
        InstallVideoProgramFactory(&factory);
        g_Historique.SetFolder(dir.Path().c_str());
        g_Historique.Enable(true);
        QImage message(40, 30, QImage::Format_RGB32);
        message.fill(kMessage);
        ASSERT_TRUE(message.save(QString::fromStdString(dir.File("message.png"))));
        mngr = std::make_unique<CVideoMngr>();
        const RECT place{100, 100, 740, 460};
        mngr->Init(nullptr, &place, false, 0);
    }
    void TearDown() override
    {
        if (mngr) {
            mngr->StopProgram();
            mngr->Close();
            mngr.reset();
        }
        g_Historique.Enable(false);
        InstallVideoProgramFactory(nullptr);
        g_Appcfg = m_saved;
    }
    QColor Centre() const
    {
        const QImage p = mngr->GetVideoOut().GetPicture();
        return p.isNull() ? QColor() : p.pixelColor(p.width() / 2, p.height() / 2);
    }
    double SecondsUntilDone(double limitS)
    {
        const auto start = Clock::now();
        while (!mngr->IsImageMessageDone() && Clock::now() - start < std::chrono::duration<double>(limitS)) {
            QTest::qWait(10);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    CAppcfg m_saved;
    TempAppFolder dir;
    PaintFactory factory;
    std::unique_ptr<CVideoMngr> mngr;
};

} // namespace

TEST_F(VideoMngrThreads, NoProgrammeGivesABlackWindowAndAnEmptyDescription)
{
    for (int type : {0, 5, -1}) {
        SCOPED_TRACE(type);
        g_Appcfg.PgmVideoCourant = type;
        mngr->StartProgram();
        EXPECT_FALSE(mngr->IsProgramRunning());
        EXPECT_EQ(mngr->GetProgram(), nullptr);
        EXPECT_EQ(Centre(), QColor(Qt::black));
        char text[kMaxPath] = "junk";
        EXPECT_TRUE(mngr->GetProgramDescription(text));
        EXPECT_STREQ(text, "");
        EXPECT_TRUE(mngr->PauseProgram(true));
        mngr->StopProgram();
    }
    EXPECT_FALSE(mngr->GetProgramDescription(nullptr));
    EXPECT_NE(dir.Read("Historique.txt").find("*** Aucun programme vidéo"), std::string::npos);
    EXPECT_TRUE(factory.log.empty());
}

TEST_F(VideoMngrThreads, FailedStartIsHeldRedrawnNotPausedAndReplaced)
{
    g_Appcfg.PgmVideoCourant = 2; // starts but answers false
    mngr->StartProgram();
    EXPECT_FALSE(mngr->IsProgramRunning());
    ASSERT_NE(mngr->GetProgram(), nullptr);
    mngr->PauseProgram(true);
    mngr->Redraw();
    char text[kMaxPath] = "junk";
    mngr->GetProgramDescription(text);
    EXPECT_STREQ(text, "");
    g_Appcfg.PgmVideoCourant = 1;
    mngr->StopProgram();
    mngr->StartProgram();
    EXPECT_TRUE(mngr->IsProgramRunning());
    mngr->GetProgramDescription(text);
    EXPECT_STREQ(text, "paint.png");
    EXPECT_EQ(factory.log, (std::vector<std::string>{"start", "redraw", "stop", "start"}));
    EXPECT_EQ(CVideoProgram::GetLiveCount(), 1);
}

// The timed cases are not run under the thread sanitizer, whose slowdown of
// Qt's image loading and painting says nothing about their times.
class VideoMngrTimes : public VideoMngrThreads
{
};

// Real GStreamer pipelines.
class VideoMngrPlayback : public VideoMngrThreads
{
};

// An image message covers the programme for its time, settles redraw the
// message (not the paused programme), and the resume brings the programme
// back; a missing file shows the background and answers false.
TEST_F(VideoMngrTimes, ImageMessageOverThePausedProgramme)
{
    EXPECT_TRUE(mngr->IsImageMessageDone());
    EXPECT_TRUE(mngr->IsVideoMessageDone());
    mngr->StartProgram();
    EXPECT_EQ(Centre(), kPaintedProgramme);

    mngr->PauseProgram(true);
    EXPECT_TRUE(mngr->ShowImageMessage(dir.File("message.png").c_str(), 1500));
    EXPECT_FALSE(mngr->IsImageMessageDone());
    EXPECT_EQ(Centre(), kMessage);
    mngr->OnWindowMessage(WMU_VIDEO_SETTLED);
    EXPECT_EQ(Centre(), kMessage);
    EXPECT_LT(SecondsUntilDone(5.0), 3.0);
    EXPECT_TRUE(mngr->IsImageMessageDone());
    EXPECT_EQ(Centre(), kMessage); // stays until something else draws
    mngr->PauseProgram(false);
    EXPECT_EQ(Centre(), kPaintedProgramme);
    EXPECT_EQ(factory.log, (std::vector<std::string>{"start", "pause", "resume"}));

    EXPECT_FALSE(mngr->ShowImageMessage(dir.File("missing.png").c_str(), 500));
    EXPECT_EQ(Centre(), QColor(0, 0, 255));
    EXPECT_LT(SecondsUntilDone(5.0), 3.0);

    // A video message whose file cannot be read is done at once.
    EXPECT_FALSE(mngr->PlayVideoMessage(dir.File("clip.mp4").c_str(), 0.0f));
    EXPECT_TRUE(mngr->IsVideoMessageDone());
}

// A video message plays over the paused programme in the window (as the X
// server shows it), its end closes it on the UI thread, and a second one
// started while the first plays replaces it.
TEST_F(VideoMngrPlayback, VideoMessageOverThePausedProgramme)
{
    if (!TestDisplayRunning()) {
        GTEST_SKIP() << "no Xvfb";
    }
    mngr->StartProgram();
    mngr->PauseProgram(true);
    ASSERT_TRUE(mngr->PlayVideoMessage(TestMediaPath("blue.mp4").c_str(), -110.0f));
    EXPECT_FALSE(mngr->IsVideoMessageDone());
    const unsigned first = mngr->GetMessagePlayer().Generation();
    ASSERT_TRUE(mngr->PlayVideoMessage(TestMediaPath("green-2s.mp4").c_str(), -110.0f));
    EXPECT_GT(mngr->GetMessagePlayer().Generation(), first);
    QWidget* window = mngr->GetVideoOut().GetWidget();
    auto shown = [&] {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const auto start = Clock::now();
    EXPECT_TRUE(PumpUntil(
        [&] {
            const QColor c = shown();
            return c.green() > 180 && c.red() < 80 && c.blue() < 80;
        },
        kWaitMs))
        << shown().name().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return mngr->IsVideoMessageDone(); }, kWaitMs)) << "the 2 s clip never ended";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
    mngr->PauseProgram(false);
    EXPECT_TRUE(PumpUntil([&] { return shown() == kPaintedProgramme; }, kWaitMs)) << shown().name().toStdString();
}

// While a video message plays, neither a redraw nor a settle of the window
// redraws the paused programme over it; once the message has gone, a redraw
// reaches the programme again.
TEST_F(VideoMngrPlayback, RedrawsLeaveTheProgrammeBehindAVideoMessage)
{
    if (!TestDisplayRunning()) {
        GTEST_SKIP() << "no Xvfb";
    }
    mngr->StartProgram();
    mngr->PauseProgram(true);
    ASSERT_TRUE(mngr->PlayVideoMessage(TestMediaPath("yellow-long.mp4").c_str(), -110.0f));
    factory.log.clear();
    mngr->Redraw();
    mngr->OnWindowMessage(WMU_VIDEO_SETTLED);
    EXPECT_EQ(factory.log, std::vector<std::string>{});
    mngr->GetMessagePlayer().Stop();
    mngr->GetMessagePlayer().Close();
    mngr->Redraw();
    EXPECT_EQ(factory.log, (std::vector<std::string>{"redraw"}));
}

// Closing while a video message plays ends its pipeline before the window
// goes; the manager is then deleted with nothing left playing.
TEST_F(VideoMngrPlayback, CloseDuringAVideoMessageEndsItsPlayerFirst)
{
    if (!TestDisplayRunning()) {
        GTEST_SKIP() << "no Xvfb";
    }
    mngr->StartProgram();
    mngr->PauseProgram(true);
    ASSERT_TRUE(mngr->PlayVideoMessage(TestMediaPath("yellow-long.mp4").c_str(), -110.0f));
    ASSERT_TRUE(PumpUntil([&] { return mngr->GetMessagePlayer().State() == STATE_RUNNING; }, kWaitMs))
        << "state " << mngr->GetMessagePlayer().State();
    GstElement* pipeline = mngr->GetMessagePlayer().Pipeline();
    ASSERT_NE(pipeline, nullptr);
    gst_object_ref(pipeline);
    mngr->StopProgram();
    mngr->Close();
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, nullptr, 0);
    gst_object_unref(pipeline);
    EXPECT_EQ(state, GST_STATE_NULL);
    EXPECT_FALSE(mngr->GetMessagePlayer().HasGraph());
    EXPECT_TRUE(mngr->IsVideoMessageDone());
    EXPECT_EQ(mngr->GetVideoOut().GetWidget(), nullptr);
    mngr.reset();
    QTest::qWait(200); // late reports of the player find no receiver
}

// Durations count whole seconds: below one second ends at the first pass;
// 2000 ms never ends before a whole second has gone.
TEST_F(VideoMngrTimes, ImageMessageDurationsInWholeSeconds)
{
    ASSERT_TRUE(mngr->ShowImageMessage(dir.File("message.png").c_str(), 800));
    EXPECT_LT(SecondsUntilDone(5.0), 1.0);
    ASSERT_TRUE(mngr->ShowImageMessage(dir.File("message.png").c_str(), 2000));
    QTest::qWait(900);
    EXPECT_FALSE(mngr->IsImageMessageDone());
    EXPECT_LT(SecondsUntilDone(5.0), 2.5);
    EXPECT_TRUE(mngr->IsImageMessageDone());
}

// A programme started while a message is on screen starts paused and the
// message stays visible.
TEST_F(VideoMngrThreads, ProgrammeStartedDuringAMessageStartsPaused)
{
    ASSERT_TRUE(mngr->ShowImageMessage(dir.File("message.png").c_str(), 3000));
    mngr->StartProgram();
    EXPECT_EQ(factory.log, (std::vector<std::string>{"start", "pause"}));
    EXPECT_EQ(Centre(), kMessage);
    // Closing with a message on screen ends the thread and the window.
    mngr->StopProgram();
    mngr->Close();
    EXPECT_EQ(mngr->GetVideoOut().GetWidget(), nullptr);
    mngr.reset();
}

// A settle during a message lays the band out again but leaves it hidden when
// the autofade hid it; the end of the series then shows it.
TEST_F(VideoMngrThreads, SettleDuringAMessageKeepsTheHiddenBandHidden)
{
    mngr->Close();
    mngr.reset();
    g_Appcfg.Enable = true;
    SetBandSettings(g_Appcfg, TickerSettings());
    ASSERT_TRUE(dir.Write("texts/a.txt", "Un texte qui défile"));
    std::snprintf(g_Appcfg.Path, sizeof g_Appcfg.Path, "%s", dir.File("texts/").c_str());
    mngr = std::make_unique<CVideoMngr>();
    const RECT place{100, 100, 740, 460};
    mngr->Init(nullptr, &place, false, 0);
    ASSERT_TRUE(mngr->SyntheIsEnabled());
    EXPECT_TRUE(mngr->GetTicker().IsScrollThreadRunning());

    // What the autofade does at the start of a message.
    mngr->SyntheShow(false);
    mngr->SyntheSetHiddenByMessage(true);
    EXPECT_FALSE(mngr->GetTicker().IsScrollThreadRunning());
    mngr->OnWindowMessage(WMU_VIDEO_MOVING);
    mngr->OnWindowMessage(WMU_VIDEO_SETTLED);
    EXPECT_TRUE(mngr->SyntheIsEnabled());
    EXPECT_FALSE(mngr->GetTicker().IsScrollThreadRunning());
    // And at its end.
    ASSERT_TRUE(mngr->SyntheIsEnabled() && mngr->SyntheGetHiddenByMessage());
    mngr->SyntheShow(true);
    mngr->SyntheSetHiddenByMessage(false);
    EXPECT_TRUE(mngr->GetTicker().IsScrollThreadRunning());
    // A settle with no message shows it.
    mngr->OnWindowMessage(WMU_VIDEO_MOVING);
    mngr->OnWindowMessage(WMU_VIDEO_SETTLED);
    EXPECT_TRUE(mngr->GetTicker().IsScrollThreadRunning());
}

// A monitor number without a monitor: the window falls back to the first
// monitor, and the GPU check is made on that monitor, so that video messages
// are scheduled as for it.
TEST_F(VideoMngrThreads, GpuCheckOnTheMonitorTheWindowUses)
{
    if (!TestDisplayRunning()) {
        GTEST_SKIP() << "no Xvfb";
    }
    for (int monitor : {1, 3, 0}) {
        SCOPED_TRACE(monitor);
        mngr->Close();
        mngr.reset();
        g_Appcfg.Monitor = monitor;
        mngr = std::make_unique<CVideoMngr>();
        mngr->Init(nullptr, nullptr, false, 0);
        EXPECT_EQ(mngr->GetVideoOut().GetMonitorNumber(), 1);
        EXPECT_TRUE(mngr->IsDirect3DOk());
    }
}
