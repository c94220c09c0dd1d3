// The running player with its video screen, out of process: the fixed image,
// looped video, cocktail and slideshow, the logo and the band of texts (the
// fixture is in EndToEndFixture.h).

#include "EndToEndFixture.h"
#include "support/BandSettings.h"
#include "support/PulseNullSink.h"
#include "ui/DialogLook.h"
#include "visual/CHabillage.h"
#include "visual/CSynthe.h"

#include <QColor>

namespace {

// The player with its video screen: an X server with two 1280x720 monitors
// side by side, the video window full screen on the second.
class VideoEndToEnd : public TwoMonitorEndToEnd
{
protected:
    void SetUp() override
    {
        if (::access(kFakeTimeLib, R_OK) != 0) {
            GTEST_SKIP() << "libfaketime is missing";
        }
        TwoMonitorEndToEnd::SetUp();
    }
    // The player whose default audio output (the video players' sound) is
    // the private server's null sink.
    Child StartHeardOn(const PulseNullSink& pulse, const char* fakeStart) const
    {
        std::map<std::string, std::string> env = Env(fakeStart);
        env["PULSE_SERVER"] = pulse.Server();
        return Child::Spawn({QUORVEL_EXE}, dir.Path(), env);
    }
};

} // namespace

// Full screen on the second monitor with the fixed image on its background;
// an image message at its minute covers the screen for DureeMsgImage, then
// the fixed image is back; the music goes on at its level (images never
// lower it); the history and the window's rectangle are kept.
TEST_F(VideoEndToEnd, FixedImageAndAnImageMessageOnTheSecondMonitor)
{
    // A portrait picture: its top quarter red, the rest green.
    QImage portrait(300, 400, QImage::Format_RGB32);
    portrait.fill(QColor(30, 200, 30));
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            portrait.setPixelColor(x, y, QColor(200, 30, 30));
        }
    }
    ASSERT_TRUE(portrait.save(QString::fromStdString(dir.File("portrait.png"))));
    QImage message(64, 64, QImage::Format_RGB32);
    message.fill(QColor(255, 0, 255));
    ASSERT_TRUE(message.save(QString::fromStdString(dir.File("magenta.png"))));
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=16711680\r\nPgmVideoCourant=1\r\nDureeMsgImage=3000\r\n"
                             "VideoPosX=200\r\nVideoPosY=150\r\nVideoLarg=840\r\nVideoHaut=510\r\n"
                             "[ImageFixe]\r\nPath=" +
                                 dir.File("portrait.png") + "\r\n");
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + dir.File("magenta.png") + "\r\nTimeMode=1\r\nTimeBegin=1002\r\n");

    Child player = Start("2026-12-18 10:01:50");
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("Image fixe") != std::string::npos; }, 30000, kPollMs));
    SleepMs(1500);

    const QColor blue(0, 0, 255), red(200, 30, 30), green(30, 200, 30), magenta(255, 0, 255);
    // Monitor 2 starts at x 1280. The 300x400 picture fitted to 720 high is
    // 540 wide at x 370 of the monitor; the background beside it.
    QImage shot = Screenshot("e2e-video-fixed-image.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(1280 + 5, 360), blue);
    EXPECT_EQ(shot.pixelColor(1280 + 368, 360), blue);
    EXPECT_EQ(shot.pixelColor(1280 + 372, 360), green);
    EXPECT_EQ(shot.pixelColor(1280 + 640, 170), red);  // the top quarter ends at 180
    EXPECT_EQ(shot.pixelColor(1280 + 640, 190), green);
    EXPECT_EQ(shot.pixelColor(1280 + 908, 360), green);
    EXPECT_EQ(shot.pixelColor(1280 + 912, 360), blue);
    EXPECT_EQ(shot.pixelColor(2559, 719), blue);
    EXPECT_NE(shot.pixelColor(1275, 700), blue); // the first monitor is not covered

    // The message at 10:02, for three seconds.
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("magenta.png") != std::string::npos; },
                        60000, kPollMs));
    const auto messageSeen = Clock::now();
    SleepMs(600);
    shot = Screenshot("e2e-video-image-message.png");
    ASSERT_FALSE(shot.isNull());
    for (QPoint p : {QPoint(1285, 5), QPoint(1920, 360), QPoint(2555, 715)}) {
        EXPECT_EQ(shot.pixelColor(p), magenta) << p.x() << "," << p.y();
    }
    // Back to the fixed image once it has ended.
    bool back = false;
    while (!back && Clock::now() - messageSeen < std::chrono::seconds(20)) {
        SleepMs(250);
        shot = Screenshot("e2e-video-after-message.png");
        back = !shot.isNull() && shot.pixelColor(1280 + 640, 360) == green;
    }
    EXPECT_TRUE(back);
    const double shownS = std::chrono::duration<double>(Clock::now() - messageSeen).count();
    EXPECT_GT(shownS, 1.8); // 3 whole seconds from the second it was drawn
    EXPECT_EQ(shot.pixelColor(1280 + 5, 360), blue);

    SleepMs(1000);
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);

    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find(" - *** Start Programme Image fixe (" + dir.File("portrait.png") + ")\r\n"),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("12/18/26 10:02:0"), std::string::npos) << history;
    EXPECT_NE(history.find(" - " + dir.File("magenta.png") + " (Message image)\r\n"), std::string::npos) << history;
    // Full screen from the start: the windowed rectangle stays the stored one.
    EXPECT_EQ(Ini("Video", "VideoPosX"), "200");
    EXPECT_EQ(Ini("Video", "VideoPosY"), "150");
    EXPECT_EQ(Ini("Video", "VideoLarg"), "840");
    EXPECT_EQ(Ini("Video", "VideoHaut"), "510");

    // The loop played throughout at its level: an image lowers no music.
    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(dir.File("rec/out0-1.wav"), wav, &error)) << error;
    ASSERT_GT(wav.DurationMs(), 8000.0);
    std::vector<double> tone;
    for (double t = 1000; t + 200 <= wav.DurationMs() - 500; t += 200) {
        tone.push_back(ToneDb(wav, t, 200, 440));
    }
    ASSERT_FALSE(tone.empty());
    EXPECT_NEAR(*std::min_element(tone.begin(), tone.end()), -6.0, 1.0);
}

