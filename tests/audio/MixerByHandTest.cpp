// Fades, ducks and loops checked frame by frame on the mix itself: the test
// calls CMixout::Mix as the mixing thread would, with no thread running, so
// nothing depends on the machine's timing.

#include "support/MixerFixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace mixertest {
namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFramesPerBuffer = kRate / 20; // 50 ms
// Play fills the output's buffers in advance (two here) before the test's
// first Mix call; those frames went to the card.
constexpr uint32_t kPrefilled = 2 * kFramesPerBuffer;

class MixerByHand : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        ASSERT_TRUE(m_mixer.Start(-1, 2, 50, 0));
        m_mixer.Stop(); // keeps the settings, ends the thread
    }

    // The next n buffers of the mix, channel 0 of each frame (frames
    // missing from a short buffer read as silence).
    std::vector<int> MixFrames(uint32_t buffers)
    {
        std::vector<int> left;
        std::vector<int16_t> buffer(kFramesPerBuffer * 2);
        for (uint32_t b = 0; b < buffers; ++b) {
            std::fill(buffer.begin(), buffer.end(), int16_t{0});
            const uint32_t bytes = m_mixer.Mix(reinterpret_cast<char*>(buffer.data()),
                                               static_cast<uint32_t>(buffer.size() * sizeof(int16_t)));
            const uint32_t frames = bytes / 4;
            for (uint32_t k = 0; k < kFramesPerBuffer; ++k) {
                left.push_back(k < frames ? buffer[2 * k] : 0);
                EXPECT_EQ(buffer[2 * k], buffer[2 * k + 1]) << "both channels alike";
            }
        }
        return left;
    }

    // The stored sample of a mix of value x (the store truncates one step
    // below for values from 0 up).
    static int Stored(double x) { return static_cast<int>(std::trunc(x * 32768.0 - (x >= 0 ? 1.0 : 0.0))); }
};

// A 1 s fade-in rises frame by frame on the frames mixed since the start.
TEST_F(MixerByHand, FadeInRisesFrameByFrame)
{
    ASSERT_GT(m_mixer.Play(Half("half.wav", 3000).c_str(), 2, 0, 0, 1000, 0, 0.0f, false, kNoWindow, 0,
                           nullptr),
              0);
    const std::vector<int> out = MixFrames(20); // 1 s
    for (uint32_t i = 0; i < out.size(); ++i) {
        const uint32_t n = kPrefilled + i;
        const double gain = std::min(1.0, static_cast<double>(n) / kRate);
        ASSERT_NEAR(out[i], Stored(0.5 * gain), 1) << "frame " << n;
    }
}

// A duck ramps linearly from the gain heard to the duck level over its
// length, holds it, and the release ramps back the same way.
TEST_F(MixerByHand, DuckAndReleaseRampFrameByFrame)
{
    ASSERT_GT(m_mixer.Play(Half("half.wav", 5000).c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr),
              0);
    const double duck = std::pow(10.0, -20.0 / 20.0);
    const uint32_t rampFrames = kRate / 2; // 500 ms
    ASSERT_TRUE(m_mixer.FadeAll(500, -20.0f, 1));
    std::vector<int> out = MixFrames(14); // 700 ms
    for (uint32_t k = 0; k < out.size(); ++k) {
        const double gain = k >= rampFrames ? duck : 1.0 + (duck - 1.0) * k / rampFrames;
        ASSERT_NEAR(out[k], Stored(0.5 * gain), 2) << "duck, frame " << k;
    }
    ASSERT_TRUE(m_mixer.FadeAll(500, 0.0f, 0));
    out = MixFrames(14);
    for (uint32_t k = 0; k < out.size(); ++k) {
        const double gain = k >= rampFrames ? 1.0 : duck + (1.0 - duck) * k / rampFrames;
        ASSERT_NEAR(out[k], Stored(0.5 * gain), 2) << "release, frame " << k;
    }
}

// A looped file shorter than a buffer plays on without a gap across the
// ends of its turns; a file that is not looped ends, then the mix is silent.
TEST_F(MixerByHand, LoopHasNoGapAndAFileEnds)
{
    ASSERT_GT(m_mixer.Play(Half("short.wav", 30).c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr),
              0);
    std::vector<int> out = MixFrames(10); // 500 ms: more than 16 turns
    for (uint32_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k], Stored(0.5)) << "loop, frame " << k;
    }
    m_mixer.StopAll();
    m_mixer.Stop(); // closes the output: the next Play opens it and fills it in advance again

    // 200 ms, of which 100 ms went in advance: two more buffers, then silence.
    ASSERT_GT(m_mixer.Play(Half("once.wav", 200).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr),
              0);
    out = MixFrames(4);
    for (uint32_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k], k < 2 * kFramesPerBuffer ? Stored(0.5) : 0) << "once, frame " << k;
    }
}

} // namespace
} // namespace mixertest
