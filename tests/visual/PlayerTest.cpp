#include "VisualFixture.h"
#include "visual/DShowPlayer.h"

#include <gst/gst.h>

#include <atomic>

namespace {

// The volume of the settings in hundredths of a decibel and as a gain.
struct VolumeCase
{
    float db;
    int hundredths;
    double gain;
};

class PlayerVolume : public ::testing::TestWithParam<VolumeCase>
{
};

TEST_P(PlayerVolume, MapsDecibelsAsTheSettingsMean)
{
    const VolumeCase c = GetParam();
    EXPECT_EQ(VolumeHundredths(c.db), c.hundredths);
    EXPECT_NEAR(VolumeGain(c.db), c.gain, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerVolume,
                         ::testing::Values(VolumeCase{0.0f, 0, 1.0}, VolumeCase{-12.5f, -1250, 0.237137},
                                           VolumeCase{-59.99f, -5999, 0.001001}, VolumeCase{-60.0f, -10000, 0.0},
                                           VolumeCase{-110.0f, -10000, 0.0}, VolumeCase{-6.0f, -600, 0.501187}));

using Player = VideoWindowFixture;

TEST_F(Player, RefusesBadArgumentsAndBuildsNothing)
{
    DShowPlayer player;
    const std::string blue = TestMediaPath("blue.mp4");
    EXPECT_FALSE(player.Open(blue.c_str(), 0.0f, m_id, 4));
    EXPECT_FALSE(player.Open(blue.c_str(), 0.0f, m_id, -1));
    EXPECT_FALSE(player.Open(nullptr, 0.0f, m_id, 0));
    EXPECT_FALSE(player.Open(blue.c_str(), 0.0f, kNoVideoWindow, 0));
    EXPECT_EQ(player.Generation(), 0u);
    EXPECT_FALSE(player.IsOpen());
    // Operations without a pipeline do nothing harmful.
    EXPECT_FALSE(player.SetPause(true));
    RECT r{};
    EXPECT_EQ(player.FitVideoToWindow(&r), 0);
    EXPECT_EQ(player.FitVideoToWindow(nullptr), -1);
    EXPECT_EQ(player.GetTimes(nullptr, nullptr), E_UNEXPECTED);
    player.Repaint();
    player.DisplayModeChanged();
    EXPECT_FALSE(player.HasVideo());
}

// Each kind puts its sink, named after it, into the pipeline; kind 0 is the
// VMR-9. The picture reaches the window.
struct KindCase
{
    int kind;
    const char* element;
};

class PlayerKinds : public VideoWindowFixture, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(PlayerKinds, SinkIsNamedAfterItsKindAndShowsThePicture)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, GetParam().kind));
    EXPECT_EQ(player.State(), STATE_STOPPED);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(player.Pipeline()), GetParam().element);
    ASSERT_NE(sink, nullptr) << GetParam().element;
    gst_object_unref(sink);
    EXPECT_TRUE(player.HasVideo());
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(player.State(), STATE_RUNNING);
    EXPECT_TRUE(PumpUntil([&] { return IsBlue(CentrePixel()); }, 5000)) << std::hex << CentrePixel();
    player.Stop();
    player.Close();
    EXPECT_FALSE(player.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlayerKinds,
                         ::testing::Values(KindCase{0, "VMR-9"}, KindCase{1, "EVR"}, KindCase{2, "VMR-9"},
                                           KindCase{3, "VMR-7"}));

TEST_F(Player, PausesAndResumesWhereItStood)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > 500; }, 8000));
    EXPECT_TRUE(player.SetPause(true));
    EXPECT_EQ(player.State(), STATE_PAUSED);
    PumpFor(300);
    unsigned paused = 0;
    player.GetTimes(&paused, nullptr);
    PumpFor(500);
    unsigned later = 0;
    player.GetTimes(&later, nullptr);
    EXPECT_EQ(paused, later);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_TRUE(player.SetPause(false));
    EXPECT_EQ(player.State(), STATE_RUNNING);
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > later + 300; }, 8000));
    EXPECT_LT(pos, later + 5000);
}

