/*
 * Checks the audio programmes in three stages: the objects and their ini settings alone, the
 * looped file playing on the main mixer, and the start and stop functions that own
 * g_pAudioProgram. The settings tests work on ini files in temporary folders and need no sound.
 * The mixer tests let a programme run in real time, then look at the slot globals, the history
 * lines and, in some, the level of the recorded output. Mixer, slot globals, configuration and
 * trace are shared by the whole process, so a test that changes one of them has to leave it usable
 * for the next.
 */
#include "core/AppFolder.h"
#include "programme/CAudioLigneProgram.h"
#include "programme/CAudioLoopFileProgram.h"
#include "programme/CAudioPlaylistProgram.h"
#include "programme/CAudioProgram.h"
#include "programme/CWebradioProgram.h"
#include "programme/ProgrammeControl.h"
#include "programme/ProgrammeDialogs.h"

#include "core/Trace.h"
#include "platform/Profile.h"

#include "support/ProgrammeFixture.h"

#include <cstring>

namespace {

using namespace std::chrono_literals;

struct FactoryCase
{
    int type;
    const char* kind; // null: no programme
};

class AudioProgramFactory : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(AudioProgramFactory, MakesTheKindOfItsType)
{
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    // The count is compared with this starting value, not with zero, so objects alive elsewhere do
    // not disturb the check.
    const int before = CAudioProgram::GetLiveCount();
    {
        std::unique_ptr<CAudioProgram> p = CreateAudioProgram(GetParam().type, ini.c_str());
        // The casts name the real class behind the base pointer: type 3 matches the first one and
        // gives "loop". An unexpected class becomes "other", so it fails as a readable string
        // mismatch and cannot pass for null.
        const char* kind = !p                                              ? nullptr
                           : dynamic_cast<CAudioLoopFileProgram*>(p.get()) ? "loop"
                           : dynamic_cast<CAudioPlaylistProgram*>(p.get()) ? "playlist"
                           : dynamic_cast<CWebradioProgram*>(p.get())      ? "webradio"
                           : dynamic_cast<CAudioLigneProgram*>(p.get())    ? "line"
                                                                           : "other";
        if (GetParam().kind) {
            // Kind is null exactly when p is null, so this assertion must leave the test before p
            // is dereferenced below.
            ASSERT_NE(kind, nullptr);
            EXPECT_STREQ(kind, GetParam().kind);
            EXPECT_STREQ(p->GetSettingsFile(), ini.c_str());
            // The programme was never started here; pausing it must still succeed.
            EXPECT_TRUE(p->Pause(true));
        } else {
            EXPECT_EQ(kind, nullptr);
        }
    }
    // The inner scope has ended, so the unique_ptr has already deleted the programme. Deletion
    // goes through the base class and must bring the count back down.
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before);
}

// Types 1 to 4 make a programme. 0 and 5 are the nearest values on either side, and -1 covers a
// negative setting.
INSTANTIATE_TEST_SUITE_P(Types, AudioProgramFactory,
                         ::testing::Values(FactoryCase{-1, nullptr}, FactoryCase{0, nullptr},
                                           FactoryCase{1, "line"}, FactoryCase{2, "webradio"},
                                           FactoryCase{3, "loop"}, FactoryCase{4, "playlist"},
                                           FactoryCase{5, nullptr}));

TEST(AudioProgramSettings, DefaultsComeFromTheApplicationFolder)
{
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    // g_szAppDir is global, so it is saved here and put back at the end. The checks in between are
    // EXPECTs, which carry on after a failure, so the restore is still reached.
    char saved[kMaxPath];
    CopyText(saved, sizeof saved, g_szAppDir);
    CopyText(g_szAppDir, sizeof g_szAppDir, dir.Path().c_str());
    CAudioLoopFileProgram loop(ini.c_str());
    EXPECT_EQ(std::string(loop.GetFile()), dir.Path() + "Demo/Loop.wav");
    CAudioPlaylistProgram playlist(ini.c_str());
    EXPECT_EQ(std::string(playlist.GetSettings().szPath), dir.Path() + "Musiques");
    EXPECT_EQ(playlist.GetSettings().bIncludeSubFolders, 0);
    EXPECT_EQ(playlist.GetSettings().bRandom, 0);
    EXPECT_EQ(playlist.GetSettings().bFondus, 1);
    CopyText(g_szAppDir, sizeof g_szAppDir, saved);
}

