#include "support/MixerFixture.h"

#include "audio/AudioFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace mixertest;

namespace {

class MixerThreads : public MixerTest
{
protected:
    // Waits until the output has closed by itself (the mixing thread's idle
    // close), so that its recording is complete.
    bool WaitIdleClose(int timeoutMs = 3000)
    {
        return PumpUntil([this] { return !m_mixer.IsOutputOpen(); }, timeoutMs);
    }

    // Waits until the slot's play time has run out.
    bool WaitEnd(int slot, int timeoutMs = 5000)
    {
        return PumpUntil(
            [&] {
                uint32_t remaining = 1;
                return !m_mixer.GetSlotTimes(slot, nullptr, &remaining) || remaining == 0;
            },
            timeoutMs);
    }
};

// A 1000 ms fade-in is one ramp over the buffers filled ahead of the card,
// not a new ramp in each of them.
TEST_F(MixerThreads, FadeInIsOneRampAcrossThePrefilledBuffers)
{
    ASSERT_TRUE(m_mixer.Start(-1, 10, 50, 0));
    const int slot =
        m_mixer.Play(Half("tone.wav", 1500).c_str(), 2, 0, 0, 1000, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(slot, 1);
    ASSERT_TRUE(WaitEnd(slot));
    m_mixer.FreeSlot(slot);
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    ASSERT_GE(w.DurationMs(), 1499.0);
    for (double ms : {25.0, 75.0, 150.0, 300.0, 450.0, 600.0, 900.0}) {
        EXPECT_NEAR(ValueAt(w, ms), 0.5 * (ms + 0.5) / 1000.0, 0.002) << ms << " ms";
    }
    EXPECT_NEAR(ValueAt(w, 1200), 0.5, 0.001);
    EXPECT_LT(LargestStep(w, 0, 1500), 0.001); // no restart of the ramp anywhere
}

// The music group ducked by the autofade, then released: the ducked level,
// the two ramps in a straight line, and a duck that begins half-way through
// a release starts from the level heard, without a jump.
TEST_F(MixerThreads, DuckAndReleaseRampFromTheGainHeard)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    ASSERT_TRUE(m_mixer.AddGroup("MESSAGE", 0.0f, 0.0f));
    ASSERT_TRUE(m_mixer.AddGroup("MUSIQUE", -3.0f, -12.0f));
    const int music =
        m_mixer.Play(Half("music.wav", 4000).c_str(), 2, 0, 0, 0, 0, -40.0f, false, kNoWindow, 0, "MUSIQUE");
    ASSERT_NE(music, 0);
    PumpFor(400);
    m_mixer.SetGroupDucked("MUSIQUE", true);
    ASSERT_TRUE(m_mixer.FadeAll(600, -12.0f, 1));
    PumpFor(1200);
    m_mixer.SetGroupDucked("MUSIQUE", false);
    ASSERT_TRUE(m_mixer.FadeAll(1000, 0.0f, 0));
    PumpFor(500);
    ASSERT_TRUE(m_mixer.FadeAll(1000, -20.0f, 1)); // a new duck half-way up
    ASSERT_TRUE(WaitEnd(music));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    const double music0 = 0.5 * DbToGain(-3.0f);
    const double ducked = 0.5 * DbToGain(-12.0f);
    EXPECT_NEAR(ValueAt(w, 100), music0, 0.001);
    // The level of the group, not the Play's level argument, and a slow ramp
    // everywhere: no frame jumps.
    EXPECT_LT(LargestStep(w, 0, 4000), 0.0005);

    // Find the duck's ramp and check its length and straightness.
    double start = -1;
    for (double ms = 100; ms < 2000 && start < 0; ms += 1) {
        if (ValueAt(w, ms) < music0 - 0.002) {
            start = ms;
        }
    }
    ASSERT_GT(start, 0);
    EXPECT_NEAR(ValueAt(w, start + 300), (music0 + ducked) / 2, 0.006);
    EXPECT_NEAR(ValueAt(w, start + 650), ducked, 0.002);
    EXPECT_NEAR(ValueAt(w, start + 1100), ducked, 0.001);
    EXPECT_NEAR(w.Sample(static_cast<uint32_t>((start + 1100) * 44.1), 1), ducked, 0.001);
}

// Slots started in a ducked group begin at the duck level and return to the
// group's level; a group never declared uses the Play's level.
TEST_F(MixerThreads, GroupLevelsForNewSlots)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    ASSERT_TRUE(m_mixer.AddGroup("MUSIQUE", -3.0f, -12.0f));
    m_mixer.SetGroupDucked("MUSIQUE", true);
    const int music =
        m_mixer.Play(Half("music.wav", 1500).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, "MUSIQUE");
    const int other = m_mixer.Play(Constant("other.wav", 44100, 2, 16, 8192, 1500).c_str(), 2, 0, 0, 0, 0,
                                   -6.0f, false, kNoWindow, 0, "AUTRE");
    ASSERT_EQ(music, 1);
    ASSERT_EQ(other, 2);
    PumpFor(300);
    m_mixer.SetGroupDucked("MUSIQUE", false);
    ASSERT_TRUE(m_mixer.FadeSlot(music, 200, 0.0f, 0));
    ASSERT_TRUE(WaitEnd(music));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    // The second slot is heard after the four buffers filled ahead for the
    // first.
    const double otherLevel = 0.25 * DbToGain(-6.0f);
    EXPECT_NEAR(ValueAt(w, 50), 0.5 * DbToGain(-12.0f), 0.002);
    EXPECT_NEAR(ValueAt(w, 250), 0.5 * DbToGain(-12.0f) + otherLevel, 0.002);
    EXPECT_NEAR(ValueAt(w, 1400), 0.5 * DbToGain(-3.0f) + otherLevel, 0.002);
}