TEST_F(Player, StopOfAPausedPlayerKeepsItPausedAndPlayRunsItOn)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 2));
    player.Play();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > 300; }, 8000));
    player.SetPause(true);
    unsigned paused = 0;
    player.GetTimes(&paused, nullptr);
    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.State(), STATE_PAUSED);
    EXPECT_FALSE(player.SetPause(false)); // not playing: left alone
    EXPECT_EQ(player.State(), STATE_PAUSED);
    player.Play();
    EXPECT_EQ(player.State(), STATE_RUNNING);
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > paused + 200; }, 8000));
    EXPECT_GE(pos, paused);
}

TEST_F(Player, SecondOpenTearsTheFirstDownAndALateEndSparesTheNext)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    const unsigned first = player.Generation();
    GstElement* firstPipeline = player.Pipeline();
    gst_object_ref(firstPipeline);
    ASSERT_TRUE(player.Open(TestMediaPath("red.mp4").c_str(), -110.0f, m_id, 1));
    EXPECT_GT(player.Generation(), first);
    EXPECT_NE(player.Pipeline(), firstPipeline);
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(firstPipeline, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    gst_object_unref(firstPipeline);
    EXPECT_FALSE(player.IsPlaying());
    player.Play();
    // The end of the first file, arriving late, leaves the second playing.
    PostMessage(player.MessageWindow(), WMA_PLAYBACK_END, first, 0);
    PostMessage(player.MessageWindow(), WMA_GRAPH_EVENT, first, 1);
    PumpFor(300);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_TRUE(PumpUntil([&] { return IsRed(CentrePixel()); }, 5000)) << std::hex << CentrePixel();
    // Its own end closes it.
    PostMessage(player.MessageWindow(), WMA_PLAYBACK_END, player.Generation(), 0);
    EXPECT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 2000));
}

// Every way a pipeline ends frees it: closed after its preroll, stopped and
// closed, replaced by the next Open, and the last one with the player.
TEST_F(Player, EveryPipelineIsFreedWhenItEnds)
{
    auto player = std::make_unique<DShowPlayer>();
    gpointer pipelines[4] = {}; // cleared by GObject when each is freed
    auto open = [&](int i, const char* file) {
        ASSERT_TRUE(player->Open(TestMediaPath(file).c_str(), -110.0f, m_id, 0));
        pipelines[i] = player->Pipeline();
        g_object_add_weak_pointer(G_OBJECT(pipelines[i]), &pipelines[i]);
    };
    open(0, "blue.mp4");
    player->Close();
    EXPECT_EQ(pipelines[0], nullptr) << "closed after its preroll";
    open(1, "blue.mp4");
    player->Play();
    PumpFor(300);
    player->Stop();
    player->Close();
    EXPECT_EQ(pipelines[1], nullptr) << "stopped and closed";
    open(2, "blue.mp4");
    player->Play();
    PumpFor(300);
    open(3, "red.mp4");
    EXPECT_EQ(pipelines[2], nullptr) << "replaced by the next";
    player->Play();
    PumpFor(300);
    player.reset();
    EXPECT_EQ(pipelines[3], nullptr) << "the last, with the player";
    for (gpointer& p : pipelines) {
        if (p) {
            g_object_remove_weak_pointer(G_OBJECT(p), &p);
        }
    }
}

TEST_F(Player, EndOfFileClosesThePlayerOnTheUiThread)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("green-2s.mp4").c_str(), -110.0f, m_id, 0));
    // A looped file builds a pipeline per turn: nothing may hold the old one.
    gpointer pipeline = player.Pipeline();
    g_object_add_weak_pointer(G_OBJECT(pipeline), &pipeline);
    player.Play();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 15000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(player.State(), STATE_NO_GRAPH);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(pipeline, nullptr) << "the closed pipeline is still referenced";
    if (pipeline) {
        g_object_remove_weak_pointer(G_OBJECT(pipeline), &pipeline);
    }
}

