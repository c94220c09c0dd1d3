#include "VisualFixture.h"
#include "support/PulseNullSink.h"
#include "support/WavFile.h"
#include "visual/DShowPlayer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// The video's sound on the default audio sink, heard through a private
// PulseAudio server whose null sink's monitor parecord records.
class PlayerSound : public VideoWindowFixture
{
protected:
    void SetUp() override
    {
        VideoWindowFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!PulseNullSink::Available()) {
            GTEST_SKIP() << "pulseaudio, pactl or parecord is missing";
        }
        m_dir = std::filesystem::temp_directory_path() / ("quorvel-pulse-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_pPulse = std::make_unique<PulseNullSink>((m_dir / "pulse").string());
        std::string error;
        ASSERT_TRUE(m_pPulse->Start(&error)) << error;
        const char* old = std::getenv("PULSE_SERVER");
        m_bHadServer = old != nullptr;
        m_oldServer = old ? old : "";
        setenv("PULSE_SERVER", m_pPulse->Server().c_str(), 1);
        m_bStarted = true;
    }

    void TearDown() override
    {
        m_pPulse.reset();
        if (m_bHadServer) {
            setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
        } else if (m_bStarted) {
            unsetenv("PULSE_SERVER");
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        VideoWindowFixture::TearDown();
    }

    // Plays the 4 s red clip at the level to its end and returns the level
    // of its loudest half second in the recording.
    double PlayAndMeasure(float levelDb)
    {
        m_wav = (m_dir / "heard.wav").string();
        EXPECT_TRUE(m_pPulse->StartRecording(m_wav));
        DShowPlayer player;
        EXPECT_TRUE(player.Open(TestMediaPath("red.mp4").c_str(), levelDb, m_id, 2));
        player.Play();
        EXPECT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 20000));
        PumpFor(500);
        m_pPulse->StopRecording();
        WavData wav;
        std::string error;
        EXPECT_TRUE(ReadWavFile(m_wav, wav, &error)) << error;
        double best = -200.0;
        for (double t = 0; t + 500.0 <= wav.DurationMs(); t += 100.0) {
            best = std::max(best, RmsDb(wav, t, 500.0));
        }
        return best;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<PulseNullSink> m_pPulse;
    std::string m_wav;
    bool m_bStarted = false;
    bool m_bHadServer = false;
    std::string m_oldServer;
};

// The clip's tone is a -6 dBFS sine (-9 dB RMS); the player's level comes on
// top of it, and -60 dB means silence.
TEST_F(PlayerSound, LevelOfTheSoundFollowsTheSetting)
{
    const double full = PlayAndMeasure(0.0f);
    EXPECT_NEAR(full, -9.0, 1.5);
    const double lowered = PlayAndMeasure(-12.5f);
    EXPECT_NEAR(lowered - full, -12.5, 1.0);
    const double silent = PlayAndMeasure(-60.0f);
    EXPECT_LT(silent, -90.0);
}

} // namespace
