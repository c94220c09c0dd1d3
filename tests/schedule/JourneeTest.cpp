/*
 * Checks CJournee's list of events through its own calls: adding, indexing, sorting, finding what
 * is pending, marking what is past and purging. Each test builds its own day with AddEvent, and
 * several then set flags such as m_bDone directly on the returned CEvent. AddEvent appends, so
 * time order holds only after SortEvents. One test needs a fixed time and takes it from the
 * process-wide TestClock.
 */
#include "schedule/CJournee.h"

#include "TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Puts the system clock back however the test's scope ends; otherwise the fake time would leak
// into later tests of the same process.
struct ClockGuard
{
    ~ClockGuard() { TestClock::Reset(); }
};

} // namespace

TEST(Events, NamesComeFromTheFile)
{
    CJournee day;
    struct Case
    {
        uint32_t type;
        const char* typeName;
        const char* name; // after SetFile("/x/Promo été.mp3")
    } cases[] = {{EventMsgAudio, "MESSAGE AUDIO", "Promo été"},
                 {EventMsgVideo, "MESSAGE VIDEO", "Promo été"},
                 {EventMsgImage, "MESSAGE IMAGE", "Promo été"},
                 {EventVirgule, "VIRGULE", "Promo été"},
                 {EventJingle, "JINGLE", "JINGLE"}};
    for (const Case& c : cases) {
        CEvent* ev = day.AddEvent(c.type, 10, 0, 0);
        ASSERT_NE(ev, nullptr);
        EXPECT_STREQ(ev->m_szName, c.typeName); // before the file is set
        char buf[256];
        ev->GetDisplayName(buf);
        EXPECT_STREQ(buf, "A définir");
        // The folder holds a dot too: the name lies between the last slash and the extension, so
        // Dossier.v2 must not cut it short.
        ASSERT_TRUE(ev->SetFile("/Dossier.v2/Promo été.mp3"));
        // A jingle keeps its type name in m_szName even with a file; only GetDisplayName gives its
        // file name.
        EXPECT_STREQ(ev->m_szName, c.name);
        ASSERT_TRUE(ev->GetTypeName(buf));
        EXPECT_STREQ(buf, c.typeName);
        ASSERT_TRUE(ev->GetDisplayName(buf));
        EXPECT_STREQ(buf, "Promo été");
        EXPECT_FALSE(ev->SetFile(nullptr));
        EXPECT_FALSE(ev->GetDisplayName(nullptr));
    }
    // Fades and attachment of each class.
    EXPECT_EQ(std::make_tuple(day.GetEventAt(0)->m_bDucks, day.GetEventAt(0)->m_dwFadeDownMs,
                              day.GetEventAt(0)->m_dwFadeUpMs),
              std::make_tuple(uint8_t{1}, 1000u, 2000u));
    // Indexes follow the cases table, as nothing has sorted the list: 2 is the image, 3 the
    // virgule, 4 the jingle.
    EXPECT_EQ(day.GetEventAt(2)->m_bDucks, 0);
    EXPECT_EQ(day.GetEventAt(3)->m_bAttached, 1);
    EXPECT_EQ(day.GetEventAt(3)->m_dwFadeUpMs, 0u);
    EXPECT_EQ(day.GetEventAt(4)->m_dwFadeDownMs, 200u);
}

TEST(Journee, AddEventAndIndexing)
{
    CJournee day;
    day.m_wYear = 2026;
    day.m_wMonth = 3;
    day.m_wDay = 14;
    EXPECT_EQ(day.AddEvent(5, 10, 0, 0), nullptr);
    EXPECT_EQ(day.AddEvent(0, 10, 0, 0), nullptr);
    EXPECT_EQ(day.GetCount(), 0);
    CEvent* ev = day.AddEvent(EventMsgAudio, 9, 59, 3);
    ASSERT_NE(ev, nullptr);
    // The event takes its date from the day, whose date fields must therefore be set before
    // AddEvent.
    EXPECT_EQ(ev->m_Time.wYear, 2026);
    EXPECT_EQ(ev->m_Time.wDay, 14);
    EXPECT_EQ(ev->m_dwOrder, 3u);
    EXPECT_EQ(day.GetEventAt(-1), nullptr);
    EXPECT_EQ(day.GetEventAt(1), nullptr);
    EXPECT_EQ(day.GetEventAt(0), ev);
    EXPECT_EQ(day.CountEventsAt(9, 59), 1);
    EXPECT_FALSE(day.GetEventInfo(1, nullptr, nullptr, nullptr, nullptr, nullptr));
    uint16_t h = 0;
    uint16_t m = 0;
    // MESSAGE AUDIO is 13 characters, so with its terminator it fills these 14 bytes exactly.
    char type[14];
    EXPECT_TRUE(day.GetEventInfo(0, nullptr, &h, &m, type, nullptr));
    EXPECT_EQ(h * 100 + m, 959);
    EXPECT_STREQ(type, "MESSAGE AUDIO");
}