TEST_F(Player, MissingDecoderWarnsAndMissingFileDoesNot)
{
    RecordingWarnings warnings;
    DShowPlayer player;
    EXPECT_FALSE(player.Open(TestMediaPath("promo.avi").c_str(), 0.0f, m_id, 0));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.State(), STATE_NO_GRAPH);
    ASSERT_EQ(warnings.Texts().size(), 1u);
    EXPECT_EQ(warnings.Texts()[0], "promo.avi : Codec vidéo absent");

    EXPECT_FALSE(player.Open(TestMediaPath("no-such-clip.mp4").c_str(), 0.0f, m_id, 0));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(warnings.Texts().size(), 1u);

    // A file with a picture and no sound opens and plays.
    EXPECT_TRUE(player.Open(TestMediaPath("silent.mp4").c_str(), 0.0f, m_id, 0));
    EXPECT_TRUE(player.Play());
    EXPECT_TRUE(player.IsOpen());
}

// The demo folder's WMV (WMV2 and WMA in ASF) decodes with the packages
// installed: it opens with its picture and length, no warning, and plays on.
TEST_F(Player, TheDemoWmvPlays)
{
    RecordingWarnings warnings;
    DShowPlayer player;
    const std::string wmv = std::string(QUORVEL_SOURCE_DIR) + "/app/Demo/Quorvel.wmv";
    ASSERT_TRUE(player.Open(wmv.c_str(), -110.0f, m_id, 1));
    EXPECT_TRUE(warnings.Texts().empty());
    EXPECT_TRUE(player.HasVideo());
    unsigned position = 0, duration = 0;
    ASSERT_EQ(player.GetTimes(&position, &duration), S_OK);
    EXPECT_NEAR(double(duration), 6092.0, 200.0);
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(PumpUntil(
        [&] { return player.GetTimes(&position, &duration) == S_OK && position >= 1000; }, 15000));
    EXPECT_TRUE(player.IsOpen());
}

// An owner that retries a file every pass hears of its failure once, until
// the file has played again: opened is not enough, its position must move.
TEST_F(Player, RepeatedFailureOfOneFileIsReportedOnceWhenAsked)
{
    RecordingWarnings warnings;
    DShowPlayer player;
    player.SetReportRepeatedFailures(false);
    const std::string promo = TestMediaPath("promo.avi");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(player.Open(promo.c_str(), 0.0f, m_id, 1));
    }
    EXPECT_EQ(warnings.Texts().size(), 1u);
    ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, 1));
    EXPECT_FALSE(player.Open(promo.c_str(), 0.0f, m_id, 1));
    EXPECT_EQ(warnings.Texts().size(), 1u) << "opened but never played";
    ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > 0; }, 5000));
    EXPECT_FALSE(player.Open(promo.c_str(), 0.0f, m_id, 1));
    EXPECT_EQ(warnings.Texts().size(), 2u);

    DShowPlayer loud; // the default reports every failure
    EXPECT_FALSE(loud.Open(promo.c_str(), 0.0f, m_id, 1));
    EXPECT_FALSE(loud.Open(promo.c_str(), 0.0f, m_id, 1));
    EXPECT_EQ(warnings.Texts().size(), 4u);
}

