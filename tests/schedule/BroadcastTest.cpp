// Messages on the air end to end: real rules files, real WAVE files, the
// main mixer on the virtual sound card, the engine and generation threads,
// and the main window's handshake played by a stand-in on this thread. The
// local time is a test clock running at real speed from a chosen moment; the
// recording of the card and the history log are judged.
//
// The mixer runs with the default buffers ([Mix] NbBuffers 10, TailleBuffers
// 50): what the engine starts is heard after the queued half second, and the
// tests bound each delay by what causes it (the 200 ms tick, the queue).
//
// The clock stands still while the day programme is built, then runs at real
// speed from a moment just before the first message, so the set-up's length
// never changes which events are past.
//
// The fixtures are stereo so that each can be heard on its own: the music is
// on the left channel only, the messages and virgules on the right only.
#include "schedule/CCalendrier.h"
#include "schedule/CGrille.h"

#include "MainWindowStandIn.h"
#include "TestClock.h"
#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "platform/VirtualCard.h"
#include "support/TempAppFolder.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kBufferMs = 50;
constexpr int kBuffers = 10;
constexpr double kQueueMs = kBuffers * kBufferMs;
constexpr double kTickMs = 200;
// What a thread's wake-up may lag behind its time: more under the sanitizers,
// which CI runs in parallel on a loaded machine.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kWakeSlackMs = 150;
#else
constexpr double kWakeSlackMs = 50;
#endif
constexpr float kAutoFadeDb = -12.0f;

// A tone on one channel of a stereo 16-bit file, silence on the other.
std::vector<char> ToneOnChannel(unsigned channel, double hz, double amplitude, uint32_t ms)
{
    const uint32_t frames = kRate * ms / 1000;
    std::vector<int16_t> s(frames * 2, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i * 2 + channel] =
            static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / kRate)));
    }
    return S16Bytes(s);
}

// Spans [first, last] in ms where the channel is above -50 dBFS.
struct Span
{
    double beginMs;
    double endMs;
};
std::vector<Span> AudibleSpans(const WavData& wav, unsigned channel)
{
    std::vector<Span> spans;
    const double threshold = std::pow(10.0, -50.0 / 20.0);
    int64_t lastLoud = -1000000;
    const int64_t gapFrames = kRate / 20; // 50 ms of silence splits two spans
    for (uint32_t f = 0; f < wav.Frames(); ++f) {
        if (std::fabs(wav.Sample(f, channel)) >= threshold) {
            if (f - lastLoud > gapFrames) {
                spans.push_back({FrameToMs(wav, f), FrameToMs(wav, f)});
            }
            spans.back().endMs = FrameToMs(wav, f);
            lastLoud = f;
        }
    }
    return spans;
}

// The first moment from fromMs on at which the music (left channel) rises
// clearly above the level duckedDb, in 10 ms steps; -1 when it never does.
double RiseStartMs(const WavData& wav, double fromMs, double duckedDb)
{
    const double endMs = FrameToMs(wav, wav.Frames()) - 20;
    for (double t = fromMs; t < endMs; t += 10) {
        if (RmsDb(wav, t, 20, 0) > duckedDb + 1.0) {
            return t;
        }
    }
    return -1;
}

class BroadcastThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
        setenv("QUORVEL_VCARD_DIR", m_dir.Path().c_str(), 1);
        VirtualCard::LoadFromEnvironment();

        m_savedCfg = g_Appcfg;
        g_Appcfg.MessageAudio = 0.0f;
        g_Appcfg.Music = 0.0f;
        g_Appcfg.AutoFade = kAutoFadeDb;
        g_Appcfg.VirguleAvant = false;
        g_Appcfg.VirguleEntre = false;
        g_Historique.SetFolder(m_dir.Path().c_str());
        g_Historique.Enable(true);
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
        TraceOpen();

        const PCMWAVEFORMAT fmt = MakePcmFormat(kRate, 2, 16);
        ASSERT_TRUE(WriteWavFile(m_dir.File("music.wav"), fmt, ToneOnChannel(0, 440, 0.5, 30000)));
        ASSERT_TRUE(WriteWavFile(m_dir.File("msg.wav"), fmt, ToneOnChannel(1, 1000, 0.5, 1500)));
        ASSERT_TRUE(WriteWavFile(m_dir.File("msg2.wav"), fmt, ToneOnChannel(1, 1500, 0.5, 1000)));
        ASSERT_TRUE(WriteWavFile(m_dir.File("long.wav"), fmt, ToneOnChannel(1, 700, 0.5, 2500)));
        ASSERT_TRUE(WriteWavFile(m_dir.File("blip.wav"), fmt, ToneOnChannel(1, 1200, 0.5, 400)));
        ASSERT_TRUE(WriteWavFile(m_dir.File("virgule.wav"), fmt, ToneOnChannel(1, 500, 0.5, 300)));
        ASSERT_TRUE(m_dir.Write("bad.mp3", "this is not MPEG audio at all\n"));
        CopyText(g_Appcfg.PathVirguleAvant, kMaxPath, m_dir.File("virgule.wav").c_str());
        CopyText(g_Appcfg.PathVirguleEntre, kMaxPath, m_dir.File("virgule.wav").c_str());

        if (!g_MainMixer.FindGroup("MUSIQUE")) {
            ASSERT_TRUE(g_MainMixer.AddGroup("MESSAGE", 0.0f, 0.0f));
            ASSERT_TRUE(g_MainMixer.AddGroup("MUSIQUE", 0.0f, kAutoFadeDb));
        }
        g_MainMixer.SetGroupDucked("MUSIQUE", false);
        g_bAutofadeActive = 0;
        ASSERT_TRUE(g_MainMixer.Start(kWaveDefaultDevice, kBuffers, kBufferMs, 0));
    }

    void TearDown() override
    {
        g_Calendrier.StopEngine();
        g_Calendrier.EnableMessages(false);
        g_Calendrier.SetSuspended(false, 0, 0);
        g_Calendrier.GetJournee()->PurgeEvents(false);
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        TestClock::Reset();
        TraceClose();
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", false);
        g_Historique.Enable(false);
        g_Grille.ReplaceRules({});
        g_Appcfg = m_savedCfg;
        unsetenv("QUORVEL_VIRTUAL_CARD");
        unsetenv("QUORVEL_VCARD_DIR");
        VirtualCard::LoadFromEnvironment();
    }

    void Rules(const std::string& text)
    {
        std::string t = text;
        for (size_t p = t.find("Path="); p != std::string::npos; p = t.find("Path=", p + 1)) {
            if (t[p + 5] != '\n') {
                t.insert(p + 5, m_dir.Path());
            }
        }
        ASSERT_TRUE(m_dir.Write("Regles.ini", t));
        ASSERT_TRUE(g_Grille.Load(m_dir.Path().c_str()));
    }

    // The main window's start-up on a standing clock: music first, then the
    // engine and the first day programme; then the clock runs from hh:mm:ss.ms.
    void StartUp(int hour, int minute, int second, int ms)
    {
        ASSERT_NO_FATAL_FAILURE(StartUp());
        TestClock::SetTime(hour, minute, second, ms);
        TestClock::SetRunning(true);
    }
    void StartUp()
    {
        m_openedAtMs = static_cast<int64_t>(GetTickCount64());
        ASSERT_NE(g_MainMixer.Play(m_dir.File("music.wav").c_str(), 2, 0, 0, 0, 0, g_Appcfg.Music, true,
                                   kNoWindow, 0, "MUSIQUE"),
                  0);
        ASSERT_TRUE(g_Calendrier.StartEngine());
        g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
        g_Calendrier.EnableMessages(true);
        ASSERT_TRUE(PumpUntil(
            [&] { return m_wnd.Count(WMU_DAY_GENERATED) == 1 && !g_Calendrier.IsSuspended(); }, 3000));
    }

    std::string Status()
    {
        char buf[256];
        g_Calendrier.GetStatusText(buf);
        return buf;
    }

    // Stops the card and reads what it recorded since StartUp.
    WavData Recording()
    {
        g_Calendrier.StopEngine();
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        const std::vector<std::string> files = VirtualCard::Recordings();
        WavData wav;
        EXPECT_FALSE(files.empty());
        if (!files.empty()) {
            std::string error;
            EXPECT_TRUE(ReadWavFile(files.front(), wav, &error)) << error;
        }
        return wav;
    }

    // Steady-clock moment at which the mixer took a message into one of the
    // slots after the music's (slot 1); -1 when none came within timeoutMs.
    int64_t WaitMessageSlot(int timeoutMs)
    {
        int64_t at = -1;
        PumpUntil(
            [&] {
                for (int slot = 2; slot <= kMixSlots; ++slot) {
                    if (g_MainMixer.GetSlotTimes(slot, nullptr, nullptr)) {
                        at = static_cast<int64_t>(GetTickCount64());
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return at;
    }

    // Recording time of a steady-clock moment.
    double RecMs(int64_t steadyMs) const { return static_cast<double>(steadyMs - m_openedAtMs); }

    TempAppFolder m_dir;
    CAppcfg m_savedCfg;
    MainWindowStandIn m_wnd{&g_Calendrier};
    int64_t m_openedAtMs = 0;
};

} // namespace

// One audio message. The engine hands it to the mixer within 250 ms of its
// minute's second 0 (the 200 ms tick and some scheduling), and it is heard
// one output queue later. The music goes down to the autofade level over
// 1000 ms with the message and comes back over 2000 ms once the slot has been
// freed (noticed within a tick, heard a queue later); the history has its line.
TEST_F(BroadcastThreads, AudioMessageDucksTheMusicAroundIt)
{
    TestClock::Set(2024, 1, 3, 9, 0, 0);
    Rules("[Rule_1]\nPath=msg.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp(9, 59, 59, 0);
    ASSERT_TRUE(PumpUntil([&] { return Status().rfind("msg dans ", 0) == 0; }, 1000)) << Status();
    const int64_t slotAt = WaitMessageSlot(5000);
    ASSERT_GE(slotAt, 0);
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 5000)) << Status();
    PumpFor(static_cast<int>(kQueueMs + 2600)); // the raise, heard a queue later
    const WavData wav = Recording();

    const std::vector<Span> msg = AudibleSpans(wav, 1);
    ASSERT_EQ(msg.size(), 1u);
    const int64_t secondZeroSteady = TestClock::SteadyMsAt(10, 0, 0);
    const double slotMs = static_cast<double>(slotAt - secondZeroSteady);
    const double heardMs = msg[0].beginMs - RecMs(secondZeroSteady);
    std::printf("message in its mixer slot %.0f ms after its minute's second 0, heard %.0f ms after it "
                "(%d buffers of %d ms)\n",
                slotMs, heardMs, kBuffers, kBufferMs);
    EXPECT_GE(slotMs, -5);
    EXPECT_LE(slotMs, kTickMs + kWakeSlackMs);
    EXPECT_GE(msg[0].beginMs, RecMs(slotAt) - 5); // never heard before the engine started it
    EXPECT_LE(msg[0].beginMs, RecMs(slotAt) + kQueueMs + kBufferMs + kWakeSlackMs);
    EXPECT_NEAR(msg[0].endMs - msg[0].beginMs, 1500, 30);

    const double before = RmsDb(wav, msg[0].beginMs - 1500, 1000, 0);
    EXPECT_NEAR(before, -9.03, 0.5);
    const double ducked = before + kAutoFadeDb;
    const double start = msg[0].beginMs;
    const double end = msg[0].endMs;
    EXPECT_LT(RmsDb(wav, start + 300, 100, 0), before - 1.0); // going down with the message
    EXPECT_GT(RmsDb(wav, start + 300, 100, 0), before - 9.0); // but not there yet
    EXPECT_NEAR(RmsDb(wav, start + 1100, 350, 0), ducked, 0.7);
    EXPECT_NEAR(RmsDb(wav, end - 100, 100, 0), ducked, 0.7);

    const double rise = RiseStartMs(wav, end, ducked);
    ASSERT_GT(rise, 0);
    std::printf("music rises %.0f ms after the message's end\n", rise - end);
    EXPECT_LE(rise - end, kTickMs + kQueueMs + kBufferMs + kWakeSlackMs + 50);
    EXPECT_NEAR(RmsDb(wav, rise - 200, 100, 0), ducked, 0.7);  // down until then
    EXPECT_LT(RmsDb(wav, rise + 1000, 100, 0), before - 2.0);  // a slow raise
    EXPECT_GT(RmsDb(wav, rise + 1000, 100, 0), ducked + 4.0);  // half way, not still down
    EXPECT_NEAR(RmsDb(wav, rise + 2150, 100, 0), before, 0.5); // up after 2000 ms

    const std::string history = m_dir.Read("Historique.txt");
    EXPECT_NE(history.find("01/03/24 10:00:00 - " + m_dir.File("msg.wav") + " (Message audio)\r\n"),
              std::string::npos)
        << history;
}

// A virgule and two messages due together duck once and restore once.
TEST_F(BroadcastThreads, SeriesDucksOnceAndRestoresOnce)
{
    g_Appcfg.VirguleAvant = true;
    g_Appcfg.VirguleEntre = true;
    TestClock::Set(2024, 1, 3, 9, 0, 0);
    Rules("[Rule_1]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_2]\nPath=blip.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp(9, 59, 59, 200);
    ASSERT_EQ(g_Calendrier.GetJournee()->GetCount(), 4);
    ASSERT_TRUE(
        PumpUntil([&] { return Status().rfind("virgule en cours\r\n(msg2 juste après)", 0) == 0; }, 4000))
        << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 8000)) << Status();
    PumpFor(static_cast<int>(kQueueMs + 1500)); // the start of the raise
    const WavData wav = Recording();

    const std::vector<Span> parts = AudibleSpans(wav, 1);
    ASSERT_EQ(parts.size(), 4u); // virgule, msg2, virgule, blip
    const double before = RmsDb(wav, parts[0].beginMs - 1200, 1000, 0);
    const double ducked = before + kAutoFadeDb;
    // Down from 1 s after the series began to its end, never back up between.
    for (double t = parts[0].beginMs + 1100; t < parts[3].endMs - 100; t += 100) {
        EXPECT_NEAR(RmsDb(wav, t, 100, 0), ducked, 0.7) << "at " << t;
    }
    const double rise = RiseStartMs(wav, parts[3].endMs, ducked);
    ASSERT_GT(rise, 0);
    EXPECT_LE(rise - parts[3].endMs, kTickMs + kQueueMs + kBufferMs + kWakeSlackMs + 50);
    // Over the last message's 2000 ms, not the virgule's 0 ms.
    EXPECT_LT(RmsDb(wav, rise + 1000, 100, 0), before - 2.0);
    EXPECT_GT(RmsDb(wav, rise + 1000, 100, 0), ducked + 4.0);

    const std::string trace = m_dir.Read("Quorvel.log");
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = trace.find(what); p != std::string::npos; p = trace.find(what, p + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("Déclenche Autofade (à -12.0 dB)"), 1u) << trace;
    EXPECT_EQ(count("Retour Autofade"), 1u);
    EXPECT_EQ(count("---  Evènement : "), 4u);
    EXPECT_EQ(count("bFinASAEOF=0"), 3u);
}

