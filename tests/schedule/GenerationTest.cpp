#include "schedule/CGrille.h"
#include "schedule/CJournee.h"

#include "FakeVideo.h"
#include "support/TempAppFolder.h"
#include "TestClock.h"
#include "core/CAppcfg.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2024-01-03 is a Wednesday, 2024-01-07 a Sunday.
class Generation : public ::testing::Test
{
protected:
    // The files hold a single letter, so the tests rest on names, extensions and presence, not on
    // playable media.
    void SetUp() override
    {
        TestClock::Set(2024, 1, 3, 10, 0, 0);
        m_savedCfg = g_Appcfg;
        g_Appcfg.VirguleAvant = false;
        g_Appcfg.VirguleEntre = false;
        // Both virgule files are set up while their switches are off, so a test only has to turn a
        // switch on.
        CopyText(g_Appcfg.PathVirguleAvant, kMaxPath, m_dir.File("avant.mp3").c_str());
        CopyText(g_Appcfg.PathVirguleEntre, kMaxPath, m_dir.File("entre.mp3").c_str());
        for (const char* f : {"a.mp3", "b.wav", "c.mp3", "pic.jpg", "clip.mp4", "notes.txt", "avant.mp3",
                              "entre.mp3", "mixed/one.jpg", "mixed/two.mp3"}) {
            ASSERT_TRUE(m_dir.Write(f, "x"));
        }
        // An existing folder with nothing in it, as opposed to a path that is missing.
        std::filesystem::create_directories(m_dir.File("empty"));
    }
    void TearDown() override
    {
        TestClock::Reset();
        g_Appcfg = m_savedCfg;
        // g_Grille outlives the fixture; without this the next user would start with rules that
        // point into a deleted folder.
        g_Grille.ReplaceRules({});
    }

    // Sections of Regles.ini: each entry is the body of one rule, with
    // "Path=" relative to the folder.
    void Rules(const std::vector<std::string>& bodies)
    {
        std::string text;
        for (size_t i = 0; i < bodies.size(); ++i) {
            // Numbered from 1 without a gap, because loading stops at the first missing section.
            text += "[Rule_" + std::to_string(i + 1) + "]\n";
            std::string body = bodies[i];
            const size_t p = body.find("Path=");
            if (p != std::string::npos) {
                // The 5 is the length of "Path=". The folder goes in without a separator, so
                // "Path=a.mp3" becomes a full path only because Path() ends in one.
                body.insert(p + 5, m_dir.Path());
            }
            text += body + "\n";
        }
        ASSERT_TRUE(m_dir.Write("Regles.ini", text));
        ASSERT_TRUE(g_Grille.Load(m_dir.Path().c_str()));
    }

    // Gives m_day the date of the test clock, then runs one generation to its end, so the clock
    // must be set first. A failed ASSERT here leaves only this helper, not the test that called
    // it.
    void Generate(uint32_t mode)
    {
        SYSTEMTIME now;
        GetLocalTime(&now);
        m_day.m_wYear = now.wYear;
        m_day.m_wMonth = now.wMonth;
        m_day.m_wDay = now.wDay;
        m_day.m_wDayOfWeek = now.wDayOfWeek;
        ASSERT_TRUE(m_day.StartGeneration(kNoWindow, 0, mode));
        m_day.WaitGeneration();
        ASSERT_FALSE(m_day.IsGenerating());
    }

    // "HH:MM/order name" of every event, with "*" for done ones.
    std::vector<std::string> Timeline()
    {
        std::vector<std::string> out;
        // Events are taken in the order the day holds them, so comparing the whole list also
        // checks the sorting.
        for (int i = 0; i < m_day.GetCount(); ++i) {
            CEvent* ev = m_day.GetEventAt(i);
            char buf[300];
            std::snprintf(buf, sizeof(buf), "%02u:%02u/%u %s%s", ev->GetHour(), ev->GetMinute(),
                          ev->m_dwOrder, ev->m_szName, ev->m_bDone ? "*" : "");
            out.emplace_back(buf);
        }
        return out;
    }

    TempAppFolder m_dir;
    // Kept between the Generate calls of one test, which is how a new-day run finds the events of
    // the day that ended.
    CJournee m_day;
    CAppcfg m_savedCfg;
};