// The video window goes while its players still play in it (a restart of
// the video output): nothing may reach the destroyed window, the players go
// on until their owners close them, and a new Open on the old name fails.
TEST_F(Player, VideoWindowDestroyedUnderPlayingPlayers)
{
    auto window = std::make_unique<QWidget>();
    window->setGeometry(400, 40, 320, 240);
    window->show();
    PumpFor(100);
    const VideoWindowId id = RegisterVideoWindow(window.get());
    DShowPlayer players[3];
    for (int kind = 1; kind <= 3; ++kind) {
        ASSERT_TRUE(players[kind - 1].Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, id, kind));
        players[kind - 1].Play();
    }
    PumpFor(500);
    window.reset();
    PumpFor(1500);
    for (DShowPlayer& p : players) {
        EXPECT_TRUE(p.IsOpen());
        RECT r{};
        EXPECT_EQ(p.FitVideoToWindow(&r), 0);
        p.Repaint();
        p.ShowSurface(true);
    }
    PumpFor(300);
    for (DShowPlayer& p : players) {
        p.Stop();
        p.Close();
    }
    EXPECT_FALSE(players[0].Open(TestMediaPath("blue.mp4").c_str(), -110.0f, id, 1));
}

// The picture fills the client area: the whole window, or the inside of the
// one-pixel frame of a full-screen video window.
TEST_F(Player, FitFollowsTheWindowSizeAndItsFrame)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 3));
    player.Play();
    m_pWindow->resize(400, 300);
    PumpFor(200);
    RECT r{};
    EXPECT_EQ(player.FitVideoToWindow(&r), S_OK);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    QImage image;
    const auto grab = [&] {
        image = QGuiApplication::primaryScreen()->grabWindow(m_pWindow->windowHandle()->winId()).toImage();
        return image;
    };
    const auto at = [&](int x, int y) {
        return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " (" + std::to_string(x) +
               "," + std::to_string(y) + ")=" + QColor(image.pixel(x, y)).name().toStdString();
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
            grab();
            return image.width() == 400 && IsYellow(image.pixel(390, 290)) && IsYellow(image.pixel(10, 150)) &&
                   IsYellow(image.pixel(0, 150));
        },
        5000))
        << at(0, 150) << at(10, 150) << at(390, 290);

    m_pWindow->setProperty("quorvelClientInset", 1);
    m_pWindow->resize(402, 302);
    PumpFor(200);
    EXPECT_EQ(player.FitVideoToWindow(&r), S_OK);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 401);
    EXPECT_EQ(r.bottom, 301);
    EXPECT_TRUE(PumpUntil(
        [&] {
            grab();
            return image.width() == 402 && IsYellow(image.pixel(1, 150)) && IsYellow(image.pixel(400, 300)) &&
                   qGray(image.pixel(0, 150)) < 40 && qGray(image.pixel(401, 150)) < 40 &&
                   qGray(image.pixel(200, 0)) < 40 && qGray(image.pixel(200, 301)) < 40;
        },
        5000))
        << at(0, 150) << at(1, 150) << at(400, 300) << at(401, 150) << at(200, 0) << at(200, 301);
}

// The watchdog: a picture that stops moving while the player believes it
// runs ends the playback once a second of its owner's polls found no
// progress; paint-time queries in between count for nothing.
TEST_F(Player, WatchdogEndsAStalledPlaybackAfterASecondOfPolls)
{
    DShowPlayer player;
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.IsOpen() && player.GetTimes(&pos, nullptr) >= 0 && pos > 300; }, 8000));
    // Healthy: 3 s of 100 ms polls with bursts of paint-time queries.
    for (int i = 0; i < 30; ++i) {
        for (int k = 0; k < 200; ++k) {
            ASSERT_TRUE(player.IsOpen());
        }
        PumpFor(100);
    }
    ASSERT_TRUE(player.IsOpen());
    // Paused behind the player's back.
    gst_element_set_state(player.Pipeline(), GST_STATE_PAUSED);
    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int k = 0; k < 50; ++k) {
                player.IsOpen();
            }
            PumpFor(100);
            return !player.IsOpen();
        },
        10000));
    const auto took = std::chrono::steady_clock::now() - stalled;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

uint64_t s_fakeNowMs = 0;
uint64_t FakeClock()
{
    return s_fakeNowMs;
}