// Play time against the output clock; a looping slot's clock restarts with
// each turn, and its file goes on without a gap, even when another slot
// plays and when a turn ends inside a buffer.
TEST_F(MixerThreads, LoopsWithoutAGapAndRestartsItsClock)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const int bed = m_mixer.Play(Constant("bed.wav", 44100, 2, 16, 3277, 2000).c_str(), 2, 0, 0, 0, 0, 0.0f,
                                 false, kNoWindow, 0, nullptr);
    const int loop =
        m_mixer.Play(Half("loop.wav", 130).c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr);
    ASSERT_EQ(bed, 1);
    ASSERT_EQ(loop, 2);
    uint32_t largestElapsed = 0;
    uint32_t bedElapsed = 0;
    uint32_t bedRemaining = 0;
    const auto t0 = std::chrono::steady_clock::now();
    PumpUntil(
        [&] {
            uint32_t elapsed = 0;
            uint32_t remaining = 0;
            EXPECT_TRUE(m_mixer.GetSlotTimes(loop, &elapsed, &remaining));
            EXPECT_EQ(elapsed + remaining, 130u); // the play length, counted per turn
            largestElapsed = std::max(largestElapsed, elapsed);
            return std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(1000);
        },
        2000);
    ASSERT_TRUE(m_mixer.GetSlotTimes(bed, &bedElapsed, &bedRemaining));
    EXPECT_NEAR(bedElapsed, 1000.0, 120.0);
    EXPECT_EQ(bedElapsed + bedRemaining, 2000u);
    EXPECT_LE(largestElapsed, 130u);
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    ASSERT_GT(w.DurationMs(), 900.0);
    // The loop is heard after the four buffers filled ahead for the bed.
    EXPECT_NEAR(ValueAt(w, 100), 0.1, 0.001);
    double lowest = 1.0;
    for (uint32_t i = 44100 / 5; i < 44100 * 9 / 10; ++i) {
        lowest = std::min(lowest, w.Sample(i, 0));
    }
    EXPECT_GT(lowest, 0.55); // bed 0.1 + loop 0.5 at every frame
}

// A duck ramp that runs across a looping file's turn carries on into the
// new turn: it neither jumps to its target at the restart nor replays when
// the new turn reaches the positions where it began.
TEST_F(MixerThreads, RampOnALoopCarriesAcrossTheTurn)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const int loop =
        m_mixer.Play(Half("loop.wav", 500).c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr);
    ASSERT_EQ(loop, 1);
    PumpFor(150);
    ASSERT_TRUE(m_mixer.FadeSlot(loop, 700, -12.0f, 1));
    PumpFor(1300);
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    ASSERT_GT(w.DurationMs(), 1300.0);
    EXPECT_LT(LargestStep(w, 0, 1300), 0.0005);
    EXPECT_NEAR(ValueAt(w, 1250), 0.5 * DbToGain(-12.0f), 0.001);
}