struct OccurrenceCase
{
    const char* rule;
    // With 0, first and last are not looked at.
    size_t count;
    const char* first;
    const char* last;
};

} // namespace

TEST_F(Generation, OccurrencesOfARule)
{
    // Times are hours * 100 + minutes, the period is in minutes and the end is included. 830 every
    // 45 to 1030 gives 08:30, 09:15 and 10:00, since 10:45 is too late. An end before the
    // beginning, or a period of 0, still leaves the first occurrence, and nothing goes past
    // midnight even with an end of 2500. 1075 counts as 675 minutes: the first event keeps 10:75,
    // then come 11:45, 12:15 and 12:45. TimeMode 1 gives one occurrence whatever the end, TimeMode
    // 2 none.
    const OccurrenceCase cases[] = {
        {"TimeBegin=0\nTimeFrequency=2\nTimeEnd=2359", 720, "00:00/0 a", "23:58/0 a"},
        {"TimeBegin=1\nTimeFrequency=2\nTimeEnd=2359", 720, "00:01/0 a", "23:59/0 a"},
        {"TimeBegin=830\nTimeFrequency=45\nTimeEnd=1030", 3, "08:30/0 a", "10:00/0 a"},
        {"TimeBegin=1800\nTimeFrequency=15\nTimeEnd=900", 1, "18:00/0 a", "18:00/0 a"},
        {"TimeBegin=1000\nTimeFrequency=0\nTimeEnd=2359", 1, "10:00/0 a", "10:00/0 a"},
        {"TimeBegin=2300\nTimeFrequency=30\nTimeEnd=2500", 2, "23:00/0 a", "23:30/0 a"},
        {"TimeBegin=2300\nTimeFrequency=65566\nTimeEnd=9999", 2, "23:00/0 a",
         "23:30/0 a"}, // 16-bit period: 30
        {"TimeBegin=2400\nTimeFrequency=5", 0, "", ""},
        {"TimeBegin=1075\nTimeFrequency=30\nTimeEnd=1300", 4, "10:75/0 a", "12:45/0 a"}, // minutes >= 60
        {"TimeMode=1\nTimeBegin=1230\nTimeEnd=100", 1, "12:30/0 a", "12:30/0 a"},
        {"TimeMode=1\nTimeBegin=2400", 0, "", ""},
        {"TimeMode=2\nTimeBegin=1230", 0, "", ""},
        {"TimeBegin=abc\nTimeFrequency=xyz\nTimeEnd=100", 1, "00:00/0 a", "00:00/0 a"},
    };
    // At exactly midnight even the 00:00 occurrence stays unmarked, as the expected texts need.
    TestClock::SetTime(0, 0, 0); // nothing is past
    for (const OccurrenceCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Rules({std::string("Path=a.mp3\n") + c.rule});
        Generate(GenRegenerateToday);
        const std::vector<std::string> t = Timeline();
        // Must stop the test on a mismatch: front() and back() on an empty list are undefined.
        ASSERT_EQ(t.size(), c.count);
        if (c.count) {
            EXPECT_EQ(t.front(), c.first);
            EXPECT_EQ(t.back(), c.last);
        }
    }
}

TEST_F(Generation, DatesAndWeekdaysDecideWhetherARuleApplies)
{
    // Bit 0 of the mask is Sunday and bit 6 Saturday. 62 is 2+4+8+16+32, Monday to Friday: it
    // contains Wednesday's 8 but not Sunday's 1.
    struct Case
    {
        int day; // of January 2024
        // With ValidityMode 1 both end dates are included. A beginning of 0 leaves the start open,
        // but an end of 0 is a date already past, so the rule does not apply. Mode 4 ignores both
        // dates.
        const char* rule;
        bool applies;
    } cases[] = {
        {3, "TimeDaysMask=62", true},  // Wednesday
        {7, "TimeDaysMask=62", false}, // Sunday
        {7, "TimeDaysMask=1", true},
        {3, "ValidityMode=1\nValidityBegin=0\nValidityEnd=20240103", true},
        {3, "ValidityMode=1\nValidityBegin=20240104\nValidityEnd=20241231", false},
        {3, "ValidityMode=1\nValidityBegin=0\nValidityEnd=0", false},
        {3, "ValidityMode=1\nValidityBegin=20240103\nValidityEnd=20240103", true},
        {3, "ValidityMode=4\nValidityBegin=20250101\nValidityEnd=0", true}, // permanent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TestClock::Set(2024, 1, c.day, 0, 0, 0);
        // A single occurrence at noon, so the number of events is 1 or 0 and says directly whether
        // the rule applied.
        Rules({std::string("Path=a.mp3\nTimeMode=1\nTimeBegin=1200\n") + c.rule});
        Generate(GenRegenerateToday);
        EXPECT_EQ(m_day.GetCount(), c.applies ? 1 : 0);
    }
}

