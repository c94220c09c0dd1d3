#include "programme/CAudioLigneProgram.h"

#include "programme/ProgrammeControl.h"
#include "programme/ProgrammeDialogs.h"
#include "streaming/CLineSource.h"

#include "support/ProgrammeFixture.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The tone the virtual card's inputs play: 1 kHz at half of full scale.
constexpr double kToneRmsDbfs = -9.03;

// The virtual card's inputs play the tone fixture.
class LineProgrammeThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        VirtualCard::Settings s = VirtualCard::GetSettings();
        s.inputFile = TestMediaPath("tone-44k-stereo.wav");
        VirtualCard::SetSettings(s);
    }
    void TearDown() override
    {
        StopAudioProgramme();
        g_LineSourceProgramme.Stop();
        g_MainMixer.SetGroupLevel("MUSIQUE", 0.0f); // the group outlives the test
        ProgrammeFixture::TearDown();
    }
};

// The configured card is heard through the group "MUSIQUE" (whose own level
// governs, not Music); a programme made and deleted only to be configured
// leaves the running relay alone; Stop frees the slot and closes the input.
TEST_F(LineProgrammeThreads, PlaysTheCardInputInTheMusicGroup)
{
    std::strcpy(g_Appcfg.DeviceIn, "Virtual In 2");
    g_Appcfg.Music = -20.0f;
    ASSERT_TRUE(g_MainMixer.SetGroupLevel("MUSIQUE", -6.0f));
    g_Appcfg.MusicSource = kAudioProgramLine;
    StartAudioProgramme();
    ASSERT_NE(g_pAudioProgram, nullptr);
    ASSERT_EQ(g_bAudioProgramStarted, 1);
    EXPECT_TRUE(g_LineSourceProgramme.IsRunning());
    EXPECT_TRUE(g_MainMixer.IsPlaying());
    char description[260] = {};
    EXPECT_TRUE(g_pAudioProgram->GetDescription(description));
    EXPECT_STREQ(description, "Virtual In 2");

    CreateAudioProgram(kAudioProgramLine, g_Appcfg.IniPath).reset();
    EXPECT_TRUE(g_LineSourceProgramme.IsRunning());

    // The relay trails the capture by up to a few buffers: long enough to hear it.
    std::this_thread::sleep_for(2500ms);
    StopAudioProgramme();
    EXPECT_FALSE(g_LineSourceProgramme.IsRunning());
    EXPECT_FALSE(g_MainMixer.IsPlaying());

    WavData out;
    ASSERT_TRUE(StopAndReadRecording(out));
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);
    const int64_t onset = FirstNonSilentFrame(out, -40.0);
    ASSERT_GE(onset, 0);
    const double onsetMs = FrameToMs(out, onset);
    ASSERT_GT(out.DurationMs(), onsetMs + 800);
    // The level most of the relay is heard at, in 50 ms windows: a loaded
    // machine may starve the live buffer for a moment (a gap, not a level).
    std::vector<double> levels;
    for (double at = onsetMs + 100; at + 50 <= out.DurationMs() - 100; at += 50) {
        levels.push_back(RmsDb(out, at, 50));
    }
    ASSERT_GE(levels.size(), 10u);
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], kToneRmsDbfs - 6.0, 0.3);
    EXPECT_EQ(History(), std::vector<std::string>{"*** Start Programme Source externe (Virtual In 2)"});
}

// A card that cannot be opened: Start fails with nothing held and the
// configured name is still the description.
TEST_F(LineProgrammeThreads, ACardThatCannotOpenFailsToStart)
{
    VirtualCard::Settings s = VirtualCard::GetSettings();
    s.refuseAll = true;
    VirtualCard::SetSettings(s);
    std::strcpy(g_Appcfg.DeviceIn, "Carte disparue");
    CAudioLigneProgram line(g_Appcfg.IniPath);
    EXPECT_STREQ(line.GetSettingsFile(), g_Appcfg.IniPath);
    EXPECT_FALSE(line.Start());
    EXPECT_FALSE(g_LineSourceProgramme.IsRunning());
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    char description[260] = {};
    EXPECT_TRUE(line.GetDescription(description));
    EXPECT_STREQ(description, "Carte disparue");
    EXPECT_FALSE(line.GetDescription(nullptr));
    EXPECT_TRUE(line.Stop());
    EXPECT_EQ(History(), std::vector<std::string>{"*** Start Programme Source externe (Carte disparue)"});
}

// Without a dialog installed, Configure changes nothing but still writes the
// whole settings record.
TEST(LineProgrammeSettings, ConfigureSavesTheWholeRecord)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Quorvel.ini", "[General]\r\n"));
    const CAppcfg saved = g_Appcfg;
    std::snprintf(g_Appcfg.IniPath, sizeof g_Appcfg.IniPath, "%sQuorvel.ini", dir.Path().c_str());
    std::strcpy(g_Appcfg.DeviceIn, "Virtual In 1");
    InstallProgrammeDialogs(nullptr);
    CAudioLigneProgram line(g_Appcfg.IniPath);
    EXPECT_FALSE(line.Configure(nullptr, kNoWindow, true));
    const std::string ini = dir.Read("Quorvel.ini");
    EXPECT_NE(ini.find("DeviceIn=Virtual In 1"), std::string::npos);
    EXPECT_NE(ini.find("MusicSource="), std::string::npos);
    g_Appcfg = saved;
}

} // namespace