namespace {

// A decoded solid colour through H.264 and the X server: near its pure
// value, not exact.
bool Near(const QColor& c, int r, int g, int b)
{
    return std::abs(c.red() - r) <= 40 && std::abs(c.green() - g) <= 40 && std::abs(c.blue() - b) <= 40;
}

// A frequency's level in the 200 ms windows of a whole recording.
std::vector<double> ToneWindowsDb(const WavData& wav, double frequencyHz)
{
    std::vector<double> tone;
    for (double t = 0; t + 200 <= wav.DurationMs(); t += 200) {
        tone.push_back(ToneDb(wav, t, 200, frequencyHz));
    }
    return tone;
}

// The first window of the looped music (-6 dBFS) lowered by the autofade,
// tone.size() when it never is.
size_t FirstLoweredWindow(const std::vector<double>& tone)
{
    size_t drop = 0;
    while (drop < tone.size() && tone[drop] > -9.0) {
        ++drop;
    }
    return drop;
}

} // namespace

// The looped blue clip full screen on the second monitor, written once to the
// history however often it loops; a red video message at its minute takes the
// screen and lowers the music, then the blue clip is back and the music up.
TEST_F(VideoEndToEnd, LoopedVideoGivesWayToAVideoMessageThatDucksTheMusic)
{
    const std::string media = QUORVEL_TEST_MEDIA_DIR;
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=0\r\nPgmVideoCourant=3\r\n"
                             "[Film]\r\nPath=" +
                                 media + "/blue.mp4\r\n");
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + media + "/red.mp4\r\nTimeMode=1\r\nTimeBegin=1002\r\n");

    Child player = Start("2026-12-18 10:01:50");
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("PAD vidéo") != std::string::npos; }, 30000, kPollMs));

    // Monitor 2 spans x 1280..2560; the 4:3 clip fitted to 720 high is 960
    // wide, from x 1440 to 2400, on the black background.
    const QPoint centre(1920, 360);
    QImage shot;
    auto showsAtCentre = [&](const char* name, int r, int g, int b) {
        shot = Screenshot(name);
        return !shot.isNull() && Near(shot.pixelColor(centre), r, g, b);
    };
    ASSERT_TRUE(WaitUntil([&] { return showsAtCentre("e2e-video-loop.png", 0, 0, 255); }, 20000, kPollMs))
        << shot.pixelColor(centre).name().toStdString() << dir.Read("Quorvel.log");
    EXPECT_TRUE(Near(shot.pixelColor(1450, 360), 0, 0, 255));
    EXPECT_TRUE(Near(shot.pixelColor(2390, 360), 0, 0, 255));
    EXPECT_TRUE(Near(shot.pixelColor(1350, 360), 0, 0, 0));
    EXPECT_TRUE(Near(shot.pixelColor(2490, 360), 0, 0, 0));

    // The message at 10:02 replaces it on screen.
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("red.mp4") != std::string::npos; }, 60000, kPollMs));
    EXPECT_TRUE(WaitUntil([&] { return showsAtCentre("e2e-video-message.png", 255, 0, 0); }, 10000, kPollMs))
        << shot.pixelColor(centre).name().toStdString();
    const auto messageSeen = Clock::now();
    // Then the looped clip again.
    EXPECT_TRUE(WaitUntil([&] { return showsAtCentre("e2e-video-after-message.png", 0, 0, 255); }, 20000, kPollMs))
        << shot.pixelColor(centre).name().toStdString();
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - messageSeen).count(), 1.5); // a 4 s clip

    // The music back up over 2 s, with room to measure it.
    EXPECT_TRUE(
        WaitUntil([&] { return dir.Read("Quorvel.log").find("Retour Autofade") != std::string::npos; }, 30000, kPollMs));
    SleepMs(4500);
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);

    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find(" - *** Start Programme PAD vidéo (" + media + "/blue.mp4)\r\n"), std::string::npos)
        << history;
    // Several loops and a resumption, one line.
    size_t lines = 0;
    for (size_t at = history.find("blue.mp4"); at != std::string::npos; at = history.find("blue.mp4", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << history;
    EXPECT_NE(history.find("12/18/26 10:02:0"), std::string::npos) << history;
    EXPECT_NE(history.find(" - " + media + "/red.mp4 (Message vidéo)\r\n"), std::string::npos) << history;

    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(dir.File("rec/out0-1.wav"), wav, &error)) << error;
    const std::vector<double> tone = ToneWindowsDb(wav, 440);
    ASSERT_GT(tone.size(), 20u);
    EXPECT_NEAR(tone[2], -6.0, 0.5);
    const size_t drop = FirstLoweredWindow(tone);
    ASSERT_LT(drop + 20, tone.size());
    // Lowered by the autofade's 12 dB under the 4 s message.
    std::vector<double> ducked(tone.begin() + long(drop) + 7, tone.begin() + long(drop) + 14);
    EXPECT_NEAR(Median(ducked), -18.0, 1.5);
    // Up again at the end.
    EXPECT_NEAR(Median(std::vector<double>(tone.end() - 10, tone.end() - 2)), -6.0, 0.7);
}

