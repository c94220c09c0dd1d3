/*
 * Drives the day's event window through the global g_ListeEvents, over the day held by
 * g_Calendrier, and reads the result back from its Qt tree. Each test fills the shared day, opens
 * the window and moves the current event by setting done flags. The rows are a copy: a change to
 * the day is looked for in the list after Open or Refresh, and SelectCurrent is then called to
 * follow the done flags. The day and the dialog handle are global, so both must be cleared between
 * tests.
 */
#include "ui/CListeEvents.h"

#include "schedule/CCalendrier.h"
#include "schedule/CJournee.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace {

// The calendar's day programme, filled by each test, emptied afterwards.
class DayList : public ::testing::Test
{
protected:
    void SetUp() override { Day()->PurgeEvents(false); }
    void TearDown() override
    {
        if (CDialog* d = Dialog()) {
            d->close();
        }
        // No event loop runs between tests, so a deletion posted by the close would stay pending.
        // Naming DeferredDelete makes Qt deliver it here, before the day is emptied.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Day()->PurgeEvents(false);
    }

    static CJournee* Day() { return g_Calendrier.GetJournee(); }
    static CDialog* Dialog() { return CDialog::FromHandle(g_hListeEventsDlg); }
    static CEvent* Add(uint32_t type, uint16_t hour, uint16_t minute, const char* path)
    {
        // The last argument is the number of events already in that minute: four adds at 10:00
        // pass 0, 1, 2 and 3, so they keep the order in which they were added.
        CEvent* ev = Day()->AddEvent(type, hour, minute, Day()->CountEventsAt(hour, minute));
        EXPECT_NE(ev, nullptr);
        if (ev && path) {
            EXPECT_TRUE(ev->SetFile(path));
        }
        return ev;
    }
    // One audio message a minute from 08:00, none done.
    static void AddMessages(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string path = "/Messages/Spot " + std::to_string(i) + ".mp3";
            // Index 44 falls at 08:44 and index 60 would fall at 09:00.
            Add(EventMsgAudio, uint16_t(8 + i / 60), uint16_t(i % 60), path.c_str());
        }
    }
    // Flags events 0 to upToIndex - 1, which leaves upToIndex as the first pending one. The index
    // counts the virgules too, unlike a list row. Flags are never cleared here, so a later call
    // can only move the current event forward.
    static void MarkDone(int upToIndex)
    {
        for (int i = 0; i < upToIndex; ++i) {
            Day()->GetEventAt(i)->m_bDone = 1;
        }
    }
    CDialog* Open()
    {
        // ASSERT_ macros need a void function, so a failure here is recorded and the caller still
        // gets the pointer, which may be null.
        EXPECT_TRUE(g_ListeEvents.Open(kNoWindow, nullptr));
        CDialog* d = Dialog();
        EXPECT_NE(d, nullptr);
        return d;
    }
    static QTreeWidget* List(CDialog* d) { return d->ItemAs<QTreeWidget>(IDC_EVENTS_LIST); }
    static std::vector<std::string> Row(QTreeWidget* list, int row)
    {
        std::vector<std::string> out;
        for (int c = 0; c < list->columnCount(); ++c) {
            out.push_back(list->topLevelItem(row)->text(c).toStdString());
        }
        return out;
    }
    // Gives -1 when several rows are selected as well as when none is.
    static int Selected(QTreeWidget* list)
    {
        const QList<QTreeWidgetItem*> items = list->selectedItems();
        return items.size() == 1 ? list->indexOfTopLevelItem(items.front()) : -1;
    }
    // The last row shown whole, -1 when none is.
    static int LastVisibleRow(QTreeWidget* list)
    {
        int last = -1;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QRect r = list->visualItemRect(list->topLevelItem(row));
            // The rectangle is relative to the viewport, so a row scrolled off above has a
            // negative top. QRect's bottom is the last pixel inside, hence the strict comparison
            // with the height.
            if (r.top() >= 0 && r.bottom() < list->viewport()->height()) {
                last = row;
            }
        }
        return last;
    }
    static int TopRow(QTreeWidget* list)
    {
        QTreeWidgetItem* item = list->itemAt(1, 1);
        return item ? list->indexOfTopLevelItem(item) : -1;
    }
    static int RowsPerPage(QTreeWidget* list)
    {
        // The division drops a row cut by the lower edge. The list must hold a row, since its
        // height is the divisor.
        return list->viewport()->height() / list->visualItemRect(list->topLevelItem(0)).height();
    }
};