// At a change of date the unplayed events of the day that ended play first,
// at 00:00, before the new day's; the music comes back up in between as the
// series was broken by the new date.
TEST_F(BroadcastThreads, UnplayedEventsPlayFirstAtMidnight)
{
    TestClock::Set(2024, 1, 3, 23, 58, 0);
    Rules("[Rule_1]\nPath=long.wav\nTimeMode=1\nTimeBegin=2359\n"
          "[Rule_2]\nPath=blip.wav\nTimeMode=1\nTimeBegin=2359\n"
          "[Rule_3]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=0\n");
    StartUp(23, 59, 58, 500); // long.wav then runs past midnight
    m_wnd.WatchDate();
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Count(WMU_DAY_GENERATED) == 2; }, 8000));
    EXPECT_EQ(m_wnd.NthWParam(WMU_GENERATE_DAY, 2), static_cast<uintptr_t>(GenNewDay));
    // blip and msg2 played; the new day's own 23:59 events wait.
    ASSERT_TRUE(PumpUntil([&] { return Status().rfind("long dans 23 h 5", 0) == 0; }, 6000)) << Status();
    const WavData wav = Recording();

    const std::string history = m_dir.Read("Historique.txt");
    const size_t a = history.find(" - " + m_dir.File("long.wav"));
    const size_t b = history.find("01/04/24 00:00:0");
    ASSERT_NE(a, std::string::npos) << history;
    ASSERT_NE(b, std::string::npos) << history;
    EXPECT_EQ(history.compare(history.rfind("\n", a) + 1, 15, "01/03/24 23:59:"), 0) << history;
    const size_t b2 = history.find(m_dir.File("blip.wav") + " (Message audio)", b);
    const size_t c = history.find(m_dir.File("msg2.wav") + " (Message audio)", b);
    EXPECT_LT(a, b);
    EXPECT_EQ(history.rfind("\n", b2) + 1, b) << history; // blip is the first line of the new day
    EXPECT_NE(c, std::string::npos);
    EXPECT_LT(b2, c);
    EXPECT_EQ(AudibleSpans(wav, 1).size(), 3u);
}

