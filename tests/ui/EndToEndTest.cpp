// The running player, out of process, in its everyday use: first start,
// the loop and its messages, the clock and midnight, a second instance and
// SIGTERM (the fixture is in EndToEndFixture.h).

#include "EndToEndFixture.h"
#include "tests/streaming/StreamServer.h"
#include "ui/CVuMeter.h"
#include "ui/DialogLook.h"

namespace {

// The agreement's buttons (template 299).
constexpr int kAccept[] = {93, 206, 58, 14};
constexpr int kRefuse[] = {239, 206, 54, 14};

} // namespace

TEST_F(EndToEnd, FirstStartAsksTheAgreementThenWritesTheSettingsAndRules)
{
    Child player = Start();
    const std::string cluf = WaitWindow("CLUF");
    ASSERT_FALSE(cluf.empty());
    // Loaded and rewritten before the agreement is asked; the flag is only
    // ever written by an acceptance.
    EXPECT_TRUE(fs::exists(dir.File("Quorvel.ini")));
    EXPECT_EQ(Ini("General", "Cluf"), "<absent>");
    ClickDlu(cluf, kAccept[0], kAccept[1], kAccept[2], kAccept[3]);
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
    EXPECT_EQ(Ini("General", "Cluf"), "1");
    EXPECT_EQ(Ini("Mix", "DeviceOut"), "Virtual Out 1");
    EXPECT_EQ(Ini("Rule_1", "Path", "Regles.ini"), dir.File("Demo/Quorvel.mp3"));
    EXPECT_EQ(Ini("Rule_2", "Path", "Regles.ini"), dir.File("Demo/Quorvel.wmv"));

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0); // a normal run
}

TEST_F(EndToEnd, RefusingTheAgreementEndsWithZeroAndAsksAgainNextTime)
{
    for (int run = 0; run < 2; ++run) {
        Child player = Start();
        const std::string cluf = WaitWindow("CLUF");
        ASSERT_FALSE(cluf.empty()) << run;
        ClickDlu(cluf, kRefuse[0], kRefuse[1], kRefuse[2], kRefuse[3]);
        EXPECT_EQ(player.Wait(kExitTimeoutMs), 0) << run;
        EXPECT_EQ(Ini("General", "Cluf"), "<absent>");
        EXPECT_TRUE(fs::exists(dir.File("Quorvel.ini")));
        EXPECT_FALSE(fs::exists(dir.File("Regles.ini")));
    }
}

TEST_F(EndToEnd, ACurrentDirectoryTooLongForTheApplicationFolderRefusesToStart)
{
    // 300 bytes of path: every file name formed from it would be cut.
    std::string deep = dir.Path() + "deep";
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
    }
    fs::create_directories(deep);
    Child player = Child::Spawn({QUORVEL_EXE}, deep, Env());
    const std::string box = WaitWindow("Quorvel");
    ASSERT_FALSE(box.empty());
    X("key --window " + box + " Return");
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 1); // could not start
    EXPECT_TRUE(fs::is_empty(deep)); // no settings file was written anywhere
}

