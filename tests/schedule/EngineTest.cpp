// The event engine's rules, one tick at a time (Tick is what the engine
// thread runs every 200 ms), on a standing test clock, with video and image
// messages that a stand-in video manager ends when the test says.
#include "schedule/CCalendrier.h"

#include "FakeVideo.h"
#include "MainWindowStandIn.h"
#include "TestClock.h"
#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "platform/VirtualCard.h"
#include "support/TempAppFolder.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

namespace {

class EngineTick : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_savedCfg = g_Appcfg;
        g_Appcfg.MessageVideo = 0.0f;
        g_Appcfg.EnableSyntheOnMessage = false;
        g_bAutofadeActive = 0;
        TestClock::Set(2024, 1, 3, 10, 0, 0);
        m_cal.EnableMessages(true);
    }
    void TearDown() override
    {
        TestClock::Reset();
        g_Appcfg = m_savedCfg;
        g_bAutofadeActive = 0;
    }

    CEvent* Add(uint32_t type, int hour, int minute, const char* name)
    {
        CJournee* day = m_cal.GetJournee();
        const uint16_t order = day->CountEventsAt(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute));
        CEvent* ev = day->AddEvent(type, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), order);
        ev->SetFile((std::string("/m/") + name + (type == EventMsgImage ? ".jpg" : ".mp4")).c_str());
        day->SortEvents();
        return ev;
    }
    std::string Status()
    {
        char buf[256];
        m_cal.GetStatusText(buf);
        return buf;
    }
    // Ends the image or video message on screen.
    void EndMessage()
    {
        m_video.videoDone = true;
        m_video.imageDone = true;
    }
    int Posted(unsigned message)
    {
        PumpFor(20);
        return m_wnd.Count(message);
    }

    CAppcfg m_savedCfg;
    FakeVideo m_video;
    CCalendrier m_cal;
    MainWindowStandIn m_wnd{&m_cal, false};
};

// The music on the main mixer (virtual card) mixed by hand, with no mixing
// thread, so the length of each fade the autofade asks for shows in the
// samples. The music is a looped constant WAVE at half of full scale.
class AutofadeOnTheMix : public EngineTick
{
protected:
    static constexpr uint32_t kRate = 44100;
    static constexpr uint32_t kBufferMs = 50;

    void SetUp() override
    {
        EngineTick::SetUp();
        VirtualCard::LoadFromEnvironment();
        VirtualCard::Settings card;
        card.enabled = true;
        card.recordDir = m_dir.Path();
        VirtualCard::SetSettings(card);
        g_Appcfg.AutoFade = -12.0f;
        if (!g_MainMixer.FindGroup(kMusicGroup)) {
            ASSERT_TRUE(g_MainMixer.AddGroup(kMessageGroup, 0.0f, 0.0f));
            ASSERT_TRUE(g_MainMixer.AddGroup(kMusicGroup, 0.0f, -12.0f));
        }
        g_MainMixer.SetGroupDucked(kMusicGroup, false);
        ASSERT_TRUE(g_MainMixer.Start(kWaveDefaultDevice, 2, kBufferMs, 0));
        g_MainMixer.Stop(); // keeps the settings, ends the thread: the test mixes
        const std::string music = m_dir.File("music.wav");
        ASSERT_TRUE(WriteWavFile(music, MakePcmFormat(kRate, 2, 16),
                                 S16Bytes(std::vector<int16_t>(kRate * 2 * 2, int16_t{16384}))));
        ASSERT_GT(g_MainMixer.Play(music.c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, kMusicGroup), 0);
    }
    void TearDown() override
    {
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        g_MainMixer.SetGroupDucked(kMusicGroup, false);
        VirtualCard::LoadFromEnvironment();
        EngineTick::TearDown();
    }

    // The music's gain at the last frame after ms more of the mix.
    double GainAfterMs(uint32_t ms)
    {
        std::vector<int16_t> buffer(kRate * kBufferMs / 1000 * 2);
        for (uint32_t done = 0; done < ms; done += kBufferMs) {
            std::fill(buffer.begin(), buffer.end(), int16_t{0});
            const uint32_t bytes = g_MainMixer.Mix(reinterpret_cast<char*>(buffer.data()),
                                                   uint32_t(buffer.size() * sizeof(int16_t)));
            EXPECT_EQ(bytes, buffer.size() * sizeof(int16_t)) << "the looped music fills every buffer";
        }
        return buffer[buffer.size() - 2] / 16384.0;
    }

