// Messages on the air end to end: real rules files, real WAVE files, the
// main mixer on the virtual sound card, the engine and generation threads,
// and the main window's handshake played by a stand-in on this thread. The
// local time is a test clock running at real speed from a chosen moment; the
// recording of the card and the history log are judged.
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
constexpr int kBufferMs = 20;
constexpr int kBuffers = 2;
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
        ASSERT_TRUE(WriteWavFile(m_dir.File("long.wav"), fmt, ToneOnChannel(1, 700, 0.5, 5000)));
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

    // The main window's start-up: music first, then the engine and the
    // first day programme.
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

    // Recording time of a steady-clock moment.
    double RecMs(int64_t steadyMs) const { return static_cast<double>(steadyMs - m_openedAtMs); }

    TempAppFolder m_dir;
    CAppcfg m_savedCfg;
    MainWindowStandIn m_wnd{&g_Calendrier};
    int64_t m_openedAtMs = 0;
};

} // namespace

// One audio message: it starts within 250 ms of its minute's second 0, the
// music goes down to the autofade level over 1000 ms and comes back over
// 2000 ms once the message has ended; the history has its line.
TEST_F(BroadcastThreads, AudioMessageDucksTheMusicAroundIt)
{
    TestClock::Set(2024, 1, 3, 9, 59, 57, 0, true);
    Rules("[Rule_1]\nPath=msg.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp();
    ASSERT_TRUE(PumpUntil([&] { return Status().rfind("msg dans ", 0) == 0; }, 1000)) << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "msg en cours"; }, 5000)) << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 4000)) << Status();
    PumpFor(2600); // the raise
    const WavData wav = Recording();

    const std::vector<Span> msg = AudibleSpans(wav, 1);
    ASSERT_EQ(msg.size(), 1u);
    const double secondZero = RecMs(TestClock::SteadyMsAt(10, 0, 0));
    EXPECT_GE(msg[0].beginMs, secondZero - 5);
    EXPECT_LE(msg[0].beginMs, secondZero + 250);
    EXPECT_NEAR(msg[0].endMs - msg[0].beginMs, 1500, 30);
    std::printf("message heard %.0f ms after its minute's second 0\n", msg[0].beginMs - secondZero);

    const double before = RmsDb(wav, msg[0].beginMs - 1500, 1000, 0);
    EXPECT_NEAR(before, -9.03, 0.5);
    const double start = msg[0].beginMs;
    const double end = msg[0].endMs;
    EXPECT_LT(RmsDb(wav, start + 300, 100, 0), before - 1.0); // going down
    EXPECT_GT(RmsDb(wav, start + 300, 100, 0), before - 9.0); // but not there yet
    EXPECT_NEAR(RmsDb(wav, start + 1100, 350, 0), before + kAutoFadeDb, 0.7);
    EXPECT_NEAR(RmsDb(wav, end - 100, 100, 0), before + kAutoFadeDb, 0.7);
    EXPECT_LT(RmsDb(wav, end + 700, 100, 0), before - 2.0); // a slow raise
    EXPECT_NEAR(RmsDb(wav, end + 2450, 100, 0), before, 0.5);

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
    TestClock::Set(2024, 1, 3, 9, 59, 58, 0, true);
    Rules("[Rule_1]\nPath=msg.wav\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_2]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp();
    ASSERT_EQ(g_Calendrier.GetJournee()->GetCount(), 4);
    ASSERT_TRUE(
        PumpUntil([&] { return Status().rfind("virgule en cours\r\n(msg juste après)", 0) == 0; }, 4000))
        << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 8000)) << Status();
    PumpFor(2300);
    const WavData wav = Recording();

    const std::vector<Span> parts = AudibleSpans(wav, 1);
    ASSERT_EQ(parts.size(), 4u); // virgule, msg, virgule, msg2
    const double before = RmsDb(wav, parts[0].beginMs - 1200, 1000, 0);
    // Down from 1 s after the series began to its end, never back up between.
    for (double t = parts[0].beginMs + 1100; t < parts[3].endMs - 100; t += 100) {
        EXPECT_NEAR(RmsDb(wav, t, 100, 0), before + kAutoFadeDb, 0.7) << "at " << t;
    }
    EXPECT_NEAR(RmsDb(wav, parts[3].endMs + 2450, 100, 0), before, 0.5);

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
    TestClock::Set(2024, 1, 3, 23, 58, 59, 500, true);
    Rules("[Rule_1]\nPath=long.wav\nTimeMode=1\nTimeBegin=2359\n"
          "[Rule_2]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=2359\n"
          "[Rule_3]\nPath=msg.wav\nTimeMode=1\nTimeBegin=0\n");
    StartUp();
    m_wnd.WatchDate();
    TestClock::SetTime(23, 59, 57); // long.wav then runs past midnight
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Count(WMU_DAY_GENERATED) == 2; }, 9000));
    EXPECT_EQ(m_wnd.received[m_wnd.received.size() - 2].wParam, static_cast<uintptr_t>(GenNewDay));
    // msg2 and msg played; the new day's own 23:59 events wait.
    ASSERT_TRUE(PumpUntil([&] { return Status().rfind("long dans 23 h 5", 0) == 0; }, 6000)) << Status();
    const WavData wav = Recording();

    const std::string history = m_dir.Read("Historique.txt");
    const size_t a = history.find("01/03/24 23:59:57 - " + m_dir.File("long.wav"));
    const size_t b = history.find("01/04/24 00:00:0");
    ASSERT_NE(a, std::string::npos) << history;
    ASSERT_NE(b, std::string::npos) << history;
    const size_t b2 = history.find(m_dir.File("msg2.wav") + " (Message audio)", b);
    const size_t c = history.find(m_dir.File("msg.wav") + " (Message audio)", b);
    EXPECT_LT(a, b);
    EXPECT_EQ(history.rfind("\n", b2) + 1, b) << history; // msg2 is the first line of the new day
    EXPECT_NE(c, std::string::npos);
    EXPECT_LT(b2, c);
    EXPECT_EQ(AudibleSpans(wav, 1).size(), 3u);
}