// On a clock of the test's own: progress resets the count, so three stalled
// polls, progress and two more never end a playback; a position that stays 0
// while running ends it after 10 s.
TEST_F(Player, WatchdogCountsOnlyUnbrokenStallsAndCatchesAStuckStart)
{
    DShowPlayer player;
    player.SetWatchdogClockForTest(&FakeClock);
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > 300; }, 8000));
    gst_element_set_state(player.Pipeline(), GST_STATE_PAUSED);
    gst_element_get_state(player.Pipeline(), nullptr, nullptr, 5 * GST_SECOND);
    s_fakeNowMs = 1000;
    auto poll = [&](int n) {
        for (int i = 0; i < n; ++i) {
            s_fakeNowMs += 200;
            player.IsOpen();
        }
    };
    poll(4); // the first sets the last position, three count
    // Progress: a step forward behind the player's back.
    gst_element_seek_simple(player.Pipeline(), GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), (pos + 2000) * GST_MSECOND);
    gst_element_get_state(player.Pipeline(), nullptr, nullptr, 5 * GST_SECOND);
    poll(3);
    PumpFor(300);
    EXPECT_TRUE(player.IsOpen());
    poll(5); // now five in a row over a second
    EXPECT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 3000));
    EXPECT_FALSE(player.LastPlaybackFailed()) << "it had played";

    // Position 0 while running.
    ASSERT_TRUE(player.Open(TestMediaPath("yellow-long.mp4").c_str(), -110.0f, m_id, 1));
    player.Play();
    PumpFor(300);
    gst_element_set_state(player.Pipeline(), GST_STATE_PAUSED);
    gst_element_get_state(player.Pipeline(), nullptr, nullptr, 5 * GST_SECOND);
    gst_element_seek_simple(player.Pipeline(), GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
    gst_element_get_state(player.Pipeline(), nullptr, nullptr, 5 * GST_SECOND);
    poll(1);
    for (int i = 0; i < 45; ++i) {
        poll(1);
    }
    PumpFor(300);
    EXPECT_TRUE(player.IsOpen()) << "9 s at position 0";
    poll(6);
    EXPECT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 3000));
    EXPECT_TRUE(player.LastPlaybackFailed()) << "it never left its start";
}

} // namespace

namespace {

// Going full screen changes the stay-on-top flag, and Qt then replaces the
// video window's native window: a playing picture moves into the new one and
// a player opened afterwards draws into it too.
TEST_F(Player, PictureFollowsTheVideoWindowWhenItsNativeWindowIsReplaced)
{
    DShowPlayer playing;
    ASSERT_TRUE(playing.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, 2));
    ASSERT_TRUE(playing.Play());
    ASSERT_TRUE(PumpUntil([&] { return IsBlue(CentrePixel()); }, 5000)) << std::hex << CentrePixel();

    const auto replace = [&](Qt::WindowFlags flags) {
        BeginVideoWindowChange(m_id);
        m_pWindow->setWindowFlags(flags);
        m_pWindow->show();
        EndVideoWindowChange(m_id, m_pWindow.get());
        uint32_t native = 0;
        ASSERT_TRUE(QueryVideoWindow(m_id, &native, nullptr));
        EXPECT_EQ(native, m_pWindow->windowHandle()->winId());
    };
    replace(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(PumpUntil([&] { return IsBlue(NativePixel()); }, 5000)) << std::hex << NativePixel();

    playing.Close();
    DShowPlayer next;
    ASSERT_TRUE(next.Open(TestMediaPath("red.mp4").c_str(), -110.0f, m_id, 1));
    ASSERT_TRUE(next.Play());
    EXPECT_TRUE(PumpUntil([&] { return IsRed(NativePixel()); }, 5000)) << std::hex << NativePixel();

    replace(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    EXPECT_TRUE(PumpUntil([&] { return IsRed(NativePixel()); }, 5000)) << std::hex << NativePixel();
}

} // namespace