namespace {

// Where the 1 kHz tone of the test clips is heard in the 200 ms windows of a
// recording: the first and last window above -40 dB.
struct HeardSpan
{
    size_t first = 0;
    size_t last = 0;
    bool heard = false;
};

HeardSpan FindHeard(const std::vector<double>& tone)
{
    HeardSpan span;
    for (size_t i = 0; i < tone.size(); ++i) {
        if (tone[i] > -40.0) {
            span.last = i;
            if (!span.heard) {
                span.first = i;
                span.heard = true;
            }
        }
    }
    return span;
}

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// The sound of a video message over the looped video, heard on the default
// audio output: the message's -6 dBFS tone at [Levels] MessageVideo (-12)
// while the music on the card is ducked, the looped clip set mute silent
// before and after. The looped clip goes on from where it was paused: its
// red rises 8 a second, so the picture after the message matches the one
// before it (a restart would be near 0, a clip left running under the
// message 32 higher).
TEST_F(VideoEndToEnd, AVideoMessageIsHeardAtItsLevelAndTheMutedLoopGoesOnWhereItWasPaused)
{
    if (!PulseNullSink::Available()) {
        GTEST_SKIP() << "pulseaudio, pactl or parecord is missing";
    }
    const std::string media = QUORVEL_TEST_MEDIA_DIR;
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Levels]\r\nMessageVideo=-12\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=0\r\nPgmVideoCourant=3\r\n"
                             "[Film]\r\nPath=" +
                                 media + "/ramp-30s.mp4\r\nMuet=1\r\n");
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + media + "/red.mp4\r\nTimeMode=1\r\nTimeBegin=1002\r\n");
    PulseNullSink pulse(dir.File("pulse"));
    std::string error;
    ASSERT_TRUE(pulse.Start(&error)) << error;
    ASSERT_TRUE(pulse.StartRecording(dir.File("heard.wav")));

    // 25 s before the message: room for a slow start, and the loop stands
    // well into its ramp when the message comes.
    Child player = StartHeardOn(pulse, "2026-12-18 10:01:35");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    const QPoint centre(1920, 360);
    QImage shot;
    QColor c;
    auto look = [&](const char* name) {
        shot = Screenshot(name);
        c = shot.isNull() ? QColor() : shot.pixelColor(centre);
    };
    auto isLoop = [&] { return c.isValid() && c.blue() > 200 && c.green() < 60; };
    auto isMessage = [&] { return c.isValid() && Near(c, 255, 0, 0); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            look("e2e-ramp-loop.png");
            return isLoop();
        },
        30000, kPollMs))
        << c.name().toStdString() << dir.Read("Quorvel.log");
    const auto loopSeen = Clock::now();
    const int firstRed = c.red();

    // The loop hides while it is paused: it stood still from between its
    // last picture and the first one without it, until between the last
    // picture without it and its first one again. Times of the pictures
    // are taken on the side that widens those spans.
    int pausedRed = firstRed;
    auto lastLoopAt = loopSeen;
    auto goneAt = loopSeen;
    for (;;) {
        SleepMs(200);
        const auto before = Clock::now();
        look("e2e-ramp-before-message.png");
        if (!isLoop()) {
            goneAt = Clock::now();
            break;
        }
        pausedRed = c.red();
        lastLoopAt = before;
        ASSERT_LT(Clock::now() - loopSeen, std::chrono::seconds(60)) << dir.Read("Historique.txt");
    }
    // The clip played on screen: its red rose, and it is far enough into
    // the ramp to tell a restart.
    EXPECT_GT(pausedRed, firstRed + 8 * int(MsBetween(loopSeen, lastLoopAt) / 1000) - 16);
    ASSERT_GE(pausedRed, 40) << "the loop started too late to tell where it stood";

    bool messageSeen = false;
    auto notLoopAt = goneAt;
    for (;;) {
        const auto before = Clock::now();
        look("e2e-ramp-message.png");
        if (isLoop()) {
            break;
        }
        messageSeen = messageSeen || isMessage();
        notLoopAt = before;
        ASSERT_LT(Clock::now() - goneAt, std::chrono::seconds(30)) << c.name().toStdString();
        SleepMs(100);
    }
    const auto loopBack = Clock::now();
    const int resumedRed = c.red();
    EXPECT_TRUE(messageSeen);

    // The music back up, then a few seconds of the loop alone.
    EXPECT_TRUE(
        WaitUntil([&] { return dir.Read("Quorvel.log").find("Retour Autofade") != std::string::npos; }, 30000, kPollMs));
    SleepMs(5000);
    pulse.StopRecording();
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    EXPECT_NE(dir.Read("Historique.txt").find(" - " + media + "/red.mp4 (Message vidéo)\r\n"),
              std::string::npos);

    // On the null sink: the message's tone alone, at -6 - 12 dB.
    WavData heard;
    ASSERT_TRUE(ReadWavFile(dir.File("heard.wav"), heard, &error)) << error;
    const std::vector<double> tone = ToneWindowsDb(heard, 1000);
    const HeardSpan span = FindHeard(tone);
    ASSERT_TRUE(span.heard);
    const size_t windows = span.last - span.first + 1;
    EXPECT_GE(windows, 12u); // the 4 s clip, give or take its ends
    EXPECT_LE(windows, 26u);
    ASSERT_GT(windows, 6u);
    EXPECT_NEAR(
        Median(std::vector<double>(tone.begin() + long(span.first) + 2, tone.begin() + long(span.last) - 1)),
        -18.0, 1.5);
    // The mute loop, which played long before the message and after it:
    // silence around the message.
    const double heardFromMs = span.first * 200.0;
    const double heardToMs = (span.last + 1) * 200.0;
    ASSERT_GT(heardFromMs, 3000.0);
    EXPECT_LT(RmsDb(heard, 0, heardFromMs - 600), -60.0);
    ASSERT_GT(heard.DurationMs() - heardToMs, 1800.0);
    EXPECT_LT(RmsDb(heard, heardToMs + 600, heard.DurationMs() - heardToMs - 800), -60.0);

    // Where the loop stood: it ran at most while it was not seen to stop,
    // plus the slack of a frame and of the pictures' colours.
    const double ranS = (MsBetween(lastLoopAt, goneAt) + MsBetween(notLoopAt, loopBack)) / 1000.0 + 0.3;
    SCOPED_TRACE("red " + std::to_string(firstRed) + " seen, " + std::to_string(pausedRed) + " before, " +
                 std::to_string(resumedRed) + " after the message; ran at most " + std::to_string(ranS) +
                 " s");
    EXPECT_GE(resumedRed, pausedRed - 10) << "resumed from the start?";
    EXPECT_LE(resumedRed, pausedRed + int(8 * ranS) + 10) << "played on under the message?";

    // The music on the card lowered by the autofade's 12 dB under it.
    WavData wav;
    ASSERT_TRUE(ReadWavFile(dir.File("rec/out0-1.wav"), wav, &error)) << error;
    const std::vector<double> music = ToneWindowsDb(wav, 440);
    const size_t drop = FirstLoweredWindow(music);
    ASSERT_LT(drop + 14, music.size());
    EXPECT_NEAR(Median(std::vector<double>(music.begin() + long(drop) + 7, music.begin() + long(drop) + 14)),
                -18.0, 1.5);
}