TEST_F(Generation, VirgulesBeforeAndBetweenTheMessagesOfAMinute)
{
    // Orders run on through messages and virgules alike within a minute. The text file at 11:00
    // gives no event, and no virgule is left standing alone in front of it.
    TestClock::SetTime(0, 0, 0);
    Rules({"Path=a.mp3\nTimeMode=1\nTimeBegin=1000", "Path=b.wav\nTimeMode=1\nTimeBegin=1000",
           "Path=c.mp3\nTimeMode=1\nTimeBegin=1000", "Path=notes.txt\nTimeMode=1\nTimeBegin=1100"});
    g_Appcfg.VirguleAvant = true;
    Generate(GenRegenerateToday);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"10:00/0 avant", "10:00/1 a", "10:00/2 b", "10:00/3 c"}));
    EXPECT_EQ(m_day.GetEventAt(0)->m_bAttached, 1);

    // Added to the first switch: three messages now make one virgule before and two between, six
    // events in all.
    g_Appcfg.VirguleEntre = true;
    Generate(GenRegenerateToday);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"10:00/0 avant", "10:00/1 a", "10:00/2 entre",
                                                    "10:00/3 b", "10:00/4 entre", "10:00/5 c"}));
}

// A rebuild of today marks done every event up to the current minute.
TEST_F(Generation, RegenerateTodayPassesOverThePast)
{
    TestClock::SetTime(14, 20, 30);
    // Five occurrences, with the clock inside the third. The past ones stay in the list with their
    // mark rather than being left out.
    Rules({"Path=a.mp3\nTimeBegin=1418\nTimeFrequency=1\nTimeEnd=1422"});
    Generate(GenRegenerateToday);
    EXPECT_EQ(Timeline(),
              (std::vector<std::string>{"14:18/0 a*", "14:19/0 a*", "14:20/0 a*", "14:21/0 a", "14:22/0 a"}));
}

// At midnight the events held in the day's last ten minutes (a long message,
// messages off) come first at 00:00; earlier unplayed ones are not carried,
// nor are those carried once and still unplayed a day later, so the list
// stays bounded while messages stay off.
TEST_F(Generation, NewDayCarriesOnlyWhatWasHeldAtMidnight)
{
    TestClock::Set(2024, 1, 3, 23, 40, 0);
    Rules({"Path=a.mp3\nTimeMode=1\nTimeBegin=2345", "Path=b.wav\nTimeMode=1\nTimeBegin=2355",
           "Path=c.mp3\nTimeMode=1\nTimeBegin=2358", "Path=c.mp3\nTimeMode=1\nTimeBegin=2100"});
    Generate(GenRegenerateToday); // 21:00 c is past
    ASSERT_EQ(Timeline(), (std::vector<std::string>{"21:00/0 c*", "23:45/0 a", "23:55/0 b", "23:58/0 c"}));

    TestClock::Set(2024, 1, 4, 0, 0, 0);
    Rules({"Path=c.mp3\nTimeMode=1\nTimeBegin=0", "Path=a.mp3\nTimeMode=1\nTimeBegin=2300"});
    Generate(GenNewDay);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"00:00/0 b", "00:00/1 c", "00:00/2 c", "23:00/0 a"}));
    EXPECT_EQ(m_day.GetEventAt(0)->m_Time.wYear, 0); // the carried ones lose their date

    g_Appcfg.VirguleEntre = true;
    TestClock::Set(2024, 1, 5, 0, 0, 0);
    Generate(GenNewDay);
    // Nothing of the 4th was due in its last ten minutes.
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"00:00/0 c", "23:00/0 a"}));
}