TEST_F(DayList, ShowsTheEventsButNotTheVirgulesWithTheirColumns)
{
    Add(EventVirgule, 10, 0, "/Virgules/Avant.mp3");
    Add(EventMsgAudio, 10, 0, "/Messages/Promo été.mp3");
    Add(EventVirgule, 10, 0, "/Virgules/Entre.mp3");
    Add(EventMsgImage, 10, 0, "/Images/Affiche.jpg");
    Add(EventJingle, 11, 5, "/Jingles/Top.mp3");
    Add(EventMsgVideo, 23, 59, nullptr);

    CDialog* d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Programmation du jour");
    QTreeWidget* list = List(d);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 3);
    const char* headings[] = {"Heure", "Type", ""};
    const int widths[] = {50, 100, 150};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(list->headerItem()->text(c), headings[c]);
        EXPECT_EQ(list->columnWidth(c), widths[c]);
    }
    // Six events less two virgules. The last column shows the file name without folder or
    // extension, or "A définir" for the event that was given no file.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    using R = std::vector<std::string>;
    EXPECT_EQ(Row(list, 0), (R{"10:00", "MESSAGE AUDIO", "Promo été"}));
    EXPECT_EQ(Row(list, 1), (R{"10:00", "MESSAGE IMAGE", "Affiche"}));
    EXPECT_EQ(Row(list, 2), (R{"11:05", "JINGLE", "Top"}));
    EXPECT_EQ(Row(list, 3), (R{"23:59", "MESSAGE VIDEO", "A définir"}));
    // Nothing done: the first event is the current one.
    EXPECT_EQ(Selected(list), 0);
}

TEST_F(DayList, OpensOnceAndClosesWithEnterOrTheCloseBoxButNotEscape)
{
    EXPECT_FALSE(g_ListeEvents.Refresh());
    EXPECT_FALSE(g_ListeEvents.SelectCurrent());
    CDialog* d = Open();
    EXPECT_FALSE(g_ListeEvents.Open(kNoWindow, nullptr));
    EXPECT_TRUE(g_ListeEvents.Refresh());

    QTest::keyClick(d, Qt::Key_Escape);
    // Runs whatever the key may have posted, so that a delayed close would show in the next check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Dialog(), d);

    d->Send(WM_COMMAND, IDOK, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(g_hListeEventsDlg, kNoWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    d = Open();
    // No posted events are run after this close, so the handle must be cleared by the time it
    // returns.
    d->close();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(g_ListeEvents.SelectCurrent());
}

TEST_F(DayList, SelectCurrentFollowsTheFirstPendingMessageAndCentresIt)
{
    AddMessages(40);
    CDialog* d = Open();
    QTreeWidget* list = List(d);
    ASSERT_EQ(list->topLevelItemCount(), 40);
    const int perPage = RowsPerPage(list);
    // These bounds keep the cases below valid: half a page is at least one row, and with 29 rows a
    // page the first target is 20 + 14 = 34, still short of the last row, 39.
    ASSERT_GT(perPage, 2);
    ASSERT_LT(perPage, 30);

    // Row of the current event -> the row brought to the bottom of the page.
    struct Case
    {
        int current;
        int lastVisible;
    };
    const Case cases[] = {
        {20, 20 + perPage / 2}, {39, 39}, // the target is cut to the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // From the top both targets lie below the page, so scrolling just far enough to show one
        // leaves it as the last whole row.
        list->scrollToTop();
        MarkDone(c.current);
        EXPECT_TRUE(g_ListeEvents.SelectCurrent());
        EXPECT_EQ(Selected(list), c.current);
        EXPECT_EQ(list->currentItem(), list->topLevelItem(c.current));
        EXPECT_EQ(LastVisibleRow(list), c.lastVisible);
    }

    // Every event done: the selection stays where it was.
    MarkDone(40);
    // True although no event is pending: the result does not tell whether a current event was
    // found.
    EXPECT_TRUE(g_ListeEvents.SelectCurrent());
    EXPECT_EQ(Selected(list), 39);
}

TEST_F(DayList, TheCurrentRowCountsOnlyTheRowsShown)
{
    // Virgules before each message: the third message is row 2.
    for (uint16_t m = 0; m < 4; ++m) {
        Add(EventVirgule, 9, m, "/Virgules/V.mp3");
        Add(EventMsgAudio, 9, m, "/Messages/M.mp3");
    }
    MarkDone(4); // two virgules, two messages
    CDialog* d = Open();
    // Event 4, the first one pending, is a virgule and has no row. The selection falls on the
    // message after it, event 5, shown as row 2 behind the two done messages.
    EXPECT_EQ(Selected(List(d)), 2);
}

TEST_F(DayList, RefreshShowsANewProgrammeAndKeepsTheSelectedRowAndScroll)
{
    AddMessages(40);
    CDialog* d = Open();
    QTreeWidget* list = List(d);
    MarkDone(20);
    ASSERT_TRUE(g_ListeEvents.SelectCurrent());
    const int top = TopRow(list);
    // At row 0 the later check that the page is kept would prove nothing.
    ASSERT_GT(top, 0);

    // A new programme with more rows: same row number selected, same page.
    Day()->PurgeEvents(false);
    AddMessages(45);
    EXPECT_TRUE(g_ListeEvents.Refresh());
    ASSERT_EQ(list->topLevelItemCount(), 45);
    EXPECT_EQ(Row(list, 44)[0], "08:44");
    EXPECT_EQ(TopRow(list), top);
    // Nothing done in the new programme: the first row is current.
    EXPECT_EQ(Selected(list), 0);

    // Without a tick, the rows do not follow the day programme.
    Add(EventMsgAudio, 12, 0, "/Messages/Tard.mp3");
    EXPECT_EQ(list->topLevelItemCount(), 45);
}

} // namespace