TEST(AudioProgramSettings, SectionsAreReadAndWrittenBack)
{
    TempAppFolder dir;
    // The input is irregular on purpose: spaces around the equals sign, a quoted path, and 256 and
    // -1 as flags. Reading must reduce these to the bare path, 1 and 1.
    ASSERT_TRUE(dir.Write("Quorvel.ini",
                          "[AudioPlaylist]\r\nPath = \"/srv/musique\"\r\nIncludeSubFolders=256\r\n"
                          "Random=-1\r\nFondus=0\r\n[LoopFile]\r\nPathLoopFile=/srv/boucle.mp3\r\n"));
    const std::string ini = dir.File("Quorvel.ini");
    CAudioPlaylistProgram playlist(ini.c_str());
    EXPECT_STREQ(playlist.GetSettings().szPath, "/srv/musique");
    // Any non-zero number is on (256 must not wrap to off).
    EXPECT_EQ(playlist.GetSettings().bIncludeSubFolders, 1);
    EXPECT_EQ(playlist.GetSettings().bRandom, 1);
    EXPECT_EQ(playlist.GetSettings().bFondus, 0);
    CAudioLoopFileProgram loop(ini.c_str());
    EXPECT_STREQ(loop.GetFile(), "/srv/boucle.mp3");

    // Saving goes to an empty folder, so the comparison sees only what the two programmes wrote.
    // The second save must add its section and keep the first one.
    TempAppFolder other;
    const std::string out = other.File("Quorvel.ini");
    EXPECT_TRUE(playlist.SaveSettings(out.c_str()));
    EXPECT_TRUE(loop.SaveSettings(out.c_str()));
    // The values come back in normal form: no quotes or spaces, and the flags read as 256 and -1
    // are written as 1. The sections stand in the order of the two saves.
    EXPECT_EQ(other.Read("Quorvel.ini"),
              "[AudioPlaylist]\r\nPath=/srv/musique\r\nIncludeSubFolders=1\r\nRandom=1\r\n"
              "Fondus=0\r\n[LoopFile]\r\nPathLoopFile=/srv/boucle.mp3\r\n");
    // Without a dialog installed, Configure changes nothing but still saves.
    TempAppFolder third;
    CAudioLoopFileProgram fresh(third.File("Quorvel.ini").c_str());
    InstallProgrammeDialogs(nullptr);
    EXPECT_FALSE(fresh.Configure(nullptr, kNoWindow, true));
    // Nothing else wrote to this folder, so finding the key proves that Configure saved even
    // though it returned false.
    EXPECT_NE(third.Read("Quorvel.ini").find("PathLoopFile="), std::string::npos);
}

TEST(LoopFileDescription, IsTheFileNameWithItsExtension)
{
    TempAppFolder dir;
    const struct
    {
        const char* path;
        const char* description;
    } cases[] = {
        {"/srv/sons/Loop.wav", "Loop.wav"},
        {"/srv/sons/boucle", "boucle"},
        {"/srv/sons.d/nappe.long.mp3", "nappe.long.mp3"},
    };
    // The ini file is rewritten on each turn, before the programme that reads it is constructed.
    // No sound file is made at these paths, so the description must come from the path text alone.
    // The last case has dots in both folder and name: only the folder part may go.
    for (const auto& c : cases) {
        ASSERT_TRUE(dir.Write("Quorvel.ini", std::string("[LoopFile]\r\nPathLoopFile=") + c.path + "\r\n"));
        CAudioLoopFileProgram loop(dir.File("Quorvel.ini").c_str());
        // Filled with "x" so that a call returning true without writing anything is caught.
        char out[260] = "x";
        EXPECT_TRUE(loop.GetDescription(out));
        EXPECT_STREQ(out, c.description) << c.path;
    }
    CAudioLoopFileProgram loop(nullptr);
    EXPECT_FALSE(loop.GetDescription(nullptr));
}

// ---- the looped file on the main mixer ----

class LoopFileThreads : public ProgrammeFixture
{
};