// The end of a file is posted on every pass until the slot is freed, to a
// receiver that may have gone; the idle output then closes and the slot's
// times fail.
TEST_F(MixerThreads, EndNotificationsRepeatThenTheIdleOutputCloses)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    auto gone = std::make_unique<MessageRecorder>();
    MessageRecorder kept;
    const int first = m_mixer.Play(Half("a.wav", 200).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kept.Handle(),
                                   WMU_TEST_SOUND_END, nullptr);
    const int second = m_mixer.Play(Half("b.wav", 100).c_str(), 2, 0, 0, 0, 0, 0.0f, false, gone->Handle(),
                                    WMU_TEST_SOUND_END, nullptr);
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    gone.reset(); // its notifications are dropped
    ASSERT_TRUE(PumpUntil([&] { return kept.messages.size() >= 2; }, 3000));
    for (const WindowMessage& m : kept.messages) {
        EXPECT_EQ(m.message, WMU_TEST_SOUND_END);
        EXPECT_EQ(m.wParam, 1u);
        EXPECT_EQ(m.lParam, -1);
    }
    EXPECT_TRUE(m_mixer.IsPlaying());
    // Nothing delivers data any more: the output closes without the owners.
    ASSERT_TRUE(WaitIdleClose());
    uint32_t elapsed = 7;
    EXPECT_FALSE(m_mixer.GetSlotTimes(first, &elapsed, nullptr));
    EXPECT_EQ(elapsed, 0u);
    PumpFor(20); // what was posted before the close
    const size_t count = kept.messages.size();
    PumpFor(200);
    EXPECT_EQ(kept.messages.size(), count);
    // The second file is heard after the four buffers filled for the first.
    EXPECT_NEAR(Recording().DurationMs(), 300.0, 0.1);
}