// The clock set forward a day (a machine that booted with a wrong date, then
// corrected): the day that ended carries only what was due in its last ten
// minutes before the step, and the new day's events due more than ten minutes
// before the moment the new date was seen are done: at most ten minutes of
// backlog.
TEST_F(Generation, AClockSetForwardADayPlaysNoBacklog)
{
    TestClock::Set(2024, 1, 3, 9, 45, 0);
    Rules({"Path=a.mp3\nTimeMode=1\nTimeBegin=955", "Path=b.wav\nTimeMode=1\nTimeBegin=1400",
           "Path=c.mp3\nTimeMode=1\nTimeBegin=300", "Path=c.mp3\nTimeMode=1\nTimeBegin=1001",
           "Path=b.wav\nTimeMode=1\nTimeBegin=949"});
    Generate(GenRegenerateToday);
    ASSERT_EQ(Timeline(),
              (std::vector<std::string>{"03:00/0 c*", "09:49/0 b", "09:55/0 a", "10:01/0 c", "14:00/0 b"}));

    TestClock::Set(2024, 1, 4, 10, 0, 5);
    m_day.m_dwDayEndedAt = 10 * 3600;
    m_day.m_dwNewDaySeenAt = 10 * 3600 + 5;
    Generate(GenNewDay);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"00:00/0 a", "03:00/0 c*", "09:49/0 b*", "09:55/0 a",
                                                    "10:01/0 c", "14:00/0 b"}));
}

// The change of date is seen some time after midnight (the check's period, a
// loaded machine, a long generation of the day that ended): what the new day
// has due since midnight still plays, up to ten minutes late.
TEST_F(Generation, AChangeOfDateSeenLateLosesNoMessage)
{
    for (const uint32_t seenAt : {0u, 1u, 3u, 59u, 599u}) {
        SCOPED_TRACE(seenAt);
        TestClock::Set(2024, 1, 3, 23, 50, 0);
        Rules({"Path=a.mp3\nTimeMode=1\nTimeBegin=0", "Path=b.wav\nTimeMode=1\nTimeBegin=1"});
        Generate(GenRegenerateToday);
        TestClock::Set(2024, 1, 4, 0, seenAt / 60, seenAt % 60);
        m_day.m_dwDayEndedAt = 86399;
        m_day.m_dwNewDaySeenAt = seenAt;
        Generate(GenNewDay);
        EXPECT_EQ(Timeline(), (std::vector<std::string>{"00:00/0 a", "00:01/0 b"}));
    }
}

TEST_F(Generation, MissingFilesAndWhatCannotGoOnTheAir)
{
    TestClock::SetTime(0, 0, 0);
    Rules({"Path=gone.mp3\nEnabled=0", "Path=pic.jpg\nTimeMode=1\nTimeBegin=900",
           "Path=clip.mp4\nTimeMode=1\nTimeBegin=900", "Path=empty\nFolder=1\nTimeMode=1\nTimeBegin=900",
           "Path=mixed\nFolder=1\nDirSelectMode=1\nTimeMode=1\nTimeBegin=900"});
    Generate(GenRegenerateToday);
    EXPECT_EQ(m_day.GetCount(), 0);           // no video output; empty folder; in-turn folders are skipped
    EXPECT_EQ(m_day.bInaccessible.load(), 0); // a disabled rule is not tested

    // A mask of 0 fits no day, so the missing folder can be counted only if the test for presence
    // does not depend on the date.
    Rules({"Path=gone/\nFolder=1\nTimeDaysMask=0", "Path=a.mp3\nTimeMode=1\nTimeBegin=900"});
    Generate(GenRegenerateToday);
    EXPECT_EQ(m_day.bInaccessible.load(), 1); // tested even on a day it does not apply
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"09:00/0 a"}));

    // A folder of one image and one audio file over two occurrences without
    // video: one audio event, one empty occurrence.
    Rules({"Path=mixed\nFolder=1\nTimeBegin=900\nTimeFrequency=1\nTimeEnd=901"});
    Generate(GenRegenerateToday);
    // One event is certain only because the two occurrences take different files: one gets the
    // audio, the other the image that cannot be shown. Which minute keeps the event is not fixed,
    // so only the name is checked.
    ASSERT_EQ(m_day.GetCount(), 1);
    EXPECT_STREQ(m_day.GetEventAt(0)->m_szName, "two");
    // Back to 0 from the 1 above: the count belongs to one generation and does not add up.
    EXPECT_EQ(m_day.bInaccessible.load(), 0);

    // Declared only here because the cases above need the absence of a video manager.
    FakeVideo video;
    // Without Direct3D an image is still scheduled but a video is not.
    video.direct3DOk = false;
    Rules({"Path=pic.jpg\nTimeMode=1\nTimeBegin=900", "Path=clip.mp4\nTimeMode=1\nTimeBegin=900"});
    Generate(GenRegenerateToday);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"09:00/0 pic"}));
    video.direct3DOk = true;
    Generate(GenRegenerateToday);
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"09:00/0 pic", "09:00/1 clip"}));
    EXPECT_EQ(m_day.GetEventAt(1)->m_dwEventType, static_cast<uint32_t>(EventMsgVideo));
}