    TempAppFolder m_dir;
};

} // namespace

TEST(FormatDuration, HoursMinutesSeconds)
{
    struct Case
    {
        uint32_t seconds;
        const char* text;
    } cases[] = {{3725, "1 h 2 mn 5 s"}, {3600, "1 h "}, {61, "1 mn 1 s"},
                 {105, "1 mn 45 s"},     {0, ""},        {59, "59 s"}};
    for (const Case& c : cases) {
        char buf[64] = "junk";
        FormatDuration(c.seconds, buf);
        EXPECT_STREQ(buf, c.text);
    }
    FormatDuration(5, nullptr);
}

// Three messages due together: the music goes down once and comes back once,
// the programme stays paused and the texts hidden across the series.
TEST_F(EngineTick, SeriesDueTogetherDucksOnceAndRestoresOnce)
{
    CEvent* a = Add(EventMsgVideo, 10, 0, "A");
    CEvent* b = Add(EventMsgVideo, 10, 0, "B");
    CEvent* c = Add(EventMsgVideo, 10, 0, "C");
    m_cal.Tick();
    EXPECT_TRUE(a->m_bStarted);
    EXPECT_EQ(a->bFinASAEOF, 0);
    EXPECT_TRUE(b->m_bFollowedAtOnce);
    EXPECT_EQ(Status(), "A en cours\r\n(B juste après)");
    EXPECT_EQ(g_bAutofadeActive, 1);
    EXPECT_FALSE(m_video.syntheShown);
    EXPECT_TRUE(m_video.paused);

    for (CEvent* ev : {a, b}) {
        EndMessage();
        m_cal.Tick(); // ends ev, hands over
        EXPECT_TRUE(ev->m_bDone);
        EXPECT_EQ(g_bAutofadeActive, 1);
        m_cal.Tick(); // starts the next
    }
    EXPECT_TRUE(c->m_bStarted);
    EXPECT_EQ(c->bFinASAEOF, 1);
    EXPECT_EQ(Status(), "C en cours");
    EXPECT_EQ(m_video.resumeCalls, 0);
    EndMessage();
    m_cal.Tick();
    EXPECT_EQ(g_bAutofadeActive, 0);
    EXPECT_EQ(m_video.resumeCalls, 1);
    EXPECT_TRUE(m_video.syntheShown);
    EXPECT_FALSE(m_video.hiddenByMessage);
    EXPECT_EQ(m_video.shown.size(), 3u);
    m_cal.Tick();
    EXPECT_EQ(Status(), "Plus d'événement aujourd'hui");
    EXPECT_GE(Posted(WMU_EVENT_TICK), 6); // after each poll of a started event
}

TEST_F(EngineTick, StatusTexts)
{
    m_cal.Tick();
    EXPECT_EQ(Status(), "Plus d'événement aujourd'hui");
    Add(EventVirgule, 10, 30, "virgule");
    Add(EventMsgVideo, 10, 30, "Promo");
    TestClock::SetTime(10, 28, 15);
    m_cal.Tick();
    EXPECT_EQ(Status(), "Promo dans 1 mn 45 s");
    m_cal.EnableMessages(false);
    m_cal.Tick();
    EXPECT_EQ(Status(), "Messages désactivés");
}

// With messages off a due message is held, and the later ones wait behind
// it; switching on after its minute passes it over for good.
TEST_F(EngineTick, MessagesOffHoldTheQueue)
{
    m_cal.EnableMessages(false);
    CEvent* a = Add(EventMsgVideo, 10, 0, "A");
    CEvent* b = Add(EventMsgVideo, 10, 1, "B");
    TestClock::SetTime(10, 1, 10);
    m_cal.Tick();
    EXPECT_FALSE(a->m_bStarted);
    EXPECT_FALSE(b->m_bStarted);
    EXPECT_EQ(Status(), "Messages désactivés");
    TestClock::SetTime(10, 1, 30);
    m_cal.EnableMessages(true);
    m_cal.Tick();
    EXPECT_TRUE(a->m_bDone);
    EXPECT_TRUE(b->m_bDone);
    EXPECT_FALSE(a->m_bStarted || b->m_bStarted);
    EXPECT_EQ(Status(), "Plus d'événement aujourd'hui");
}