// A slot freed just before the next Play: the output keeps its format while
// its buffers drain, so the new slot has a play time and is heard.
TEST_F(MixerThreads, PlayRightAfterFreeingTheLastSlotKeepsItsTimes)
{
    ASSERT_TRUE(m_mixer.Start(-1, 10, 50, 0));
    const int first =
        m_mixer.Play(Half("first.wav", 300).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(first, 1);
    PumpFor(100);
    m_mixer.FreeSlot(first);
    ASSERT_TRUE(m_mixer.IsOutputOpen());
    const int next = m_mixer.Play(Constant("next.wav", 44100, 2, 16, 8192, 300).c_str(), 2, 0, 0, 0, 0, 0.0f,
                                  false, kNoWindow, 0, nullptr);
    ASSERT_EQ(next, 1);
    uint32_t remaining = 0;
    ASSERT_TRUE(m_mixer.GetSlotTimes(next, nullptr, &remaining));
    EXPECT_GT(remaining, 0u);
    ASSERT_TRUE(WaitEnd(next));
    m_mixer.FreeSlot(next);
    ASSERT_TRUE(WaitIdleClose());
    const WavData w = Recording();
    EXPECT_NEAR(ValueAt(w, w.DurationMs() - 100), 0.25, 0.001);
}

// Rates and layouts: a different rate is refused while another slot plays;
// once nothing plays the output reopens in the new format; same-rate sources
// of another layout are converted.
TEST_F(MixerThreads, RatesAndLayouts)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const std::string at48 = Constant("48k.wav", 48000, 2, 16, 16384, 300);
    const int music = m_mixer.Play(Constant("music.wav", 44100, 2, 16, 8192, 800).c_str(), 2, 0, 0, 0, 0,
                                   0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(music, 1);
    EXPECT_EQ(m_mixer.Play(at48.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("[" + at48 +
                         "] Refusé (fréquence différente)\r\nFreq Play = 44100, Freq fichier = 48000\r\n"),
              std::string::npos)
        << trace;
    // A mono 8-bit jingle at the same rate over the stereo music.
    const int jingle = m_mixer.Play(Constant("jingle.wav", 44100, 1, 8, 192, 300).c_str(), 2, 0, 0, 0, 0,
                                    0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(jingle, 2);
    ASSERT_TRUE(WaitEnd(music));
    m_mixer.StopAll();
    // Freed but still draining: the 48 kHz file reopens the output.
    const int later = m_mixer.Play(at48.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(later, 1);
    PCMWAVEFORMAT out{};
    ASSERT_TRUE(m_mixer.GetFormat(1, &out));
    EXPECT_EQ(out.nSamplesPerSec, 48000u);
    ASSERT_TRUE(WaitEnd(later));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData first = Recording(0);
    EXPECT_NEAR(ValueAt(first, 100), 0.25, 0.002);
    EXPECT_NEAR(ValueAt(first, 400), 0.75, 0.002);
    EXPECT_NEAR(first.Sample(44100 * 4 / 10, 1), 0.75, 0.002);
    EXPECT_NEAR(ValueAt(first, 700), 0.25, 0.002);
    const WavData second = Recording(1);
    EXPECT_EQ(second.format.nSamplesPerSec, 48000u);
    EXPECT_NEAR(second.DurationMs(), 300.0, 0.1);
}

// Ten slots at most; a freed slot number is taken again; names that cannot
// be played answer 0 with their trace lines.
TEST_F(MixerThreads, SlotsAndRefusals)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const std::string tone = Half("tone.wav", 1500);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, false, kNoWindow, 0, nullptr), i);
    }
    EXPECT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    m_mixer.FreeSlot(4);
    EXPECT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, false, kNoWindow, 0, nullptr), 4);
    EXPECT_EQ(m_mixer.Play("", 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    m_mixer.StopAll();
    const std::string missing = m_dir.File("missing.wav");
    EXPECT_EQ(m_mixer.Play(missing.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    const std::string text = m_dir.File("text.mp3");
    ASSERT_TRUE(m_dir.Write("text.mp3", "not MPEG audio at all\n"));
    EXPECT_EQ(m_mixer.Play(text.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    const std::string wide = m_dir.File("32bit.wav");
    ASSERT_TRUE(WriteWavFile(wide, MakePcmFormat(44100, 2, 32), std::vector<char>(35280)));
    EXPECT_EQ(m_mixer.Play(wide.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    const std::string stars(39, '*');
    const std::string trace = TraceText();
    EXPECT_NE(trace.find(stars + "\r\nPlus de tranches de mix libres\r\n" + stars), std::string::npos);
    EXPECT_NE(trace.find(stars + "\r\n[" + missing + "] ne peut etre ouvert\r\n" + stars), std::string::npos);
    EXPECT_NE(trace.find("[" + text + "] ne peut etre ouvert\r\n"), std::string::npos);
    EXPECT_NE(trace.find("[" + wide + "] Refusé (format non supporté)\r\n"), std::string::npos);
    EXPECT_NE(trace.find("Play Fichier " + tone + "\r\n"), std::string::npos);
}

// A 4 044-byte WAVE whose header says 4 000 000 000 Hz, as the first sound of
// an output: refused before anything is sized from it; the next sound opens
// the output at its own rate and plays.
TEST_F(MixerThreads, AnImpossibleRateNeverOpensTheOutput)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    PCMWAVEFORMAT huge = MakePcmFormat(44100, 2, 16);
    huge.nSamplesPerSec = 4000000000u;
    const std::string bad = m_dir.File("4GHz.wav");
    ASSERT_TRUE(WriteWavFile(bad, huge, std::vector<char>(4000, 0x11)));
    ASSERT_EQ(m_dir.Read("4GHz.wav").size(), 4044u);
    EXPECT_EQ(m_mixer.Play(bad.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    EXPECT_FALSE(m_mixer.IsOutputOpen());
    EXPECT_NE(TraceText().find("[" + bad + "] ne peut etre ouvert\r\n"), std::string::npos);

    const int slot = m_mixer.Play(Half("tone.wav", 300).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(slot, 1);
    ASSERT_TRUE(WaitEnd(slot));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());
    const WavData played = Recording(0);
    EXPECT_EQ(played.format.nSamplesPerSec, 44100u);
    EXPECT_NEAR(ValueAt(played, 100), 0.5, 0.002);
}

// StopWithFade fades a playing slot out from the next frame mixed to silence
// over the given time; the slot then ends.
TEST_F(MixerThreads, StopWithFadeEndsInSilence)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const int slot =
        m_mixer.Play(Half("song.wav", 3000).c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(slot, 1);
    PumpFor(300);
    ASSERT_TRUE(m_mixer.StopWithFade(slot, 800));
    uint32_t remaining = 0;
    ASSERT_TRUE(m_mixer.GetSlotTimes(slot, nullptr, &remaining));
    EXPECT_GE(remaining, 800u);
    EXPECT_LE(remaining, 1000u);
    ASSERT_TRUE(WaitEnd(slot, 3000));
    m_mixer.FreeSlot(slot);
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    double start = -1;
    for (double ms = 0; ms < 1500 && start < 0; ms += 1) {
        if (ValueAt(w, ms) < 0.498) {
            start = ms;
        }
    }
    ASSERT_GT(start, 200);
    EXPECT_NEAR(ValueAt(w, start + 400), 0.25, 0.005);
    EXPECT_NEAR(ValueAt(w, start + 810), 0.0, 0.001);
    EXPECT_LT(LargestStep(w, 0, w.DurationMs()), 0.001);
}

// A card that vanishes while it plays: the slot ends, the output closes and
// the next Play fails with its trace line, without a hang.
TEST_F(MixerThreads, VanishedCardEndsThePlay)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const std::string tone = Half("tone.wav", 3000);
    const int slot = m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(slot, 1);
    PumpFor(200);
    VirtualCard::SetVanished(true);
    ASSERT_TRUE(PumpUntil([&] { return !m_mixer.GetSlotTimes(slot, nullptr, nullptr); }, 3000));
    m_mixer.FreeSlot(slot);
    ASSERT_TRUE(WaitIdleClose());
    EXPECT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0, nullptr), 0);
    EXPECT_NE(TraceText().find("Erreur ouverture Wave\r\n"), std::string::npos);
    VirtualCard::SetVanished(false);
}

// Freeing the same slots from two threads at once (StopAll against the
// event engine) while others play and query: no source is used after it
// was deleted (AddressSanitizer and ThreadSanitizer watch this).
TEST_F(MixerThreads, ConcurrentFreeingOfTheSameSlots)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 20, 0));
    const std::string tone = Half("tone.wav", 500);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, false, kNoWindow, 0, nullptr), 0);
        }
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go) {
            }
            m_mixer.StopAll();
        });
        std::thread b([&] {
            while (!go) {
            }
            for (int s = 1; s <= 4; ++s) {
                m_mixer.FreeSlot(s);
            }
        });
        std::thread c([&] {
            while (!go) {
            }
            for (int s = 1; s <= 4; ++s) {
                m_mixer.GetSlotTimes(s, nullptr, nullptr);
                m_mixer.GetSlotStream(s);
            }
        });
        go = true;
        a.join();
        b.join();
        c.join();
        EXPECT_FALSE(m_mixer.IsPlaying());
    }
}