// The date is read once: a generation that crosses midnight builds one day.
TEST_F(Generation, TakesTheDateOnce)
{
    // Static so that the lambda below can use it without a capture.
    static std::atomic<int> s_calls{0};
    Rules({"Path=a.mp3\nTimeMode=1\nTimeBegin=1000\nTimeDaysMask=8",    // Wednesday only
           "Path=b.wav\nTimeMode=1\nTimeBegin=1000\nTimeDaysMask=16"}); // Thursday only
    // Set by hand, as Generate() reads the clock itself and would use up the first answer.
    m_day.m_wYear = 2024;
    m_day.m_wMonth = 1;
    m_day.m_wDay = 3;
    // A static keeps its value if the test is run again in the same process.
    s_calls = 0;
    SetLocalTimeSource([](SYSTEMTIME* out) {
        // fetch_add returns the value before the addition, so exactly one call sees 0 whichever
        // thread makes it. That call gets Wednesday the 3rd at 23:59:59, the later ones Thursday
        // the 4th just after midnight.
        const bool first = s_calls.fetch_add(1) == 0;
        *out = SYSTEMTIME{2024,
                          1,
                          static_cast<uint16_t>(first ? 3 : 4),
                          static_cast<uint16_t>(first ? 3 : 4),
                          static_cast<uint16_t>(first ? 23 : 0),
                          static_cast<uint16_t>(first ? 59 : 0),
                          59,
                          999};
    });
    ASSERT_TRUE(m_day.StartGeneration(kNoWindow, 0, GenNewDay));
    m_day.WaitGeneration();
    // A second reading of the date would let b in, or drop a.
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"10:00/0 a"}));
}

// The rules editor may replace the rules while a generation reads them.
TEST(GenerationThreads, RulesReplacedDuringAGeneration)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("a.mp3", "x"));
    // Zeroed fields matter here: TimeBegin 0 and TimeMode 0 make the rule repeat from midnight.
    Regle rule{};
    CopyText(rule.Path, sizeof(rule.Path), dir.File("a.mp3").c_str());
    rule.Enabled = 1;
    rule.TimeFrequency = 1;
    rule.TimeEnd = 2359;
    rule.TimeDaysMask = 127;
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // Goes round from 0 to 7 rules, so the list both grows and empties under the generation.
        for (size_t n = 0; !stop; n = (n + 1) % 8) {
            g_Grille.ReplaceRules(std::vector<Regle>(n, rule));
        }
    });
    CJournee day;
    TestClock::Set(2024, 1, 3, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(day.StartGeneration(kNoWindow, 0, GenRegenerateToday));
        day.WaitGeneration();
        // The rules are identical and each fills all 1440 minutes, so the number of rules a run
        // sees does not matter: 3 give 4320. A remainder means a rule was not applied whole.
        EXPECT_EQ(day.GetCount() % 1440, 0);
    }
    stop = true;
    // Joined before the rules are emptied, or a last replacement could put some back for the tests
    // that follow.
    editor.join();
    TestClock::Reset();
    g_Grille.ReplaceRules({});
}
