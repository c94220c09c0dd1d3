#include "programme/CWebradioProgram.h"
#include "programme/ProgrammeControl.h"
#include "programme/ProgrammeDialogs.h"

#include "platform/Profile.h"

#include "streaming/CIcecast.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "tests/streaming/StreamServer.h"

#include "support/LoopbackNetwork.h"
#include "support/ProgrammeFixture.h"
#include "support/TestMedia.h"

#include <cstring>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// ---- station files ----

struct StationCase
{
    const char* name;       // file name in the folder
    std::string_view bytes; // its content; null data: no file
    const char* url;        // the address read back
};

// casse.pls needs the sv suffix: its content has a zero byte, at which a view made from a plain
// literal would end.
const StationCase kStations[] = {
    {"crlf.pls", "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.0.1:8000/a.mp3\r\n",
     "http://127.0.0.1:8000/a.mp3"},
    {"lf.pls", "[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:8000/b\n", "http://127.0.0.1:8000/b"},
    {"Capitales.PLS", "[PlayList]\r\nfile1 = \"http://127.0.0.1/c\" \r\n", "http://127.0.0.1/c"},
    // Only File1 of "playlist" is read; other entries and sections are not.
    {"autres.pls", "[other]\r\nFile1=http://127.0.0.1/x\r\n[playlist]\r\nFile2=http://127.0.0.1/y\r\n", ""},
    {"sansfin.pls", "[playlist]\r\nFile1=http://127.0.0.1/d", "http://127.0.0.1/d"},
    {"vide.pls", "", ""},
    {"casse.pls", "\xff\xfe\x00garbage\x01[play\r\n=\r\n["sv, ""},
    {"absente.pls", std::string_view{}, ""},
    // Another extension is not a station file, whatever it holds.
    {"liste.m3u", "[playlist]\r\nFile1=http://127.0.0.1/e\r\n", ""},
    {"sansext", "[playlist]\r\nFile1=http://127.0.0.1/f\r\n", ""},
    // A CP1252 file reads as UTF-8 text.
    {"cp1252.pls", "[playlist]\r\nFile1=http://127.0.0.1/caf\xe9\r\n", "http://127.0.0.1/caf\xc3\xa9"},
};

TEST(StationFile, ReadsTheAddressOfPlsFilesOnly)
{
    TempAppFolder dir;
    for (const StationCase& c : kStations) {
        // data() rather than empty() is tested, so vide.pls is written as an empty file while
        // absente.pls is not created.
        if (c.bytes.data()) {
            ASSERT_TRUE(dir.Write("Webradios/" + std::string(c.name), std::string(c.bytes)));
        }
        // The old text must be replaced even when there is no address. A missing or unusable file
        // still returns true with an empty address; false is kept for null arguments, as checked
        // after the loop.
        char url[260] = "old";
        EXPECT_TRUE(ReadStationUrl(dir.File("Webradios/" + std::string(c.name)).c_str(), url));
        EXPECT_STREQ(url, c.url) << c.name;
    }
    char url[260];
    EXPECT_FALSE(ReadStationUrl(nullptr, url));
    EXPECT_FALSE(ReadStationUrl("x.pls", nullptr));
}

TEST(StationFile, IsWrittenAsThreeCrLfLinesAndReadBack)
{
    TempAppFolder dir;
    char path[260];
    ASSERT_TRUE(StationFilePath(dir.Path().c_str(), "Radio Été", path));
    EXPECT_EQ(std::string(path), dir.Path() + "Webradios/Radio Été.pls");
    std::filesystem::create_directories(dir.File("Webradios"));
    ASSERT_TRUE(WriteStationFile(path, "http://127.0.0.1:8000/live"));
    EXPECT_EQ(dir.Read("Webradios/Radio Été.pls"),
              "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.0.1:8000/live\r\n");
    char url[260];
    ASSERT_TRUE(ReadStationUrl(path, url));
    EXPECT_STREQ(url, "http://127.0.0.1:8000/live");
    char name[260];
    StationName(path, name, sizeof name);
    EXPECT_STREQ(name, "Radio Été");
    StationName("/srv/Webradios/a.b.pls", name, sizeof name);
    EXPECT_STREQ(name, "a.b");

    // A name too long for a path is refused rather than cut.
    EXPECT_FALSE(StationFilePath(dir.Path().c_str(), std::string(300, 'n').c_str(), path));
    EXPECT_STREQ(path, "");
    // A name that would lie outside "Webradios", hide its file or make none.
    for (const char* name : {"../../x", "a/b", "", ".x", "..", "a\nb", "\x7f"}) {
        EXPECT_FALSE(StationFilePath(dir.Path().c_str(), name, path)) << name;
        EXPECT_STREQ(path, "");
    }

    // The writer makes nothing but "Webradios/<valid name>.pls", with an
    // address of one line.
    const std::string ok = dir.File("Webradios/Ok.PLS");
    const std::string cases[] = {dir.File("x.pls"), dir.File("Webradios/../x.pls"), dir.File("Webradios/.pls"),
                                 dir.File("Webradios/a.txt"), dir.File("MesWebradios/a.pls")};
    std::filesystem::create_directories(dir.File("MesWebradios"));
    for (const std::string& p : cases) {
        EXPECT_FALSE(WriteStationFile(p.c_str(), "http://h/")) << p;
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
    }
    EXPECT_FALSE(WriteStationFile(ok.c_str(), "http://h/\r\nFile2=http://forged/"));
    EXPECT_FALSE(std::filesystem::exists(ok));
    EXPECT_TRUE(WriteStationFile(ok.c_str(), "http://h/"));
}