// A slot number is taken again once its sound is freed; the serial tells the
// sounds apart, so an owner whose sound was freed behind its back (StopAll)
// can neither watch, fade nor free the sound that took its number.
TEST_F(MixerThreads, SerialsTellASoundFromTheNextInItsSlot)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const std::string tone = Half("tone.wav", 3000);
    uint32_t first = 0;
    ASSERT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, false, kNoWindow, 0, nullptr, &first), 1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(m_mixer.GetSlotSerial(1), first);
    uint32_t remaining = 0;
    EXPECT_TRUE(m_mixer.GetSlotTimesIfSerial({1, first}, nullptr, &remaining));
    EXPECT_GT(remaining, 2000u);

    m_mixer.StopAll();
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    uint32_t second = 0;
    ASSERT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, true, kNoWindow, 0, nullptr, &second), 1);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    // The first owner: its sound has ended; serial 0 is no one's.
    for (const uint32_t stale : {first, 0u}) {
        uint32_t elapsed = 7;
        remaining = 7;
        EXPECT_FALSE(m_mixer.GetSlotTimesIfSerial({1, stale}, &elapsed, &remaining)) << stale;
        EXPECT_EQ(elapsed, 0u);
        EXPECT_EQ(remaining, 0u);
        EXPECT_FALSE(m_mixer.StopWithFadeIfSerial({1, stale}, 100)) << stale;
        EXPECT_FALSE(m_mixer.FreeSlotIfSerial({1, stale})) << stale;
    }
    ASSERT_TRUE(m_mixer.GetSlotTimes(1, nullptr, &remaining));
    EXPECT_GT(remaining, 2000u); // not faded out
    EXPECT_EQ(m_mixer.GetSlotSerial(1), second);

    // The owner of the sound in the slot.
    EXPECT_TRUE(m_mixer.StopWithFadeIfSerial({1, second}, 500));
    ASSERT_TRUE(m_mixer.GetSlotTimesIfSerial({1, second}, nullptr, &remaining));
    EXPECT_LE(remaining, 700u);
    EXPECT_TRUE(m_mixer.FreeSlotIfSerial({1, second}));
    EXPECT_FALSE(m_mixer.IsPlaying());
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    EXPECT_EQ(m_mixer.GetSlotSerial(0), 0u);
    EXPECT_EQ(m_mixer.GetSlotSerial(kMixSlots + 1), 0u);

    // A Play that fills nothing gives serial 0; every one that fills a slot
    // gives a serial of its own.
    uint32_t failed = 7;
    EXPECT_EQ(m_mixer.Play(m_dir.File("missing.wav").c_str(), 2, 0, 0, 0, 0, 0.0f, false, kNoWindow, 0,
                           nullptr, &failed),
              0);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(m_mixer.GetSlotSerial(1), 0u);
    std::vector<uint32_t> serials{first, second};
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i <= 2; ++i) {
            uint32_t serial = 0;
            ASSERT_EQ(
                m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, false, kNoWindow, 0, nullptr, &serial), i);
            EXPECT_EQ(m_mixer.GetSlotSerial(i), serial);
            serials.push_back(serial);
        }
        m_mixer.FreeSlot(round % 2 + 1);
        m_mixer.StopAll();
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());
    EXPECT_NE(serials.front(), 0u);
}