// The cocktail of a folder in name order: a red picture, the 2 s green clip,
// a file that is no video, a yellow picture, each picture for DureeFixe
// (2000 ms: one or two whole seconds). The screen goes red, green, yellow,
// red again; each item started is one history line, the broken file one
// trace line and none in the history; the clip is heard at MessageVideo.
TEST_F(VideoEndToEnd, TheCocktailShowsItsPicturesAndClipInFolderOrderAndSkipsABrokenFile)
{
    if (!PulseNullSink::Available()) {
        GTEST_SKIP() << "pulseaudio, pactl or parecord is missing";
    }
    const std::string media = QUORVEL_TEST_MEDIA_DIR;
    fs::create_directories(dir.File("Cocktail"));
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Cocktail/a-red.png"))));
    fs::copy_file(media + "/green-2s.mp4", dir.File("Cocktail/b-green.mp4"));
    ASSERT_TRUE(dir.Write("Cocktail/c-broken.mp4", std::string(4096, 'x')));
    picture.fill(QColor(255, 255, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Cocktail/d-yellow.png"))));
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Levels]\r\nMessageVideo=-12\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=0\r\nPgmVideoCourant=4\r\nEnableLogo=0\r\n"
                             "[Synthe]\r\nEnable=0\r\n"
                             "[CocktailVisuel]\r\nPath=" +
                                 dir.File("Cocktail") +
                                 "\r\nIncludeSubFolders=0\r\nDureeFixe=2000\r\nRandom=0\r\nMuet=0\r\n");
    dir.Write("Regles.ini", "[General]\r\nVersion=1\r\n"); // no messages
    PulseNullSink pulse(dir.File("pulse"));
    std::string error;
    ASSERT_TRUE(pulse.Start(&error)) << error;
    ASSERT_TRUE(pulse.StartRecording(dir.File("heard.wav")));

    Child player = StartHeardOn(pulse, "2026-12-18 10:00:05");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    // The colours seen at the centre, each run of one colour once; what is
    // none of them (black between items) is left out.
    const QPoint centre(1920, 360);
    std::string seen;
    QColor c;
    const auto start = Clock::now();
    while (seen.size() < 4 && Clock::now() - start < std::chrono::seconds(60)) {
        const QImage shot = Screenshot("e2e-cocktail.png");
        c = shot.isNull() ? QColor() : shot.pixelColor(centre);
        char colour = 0;
        if (Near(c, 255, 0, 0)) {
            colour = 'R';
        } else if (Near(c, 0, 255, 0)) {
            colour = 'G';
        } else if (Near(c, 255, 255, 0)) {
            colour = 'Y';
        }
        if (colour && (seen.empty() || seen.back() != colour)) {
            seen += colour;
        }
        SleepMs(150);
    }
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    SleepMs(1000);
    pulse.StopRecording();
    EXPECT_EQ(seen, "RGYR") << c.name().toStdString() << dir.Read("Quorvel.log");

    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find(" - *** Start Programme Cocktail\r\n"), std::string::npos) << history;
    std::vector<std::string> items;
    for (size_t at = history.find(" (Cocktail)\r\n"); at != std::string::npos;
         at = history.find(" (Cocktail)\r\n", at + 1)) {
        const size_t begin = history.rfind(" - ", at);
        items.push_back(history.substr(begin + 3, at - begin - 3));
    }
    ASSERT_GE(items.size(), 4u) << history;
    EXPECT_EQ(items[0], dir.File("Cocktail/a-red.png"));
    EXPECT_EQ(items[1], dir.File("Cocktail/b-green.mp4"));
    EXPECT_EQ(items[2], dir.File("Cocktail/d-yellow.png"));
    EXPECT_EQ(items[3], dir.File("Cocktail/a-red.png"));
    EXPECT_EQ(history.find("c-broken.mp4"), std::string::npos) << history;
    const std::string log = dir.Read("Quorvel.log");
    const std::string failed = "DShowPlayer.Open failed for " + dir.File("Cocktail/c-broken.mp4");
    const size_t once = log.find(failed);
    EXPECT_NE(once, std::string::npos) << log;
    EXPECT_EQ(log.find(failed, once + 1), std::string::npos) << log;

    // The green clip's -6 dBFS tone at -12 dB, its two seconds.
    WavData heard;
    ASSERT_TRUE(ReadWavFile(dir.File("heard.wav"), heard, &error)) << error;
    const std::vector<double> tone = ToneWindowsDb(heard, 1000);
    const HeardSpan span = FindHeard(tone);
    ASSERT_TRUE(span.heard);
    const size_t windows = span.last - span.first + 1;
    EXPECT_GE(windows, 6u);
    EXPECT_LE(windows, 14u);
    ASSERT_GT(windows, 4u);
    EXPECT_NEAR(
        Median(std::vector<double>(tone.begin() + long(span.first) + 1, tone.begin() + long(span.last))),
        -18.0, 1.5);
}