// Broken rules and a message that cannot be decoded: the day is built from
// what is usable, the bad message ends at once, the next one plays.
TEST_F(BroadcastThreads, BadInputLeavesTheEngineGoing)
{
    TestClock::Set(2024, 1, 3, 9, 59, 58, 0, true);
    Rules("[General]\nVersion=abc\n"
          "[Rule_1]\nPath=missing.mp3\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_2]\nPath=bad.mp3\nTimeMode=1\nTimeBegin=1000\n"
          "[Rule_3]\nPath=msg.wav\nTimeMode=1\nTimeBegin=1000\nTimeFrequency=x\n"
          "[Rule_4]\nPath=msg.wav\nTimeBegin=2400\nTimeFrequency=0\n"
          "[Rule_5]\nPath=\nTimeBegin=1000\n"
          "[Rule_6]\nPath=msg2.wav\nTimeMode=1\nTimeBegin=1000\n");
    StartUp();
    EXPECT_EQ(g_Calendrier.GetJournee()->bInaccessible.load(), 1);
    EXPECT_EQ(g_Grille.GetCount(), 4u); // the empty Path ends the list
    EXPECT_EQ(g_Calendrier.GetJournee()->GetCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return Status() == "msg en cours"; }, 5000)) << Status();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Plus d'événement aujourd'hui"; }, 5000)) << Status();
    const WavData wav = Recording();
    EXPECT_EQ(AudibleSpans(wav, 1).size(), 1u);
    const std::string history = m_dir.Read("Historique.txt");
    EXPECT_NE(history.find(m_dir.File("bad.mp3") + " (Message audio)"), std::string::npos) << history;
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
