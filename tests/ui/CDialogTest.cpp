/*
 * Checks that a CDialog built from a template turns Qt events into Win32-style messages for its
 * procedure. RecordingProc appends what it gets to s_seen, and the tests drive the controls and
 * then look there. That record is global because the procedure is a plain function; the fixture
 * resets it before each of its tests. Closing takes two steps: OK or Cancel posts WM_CLOSE, and
 * once that is delivered EndDialog runs with its wParam as the result.
 */
#include "ui/CDialog.h"

#include "UiTestHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Seen
{
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};
std::vector<Seen> s_seen;
// False makes the procedure return 0 for WM_CLOSE, which leaves the message to the dialog.
bool s_handleClose = true;

// Records what the dialog receives; OK and Cancel post WM_CLOSE with 1 and 0.
intptr_t RecordingProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // Painting messages come as often as the window needs them, so recording them would upset the
    // checks on the first and last message.
    if (message == WM_ERASEBKGND || message == WM_PAINT ||
        (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC)) {
        return 0;
    }
    s_seen.push_back({message, wParam, lParam});
    // The whole wParam is compared. The notification code sits in its high word, so only code 0,
    // as in BN_CLICKED, matches here.
    if (message == WM_COMMAND && wParam == IDOK) {
        dlg->Post(WM_CLOSE, 1);
    } else if (message == WM_COMMAND && wParam == IDCANCEL) {
        dlg->Post(WM_CLOSE, 0);
    } else if (message == WM_CLOSE && s_handleClose) {
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    } else if (message == WM_CLOSE) {
        return 0;
    }
    return 1;
}

// The numbers after the text are x, y, width and height in dialog units.
const DialogItem kItems[] = {
    {Ctl::Frame, 1007, "", 13, 48, 182, 17, kSunken | kNotify},
    {Ctl::Edit, 1032, "", 39, 87, 176, 20, kReadOnly | kMultiLine | kCentre | kBorder},
    {Ctl::Edit, 1072, "", 114, 154, 25, 14, kNumber},
    {Ctl::Button, 1058, "Tester", 10, 130, 40, 14},
    {Ctl::DefButton, 1, "Appliquer", 60, 130, 40, 14},
    {Ctl::ComboList, 1054, "", 10, 10, 80, 60},
    {Ctl::Slider, 1004, "", 102, 43, 17, 87, kVertical},
    {Ctl::Icon, 1003, "", 124, 9, 21, 20, kNotify | kHidden, 236},
    {Ctl::GroupBox, -1, "Général", 7, 37, 256, 35},
};
const DialogTemplate kTemplate = {"Essai", 270,         156,    "MS Sans Serif",
                                  8,       kDlgSysMenu, kItems, std::size(kItems)};

class DialogLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_seen.clear();
        s_handleClose = true;
    }
    // Both halves must match: the id in the low word and the notification code in the high one.
    static bool SawCommand(unsigned id, unsigned code)
    {
        for (const Seen& s : s_seen) {
            if (s.message == WM_COMMAND && s.wParam == MakeWParam(id, code)) {
                return true;
            }
        }
        return false;
    }
    static int Count(unsigned message)
    {
        int n = 0;
        for (const Seen& s : s_seen) {
            n += s.message == message;
        }
        return n;
    }
};

} // namespace

TEST_F(DialogLayer, BuildsTheTemplateInFixedDialogUnits)
{
    CDialog dlg(kTemplate, RecordingProc, nullptr, 42);
    // 6 x 13 base units: x * 1.5, y * 1.625, rounded.
    EXPECT_EQ(dlg.size(), QSize(405, 254));
    QWidget* status = dlg.Item(1032);
    ASSERT_NE(status, nullptr);
    // x is 39 * 1.5 = 58.5, so 59; y is 87 * 1.625 = 141.375, so 141; the height is 20 * 1.625 =
    // 32.5, so 33.
    EXPECT_EQ(status->geometry(), QRect(59, 141, 264, 33));
    EXPECT_EQ(status->objectName(), "ctl1032");
    EXPECT_EQ(dlg.findChild<QWidget*>("ctl1004"), dlg.Item(1004));
    EXPECT_EQ(dlg.Item(4242), nullptr);
    // The dialog is not shown yet, so isVisible would be false for each control; isHidden tells
    // which one its style hides.
    EXPECT_TRUE(dlg.Item(1003)->isHidden());
    EXPECT_FALSE(dlg.findChild<QLabel*>("ctl1003")->pixmap().isNull());
    ASSERT_FALSE(s_seen.empty());
    EXPECT_EQ(s_seen.front().message, unsigned(WM_INITDIALOG));
    EXPECT_EQ(s_seen.front().lParam, 42);
}

TEST_F(DialogLayer, TurnsControlEventsIntoCommands)
{
    CDialog dlg(kTemplate, RecordingProc, nullptr, 0);
    dlg.show();
    QTest::mouseClick(dlg.ItemAs<QPushButton>(1058), Qt::LeftButton);
    EXPECT_TRUE(SawCommand(1058, BN_CLICKED));

    // A notifying static: a click, and a double click with its own code.
    QTest::mouseClick(dlg.Item(1007), Qt::LeftButton);
    EXPECT_TRUE(SawCommand(1007, STN_CLICKED));
    QTest::mouseDClick(dlg.Item(1007), Qt::LeftButton);
    EXPECT_TRUE(SawCommand(1007, STN_DBLCLK));

    // Edits notify also when code sets their text; combos only for the user.
    SetDlgItemText(&dlg, 1072, "12");
    EXPECT_TRUE(SawCommand(1072, EN_CHANGE));
    auto* combo = dlg.ItemAs<QComboBox>(1054);
    combo->addItems({"a", "b"});
    // Adding to the empty combo already selected entry 0, so index 1 is a real change. Clearing
    // the record limits the count to what that change sends.
    s_seen.clear();
    combo->setCurrentIndex(1);
    EXPECT_EQ(Count(WM_COMMAND), 0);

    // Number edits take digits only.
    auto* number = dlg.ItemAs<QLineEdit>(1072);
    // The edit still holds the "12" set above.
    number->clear();
    QTest::keyClicks(number, "4x2");
    EXPECT_EQ(number->text(), "42");
}