TEST_F(LoopFileThreads, LoopsTheFileWithNoGap)
{
    // A 700 ms file starts over near 700 and 1400 ms, both inside the stretch of about two seconds
    // measured below.
    const std::string file = Tone("Demo/Loop.wav", 440.0, 700);
    CAudioLoopFileProgram loop(g_Appcfg.IniPath);
    ASSERT_TRUE(loop.Start());
    EXPECT_NE(g_LoopFileSlot, 0u);
    std::this_thread::sleep_for(2300ms);
    EXPECT_TRUE(loop.Stop());
    EXPECT_EQ(g_LoopFileSlot, 0u);
    EXPECT_FALSE(g_MainMixer.IsPlaying());

    WavData wav;
    ASSERT_TRUE(StopAndReadRecording(wav));
    ASSERT_GE(wav.DurationMs(), 2000.0);
    // Three loop turns, each 20 ms window at the tone's level: a gap of even
    // a few milliseconds at a turn would pull its window down.
    for (double at = 10; at < 2000; at += 20) {
        EXPECT_NEAR(RmsDb(wav, at, 20), -9.0, 0.8) << "at " << at << " ms";
    }
    // One line in all: the turns of the loop must not be logged as new starts.
    EXPECT_EQ(History(), std::vector<std::string>{"*** Start Programme PAD audio (" + file + ")"});
}

// Every slot freed behind the programme's back (StopAll) and its number
// taken by another sound: Stop leaves that sound playing.
TEST_F(LoopFileThreads, StopLeavesTheSoundThatTookItsNumber)
{
    Tone("Demo/Loop.wav", 440.0, 700);
    const std::string message = Tone("message.wav", 660.0, 3000);
    CAudioLoopFileProgram loop(g_Appcfg.IniPath);
    ASSERT_TRUE(loop.Start());
    ASSERT_EQ(g_LoopFileSlot, 1u);
    EXPECT_EQ(g_MainMixer.GetSlotSerial(1), g_LoopFileSerial);

    g_MainMixer.StopAll();
    uint32_t serial = 0;
    // Play hands out slot 1 again, the number the loop still remembers. Only the serial tells the
    // two sounds apart.
    ASSERT_EQ(g_MainMixer.Play(message.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, "MESSAGE", &serial),
              1);
    // Stop has to compare the serial as well as the number; by number alone it would silence the
    // message. It still succeeds and forgets its own slot and serial.
    EXPECT_TRUE(loop.Stop());
    EXPECT_EQ(g_LoopFileSlot, 0u);
    EXPECT_EQ(g_LoopFileSerial, 0u);
    EXPECT_EQ(g_MainMixer.GetSlotSerial(1), serial);
    EXPECT_TRUE(g_MainMixer.IsPlaying());
}

TEST_F(LoopFileThreads, AMissingFileFailsToStartButIsStillDescribed)
{
    // No tone was written, so the default Demo/Loop.wav does not exist.
    CAudioLoopFileProgram loop(g_Appcfg.IniPath);
    EXPECT_FALSE(loop.Start());
    EXPECT_EQ(g_LoopFileSlot, 0u);
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    char out[260];
    EXPECT_TRUE(loop.GetDescription(out));
    EXPECT_STREQ(out, "Loop.wav");
    // Stopping after a failed start has nothing to release and must still report success.
    EXPECT_TRUE(loop.Stop());
}

// A looped file whose header says 4 000 000 000 Hz: the programme fails to
// start and the output never opens (its buffers would be sized from it).
TEST_F(LoopFileThreads, AnImpossibleRateFailsToStart)
{
    PCMWAVEFORMAT huge = MakePcmFormat(kRate, 2, 16);
    // Only the rate is changed. Channels, sample size and 4000 bytes of data stay plausible, so
    // the rate is the one thing to refuse.
    huge.nSamplesPerSec = 4000000000u;
    std::filesystem::create_directories(m_dir.File("Demo"));
    ASSERT_TRUE(WriteWavFile(m_dir.File("Demo/Loop.wav"), huge, std::vector<char>(4000, 0x11)));
    CAudioLoopFileProgram loop(g_Appcfg.IniPath);
    EXPECT_FALSE(loop.Start());
    EXPECT_EQ(g_LoopFileSlot, 0u);
    EXPECT_FALSE(g_MainMixer.IsOutputOpen());
    EXPECT_TRUE(loop.Stop());
}