// Messages switched off while one plays: it plays to its end, the music comes
// back although the next one is due, and that one is not started.
TEST_F(EngineTick, SwitchingOffDuringAMessageRestoresAtItsEnd)
{
    CEvent* a = Add(EventMsgVideo, 10, 0, "A");
    CEvent* b = Add(EventMsgVideo, 10, 0, "B");
    m_cal.Tick();
    ASSERT_EQ(a->bFinASAEOF, 0);
    m_cal.EnableMessages(false);
    m_cal.Tick();
    EXPECT_EQ(a->bFinASAEOF, 1);
    EXPECT_FALSE(a->m_bDone);
    EndMessage();
    m_cal.Tick();
    EXPECT_TRUE(a->m_bDone);
    EXPECT_EQ(g_bAutofadeActive, 0);
    EXPECT_EQ(m_video.resumeCalls, 1);
    m_cal.Tick();
    EXPECT_FALSE(b->m_bStarted);
}

// A message that was not due when the one before it started: the music comes
// back at the end of the first, and the late one still plays.
TEST_F(EngineTick, LateEventPlaysAfterItsPredecessor)
{
    CEvent* a = Add(EventMsgVideo, 10, 0, "A");
    CEvent* b = Add(EventMsgVideo, 10, 1, "B");
    m_cal.Tick();
    EXPECT_EQ(a->bFinASAEOF, 1);
    TestClock::SetTime(10, 3, 0);
    m_cal.Tick();
    EXPECT_FALSE(b->m_bStarted);
    EXPECT_EQ(Status(), "A en cours");
    EndMessage();
    m_cal.Tick();
    EXPECT_EQ(g_bAutofadeActive, 0);
    m_cal.Tick();
    EXPECT_TRUE(b->m_bStarted);
    EXPECT_FALSE(b->m_bDone);
    EXPECT_EQ(g_bAutofadeActive, 1);
    EXPECT_EQ(Status(), "B en cours");
}