TEST_F(EndToEnd, PlaysTheLoopDucksItForTheMessageAndSavesAtSigterm)
{
    if (::access(kFakeTimeLib, R_OK) != 0) {
        GTEST_SKIP() << "libfaketime is missing";
    }
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n"
                             "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n");
    // Ten seconds before an even minute: the demo message is due at 10:02.
    // The margin leaves room for a slow start-up under the sanitizers.
    Child player = Start("2026-12-18 10:01:50");
    const std::string window = WaitWindow("Quorvel 2.05a");
    ASSERT_FALSE(window.empty());

    // What the operator sees while the loop plays.
    SleepMs(2500);
    const QImage img = Screenshot("e2e-main-window.png");
    ASSERT_FALSE(img.isNull());
    const QPoint origin(100, 100); // no window manager: no frame
    auto at = [&](int dluX, int dluY, int dx = 0, int dy = 0) {
        return img.pixelColor(origin + QPoint(DluToPixelsX(dluX) + dx, DluToPixelsY(dluY) + dy));
    };
    const QColor background = ColorRefToQColor(UI_COLOR_BACKGROUND);
    const QColor field = ColorRefToQColor(UI_COLOR_FIELD);
    const QColor bar = ColorRefToQColor(UI_COLOR_VUMETER);
    EXPECT_EQ(at(2, 74), background);
    EXPECT_EQ(at(268, 150), background);
    EXPECT_EQ(at(164, 6, 3, 3), field); // clock, inside its edge
    // Status line: the field colour with text on it.
    // The edit's on-screen base comes out a shade darker than its palette
    // (252, 201, 75) through the X server; grabs of the widget are exact.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
               std::abs(a.blue() - b.blue()) <= 4;
    };
    EXPECT_TRUE(near(at(39, 107, 6, -6), field)) << at(39, 107, 6, -6).name().toStdString();
    int textPixels = 0;
    for (int y = DluToPixelsY(87) + 2; y < DluToPixelsY(107) - 2; ++y) {
        for (int x = DluToPixelsX(39) + 2; x < DluToPixelsX(215) - 2; ++x) {
            const QColor c = img.pixelColor(origin + QPoint(x, y));
            textPixels += (c.red() < 120 && c.green() < 120) ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 50);
    // Two meters stacked in control 1007, both lit by the stereo loop, each
    // ending in a black line.
    const int areaW = DluToPixelsX(182);
    const int areaH = DluToPixelsY(17);
    for (int i = 0; i < 2; ++i) {
        RECT r;
        ASSERT_TRUE(StackedBarRect(areaW, areaH, 2, i, &r));
        const int y = DluToPixelsY(48) + (r.top + r.bottom) / 2;
        const int x0 = DluToPixelsX(13) + r.left;
        EXPECT_EQ(img.pixelColor(origin + QPoint(x0 + 2, y)), bar) << i;
        int x = x0 + 2;
        while (x < x0 + areaW && img.pixelColor(origin + QPoint(x, y)) == bar) {
            ++x;
        }
        EXPECT_EQ(img.pixelColor(origin + QPoint(x, y)), QColor(0, 0, 0)) << i;
        EXPECT_GT(x - x0, areaW / 4) << i; // -6 dBFS is no short bar
        EXPECT_EQ(img.pixelColor(origin + QPoint(x + 3, y)), background) << i;
    }

    // The message, then the music back up over 2 s.
    EXPECT_TRUE(
        WaitUntil([&] { return dir.Read("Quorvel.log").find("Retour Autofade") != std::string::npos; }, 60000, kPollMs));
    SleepMs(4500);

    // Moved by the operator, then the session ends.
    X("windowmove " + window + " 300 200");
    SleepMs(500);
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    EXPECT_EQ(Ini("Interface", "PosMain_Left"), "300");
    EXPECT_EQ(Ini("Interface", "PosMain_Top"), "200");

    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find("12/18/26 10:01:5"), std::string::npos) << history;
    EXPECT_NE(history.find(" - <----- DEMARRAGE APPLICATION ----->\r\n"), std::string::npos) << history;
    // Started by the engine's first tick of 10:02 (a busy machine may delay it).
    EXPECT_NE(history.find("12/18/26 10:02:0"), std::string::npos) << history;
    EXPECT_NE(history.find(" - " + dir.File("Demo/Quorvel.mp3") + " (Message audio)\r\n"), std::string::npos)
        << history;

    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(dir.File("rec/out0-1.wav"), wav, &error)) << error;
    ASSERT_GT(wav.DurationMs(), 15000.0);
    // The sine's level in 200 ms windows.
    std::vector<double> tone;
    for (double t = 0; t + 200 <= wav.DurationMs(); t += 200) {
        tone.push_back(ToneDb(wav, t, 200, 440));
    }
    // The music starts at once at -6 dBFS and plays with no gap until the
    // autofade lowers it.
    EXPECT_NEAR(tone[2], -6.0, 0.5);
    size_t drop = 0;
    while (drop < tone.size() && tone[drop] > -9.0) {
        ++drop;
    }
    ASSERT_LT(drop, tone.size());
    const double dropMs = drop * 200.0;
    // The loop began about when the process started (10:01:50 and the
    // start-up's seconds).
    EXPECT_GT(dropMs, 2500.0);
    EXPECT_LT(dropMs, 11500.0);
    EXPECT_GT(RmsDb(wav, 100, dropMs - 300), -10.0);
    for (double t = 100; t + 50 < dropMs - 200; t += 50) {
        ASSERT_GT(RmsDb(wav, t, 50), -12.0) << "gap at " << t << " ms";
    }
    // Under the message: -6 dB lowered to the autofade's -12 dB.
    std::vector<double> ducked(tone.begin() + long(drop) + 7, tone.begin() + long(drop) + 40);
    EXPECT_NEAR(Median(ducked), -18.0, 1.5);
    // The spoken message is heard over the lowered music.
    EXPECT_GT(RmsDb(wav, dropMs + 2000, 6000), -18.0 - 3.0 + 1.0);
    // The message's length and the 2 s raise later the music is back up.
    const double messageMs = DecodedLengthMs(dir.File("Demo/Quorvel.mp3"));
    ASSERT_GT(messageMs, 3000.0);
    const double backMs = dropMs + messageMs + 2350;
    ASSERT_LT(backMs + 1000, wav.DurationMs());
    EXPECT_NEAR(ToneDb(wav, backMs, 1000, 440), -6.0, 0.7);
}