// The file vanishes while the programme runs: the loop cannot open it again
// and falls silent; once the file is back the watch plays it again. Each run
// of failures is traced once.
TEST_F(LoopFileThreads, AFileMissingAtALoopIsRetriedUntilItReturns)
{
    TempAppFolder logDir;
    TraceInit(logDir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    // The interval is static, hence shared by every loop programme. It is shortened to keep the
    // test brief and set back to kRetryMs further down.
    CAudioLoopFileProgram::SetRetryInterval(250);
    const std::string file = Tone("Demo/Loop.wav", 440.0, 300);
    CAudioLoopFileProgram loop(g_Appcfg.IniPath);
    ASSERT_TRUE(loop.Start());
    std::this_thread::sleep_for(400ms);
    std::filesystem::rename(file, file + ".bak");
    // Several looks at the silent loop (and failed plays) while it is missing.
    ASSERT_TRUE(WaitUntil([] { return g_LoopFileSlot == 0; }, 10s));
    // At 250 ms between tries, 1200 ms leaves room for about four more failures, which gives the
    // check for a single trace line its meaning.
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    std::filesystem::rename(file + ".bak", file);
    ASSERT_TRUE(WaitUntil([] { return g_LoopFileSlot != 0; }, 10s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(loop.Stop());
    EXPECT_EQ(g_LoopFileSlot, 0u);
    CAudioLoopFileProgram::SetRetryInterval(CAudioLoopFileProgram::kRetryMs);
    // The trace is closed before its file is read below, then switched off for the tests that
    // follow.
    TraceClose();
    TraceInit("", "", false);

    WavData wav;
    ASSERT_TRUE(StopAndReadRecording(wav));
    ASSERT_GE(wav.DurationMs(), 800.0);
    EXPECT_NEAR(RmsDb(wav, 100, 600), -9.0, 0.8);
    const std::string log = logDir.Read("Quorvel.log");
    const std::string failed = "PAD audio : [" + file + "] ne peut etre rejoué";
    const size_t first = log.find(failed);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from just past the first match must find nothing: the repeated failures
    // leave one line.
    EXPECT_EQ(log.find(failed, first + 1), std::string::npos) << log;
    // This text cannot match the failure line, which has other words between the bracket and the
    // verb.
    EXPECT_NE(log.find("PAD audio : [" + file + "] rejoué"), std::string::npos) << log;
}

// ---- programme control ----

class ProgrammeControlThreads : public ProgrammeFixture
{
protected:
    // Also covers a test that an ASSERT left early with the programme still running. It must stop
    // before the base fixture takes down what it plays on.
    void TearDown() override
    {
        StopAudioProgramme();
        ProgrammeFixture::TearDown();
    }
};

TEST_F(ProgrammeControlThreads, TypesThatMakeNoProgrammeAreLogged)
{
    for (int type : {0, 7}) {
        g_Appcfg.MusicSource = type;
        StartAudioProgramme();
        EXPECT_EQ(g_pAudioProgram, nullptr) << type;
        EXPECT_EQ(g_bAudioProgramStarted, 0);
        // Stopping with no programme must be harmless and, as the exact history below shows, add
        // no line.
        StopAudioProgramme();
    }
    EXPECT_EQ(History(), std::vector<std::string>(2, "*** Aucun programme audio"));
}

TEST_F(ProgrammeControlThreads, FailedStartIsKeptThenReplacedWithoutLeak)
{
    const int before = CAudioProgram::GetLiveCount();
    g_Appcfg.MusicSource = kAudioProgramLoopFile;
    StartAudioProgramme(); // Demo/Loop.wav does not exist yet
    ASSERT_NE(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 0);
    // The failed object stays owned by g_pAudioProgram, so one more is alive than before.
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before + 1);

    // A second start after the failure replaces the failed object.
    Tone("Demo/Loop.wav", 440.0, 500);
    StartAudioProgramme();
    ASSERT_NE(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    // Still one more, not two: the second start freed the failed object when it put the new one in
    // its place.
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before + 1);
    EXPECT_NE(g_LoopFileSlot, 0u);
    EXPECT_TRUE(g_MainMixer.IsPlaying());

    // While it runs, a start does nothing.
    CAudioProgram* running = g_pAudioProgram.get();
    StartAudioProgramme();
    // The same address means the running programme was neither replaced nor restarted.
    EXPECT_EQ(g_pAudioProgram.get(), running);

    StopAudioProgramme();
    EXPECT_EQ(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 0);
    EXPECT_EQ(g_LoopFileSlot, 0u);
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before);
    // The failed start and the successful one each log a line; the call made while running logs
    // none.
    EXPECT_EQ(History().size(), 2u); // two "*** Start Programme PAD audio" lines
}

} // namespace