TEST(Journee, SortByMinuteThenOrder)
{
    CJournee day;
    day.AddEvent(EventMsgAudio, 10, 0, 1);
    day.AddEvent(EventMsgAudio, 9, 59, 0);
    day.AddEvent(EventMsgAudio, 10, 0, 0);
    day.AddEvent(EventMsgAudio, 0, 0, 0);
    ASSERT_TRUE(day.SortEvents());
    std::vector<std::tuple<int, uint32_t>> got;
    for (int i = 0; i < day.GetCount(); ++i) {
        CEvent* ev = day.GetEventAt(i);
        got.emplace_back(ev->GetHour() * 100 + ev->GetMinute(), ev->m_dwOrder);
    }
    EXPECT_EQ(got, (std::vector<std::tuple<int, uint32_t>>{{0, 0}, {959, 0}, {1000, 0}, {1000, 1}}));
}

TEST(Journee, FindFirstPendingPassesOverVirgulesAndDoneEvents)
{
    CJournee day;
    // Start values that no search here could give, to show that one finding nothing still writes
    // both outputs.
    uint32_t index = 99;
    uint32_t row = 99;
    EXPECT_FALSE(day.FindFirstPending(false, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(0u, 0u));

    day.AddEvent(EventMsgAudio, 9, 0, 0)->m_bDone = 1;
    day.AddEvent(EventVirgule, 9, 30, 0)->m_bDone = 1;
    day.AddEvent(EventMsgAudio, 9, 30, 1)->m_bDone = 1;
    day.AddEvent(EventVirgule, 10, 0, 0);
    day.AddEvent(EventMsgAudio, 10, 0, 1);
    // With false, virgules are neither returned nor counted: index is the place in the whole list,
    // row the number of messages before it. Index 4 has messages 0 and 2 before it, hence row 2;
    // with true, row equals index.
    EXPECT_TRUE(day.FindFirstPending(false, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(4u, 2u)); // the message, after two done messages
    EXPECT_TRUE(day.FindFirstPending(true, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(3u, 3u)); // the virgule

    day.GetEventAt(3)->m_bDone = 1;
    day.GetEventAt(4)->m_bDone = 1;
    // With nothing pending, index is the size of the list and row the number of events counted: 5
    // with virgules, 3 without.
    EXPECT_FALSE(day.FindFirstPending(true, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(5u, 5u));
    EXPECT_FALSE(day.FindFirstPending(false, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(5u, 3u));

    // Events added after a walk, and sorted in among the done ones, are found.
    day.AddEvent(EventMsgAudio, 11, 0, 0);
    EXPECT_TRUE(day.FindFirstPending(false, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(5u, 3u));
    day.AddEvent(EventMsgAudio, 8, 0, 0);
    // The 8:00 event was appended at index 6; sorting brings it to 0 and moves the others up by
    // one.
    day.SortEvents();
    EXPECT_TRUE(day.FindFirstPending(true, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(0u, 0u));
    day.GetEventAt(0)->m_bDone = 1;
    EXPECT_TRUE(day.FindFirstPending(false, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(6u, 4u));
    day.PurgeEvents(true); // keeps the 11:00 one only
    EXPECT_TRUE(day.FindFirstPending(true, &index, &row));
    EXPECT_EQ(std::make_tuple(index, row), std::make_tuple(0u, 0u));
}

// An event due at 10:15 is past from 10:15:01 on; a started one never is.
TEST(Journee, MarkPastEventsDoneFromTheFirstSecondPastTheMinute)
{
    ClockGuard guard;
    CJournee day;
    CEvent* due = day.AddEvent(EventMsgAudio, 10, 15, 0);
    CEvent* started = day.AddEvent(EventMsgAudio, 9, 0, 0);
    // 9:00 is long past at 10:15, so only this flag keeps the event from being marked done.
    started->m_bStarted = 1;
    CEvent* later = day.AddEvent(EventMsgAudio, 10, 16, 0);

    // The clock stands still, as running defaults to false, so a slow run cannot slip past the
    // exact second.
    TestClock::Set(2026, 3, 14, 10, 15, 0);
    day.MarkPastEventsDone();
    EXPECT_EQ(due->m_bDone, 0);
    TestClock::SetTime(10, 15, 1);
    day.MarkPastEventsDone();
    EXPECT_EQ(due->m_bDone, 1);
    EXPECT_EQ(started->m_bDone, 0);
    EXPECT_EQ(later->m_bDone, 0);
}

TEST(Journee, PurgeKeepsOnlyPendingEventsOfTheLastDay)
{
    CJournee day;
    day.AddEvent(EventMsgAudio, 8, 0, 0)->m_bDone = 1;
    CEvent* pending = day.AddEvent(EventMsgAudio, 23, 0, 0);
    // Not done, yet it goes in the purge, while the uncarried 23:00 event stays.
    day.AddEvent(EventMsgAudio, 0, 0, 0)->m_bCarried = 1; // carried once already
    day.PurgeEvents(true);
    ASSERT_EQ(day.GetCount(), 1);
    EXPECT_EQ(day.GetEventAt(0), pending);
    day.PurgeEvents(false);
    EXPECT_EQ(day.GetCount(), 0);
}