// The clock stepped under the running player (libfaketime reads the time
// from a file that the test rewrites): forward a day, then back an hour. A
// message is due every minute from 08:00 to 09:50, and one at 10:06. The new
// day plays none of the events it starts more than ten minutes past (before,
// its morning played back to back with the music held down), and the step
// back plays the repeated hour's next message (before, those were already
// done and never played).
TEST_F(EndToEnd, ClockStepsForwardADayThenBackAnHour)
{
    if (::access(kFakeTimeLib, R_OK) != 0) {
        GTEST_SKIP() << "libfaketime is missing";
    }
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n");
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + dir.File("Demo/Quorvel.mp3") +
                                "\r\nTimeMode=0\r\nTimeFrequency=1\r\nTimeBegin=800\r\nTimeEnd=950\r\n"
                                "[Rule_2]\r\nPath=" + dir.File("Demo/Quorvel.mp3") +
                                "\r\nTimeMode=1\r\nTimeBegin=1006\r\n");
    const std::string clock = dir.File("faketime.txt");
    auto setClock = [&](const char* at) { ASSERT_TRUE(dir.Write("faketime.txt", std::string("@") + at + "\n")); };
    setClock("2026-12-18 09:48:45");
    std::map<std::string, std::string> env = Env();
    AddPreload(&env, kFakeTimeLib);
    env["FAKETIME_TIMESTAMP_FILE"] = clock;
    env["FAKETIME_NO_CACHE"] = "1";
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    Child player = Child::Spawn({QUORVEL_EXE}, dir.Path(), env);
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());

    const std::string message = " - " + dir.File("Demo/Quorvel.mp3") + " (Message audio)\r\n";
    auto played = [&] { return HistoryTimes(message); };
    auto ends = [&] { return AutofadeReturns(); };
    // The first message of the 18th (09:49, or 09:50 after a slow start).
    ASSERT_TRUE(WaitUntil([&] { return played().size() == 1; }, 60000, kPollMs)) << dir.Read("Historique.txt");
    ASSERT_TRUE(WaitUntil([&] { return ends() == 1; }, 30000, kPollMs));

    // Forward a day: the next message is 10:06 on the 19th, none before it
    // (the ten minutes before the step hold none).
    setClock("2026-12-19 10:05:45");
    ASSERT_TRUE(WaitUntil([&] { return played().size() >= 2; }, 60000, kPollMs)) << dir.Read("Historique.txt");
    EXPECT_EQ(played()[1], "12/19/26 10:06") << dir.Read("Historique.txt");
    ASSERT_TRUE(WaitUntil([&] { return ends() == 2; }, 30000, kPollMs));

    // Back an hour: today is rebuilt from 09:06:50 and 09:07 plays.
    setClock("2026-12-19 09:06:50");
    ASSERT_TRUE(WaitUntil([&] { return played().size() >= 3; }, 60000, kPollMs)) << dir.Read("Historique.txt");
    EXPECT_EQ(played()[2], "12/19/26 09:07") << dir.Read("Historique.txt");
    ASSERT_TRUE(WaitUntil([&] { return ends() == 3; }, 30000, kPollMs));

    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    const std::vector<std::string> all = played();
    ASSERT_EQ(all.size(), 3u) << dir.Read("Historique.txt");
    EXPECT_TRUE(all[0] == "12/18/26 09:49" || all[0] == "12/18/26 09:50") << all[0];
    EXPECT_NE(dir.Read("Quorvel.log").find("Horloge reculée : programmation du jour régénérée"),
              std::string::npos);
}