namespace {

// Pixels that differ between two pictures inside a rectangle.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return n;
}

// Pixels that are not the given colour inside a rectangle.
int PixelsOtherThan(const QImage& shot, const QRect& r, QColor colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += shot.pixelColor(x, y) != colour;
        }
    }
    return n;
}


const QColor kGrey(128, 128, 128), kYellow(255, 255, 0);

// Full screen on the second monitor over a uniform grey fixed image, a
// yellow logo near the top left and the band at its usual place, red at
// 60 %, with one text in its folder.
bool WriteBandSettings(TempAppFolder& dir)
{
    bool ok = true;
    QImage background(1280, 720, QImage::Format_RGB32);
    background.fill(kGrey);
    ok = ok && (background.save(QString::fromStdString(dir.File("grey.png"))));
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(kYellow);
    ok = ok && (logo.save(QString::fromStdString(dir.File("logo.png"))));
    fs::create_directories(dir.File("Bande"));
    dir.Write("Bande/infos.txt", "Bienvenue dans notre magasin, les promotions de la semaine sont au rayon frais "
                                 "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n");
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Messages]\r\nEnableSyntheOnMessage=0\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=8421504\r\nPgmVideoCourant=1\r\nEnableLogo=1\r\nPathLogo=" +
                                 dir.File("logo.png") +
                                 "\r\nPctSizeLogo=12\r\nPctPosXLogo=2\r\nPctPosYLogo=10\r\n"
                                 "[Synthe]\r\nEnable=1\r\nPath=" +
                                 dir.File("Bande") +
                                 "\r\nPctPosX=8\r\nPctPosY=87\r\nPctLarg=90\r\nPctHaut=6\r\nVitesse=7\r\n"
                                 "PctAlpha=60\r\nFondCoul=255\r\nTextCoul=16777215\r\nFontName=Arial\r\n"
                                 "[ImageFixe]\r\nPath=" +
                                 dir.File("grey.png") + "\r\n");
    return ok;
}
} // namespace