// Broken rules and a message that cannot be decoded: the day is built from
// what is usable, the bad message ends at once, the next one plays.
TEST_F(BroadcastThreads, BadInputLeavesTheEngineGoing)
{
    TestClock::Set(2024, 1, 3, 9, 0, 0);
    Rules("[General]\nVersion=abc\n"
          "[Rule_1]\nPath=missing.mp3\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_2]\nPath=bad.mp3\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_3]\nPath=msg.wav\nTimeMode=1\nTimeBegin=1000\nTimeFrequency=x\n"
          "[Rule_4]\nPath=msg.wav\nTimeBegin=2400\nTimeFrequency=0\n"
          "[Rule_5]\nPath=\nTimeBegin=1000\n"
          "[Rule_6]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp(9, 59, 59, 700);
    EXPECT_EQ(g_Calendrier.GetJournee()->bInaccessible.load(), 1);
    EXPECT_EQ(g_Grille.GetCount(), 4u); // the empty Path ends the list
    EXPECT_EQ(g_Calendrier.GetJournee()->GetCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return Status() == "msg en cours"; }, 5000)) << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 5000)) << Status();
    const WavData wav = Recording();
    EXPECT_EQ(AudibleSpans(wav, 1).size(), 1u);
    const std::string history = m_dir.Read("Historique.txt");
    // The message that could not start is not in the history.
    EXPECT_EQ(history.find(m_dir.File("bad.mp3")), std::string::npos) << history;
    EXPECT_NE(history.find(m_dir.File("msg.wav") + " (Message audio)"), std::string::npos) << history;
}

// Stopping the engine waits for a generation still running.
TEST_F(BroadcastThreads, StopEngineWaitsForTheGeneration)
{
    TestClock::Set(2024, 1, 3, 0, 0, 0, 0, true);
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        text += "[Rule_" + std::to_string(i) + "]\nPath=msg.wav\nTimeFrequency=1\n";
    }
    Rules(text);
    ASSERT_TRUE(g_Calendrier.StartEngine());
    g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Count(WMU_GENERATE_DAY) == 1; }, 2000));
    g_Calendrier.StopEngine();
    EXPECT_FALSE(g_Calendrier.GetJournee()->IsGenerating());
    EXPECT_EQ(g_Calendrier.GetJournee()->GetCount(), 40 * 1440);
}