// The clock runs through midnight: the last message of the 18th plays at
// 23:59, the new day is made at 00:00 and its first message plays on the
// 19th, with the music lowered and raised for each.
TEST_F(EndToEnd, MidnightMakesTheNewDayAndPlaysItsFirstMessage)
{
    if (::access(kFakeTimeLib, R_OK) != 0) {
        GTEST_SKIP() << "libfaketime is missing";
    }
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverHistorique=1\r\nActiverTraces=1\r\n");
    const std::string message = dir.File("Demo/Quorvel.mp3");
    dir.Write("Regles.ini", "[Rule_1]\r\nPath=" + message + "\r\nTimeMode=1\r\nTimeBegin=2359\r\n" +
                                "[Rule_2]\r\nPath=" + message + "\r\nTimeMode=1\r\nTimeBegin=0\r\n");
    Child player = Start("2026-12-18 23:58:50");
    ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
    const std::string line = " - " + message + " (Message audio)\r\n";
    auto played = [&] { return HistoryTimes(line); };
    auto ends = [&] { return AutofadeReturns(); };
    ASSERT_TRUE(WaitUntil([&] { return played().size() >= 2 && ends() >= 2; }, 150000, kPollMs))
        << dir.Read("Historique.txt") << dir.Read("Quorvel.log");
    player.Signal(SIGTERM);
    EXPECT_EQ(player.Wait(kExitTimeoutMs), 0);
    const std::vector<std::string> all = played();
    ASSERT_EQ(all.size(), 2u) << dir.Read("Historique.txt");
    EXPECT_EQ(all[0], "12/18/26 23:59");
    EXPECT_EQ(all[1], "12/19/26 00:00");
}

TEST_F(EndToEnd, SecondInstanceEndsAtOnceAndTheSettingsFileStaysWhole)
{
    dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\n[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n"
                             "[Musique]\r\nMusicSource=0\r\n");
    Child first = Start();
    const std::string window = WaitWindow("Quorvel 2.05a");
    ASSERT_FALSE(window.empty());

    // Second instances load and rewrite the file while the first saves it at
    // each click of its message switch; a reader never sees a torn file.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string text = dir.Read("Quorvel.ini");
            ++reads;
            if (text.rfind("[General]", 0) != 0 || text.find("\r\nTextCoul=") == std::string::npos ||
                text.back() != '\n') {
                ++torn;
            }
        }
    });
    std::vector<Child> seconds;
    for (int i = 0; i < 6; ++i) {
        seconds.push_back(Start());
        ClickDlu(window, 12, 86, 21, 20);
    }
    for (Child& c : seconds) {
        EXPECT_EQ(c.Wait(kExitTimeoutMs), 0);
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(WindowCount("Quorvel 2.05a"), 1);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(kExitTimeoutMs), 0);
    // Six clicks: the switch is back on, as the first instance saved it last.
    EXPECT_EQ(Ini("Messages", "MessagesActifs"), "1");
    EXPECT_EQ(Ini("Interface", "PosMain_Left"), "100");
}