// Full screen on the second monitor over a uniform grey fixed image: the
// band's strip at its rectangle with its text scrolling, the logo at its
// rectangle; an audio message takes the band away while it plays and gives
// it back after.
TEST_F(VideoEndToEnd, TheBandScrollsBesideTheLogoAndStandsAsideForAnAudioMessage)
{
    const QColor grey = kGrey, yellow = kYellow;
    ASSERT_TRUE(WriteBandSettings(dir));
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + dir.File("Habillages/3 tons.mp3") +
                                "\r\nTimeMode=1\r\nTimeBegin=1002\r\n");

    // Where the strip and the logo fall on the 1280x720 client, moved to the
    // second monitor.
    const BandGeometry g = ComputeBandGeometry(1280, 720, TickerSettings());
    const QRect strip = QRect(g.left, g.top, g.width, g.height).translated(1280, 0);
    const QRect logoRect = ComputeLogoRect(1280, 720, 200, 100, 12, 2, 10).translated(1280, 0);
    ASSERT_FALSE(strip.isEmpty());
    ASSERT_FALSE(logoRect.isEmpty());

    Child player = Start("2026-12-18 10:01:45");
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("Image fixe") != std::string::npos; }, 30000, kPollMs));

    // The strip: its corners inside are neither grey nor the plain strip
    // colour alone (blended at 60 %), just outside is the grey picture.
    QImage shot;
    const QRect inner = strip.adjusted(2, 2, -2, -2);
    const QRect logoInner = logoRect.adjusted(2, 2, -2, -2);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The picture is drawn (grey beside the strip), the strip over it
            // and the logo (each overlay is a window of its own, shown in turn).
            shot = Screenshot("e2e-band-strip.png");
            return !shot.isNull() && shot.pixelColor(strip.topLeft() - QPoint(3, 3)) == grey &&
                   shot.pixelColor(inner.topLeft()) != grey && shot.pixelColor(inner.bottomRight()) != grey &&
                   shot.pixelColor(logoInner.center()) != grey;
        },
        20000, kPollMs));
    const QColor stripColour = shot.pixelColor(inner.topLeft());
    EXPECT_GT(stripColour.red(), 180) << stripColour.name().toStdString();
    EXPECT_LT(stripColour.green(), 100) << stripColour.name().toStdString();
    EXPECT_EQ(shot.pixelColor(inner.topRight()), stripColour);
    EXPECT_EQ(shot.pixelColor(inner.bottomLeft()), stripColour);
    for (QPoint p : {strip.topLeft() - QPoint(3, 3), strip.bottomRight() + QPoint(3, 3),
                     QPoint(strip.center().x(), strip.top() - 3), QPoint(strip.center().x(), strip.bottom() + 3)}) {
        EXPECT_EQ(shot.pixelColor(p), grey) << p.x() << "," << p.y();
    }
    // The logo at its rectangle, the grey beside it.
    EXPECT_EQ(shot.pixelColor(logoInner.topLeft()), yellow);
    EXPECT_EQ(shot.pixelColor(logoInner.bottomRight()), yellow);
    EXPECT_EQ(shot.pixelColor(logoRect.topLeft() - QPoint(3, 3)), grey);
    EXPECT_EQ(shot.pixelColor(logoRect.bottomRight() + QPoint(3, 3)), grey);

    // The text moves: two pictures a second apart differ inside the strip
    // and nowhere else on the monitor's grey outside the strip and logo.
    const QImage first = Screenshot("e2e-band-text-1.png");
    SleepMs(1000);
    const QImage second = Screenshot("e2e-band-text-2.png");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_GT(PixelsOtherThan(second, inner, stripColour), 100); // the text is drawn
    EXPECT_GT(DifferingPixels(first, second, strip), 100);
    EXPECT_EQ(DifferingPixels(first, second, QRect(1280, 200, 1280, strip.top() - 210)), 0);

    // The audio message at 10:02: the band is gone while it plays.
    ASSERT_TRUE(WaitUntil([&] { return dir.Read("Historique.txt").find("3 tons.mp3") != std::string::npos; },
                        60000, kPollMs));
    bool hidden = false;
    const auto messageSeen = Clock::now();
    while (!hidden && Clock::now() - messageSeen < std::chrono::seconds(5)) {
        shot = Screenshot("e2e-band-during-message.png");
        hidden = !shot.isNull() && PixelsOtherThan(shot, strip, grey) == 0;
    }
    EXPECT_TRUE(hidden);
    EXPECT_EQ(shot.pixelColor(logoInner.center()), yellow); // the logo stays
    // And it is back once the message has ended.
    bool back = false;
    while (!back && Clock::now() - messageSeen < std::chrono::seconds(30)) {
        SleepMs(250);
        shot = Screenshot("e2e-band-after-message.png");
        back = !shot.isNull() && shot.pixelColor(inner.topLeft()) == stripColour;
    }
    EXPECT_TRUE(back);
    // Its text scrolls again: the scrolling restarts on a new thread.
    const QImage again = Screenshot("e2e-band-again-1.png");
    SleepMs(1000);
    const QImage later = Screenshot("e2e-band-again-2.png");
    ASSERT_FALSE(again.isNull());
    ASSERT_FALSE(later.isNull());
    EXPECT_GT(DifferingPixels(again, later, strip), 100);
    EXPECT_EQ(later.pixelColor(strip.topLeft() - QPoint(3, 3)), grey); // the screen is still there
    EXPECT_EQ(later.pixelColor(logoInner.center()), yellow);

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}

// With a compositor the strip is the red at 60 % over the grey picture, and
// its text scrolls.
TEST_F(VideoEndToEnd, WithACompositorTheStripIsTranslucent)
{
    if (!OnPath("xcompmgr")) {
        GTEST_SKIP() << "xcompmgr is missing";
    }
    Child compositor = Child::Spawn({Trimmed(Shell("command -v xcompmgr"))}, "", {{"DISPLAY", s_display2}}, SIGTERM);
    SleepMs(500);
    ASSERT_TRUE(WriteBandSettings(dir));
    const BandGeometry g = ComputeBandGeometry(1280, 720, TickerSettings());
    const QRect strip = QRect(g.left, g.top, g.width, g.height).translated(1280, 0);
    const QRect inner = strip.adjusted(2, 2, -2, -2);

    Child player = Start("2026-12-18 10:01:45");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    // 152/255 of red over the grey: (203.7, 51.7, 51.7), within the
    // rounding of the premultiplied strip and of the compositor's blend.
    QImage shot;
    const auto blended = [](QColor c) {
        return std::abs(c.red() - 204) <= 2 && std::abs(c.green() - 52) <= 2 && std::abs(c.blue() - 52) <= 2;
    };
    const bool seen = WaitUntil(
        [&] {
            shot = Screenshot("e2e-band-composited.png");
            return !shot.isNull() && blended(shot.pixelColor(inner.topLeft())) &&
                   blended(shot.pixelColor(inner.bottomRight()));
        },
        20000, kPollMs);
    EXPECT_TRUE(seen) << shot.pixelColor(inner.topLeft()).name().toStdString();
    EXPECT_EQ(shot.pixelColor(strip.topLeft() - QPoint(3, 3)), kGrey);
    const QImage later = (SleepMs(1000), Screenshot("e2e-band-composited-2.png"));
    ASSERT_FALSE(later.isNull());
    EXPECT_GT(DifferingPixels(shot, later, strip), 100);

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    compositor.Signal(SIGTERM);
    compositor.Wait(3000);
}