// ---- the section "Webradio" ----

TEST(WebradioSettings, PathIsReadSavedAndConfigured)
{
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    {
        CWebradioProgram missing(ini.c_str());
        EXPECT_STREQ(missing.GetStationFile(), "");
    }
    ASSERT_TRUE(
        dir.Write("Quorvel.ini", "[General]\r\nA=1\r\n[webradio]\r\npath = \"/srv/Webradios/Un.pls\"\r\n"));
    CWebradioProgram radio(ini.c_str());
    EXPECT_STREQ(radio.GetStationFile(), "/srv/Webradios/Un.pls");

    TempAppFolder other;
    EXPECT_TRUE(radio.SaveSettings(other.File("Quorvel.ini").c_str()));
    EXPECT_EQ(other.Read("Quorvel.ini"), "[Webradio]\r\nPath=/srv/Webradios/Un.pls\r\n");

    // Configure passes isCurrent on, lets the dialog change the field in
    // place and saves whatever it answered.
    struct StationChooser : CProgrammeDialogs
    {
        intptr_t RunWebradio(HINSTANCE, HWND, char* station) override
        {
            std::strcpy(station, "/srv/Webradios/Deux.pls");
            return 1;
        }
    } chooser;
    InstallProgrammeDialogs(&chooser);
    g_bWebradioIsCurrentType = false;
    EXPECT_TRUE(radio.Configure(nullptr, kNoWindow, true));
    EXPECT_TRUE(g_bWebradioIsCurrentType);
    EXPECT_EQ(dir.Read("Quorvel.ini"), "[General]\r\nA=1\r\n[webradio]\r\npath=/srv/Webradios/Deux.pls\r\n");

    InstallProgrammeDialogs(nullptr);
    EXPECT_FALSE(radio.Configure(nullptr, kNoWindow, false));
    EXPECT_FALSE(g_bWebradioIsCurrentType);
    EXPECT_STREQ(radio.GetStationFile(), "/srv/Webradios/Deux.pls");
}

// ---- the programme on the main mixer ----

class WebradioProgramThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        UseLoopbackNetwork(m_server.Url("/"));
    }
    void TearDown() override
    {
        StopAudioProgramme();
        g_WebradioProgramme.Stop();
        // Its watch thread reads the settings put back below.
        EXPECT_TRUE(g_WebradioProgramme.WaitStopped(20000)) << "the watch thread still runs";
        EndLoopbackNetwork();
        g_szSmallRingStreamUrl[0] = '\0';
        ProgrammeFixture::TearDown();
    }

    // The station "name" on a looping stream of the 1 kHz fixture (-9 dBFS)
    // sent at twice the rate it plays, on the small ring: it neither runs dry
    // nor reaches the restart threshold within a few seconds. The station
    // becomes the chosen one.
    std::string Station(const char* name)
    {
        streamtest::Route r;
        r.body = streamtest::ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
        r.bytesPerSecond = 32000;
        r.loop = true;
        m_server.SetRoute("/live", r);
        const std::string url = m_server.Url("/live");
        std::strcpy(g_szSmallRingStreamUrl, url.c_str());
        char path[260];
        EXPECT_TRUE(StationFilePath(m_dir.Path().c_str(), name, path));
        std::filesystem::create_directories(m_dir.File("Webradios"));
        EXPECT_TRUE(WriteStationFile(path, url.c_str()));
        // The path goes into the ini file last, so a programme object has to be built after this
        // call to find the station.
        EXPECT_TRUE(ProfileWriteString("Webradio", "Path", path, g_Appcfg.IniPath));
        return path;
    }

    static std::string Describe(CAudioProgram& p)
    {
        // The filler shows that an empty description was really written and not just left over.
        char out[260] = "x";
        EXPECT_TRUE(p.GetDescription(out));
        return out;
    }

    streamtest::StreamServer m_server;
};