// Whatever the music's source does (a station refused, silent after its
// headers, trickling a byte a second or cut mid-play, a FIFO among the
// playlist's files, the sound card vanishing under the line input), the
// player goes on and SIGTERM ends it within 5 s.
TEST_F(EndToEnd, AMisbehavingSourceNeverKeepsSigtermFromEndingThePlayer)
{
    streamtest::StreamServer server;
    streamtest::Route trickle;
    trickle.body = std::string(4096, '\xFF');
    trickle.bytesPerSecond = 1;
    streamtest::Route silent;
    silent.kind = streamtest::Route::kSilent;
    streamtest::Route cut;
    cut.body = dir.Read("Demo/Quorvel.mp3");
    cut.bytesPerSecond = 32000;
    cut.closeAfter = 48000;
    server.SetRoute("/trickle", trickle);
    server.SetRoute("/silent", silent);
    server.SetRoute("/cut", cut);
    fs::create_directories(dir.File("Webradios"));
    fs::create_directories(dir.File("Playlist"));
    ASSERT_EQ(::mkfifo(dir.File("Playlist/a.mp3").c_str(), 0600), 0);
    fs::copy_file(dir.File("Demo/Quorvel.mp3"), dir.File("Playlist/b.mp3"));

    const std::string log = "Quorvel.log";
    auto traced = [&](const std::string& text) {
        return [this, text] { return dir.Read("Quorvel.log").find(text) != std::string::npos; };
    };
    auto station = [&](const std::string& url) {
        dir.Write("Webradios/Station.pls", "[playlist]\r\nFile1=" + url + "\r\n");
        return "[Musique]\r\nMusicSource=2\r\n[Webradio]\r\nPath=" + dir.File("Webradios/Station.pls") +
               "\r\n[Streaming]\r\nConnectivityCheckUrl=" + server.Url("/") + "\r\n";
    };
    struct Case
    {
        const char* name;
        std::function<std::string()> settings; // the music's sections
        std::map<std::string, std::string> env;
        std::function<bool()> underway; // the source is misbehaving now
    };
    const int refusedPort = streamtest::ClosedPort();
    const Case cases[] = {
        {"refused station",
         [&] { return station("http://127.0.0.1:" + std::to_string(refusedPort) + "/radio"); },
         {},
         traced("Webradio : Start")},
        {"headers then nothing", [&] { return station(server.Url("/silent")); }, {},
         [&] { return server.Connections("/silent") > 0; }},
        {"one byte a second", [&] { return station(server.Url("/trickle")); }, {},
         [&] { return server.Connections("/trickle") > 0; }},
        {"stream cut mid-play", [&] { return station(server.Url("/cut")); }, {},
         [&] { return server.Connections("/cut") > 1; }},
        {"FIFO among the playlist's files",
         [&] {
             return "[Musique]\r\nMusicSource=4\r\n[AudioPlaylist]\r\nPath=" + dir.File("Playlist") +
                    "\r\nRandom=0\r\n";
         },
         {},
         traced("Playlist/b.mp3")}, // the FIFO is passed over, the real file plays
        {"card vanishing under the line input", [] { return std::string("[Musique]\r\nMusicSource=1\r\n"); },
         {{"QUORVEL_VCARD_INPUT", dir.File("Demo/Loop.wav")}, {"QUORVEL_VCARD_VANISH_AFTER_MS", "3000"}},
         traced("carte virtuelle disparue")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.File(log));
        dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\nActiverTraces=1\r\n"
                                 "[Interface]\r\nPosMain_Left=100\r\nPosMain_Top=100\r\n" +
                                     c.settings());
        std::map<std::string, std::string> env = Env();
        env.insert(c.env.begin(), c.env.end());
        Child player = Child::Spawn({QUORVEL_EXE}, dir.Path(), env);
        ASSERT_FALSE(WaitWindow("Quorvel 2.05a").empty());
        ASSERT_TRUE(WaitUntil(c.underway, 30000, kPollMs)) << dir.Read(log);
        // In the middle of it.
        SleepMs(3500);
        // The signal reaches the user-interface thread's loop: it must be free.
        const auto t = Clock::now();
        player.Signal(SIGTERM);
        EXPECT_EQ(player.Wait(kExitTimeoutMs), 0) << dir.Read(log);
        EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(5000));
    }
}