// The successor that was to take over a series is not started: the series
// must still end with the music up, the programme resumed, the texts shown.
TEST_F(EngineTick, RestoreWhenTheSuccessorIsNotStarted)
{
    struct Scenario
    {
        const char* name;
        void (*between)(EngineTick* t, CEvent* a); // after a has started with bFinASAEOF 0
    } scenarios[] = {
        {"request seen in the tick where the first ends",
         [](EngineTick* t, CEvent*) {
             t->EndMessage();
             t->m_cal.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
             t->m_cal.Tick();
         }},
        {"request made after the first ended",
         [](EngineTick* t, CEvent*) {
             t->EndMessage();
             t->m_cal.Tick();
             t->m_cal.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
             t->m_cal.Tick();
         }},
        {"messages switched off and on between two ticks",
         [](EngineTick* t, CEvent*) {
             t->EndMessage();
             t->m_cal.Tick();
             TestClock::SetTime(10, 0, 30);
             t->m_cal.EnableMessages(false);
             t->m_cal.EnableMessages(true); // passes over the due successor
             t->m_cal.Tick();
         }},
        {"messages switched off after the first ended",
         [](EngineTick* t, CEvent*) {
             t->EndMessage();
             t->m_cal.Tick();
             t->m_cal.EnableMessages(false);
             t->m_cal.Tick();
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        m_cal.GetJournee()->PurgeEvents(false);
        m_cal.Tick(); // grants a request left by the previous scenario
        m_cal.SetSuspended(false, 0, 0);
        m_cal.EnableMessages(true);
        TestClock::SetTime(10, 0, 0);
        m_video.resumeCalls = 0;
        CEvent* a = Add(EventMsgVideo, 10, 0, "A");
        CEvent* b = Add(EventMsgVideo, 10, 0, "B");
        Add(EventMsgVideo, 10, 5, "later");
        m_cal.Tick();
        ASSERT_TRUE(a->m_bStarted);
        ASSERT_EQ(a->bFinASAEOF, 0);
        s.between(this, a);
        EXPECT_TRUE(a->m_bDone);
        EXPECT_FALSE(b->m_bStarted);
        EXPECT_EQ(g_bAutofadeActive, 0);
        EXPECT_EQ(m_video.resumeCalls, 1);
        EXPECT_TRUE(m_video.syntheShown);
    }
}

// An audio-side duck released by an image that follows at once; the visual
// programme resumes only after the image.
TEST_F(EngineTick, ImageAfterAMessageReleasesTheMusicAtItsStart)
{
    CEvent* v = Add(EventMsgVideo, 10, 0, "V");
    CEvent* i = Add(EventMsgImage, 10, 0, "I");
    m_cal.Tick();
    EXPECT_EQ(g_bAutofadeActive, 1);
    EndMessage();
    m_cal.Tick();
    m_cal.Tick();
    EXPECT_TRUE(v->m_bDone);
    EXPECT_TRUE(i->m_bStarted);
    EXPECT_EQ(g_bAutofadeActive, 0); // back up at the image's start
    EXPECT_EQ(m_video.resumeCalls, 0);
    EXPECT_FALSE(m_video.syntheShown);
    EndMessage();
    m_cal.Tick();
    EXPECT_EQ(m_video.resumeCalls, 1);
    EXPECT_TRUE(m_video.syntheShown);
}

// A video message plays at [Levels] MessageVideo; at -60 dB or below it is
// taken as inaudible and leaves the music up. An image message stays for
// [Video] DureeMsgImage.
TEST_F(EngineTick, VideoPlaysAtItsLevelAndAnInaudibleOneDoesNotDuck)
{
    struct Case
    {
        float levelDb;
        bool ducks;
    } cases[] = {{-6.5f, true}, {-60.0f, false}, {-59.9f, true}, {-80.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelDb);
        g_Appcfg.MessageVideo = c.levelDb;
        m_cal.GetJournee()->PurgeEvents(false);
        m_video.videoLevelsDb.clear();
        Add(EventMsgVideo, 10, 0, "V");
        m_cal.Tick();
        EXPECT_EQ(m_video.videoLevelsDb, std::vector<float>{c.levelDb});
        EXPECT_EQ(g_bAutofadeActive, c.ducks ? 1 : 0);
        EndMessage();
        m_cal.Tick();
        EXPECT_EQ(g_bAutofadeActive, 0);
    }
    g_Appcfg.EnableSyntheOnMessage = true;
    g_Appcfg.DureeMsgImage = 1500;
    m_cal.GetJournee()->PurgeEvents(false);
    Add(EventMsgImage, 10, 0, "I");
    m_cal.Tick();
    EXPECT_EQ(m_video.imageDurationsMs, std::vector<unsigned>{1500});
    EXPECT_TRUE(m_video.syntheShown);
}

// A video message lowers the music to [Levels] AutoFade over 1000 ms; an
// image that follows it in the series never lowers, and brings the music
// back at its start over its own 2000 ms, not at once.
TEST_F(AutofadeOnTheMix, VideoLowersOverOneSecondAndAnImageAfterItRaisesOverTwo)
{
    const double duck = std::pow(10.0, -12.0 / 20.0);
    Add(EventMsgVideo, 10, 0, "V");
    Add(EventMsgImage, 10, 0, "I");
    m_cal.Tick();
    ASSERT_EQ(g_bAutofadeActive, 1);
    EXPECT_NEAR(GainAfterMs(500), 1.0 + (duck - 1.0) * 0.5, 0.01) << "half way down at 500 ms";
    EXPECT_NEAR(GainAfterMs(600), duck, 0.005) << "down after 1000 ms";
    EndMessage();
    m_cal.Tick();
    m_cal.Tick();
    ASSERT_EQ(g_bAutofadeActive, 0);
    EXPECT_NEAR(GainAfterMs(1000), duck + (1.0 - duck) * 0.5, 0.01) << "half way up 1000 ms after the image";
    EXPECT_NEAR(GainAfterMs(1100), 1.0, 0.005) << "up after 2000 ms";
}

// Without a video manager image and video messages end at their first poll
// and write no history.
TEST_F(EngineTick, WithoutVideoManagerVisualMessagesEndAtOnce)
{
    g_pVideoMngr = nullptr;
    CEvent* v = Add(EventMsgVideo, 10, 0, "V");
    CEvent* i = Add(EventMsgImage, 10, 0, "I");
    m_cal.Tick();
    EXPECT_TRUE(v->m_bDone);
    m_cal.Tick();
    EXPECT_TRUE(i->m_bDone);
    EXPECT_TRUE(m_video.shown.empty());
    EXPECT_EQ(g_bAutofadeActive, 0);
    g_pVideoMngr = &m_video;
}

// The handshake: granted only once the playing message has ended (which then
// restores), one message for two requests, none while suspended.
TEST_F(EngineTick, SuspensionWaitsForThePlayingEvent)
{
    CEvent* a = Add(EventMsgVideo, 10, 0, "A");
    Add(EventMsgVideo, 10, 0, "B");
    m_cal.Tick();
    m_cal.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    m_cal.SetSuspended(true, WMU_GENERATE_DAY, GenNewDay); // replaces the first
    m_cal.Tick();
    EXPECT_EQ(a->bFinASAEOF, 1);
    EXPECT_FALSE(m_cal.IsSuspended());
    EndMessage();
    m_cal.Tick(); // a ends and restores; the grant waits one more tick
    EXPECT_EQ(g_bAutofadeActive, 0);
    EXPECT_EQ(Posted(WMU_GENERATE_DAY), 0);
    m_cal.Tick();
    EXPECT_TRUE(m_cal.IsSuspended());
    ASSERT_EQ(Posted(WMU_GENERATE_DAY), 1);
    EXPECT_EQ(m_wnd.NthWParam(WMU_GENERATE_DAY, 1), static_cast<uintptr_t>(GenNewDay));

    const std::string status = Status();
    m_cal.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    m_cal.Tick();
    m_cal.Tick();
    EXPECT_EQ(Posted(WMU_GENERATE_DAY), 1); // not while suspended
    EXPECT_EQ(Status(), status);
    m_cal.SetSuspended(false, 0, 0);
    m_cal.Tick();
    EXPECT_EQ(Posted(WMU_GENERATE_DAY), 2);
}

// The date has moved on under the day programme (a clock set forward a day)
// before its new day is asked for: its events, all "due" by their time of
// day, are not started on the wrong date. On its own date, they are.
TEST_F(EngineTick, NoEventStartsOnAnotherDateThanTheDayProgrammes)
{
    CJournee* day = m_cal.GetJournee();
    day->m_wYear = 2024;
    day->m_wMonth = 1;
    day->m_wDay = 3;
    CEvent* a = Add(EventMsgVideo, 10, 5, "A");
    TestClock::Set(2024, 1, 4, 10, 5, 45);
    m_cal.Tick();
    EXPECT_FALSE(a->m_bStarted);
    TestClock::Set(2024, 1, 3, 10, 5, 45);
    m_cal.Tick();
    EXPECT_TRUE(a->m_bStarted);
    EndMessage();
    m_cal.Tick();
}

// The history names only messages that really reached the screen: one that
// could not be shown or played writes no line (and ends at its next poll).
TEST_F(EngineTick, HistoryOnlyForMessagesReallyShown)
{
    TempAppFolder dir;
    g_Historique.SetFolder(dir.Path().c_str());
    g_Historique.Enable(true);
    for (bool canShow : {true, false}) {
        SCOPED_TRACE(canShow);
        m_video.canShow = canShow;
        m_cal.GetJournee()->PurgeEvents(false);
        CEvent* i = Add(EventMsgImage, 10, 0, canShow ? "shown" : "lost");
        CEvent* v = Add(EventMsgVideo, 10, 0, canShow ? "played" : "failed");
        for (int n = 0; n < 6 && !(i->m_bDone && v->m_bDone); ++n) {
            m_cal.Tick();
            EndMessage();
        }
        EXPECT_TRUE(i->m_bDone);
        EXPECT_TRUE(v->m_bDone);
    }
    g_Historique.Enable(false);
    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find("/m/shown.jpg (Message image)"), std::string::npos) << history;
    EXPECT_NE(history.find("/m/played.mp4 (Message vidéo)"), std::string::npos) << history;
    EXPECT_EQ(history.find("lost"), std::string::npos) << history;
    EXPECT_EQ(history.find("failed"), std::string::npos) << history;
}