// The slideshow on a folder of two pictures, three seconds each: the screen
// changes from one to the other, not before a couple of seconds.
TEST_F(VideoEndToEnd, TheSlideshowChangesItsPictureAtItsTimer)
{
    const QColor blue(0, 0, 255), green(0, 200, 0);
    fs::create_directories(dir.File("Images"));
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Images/a.png"))));
    picture.fill(green);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("Images/b.png"))));
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=8421504\r\nPgmVideoCourant=2\r\nEnableLogo=0\r\n"
                             "[Synthe]\r\nEnable=0\r\n"
                             "[Diaporama]\r\nPath=" +
                                 dir.File("Images") + "\r\nTimer=3000\r\nRandom=0\r\nEnableComments=0\r\n");

    Child player = Start("2026-12-18 10:01:45");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    const QPoint centre(1280 + 640, 360);
    QImage shot;
    QColor first;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = Screenshot("e2e-slideshow-1.png");
            first = shot.isNull() ? QColor() : shot.pixelColor(centre);
            return first == blue || first == green;
        },
        30000, kPollMs));
    const auto firstSeen = Clock::now();
    const QColor other = first == blue ? green : blue;
    bool changed = false;
    while (!changed && Clock::now() - firstSeen < std::chrono::seconds(20)) {
        SleepMs(200);
        shot = Screenshot("e2e-slideshow-2.png");
        changed = !shot.isNull() && shot.pixelColor(centre) == other;
    }
    EXPECT_TRUE(changed);
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - firstSeen).count(), 1.5);
    EXPECT_EQ(shot.pixelColor(2555, 715), other); // the whole monitor

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    EXPECT_NE(dir.Read("Historique.txt").find("*** Start Programme Diaporama"), std::string::npos);
}

namespace {

// Pixels of exactly the given colour inside a rectangle.
int PixelsOf(const QImage& shot, const QRect& r, QColor colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += shot.pixelColor(x, y) == colour;
        }
    }
    return n;
}

// The leftmost column of a rectangle holding a pixel of that colour; -1 when none.
int LeftmostOf(const QImage& shot, const QRect& r, QColor colour)
{
    for (int x = r.left(); x <= r.right(); ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (shot.pixelColor(x, y) == colour) {
                return x;
            }
        }
    }
    return -1;
}

// A line of full blocks: in the band's white it paints far more solid white
// than any line of ordinary letters of its length.
std::string FullBlocks(int count)
{
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += "\u2588";
    }
    return line;
}

// One screenshot of a run: when it was taken, the colour at the picture's
// centre and the caption's rectangle.
struct SlideShot
{
    Clock::time_point at;
    QColor centre;
    QImage caption;
};

} // namespace

// The band's folder gets a new text while the band scrolls: the band starts
// again with the folder's texts, and the new one crosses the strip from its
// right edge.
TEST_F(VideoEndToEnd, ANewTextInTheBandsFolderComesOnTheBand)
{
    ASSERT_TRUE(WriteBandSettings(dir));
    dir.Write("Bande/infos.txt", "o o o\r\n"); // a short text of thin letters
    dir.Write("Regles.ini", "[General]\r\n");  // no message hides the band
    const BandGeometry g = ComputeBandGeometry(1280, 720, TickerSettings());
    const QRect strip = QRect(g.left, g.top, g.width, g.height).translated(1280, 0);
    const QColor white(255, 255, 255);
    // Three or more full blocks of the band's font, never the short text.
    const int kBlocksSeen = 2000;

    Child player = Start("2026-12-18 10:01:45");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    // The short text on the strip, and for a few seconds nothing like the
    // blocks: only its own file is read.
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = Screenshot("e2e-band-folder-1.png");
            return !shot.isNull() && PixelsOf(shot, strip, white) > 20;
        },
        30000, kPollMs));
    int mostWhite = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until;) {
        SleepMs(250);
        shot = Screenshot("e2e-band-folder-2.png");
        ASSERT_FALSE(shot.isNull());
        mostWhite = std::max(mostWhite, PixelsOf(shot, strip, white));
    }
    EXPECT_LT(mostWhite, kBlocksSeen / 2);

    // The new file, written whole under another name and renamed in.
    ASSERT_TRUE(dir.Write("Bande.tmp", FullBlocks(20) + "\r\n"));
    fs::rename(dir.File("Bande.tmp"), dir.File("Bande/promo.txt"));
    const auto written = Clock::now();
    bool seen = false;
    int white0 = 0;
    while (!seen && Clock::now() - written < std::chrono::seconds(90)) {
        SleepMs(250);
        shot = Screenshot("e2e-band-folder-3.png");
        white0 = shot.isNull() ? 0 : PixelsOf(shot, strip, white);
        seen = white0 > kBlocksSeen;
    }
    ASSERT_TRUE(seen) << "white pixels " << white0 << "\n" << dir.Read("Quorvel.log");
    // It comes in from the right: its first appearance lies in the strip's
    // right half.
    EXPECT_GT(LeftmostOf(shot, strip, white), strip.center().x());
    EXPECT_EQ(shot.pixelColor(strip.topLeft() - QPoint(3, 3)), kGrey);
    // Once the blocks have crossed, the first text enters again: the band
    // cycles through both files of the folder.
    const auto blocksSeen = Clock::now();
    bool firstAgain = false;
    while (!firstAgain && Clock::now() - blocksSeen < std::chrono::seconds(90)) {
        SleepMs(250);
        shot = Screenshot("e2e-band-folder-4.png");
        white0 = shot.isNull() ? 0 : PixelsOf(shot, strip, white);
        firstAgain = white0 > 20 && white0 < 600 && LeftmostOf(shot, strip, white) > strip.center().x();
    }
    EXPECT_TRUE(firstAgain) << "white pixels " << white0;

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}

