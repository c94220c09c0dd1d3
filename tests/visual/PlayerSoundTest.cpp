#include "VisualFixture.h"
#include "support/WavFile.h"
#include "visual/DShowPlayer.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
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
        if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parecord >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "pulseaudio or parecord is missing";
        }
        m_dir = std::filesystem::temp_directory_path() / ("quorvel-pulse-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_bHadRuntime = old != nullptr;
        m_oldRuntime = old ? old : "";
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        const int rc = std::system("pulseaudio -n --daemonize=yes --exit-idle-time=-1 "
                                   "-L 'module-null-sink sink_name=nullsink rate=44100 channels=2' "
                                   "-L module-native-protocol-unix >/dev/null 2>&1");
        ASSERT_EQ(rc, 0) << "pulseaudio did not start";
        m_bStarted = true;
    }

    void TearDown() override
    {
        StopRecording();
        if (m_bStarted) {
            (void)!std::system("pulseaudio --kill >/dev/null 2>&1");
            for (int i = 0; i < 100 && std::filesystem::exists(m_dir / "pulse/pid"); ++i) {
                PumpFor(20);
            }
        }
        if (m_bHadRuntime) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        } else if (m_bStarted) {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        VideoWindowFixture::TearDown();
    }

    void StartRecording()
    {
        m_wav = (m_dir / "heard.wav").string();
        m_recorder = ::fork();
        if (m_recorder == 0) {
            ::execlp("parecord", "parecord", "--device=nullsink.monitor", "--rate=44100", "--channels=2",
                     "--format=s16le", "--file-format=wav", m_wav.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The recorder needs a moment to connect before anything plays.
        PumpFor(3000);
    }

    void StopRecording()
    {
        if (m_recorder > 0) {
            ::kill(m_recorder, SIGINT);
            ::waitpid(m_recorder, nullptr, 0);
            m_recorder = -1;
        }
    }

    // Plays the 4 s red clip at the level to its end and returns the level
    // of its loudest half second in the recording.
    double PlayAndMeasure(float levelDb)
    {
        StartRecording();
        DShowPlayer player;
        EXPECT_TRUE(player.Open(TestMediaPath("red.mp4").c_str(), levelDb, m_id, 2));
        player.Play();
        EXPECT_TRUE(PumpUntil([&] { return !player.IsOpen(); }, 20000));
        PumpFor(500);
        StopRecording();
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
    std::string m_wav;
    pid_t m_recorder = -1;
    bool m_bStarted = false;
    bool m_bHadRuntime = false;
    std::string m_oldRuntime;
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