TEST_F(DialogLayer, SliderReportsTheUsersMovesOnly)
{
    CDialog dlg(kTemplate, RecordingProc, nullptr, 0);
    auto* slider = dlg.ItemAs<QSlider>(1004);
    slider->setRange(-60, 0);
    slider->setValue(-30);
    EXPECT_EQ(Count(WM_VSCROLL), 0);
    // Counts as a move by the user, unlike setValue: one step takes -30 to -29.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(Count(WM_VSCROLL), 1);
    const Seen& s = s_seen.back();
    // HiWord yields 65507 for -29; the cast to int16_t brings the sign back.
    EXPECT_EQ(int(int16_t(HiWord(s.wParam))), -29); // the new position
    EXPECT_EQ(s.lParam, 1004);
}

TEST_F(DialogLayer, EnterAndEscapeFollowTheDialogRules)
{
    CDialog dlg(kTemplate, RecordingProc, nullptr, 0);
    dlg.show();
    dlg.activateWindow();
    // The focus is on an edit, not on a button, so Enter goes to the default button.
    dlg.Item(1072)->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(SawCommand(1, BN_CLICKED)); // the default button
    dlg.Item(1058)->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(SawCommand(1058, BN_CLICKED)); // the focused button
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(SawCommand(IDCANCEL, BN_CLICKED));
    // Enter and Escape have each posted a WM_CLOSE by now, so no events may be processed before
    // these checks.
    EXPECT_FALSE(dlg.IsEnded()); // only the posted WM_CLOSE ends it
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(DialogLayer, ModalRunEndsWithTheClosesWParam)
{
    struct Case
    {
        std::function<void(CDialog*)> act;
        intptr_t result;
    };
    const Case cases[] = {
        {[](CDialog* d) { QTest::mouseClick(d->ItemAs<QPushButton>(1), Qt::LeftButton); }, 0}, // id 1 here is
        // the default button "Appliquer": IDOK posts WM_CLOSE 1
        {[](CDialog* d) { d->close(); }, 0}, // the close box
        {[](CDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0},
    };
    QWidget owner;
    owner.show();
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool modal = false;
        // DialogBoxParam blocks until the dialog ends, so the driver has to be in place first. It
        // finds the box as a child of the owner.
        ModalDriver driver([&] {
            auto* d = owner.findChild<CDialog*>();
            if (!d || !d->isVisible()) {
                return false;
            }
            modal = d->windowModality() == Qt::WindowModal;
            cases[i].act(d);
            return true;
        });
        intptr_t r = DialogBoxParam(kTemplate, &owner, RecordingProc, 0);
        EXPECT_EQ(r, i == 0 ? 1 : cases[i].result) << i;
        EXPECT_TRUE(modal) << i;
        EXPECT_TRUE(driver.Done());
    }
}

TEST_F(DialogLayer, UnhandledCloseBecomesCancel)
{
    s_handleClose = false;
    CDialog dlg(kTemplate, RecordingProc, nullptr, 0);
    dlg.show();
    // The procedure answers WM_CLOSE with 0, so the dialog sends WM_COMMAND with IDCANCEL. The
    // WM_CLOSE posted in reply is still in the queue at the checks.
    dlg.close();
    EXPECT_TRUE(SawCommand(IDCANCEL, 0));
    EXPECT_FALSE(dlg.IsEnded());
}

TEST_F(DialogLayer, TimersReachTheProcedure)
{
    CDialog dlg(kTemplate, RecordingProc, nullptr, 0);
    dlg.SetTimer(4, 5);
    QTRY_VERIFY_WITH_TIMEOUT(Count(WM_TIMER) >= 2, 2000);
    dlg.KillTimer(4);
    // No events run between the wait and this check, so the last message is still a timer's.
    EXPECT_EQ(s_seen.back().wParam, 4u);
}

TEST(DialogLayerThreads, PostsReachALiveDialogAndAreDroppedAfterItCloses)
{
    // No fixture runs for this test, so the shared record is reset by hand.
    s_seen.clear();
    s_handleClose = true;
    CDialog* dlg = CreateDialogParam(kTemplate, nullptr, RecordingProc, 0);
    // The handle can still be looked up once the dialog is destroyed, when dlg must no longer be
    // used.
    const HWND h = dlg->Handle();
    EXPECT_EQ(CDialog::FromHandle(h), dlg);
    bool posted = false;
    std::thread worker([&] { posted = PostMessage(h, WM_USER + 3, 7, 8); });
    // posted is a plain bool: the join makes the worker's write visible before it is read.
    worker.join();
    EXPECT_TRUE(posted);
    QTRY_VERIFY_WITH_TIMEOUT(!s_seen.empty() && s_seen.back().message == WM_USER + 3, 2000);
    EXPECT_EQ(s_seen.back().wParam, 7u);

    DestroyWindow(dlg);
    EXPECT_EQ(CDialog::FromHandle(h), nullptr);
    std::thread late([&] { posted = PostMessage(h, WM_USER + 3, 9, 0); });
    late.join();
    EXPECT_FALSE(posted);
    // Delivers what is still queued; a message wrongly accepted after the close would show up now
    // with wParam 9.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(s_seen.back().wParam, 9u);
}