// The slideshow with captions: each picture comes with its own description in
// the caption band, a picture without a description file has none, and the
// pictures change about every three seconds.
TEST_F(VideoEndToEnd, TheSlideshowShowsEachPicturesCaption)
{
    const QColor red(200, 0, 0), green(0, 200, 0), grey(128, 128, 128);
    fs::create_directories(dir.File("Images"));
    QImage picture(1280, 720, QImage::Format_RGB32);
    for (const auto& [name, colour] : {std::pair{"a", red}, std::pair{"b", green}, std::pair{"c", grey}}) {
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(dir.File(std::string("Images/") + name + ".png"))));
    }
    dir.Write("Images/a.dsc", "[General]\r\nDescription=Promotions de la semaine\r\nVersion=100\r\n");
    dir.Write("Images/b.dsc", "[General]\r\nDescription=" + FullBlocks(12) + "\r\nVersion=100\r\n");
    // c.png has no description file; no message pauses the slideshow.
    dir.Write("Regles.ini", "[General]\r\n");
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Video]\r\nEnableVideo=1\r\nMonitor=2\r\nFullScreenAtStart=1\r\n"
                             "FondCoul=0\r\nPgmVideoCourant=2\r\nEnableLogo=0\r\n"
                             "[Synthe]\r\nEnable=0\r\n"
                             "[Diaporama]\r\nPath=" +
                                 dir.File("Images") +
                                 "\r\nTimer=3000\r\nRandom=0\r\nEnableComments=1\r\n"
                                 "PctPosX=10\r\nPctPosY=5\r\nPctLarg=80\r\nPctHaut=15\r\nPctAlpha=60\r\n"
                                 "FontName=Arial\r\nFondCoul=8388608\r\nTextCoul=16777215\r\n");
    SyntheConfig config;
    config.PctLarg = 80;
    config.PctHaut = 15;
    config.PctPosX = 10;
    config.PctPosY = 5;
    const BandGeometry g = ComputeBandGeometry(1280, 720, config);
    const QRect caption = QRect(g.left, g.top, g.width, g.height).translated(1280, 0);
    const QRect local(QPoint(0, 0), caption.size()); // in a SlideShot's caption picture
    const QRect inner = local.adjusted(2, 2, -2, -2);
    const QPoint centre(1280 + 640, 360); // below the caption

    Child player = Start("2026-12-18 10:01:45");
    ASSERT_FALSE(WaitWindow("Vidéo").empty());
    // Screenshots every 250 ms until the pictures have changed five times.
    std::vector<SlideShot> shots;
    std::vector<size_t> changes; // indices of the first shot of a new picture
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (changes.size() < 5 && Clock::now() < end) {
        const QImage shot = Screenshot("e2e-slideshow-caption.png");
        const QColor c = shot.isNull() ? QColor() : shot.pixelColor(centre);
        if (c == red || c == green || c == grey) { // else not started yet
            if (!shots.empty() && shots.back().centre != c) {
                changes.push_back(shots.size());
            }
            shots.push_back(SlideShot{Clock::now(), c, shot.copy(caption)});
        }
        SleepMs(250);
    }
    ASSERT_GE(changes.size(), 5u) << dir.Read("Quorvel.log");

    // The change times, about the timer apart: 3 whole seconds on the
    // programme's clock make 2 to 3 s, plus its 100 ms poll and the time a
    // screenshot takes.
    for (size_t i = 1; i < changes.size(); ++i) {
        const double s =
            std::chrono::duration<double>(shots[changes[i]].at - shots[changes[i - 1]].at).count();
        EXPECT_GT(s, 1.3) << "change " << i;
        EXPECT_LT(s, 5.0) << "change " << i;
    }
    // Each picture shown whole between two changes: the caption of the shot
    // in the middle of its time, when both picture and caption are drawn.
    std::map<QRgb, QImage> captionOf;
    for (size_t i = 1; i < changes.size(); ++i) {
        const size_t middle = (changes[i - 1] + changes[i]) / 2;
        captionOf[shots[middle].centre.rgb()] = shots[middle].caption;
    }
    ASSERT_EQ(captionOf.size(), 3u);
    const QImage& captionA = captionOf[red.rgb()];
    const QImage& captionB = captionOf[green.rgb()];
    const QImage& captionC = captionOf[grey.rgb()];
    captionA.save("e2e-slideshow-caption-a.png");
    captionB.save("e2e-slideshow-caption-b.png");
    captionC.save("e2e-slideshow-caption-c.png");
    // With a description: the strip over the whole rectangle and its text on it.
    for (const auto& [shotOf, colour] : {std::pair{&captionA, red}, std::pair{&captionB, green}}) {
        const QImage& c = *shotOf;
        for (QPoint p : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
            EXPECT_NE(c.pixelColor(p), colour) << p.x() << "," << p.y();
        }
        const QColor strip = c.pixelColor(inner.topLeft());
        EXPECT_EQ(c.pixelColor(inner.bottomRight()), strip);
        EXPECT_GT(PixelsOtherThan(c, inner, strip), 300) << "no caption text";
    }
    // The two descriptions differ on the screen: the blocks fill far more
    // of the strip with the text's colour than the letters.
    const QColor white(255, 255, 255);
    EXPECT_GT(PixelsOf(captionB, inner, white), 2 * PixelsOf(captionA, inner, white));
    EXPECT_GT(DifferingPixels(captionA.copy(inner), captionB.copy(inner), QRect(QPoint(0, 0), inner.size())),
              1000);
    // Without a description file: no caption band at all.
    EXPECT_EQ(PixelsOtherThan(captionC, local, grey), 0);

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
}