TEST_F(WebradioProgramThreads, NoStationFailsToStartButIsLogged)
{
    CWebradioProgram radio(g_Appcfg.IniPath);
    EXPECT_STREQ(radio.GetStationFile(), "");
    EXPECT_FALSE(radio.Start());
    EXPECT_FALSE(g_WebradioProgramme.IsRunning());
    EXPECT_EQ(Describe(radio), "");
    EXPECT_FALSE(radio.GetDescription(nullptr));

    // A station file without an address fails the same way.
    const std::string path = Station("Muette");
    ASSERT_TRUE(m_dir.Write("Webradios/Muette.pls", "[playlist]\r\nNumberOfEntries=1\r\n"));
    // A second object is needed because the first was built before the section had a path.
    CWebradioProgram mute(g_Appcfg.IniPath);
    EXPECT_FALSE(mute.Start());
    EXPECT_FALSE(g_WebradioProgramme.IsRunning());
    EXPECT_EQ(Describe(mute), "Muette");
    EXPECT_TRUE(mute.Stop());
    // Failed starts are logged too: the first with empty brackets, the second with the station's
    // full path, whereas the description gives only its name.
    EXPECT_EQ(History(), (std::vector<std::string>{"*** Start Programme Webradio ()",
                                                   "*** Start Programme Webradio (" + path + ")"}));
}

TEST_F(WebradioProgramThreads, PlaysTheStationIntoTheMainMixer)
{
    const std::string path = Station("Demo locale");
    SetLoopbackNetworkUp(false);
    g_Appcfg.MusicSource = kAudioProgramWebradio;
    StartAudioProgramme();
    ASSERT_NE(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    EXPECT_TRUE(g_WebradioProgramme.IsRunning());
    EXPECT_TRUE(WaitUntil([] { return g_WebradioProgramme.IsStreamAbsent(); }, 5s));
    EXPECT_EQ(Describe(*g_pAudioProgram), "Demo locale (absente)");
    EXPECT_EQ(m_server.Connections("/live"), 0);

    SetLoopbackNetworkUp(true);
    ASSERT_TRUE(WaitUntil(
        [] { return g_WebradioProgramme.GetSlot() != 0 && !g_WebradioProgramme.IsStreamAbsent(); }, 20s));
    EXPECT_EQ(Describe(*g_pAudioProgram), "Demo locale (44100 Hz)");

    // An object made only for the settings dialog leaves the stream alone.
    {
        CWebradioProgram forDialog(g_Appcfg.IniPath);
    }
    EXPECT_TRUE(g_WebradioProgramme.IsRunning());

    // The station sends no opening burst: its sound begins once the ring
    // holds two seconds of it.
    const MixSlotRef ref{g_WebradioProgramme.GetSlot(),
                         g_MainMixer.GetSlotSerial(g_WebradioProgramme.GetSlot())};
    ASSERT_TRUE(WaitUntil(
        [&] {
            bool holding = true;
            (void)g_MainMixer.WithSlotStreamIfSerial(ref,
                                                     [&](CByteStream* s) { holding = s->IsHoldingBack(); });
            return !holding;
        },
        10s));
    // What the output has queued is heard after that.
    std::this_thread::sleep_for(2500ms);
    StopAudioProgramme();
    EXPECT_FALSE(g_WebradioProgramme.IsRunning());
    EXPECT_EQ(g_WebradioProgramme.GetSlot(), 0);
    EXPECT_FALSE(g_MainMixer.IsPlaying());

    WavData wav;
    ASSERT_TRUE(StopAndReadRecording(wav));
    const int64_t first = FirstNonSilentFrame(wav, -40.0);
    ASSERT_GE(first, 0);
    const double startMs = FrameToMs(wav, first);
    // After the 1000 ms fade-in the tone plays at its own level.
    ASSERT_GE(wav.DurationMs(), startMs + 1500);
    EXPECT_NEAR(RmsDb(wav, startMs + 1100, 300), -9.0, 1.0);
    EXPECT_LT(RmsDb(wav, startMs, 100), RmsDb(wav, startMs + 1100, 100) - 6.0);
    EXPECT_EQ(History(), std::vector<std::string>{"*** Start Programme Webradio (" + path + ")"});
}

} // namespace