// An owner freeing its stale sound while another thread frees every slot
// and plays new sounds into the same numbers: only the stale sound goes,
// however the calls interleave.
TEST_F(MixerThreads, OwnerFreeingByItsSerialNeverFreesTheNextSound)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 20, 0));
    const std::string tone = Half("tone.wav", 500);
    constexpr int kSlots = 4;
    for (int round = 0; round < 20; ++round) {
        uint32_t old[kSlots + 1] = {};
        uint32_t fresh[kSlots + 1] = {};
        for (int s = 1; s <= kSlots; ++s) {
            ASSERT_EQ(m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, true, kNoWindow, 0, nullptr, &old[s]),
                      s);
        }
        std::atomic<bool> go{false};
        std::thread replacer([&] {
            while (!go) {
            }
            m_mixer.StopAll();
            for (int s = 1; s <= kSlots; ++s) {
                m_mixer.Play(tone.c_str(), 2, 0, 0, 0, 0, -20.0f, true, kNoWindow, 0, nullptr, &fresh[s]);
            }
        });
        std::thread owner([&] {
            while (!go) {
            }
            for (int s = 1; s <= kSlots; ++s) {
                uint32_t remaining = 0;
                m_mixer.GetSlotTimesIfSerial({s, old[s]}, nullptr, &remaining);
                m_mixer.StopWithFadeIfSerial({s, old[s]}, 10);
                m_mixer.FreeSlotIfSerial({s, old[s]});
            }
        });
        go = true;
        replacer.join();
        owner.join();
        for (int s = 1; s <= kSlots; ++s) {
            ASSERT_NE(fresh[s], 0u) << "round " << round << " slot " << s;
            EXPECT_EQ(m_mixer.GetSlotSerial(s), fresh[s]) << "round " << round << " slot " << s;
        }
        m_mixer.StopAll();
    }
}

// The lengths of a fade-in, a duck and a release as heard, with the default
// ten buffers of 50 ms and with two of 20 ms: each ramp lasts what it was
// asked for, however many buffers are queued ahead of the card.
struct BufferSetup
{
    int count;
    int ms;
};

void PrintTo(const BufferSetup& b, std::ostream* os)
{
    *os << b.count << " x " << b.ms << " ms";
}

class MixerRampThreads : public MixerThreads, public ::testing::WithParamInterface<BufferSetup>
{
protected:
    // A straight ramp between two levels found on the recording from fromMs
    // on: its length from the 10 % and 90 % crossings, and where it began.
    static bool FindRamp(const WavData& w, double fromMs, double from, double to, double* startMs,
                         double* lengthMs)
    {
        const uint32_t rate = w.format.nSamplesPerSec;
        double t10 = -1;
        double t90 = -1;
        for (uint32_t i = static_cast<uint32_t>(fromMs * rate / 1000); i < w.Frames() && t90 < 0; ++i) {
            const double part = (w.Sample(i, 0) - from) / (to - from);
            if (t10 < 0 && part >= 0.1) {
                t10 = i * 1000.0 / rate;
            }
            if (t10 >= 0 && part >= 0.9) {
                t90 = i * 1000.0 / rate;
            }
        }
        if (t90 < 0) {
            return false;
        }
        *lengthMs = (t90 - t10) / 0.8;
        *startMs = t10 - 0.1 * *lengthMs;
        return true;
    }

    bool WaitElapsed(int slot, uint32_t ms)
    {
        return PumpUntil(
            [&] {
                uint32_t elapsed = 0;
                return m_mixer.GetSlotTimes(slot, &elapsed, nullptr) && elapsed >= ms;
            },
            10000);
    }
};

TEST_P(MixerRampThreads, FadeInDuckAndReleaseLastTheirLength)
{
    ASSERT_TRUE(m_mixer.Start(-1, GetParam().count, GetParam().ms, 0));
    ASSERT_TRUE(m_mixer.AddGroup("MESSAGE", 0.0f, 0.0f));
    ASSERT_TRUE(m_mixer.AddGroup("MUSIQUE", -3.0f, -12.0f));
    const int music =
        m_mixer.Play(Half("music.wav", 6000).c_str(), 2, 0, 0, 1000, 0, 0.0f, false, kNoWindow, 0, "MUSIQUE");
    ASSERT_EQ(music, 1);
    ASSERT_TRUE(WaitElapsed(music, 1100));
    m_mixer.SetGroupDucked("MUSIQUE", true);
    ASSERT_TRUE(m_mixer.FadeAll(600, -12.0f, 1));
    ASSERT_TRUE(WaitElapsed(music, 2500));
    m_mixer.SetGroupDucked("MUSIQUE", false);
    ASSERT_TRUE(m_mixer.FadeAll(2000, 0.0f, 0));
    ASSERT_TRUE(WaitElapsed(music, 5300));
    m_mixer.StopAll();
    ASSERT_TRUE(WaitIdleClose());

    const WavData w = Recording();
    const double full = 0.5 * DbToGain(-3.0f);
    const double ducked = 0.5 * DbToGain(-12.0f);
    double start = 0;
    double length = 0;
    ASSERT_TRUE(FindRamp(w, 0, 0.0, full, &start, &length));
    EXPECT_NEAR(start, 0.0, 2.0);
    EXPECT_NEAR(length, 1000.0, 2.0);

    ASSERT_TRUE(FindRamp(w, 1000, full, ducked, &start, &length));
    EXPECT_GT(start, 1000.0);
    EXPECT_NEAR(length, 600.0, 2.0);
    EXPECT_NEAR(ValueAt(w, start + 700), ducked, 0.001);

    const double duckEnd = start + length;
    ASSERT_TRUE(FindRamp(w, duckEnd, ducked, full, &start, &length));
    EXPECT_GT(start, duckEnd);
    EXPECT_NEAR(length, 2000.0, 3.0);
    EXPECT_NEAR(ValueAt(w, start + 2100), full, 0.001);
    EXPECT_LT(LargestStep(w, 0, start + 2200), 0.001);
}

INSTANTIATE_TEST_SUITE_P(Buffers, MixerRampThreads,
                         ::testing::Values(BufferSetup{10, 50}, BufferSetup{2, 20}),
                         [](const ::testing::TestParamInfo<BufferSetup>& info) {
                             return std::to_string(info.param.count) + "x" + std::to_string(info.param.ms) +
                                    "ms";
                         });

} // namespace
