/*
 * Runs the whole main window against a temporary folder and a virtual sound card, with the real
 * mixer, event engine and generation threads behind it. The fixture writes the rules and settings,
 * loads them into the global g_Appcfg, and Open() then waits until the engine has a day programme.
 * Tests act by sending window commands or moving a fake clock, and read the results from the
 * globals, the saved files and grabbed pixels. Since the threads answer in their own time, most
 * results are awaited with PumpUntil(), which also lets the window handle its messages. Modal
 * dialogs are worked by a ModalDriver created before the command that opens them.
 */
#include "ui/MainWindow.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/Signals.h"
#include "platform/VirtualCard.h"
#include "programme/ProgrammeControl.h"
#include "schedule/CCalendrier.h"
#include "support/BandSettings.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "support/TestMedia.h"
#include "support/WavFile.h"
#include "ui/CDialog.h"
#include "ui/CConfig.h"
#include "ui/CListeEvents.h"
#include "ui/CMixerGUI.h"
#include "ui/CVuMeter.h"
#include "ui/CWarning.h"
#include "ui/DialogLook.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"
#include "ui/TextsEditorDialog.h"
#include "visual/CSynthe.h"
#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "schedule/CGrille.h"

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bound of every wait for something the threads do: generous, since CI
// runs the tests side by side under the sanitizers; a wait ends as soon as
// its condition holds.
constexpr int kWaitMs = 10000;

// The clock the tests move by hand (read from the engine's thread too).
std::atomic<int64_t> s_fakeEpochS{0};
// Stands in for the system clock in SetLocalTimeSource(). It converts with localtime_r, the
// reverse of the mktime in LocalEpoch(), so a test gets back the local time it asked for in
// whatever time zone it runs. The time stands still until a test stores another value.
void FakeLocalTime(SYSTEMTIME* out)
{
    time_t t = time_t(s_fakeEpochS.load());
    struct tm tm
    {
    };
    localtime_r(&t, &tm);
    *out = SYSTEMTIME{
        uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_wday), uint16_t(tm.tm_mday),
        uint16_t(tm.tm_hour),        uint16_t(tm.tm_min),     uint16_t(tm.tm_sec),  0};
}
// Turns a local date and time into the epoch seconds kept in s_fakeEpochS. struct tm counts years
// from 1900 and months from 0, so 18 December 2026 becomes tm_year 126, tm_mon 11 and tm_mday 18.
int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm
    {
    };
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies; 0 would state that it
    // does not and shift summer dates by an hour.
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

QColor Rgb(COLORREF c)
{
    return ColorRefToQColor(c);
}

// The main window in a temporary application folder, on the virtual card,
// with its mixer, event engine and generation threads running.
class MainWindowThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables have to be set before LoadFromEnvironment(), and the card has to be
        // configured before a window opens and starts the mixer on it.
        setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
        setenv("QUORVEL_VCARD_DIR", dir.File("rec").c_str(), 1);
        std::filesystem::create_directories(dir.File("rec"));
        VirtualCard::LoadFromEnvironment();
        // Answers each message box with OK instead of letting it wait for an operator, and keeps
        // its caption and text for the test. The handler captures the fixture, so TearDown() must
        // remove it before the fixture goes.
        AnswerMessageBoxes([this](QWidget*, const char* text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ": " + text);
            return int(IDOK);
        });
        // A rule on a file that exists, so no box says otherwise.
        dir.Write("Demo/Message.wav", std::string());
        WriteWavFile(dir.File("Demo/Message.wav"), MakePcmFormat(44100, 2, 16),
                     SineS16(44100, 2, 440, 0.5, 500));
        WriteRules(dir.File("Demo/Message.wav"));
        Settings("[General]\nCluf=1\nActiverHistorique=1\nActiverTraces=1\n"
                 "[Interface]\nPosMain_Left=123\nPosMain_Top=45\n[Musique]\nMusicSource=0\n");
    }

    // The window closes first, while the box handler, the fake clock and the virtual card are
    // still in place for its threads. Then the global hooks go back to their defaults, and the
    // card settings are loaded again once the variables are gone, so that the next test starts
    // without them.
    void TearDown() override
    {
        Close();
        AnswerMessageBoxes(nullptr);
        SetLocalTimeSource(nullptr);
        unsetenv("QUORVEL_VIRTUAL_CARD");
        unsetenv("QUORVEL_VCARD_DIR");
        VirtualCard::LoadFromEnvironment();
    }

    // Writes one enabled rule that plays the given file every 60 minutes from 00:00 to 23:59. That
    // makes 24 events a day, at 00:00, 01:00 and so on to 23:00, and the row and pending counts in
    // the tests below rest on it. The day mask 127 has seven bits set, one for each weekday.
    void WriteRules(const std::string& path)
    {
        dir.Write("Regles.ini", "[General]\nVersion=100\n[Rule_1]\nPath=" + path +
                                    "\nFolder=0\nEnabled=1\nTimeMode=0\nTimeFrequency=60\nTimeUnit=0\n"
                                    "TimeBegin=0\nTimeEnd=2359\nTimeDaysMask=127\nValidityMode=0\n"
                                    "ValidityBegin=0\nValidityEnd=0\nDescription=Essai\n");
    }

    // Replaces Quorvel.ini and loads it into the live record.
    void Settings(const std::string& ini)
    {
        dir.Write("Quorvel.ini", ini);
        // The path is copied into a fixed buffer just below, so its length and terminator are
        // checked first. A failed ASSERT returns from this helper but not from the test that
        // called it.
        ASSERT_LT(dir.Path().size() + 1, sizeof g_szAppDir);
        std::strcpy(g_szAppDir, dir.Path().c_str());
        // Starts from a default record, so that a key absent from the new file does not keep a
        // value left by an earlier test.
        g_Appcfg = CAppcfg{};
        g_Appcfg.Load(g_szAppDir);
    }

    // Opens the main window and waits until the first day programme is in.
    CDialog* Open()
    {
        // The calendar is global and may still hold the day made for an earlier test. Without
        // clearing the year, DayProgrammeReady() could be true at once and the test would go on
        // with the old list.
        g_Calendrier.GetJournee()->m_wYear = 0;
        dlg = CreateDialogParam(MainWindowTemplate(), nullptr, MainDlgProc, 0);
        EXPECT_TRUE(PumpUntil([] { return DayProgrammeReady(); }, kWaitMs));
        return dlg;
    }

    // True when the day has a date, is not being generated and the calendar is not suspended. The
    // three are needed together: a dated list may still be in the middle of a new generation, and
    // a suspended calendar still has a request to finish.
    static bool DayProgrammeReady()
    {
        CJournee* day = g_Calendrier.GetJournee();
        return day->m_wYear != 0 && !day->IsGenerating() && !g_Calendrier.IsSuspended();
    }

    // Can be called again after the window has gone: g_hMainDlg is then null, and the QPointer
    // clears itself when the dialog is deleted, so the second delete acts on null. Tests that
    // close the window themselves rely on this, as TearDown() calls it once more.
    void Close()
    {
        if (g_hMainDlg) {
            g_hMainDlg->Send(WM_CLOSE, 0, 0);
        }
        delete dlg.data();
    }

    // Reads a value from the settings file rather than from g_Appcfg, to show that a change was
    // really saved. The default "<absent>" tells a missing key from an expected value.
    std::string Ini(const char* section, const char* key)
    {
        char value[260] = {};
        ProfileReadString(section, key, "<absent>", value, sizeof value, g_Appcfg.IniPath);
        return value;
    }

    TempAppFolder dir;
    // A QPointer, since the dialog may be deleted elsewhere; it then reads as null instead of
    // dangling.
    QPointer<CDialog> dlg;
    std::vector<std::string> boxes;
};

} // namespace

TEST_F(MainWindowThreads, OpensEverythingAndClosesItAgainSavingThePosition)
{
    Open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(g_hMainDlg, dlg.data());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Quorvel 2.05a"));
    EXPECT_EQ(dlg->pos(), QPoint(123, 45));
    EXPECT_TRUE(g_MainMixer.IsStarted());
    EXPECT_TRUE(g_Calendrier.IsRunning());
    EXPECT_TRUE(g_Calendrier.AreMessagesEnabled());
    ASSERT_NE(g_pWarning, nullptr);

    // The product bitmap is shown; the warning and the manual panel are not.
    EXPECT_TRUE(dlg->Item(IDC_MAIN_WEBSITE)->isVisible());
    for (int hidden : {IDC_MAIN_WARNING, IDC_MAIN_MANUAL_GROUP, IDC_MAIN_MANUAL}) {
        EXPECT_FALSE(dlg->Item(hidden)->isVisible()) << hidden;
    }
    const std::pair<int, const char*> tips[] = {
        {1001, "Accès au site internet Quorvel"},
        {1008, "Autoriser / Interdire la diffusion des messages programmés"},
        {1019, "Autoriser / Interdire la diffusion des textes défilants"},
        {1021, "Gérer les textes défilants"},
        {1005, "Programmer les messages"},
        {1066, "Régler les niveaux audio"},
        {1002, "Définir le programme continu"},
        {1006, "Configurer Quorvel"},
    };
    for (const auto& [id, text] : tips) {
        EXPECT_EQ(dlg->Item(id)->toolTip(), QString::fromUtf8(text)) << id;
    }
    EXPECT_TRUE(boxes.empty());

    // The refresh timer copies the calendar's status into the status line.
    char status[260] = {};
    // The text is fetched again at each try because the calendar can change it while the test
    // waits. An empty status is refused, as it would match a status line that had not been filled
    // yet.
    EXPECT_TRUE(PumpUntil(
        [&] {
            g_Calendrier.GetStatusText(status);
            return status[0] &&
                   dlg->ItemAs<QPlainTextEdit>(IDC_MAIN_STATUS)->toPlainText() == QString::fromUtf8(status);
        },
        kWaitMs))
        << status;

    // The status line keeps an opaque field-coloured background.
    QWidget* statusLine = dlg->Item(IDC_MAIN_STATUS);
    const QImage statusImg = statusLine->grab().toImage();
    // Taken near the lower right corner, away from the start of the text, so that the pixel shows
    // the background.
    EXPECT_EQ(statusImg.pixelColor(statusImg.width() - 6, statusImg.height() - 5), Rgb(UI_COLOR_FIELD));

    // Moved away from the 123,45 of the settings, so that the values read back after the close can
    // only come from saving the new position.
    dlg->move(210, 160);
    dlg->Send(WM_CLOSE, 0, 0);
    // No pumping between the close and these checks: WM_CLOSE has to stop the mixer, the calendar
    // and the generation before it returns.
    EXPECT_EQ(g_hMainDlg, nullptr);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_FALSE(g_MainMixer.IsStarted());
    EXPECT_FALSE(g_Calendrier.IsRunning());
    EXPECT_FALSE(g_Calendrier.GetJournee()->IsGenerating());
    EXPECT_EQ(g_pWarning, nullptr);
    EXPECT_EQ(Ini("Interface", "PosMain_Left"), "210");
    EXPECT_EQ(Ini("Interface", "PosMain_Top"), "160");

    const std::string history = dir.Read("Historique.txt");
    EXPECT_NE(history.find(" - <----- DEMARRAGE APPLICATION ----->\r\n"), std::string::npos) << history;
    const std::string trace = dir.Read("Quorvel.log");
    EXPECT_NE(trace.find("Nouvelle session"), std::string::npos);
    EXPECT_NE(trace.find("Fin session"), std::string::npos);

    // A close that comes late (a second signal, a queued close) does nothing.
    const std::string saved = dir.Read("Quorvel.ini");
    // The dialog object still exists here, ended but not deleted, so it can receive the second
    // message. The settings file must stay byte for byte the same.
    dlg->Send(WM_CLOSE, 0, 0);
    EXPECT_EQ(dir.Read("Quorvel.ini"), saved);
}

TEST_F(MainWindowThreads, ClosingWhileTheFirstDayProgrammeIsMadeWaitsForIt)
{
    // Closed straight after opening: the engine may be granting the request
    // or the generation running; neither may outlive the window.
    dlg = CreateDialogParam(MainWindowTemplate(), nullptr, MainDlgProc, 0);
    // Open() is not used because it would wait for the day programme. Three rounds of events let
    // the start-up begin without giving it time to finish for certain.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    dlg->Send(WM_CLOSE, 0, 0);
    EXPECT_FALSE(g_Calendrier.IsRunning());
    EXPECT_FALSE(g_Calendrier.GetJournee()->IsGenerating());
    PumpFor(100); // a late notification finds no window and is dropped
    EXPECT_EQ(g_hMainDlg, nullptr);
}

TEST_F(MainWindowThreads, SwitchesToggleOnSingleClicksAndSaveAtOnce)
{
    Open();
    struct Case
    {
        uintptr_t wParam;
        bool messages;
        bool ticker;
    };
    // The rows build on one another: each gives the state expected after its own message, starting
    // from both switches on. The second row turns the messages off, for instance, and the third
    // finds them still off while it turns the ticker off.
    const Case cases[] = {
        {MakeWParam(IDC_MAIN_MESSAGES, STN_DBLCLK), true, true}, // a double click does nothing
        {MakeWParam(IDC_MAIN_MESSAGES, STN_CLICKED), false, true},
        {MakeWParam(IDC_MAIN_TICKER, STN_CLICKED), false, false},
        {MakeWParam(IDC_MAIN_TICKER, STN_DBLCLK), false, false},
        {MakeWParam(IDC_MAIN_MESSAGES, STN_CLICKED), true, false},
        {MakeWParam(IDC_MAIN_TICKER, STN_CLICKED), true, true},
    };
    const QImage on = IconPixmap(kIconSwitchOn).toImage();
    const QImage off = IconPixmap(kIconSwitchOff).toImage();
    for (const Case& c : cases) {
        // The low word of wParam is the control and the high word the notification, which is how
        // the window tells a single click from a double one.
        dlg->Send(WM_COMMAND, c.wParam, LoWord(c.wParam));
        // The live record, the calendar, the settings file and the icon are compared after each
        // message, so a switch that updates one and forgets another is caught at that row.
        EXPECT_EQ(g_Appcfg.MessagesActifs, c.messages);
        EXPECT_EQ(g_Calendrier.AreMessagesEnabled(), c.messages);
        EXPECT_EQ(Ini("Messages", "MessagesActifs"), c.messages ? "1" : "0");
        EXPECT_EQ(g_Appcfg.Enable, c.ticker);
        EXPECT_EQ(Ini("Synthe", "Enable"), c.ticker ? "1" : "0");
        EXPECT_EQ(dlg->ItemAs<QLabel>(IDC_MAIN_MESSAGES)->pixmap().toImage(), c.messages ? on : off);
        EXPECT_EQ(dlg->ItemAs<QLabel>(IDC_MAIN_TICKER)->pixmap().toImage(), c.ticker ? on : off);
    }
}

TEST_F(MainWindowThreads, EscapeIsIgnoredAndEnterClosesTheSystem)
{
    Open();
    dlg->activateWindow();
    // Escape normally cancels a dialog. The main window has to stay open, or a stray key would end
    // the broadcast.
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_EQ(g_hMainDlg, dlg.data());
    QTest::keyClick(dlg, Qt::Key_Return);
    EXPECT_EQ(g_hMainDlg, nullptr);
    EXPECT_FALSE(g_MainMixer.IsStarted());
}

TEST_F(MainWindowThreads, ClockShowsTheLocalTime)
{
    // The time is stored before the source is installed, so that no thread can read the value left
    // by an earlier test.
    s_fakeEpochS = LocalEpoch(2026, 12, 18, 9, 5, 7);
    SetLocalTimeSource(FakeLocalTime);
    Open();
    // Draws at once instead of waiting for the window's timer. The fake time does not advance, so
    // a timer redraw would show the same text.
    DrawClock();
    const QImage img = dlg->Item(IDC_MAIN_CLOCK)->grab().toImage();
    // Inside the sunken edge: the field colour behind dark text from x = 10.
    EXPECT_EQ(img.pixelColor(3, img.height() / 2), Rgb(UI_COLOR_FIELD));
    // Counts the dark pixels, which are those of the digits: none may lie left of x = 10, and more
    // than 100 are needed, so an empty field or a mere speck does not pass.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() < 100 && c.green() < 100) {
                ++dark;
                EXPECT_GE(x, 10);
            }
        }
    }
    EXPECT_GT(dark, 100);
}

TEST_F(MainWindowThreads, MetersBeyondTheOutputChannelsShowSilence)
{
    Settings("[General]\nCluf=1\n[Interface]\nModeVuMetres=3\n[Musique]\nMusicSource=0\n");
    Open();
    ASSERT_GT(g_MainMixer.Play(TestMediaPath("tone-44k-stereo.wav").c_str(), 0, 0, 0, 0, 0, 0.0f, true,
                               kNoWindow, 0, "MUSIQUE"),
              0);
    QWidget* area = dlg->Item(IDC_MAIN_VUMETERS);
    const int n = 3;
    // Returns the colour x pixels into bar i, at half the bar's height. It grabs the area afresh
    // at each call, so a wait that uses it sees the meters move.
    auto barAt = [&](int i, int x) {
        RECT r;
        StackedBarRect(area->width(), area->height(), n, i, &r);
        return area->grab().toImage().pixelColor(r.left + x, (r.top + r.bottom) / 2);
    };
    // The stereo tone at -6 dBFS fills the first two bars; the third has no
    // channel and stays empty.
    EXPECT_TRUE(PumpUntil([&] { return barAt(0, 2) == Rgb(UI_COLOR_VUMETER); }, kWaitMs));
    EXPECT_EQ(barAt(1, 2), Rgb(UI_COLOR_VUMETER));
    EXPECT_EQ(barAt(2, 2), Rgb(UI_COLOR_BACKGROUND));
    // Checked in the middle as well as at the left end, so that a mark drawn further along an
    // empty bar would show too.
    EXPECT_EQ(barAt(2, area->width() / 2), Rgb(UI_COLOR_BACKGROUND));

    // Nothing plays: every bar falls to silence.
    g_MainMixer.StopAll();
    EXPECT_TRUE(PumpUntil([&] { return barAt(0, 2) == Rgb(UI_COLOR_BACKGROUND); }, kWaitMs));
}

// A count beyond the output's channels (here one that would hang the start-up
// making its bars) is bounded to one bar a channel.
TEST_F(MainWindowThreads, AtMostOneMeterAChannel)
{
    Settings("[General]\nCluf=1\nActiverTraces=1\n[Interface]\nModeVuMetres=1000000000\n[Musique]\n"
             "MusicSource=0\n");
    // Without the bound this call would not come back in any useful time, since the bars are made
    // during the start-up.
    Open();
    Close();
    EXPECT_NE(dir.Read("Quorvel.log").find("ModeVuMetres=1000000000 hors limites, 8 utilisé"), std::string::npos);
}

TEST_F(MainWindowThreads, NoMetersBelowOneBar)
{
    for (const char* mode : {"0", "-2"}) {
        Settings(std::string("[General]\nCluf=1\n[Interface]\nModeVuMetres=") + mode +
                 "\n[Musique]\nMusicSource=0\n");
        Open();
        // The tone has to play, because with a silent mixer the area would show no bar colour even
        // if bars had been made.
        ASSERT_GT(g_MainMixer.Play(TestMediaPath("tone-44k-stereo.wav").c_str(), 0, 0, 0, 0, 0, 0.0f, true,
                                   kNoWindow, 0, "MUSIQUE"),
                  0);
        // A fixed time, since there is nothing to wait for: the test shows that no bar appears
        // while the meters have had time to refresh.
        PumpFor(500);
        const QImage img = dlg->Item(IDC_MAIN_VUMETERS)->grab().toImage();
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // ASSERT rather than EXPECT, so that a drawn bar stops the test at its first pixel
                // instead of reporting thousands.
                ASSERT_NE(img.pixelColor(x, y), Rgb(UI_COLOR_VUMETER)) << mode << " " << x << "," << y;
            }
        }
        // The next round loads other settings and opens another window, so this one has to be gone
        // first.
        Close();
    }
}

TEST_F(MainWindowThreads, ANewDateAsksForTheNewDaysProgramme)
{
    s_fakeEpochS = LocalEpoch(2026, 12, 18, 23, 59, 58);
    SetLocalTimeSource(FakeLocalTime);
    Open();
    CJournee* day = g_Calendrier.GetJournee();
    EXPECT_EQ(day->m_wDay, 18);

    // The clock jumps from 23:59:58 to 00:00:01 in one store. The engine has to notice that the
    // date differs, as it never sees midnight itself.
    s_fakeEpochS = LocalEpoch(2026, 12, 19, 0, 0, 1);
    // Both conditions are needed: the old day also counts as ready until the change is noticed,
    // and the new date may be set before its events are complete.
    EXPECT_TRUE(PumpUntil([&] { return day->m_wDay == 19 && DayProgrammeReady(); }, kWaitMs));
    EXPECT_EQ(day->m_wMonth, 12);
    EXPECT_EQ(day->m_wYear, 2026);
    EXPECT_EQ(day->m_wDayOfWeek, 6); // a Saturday
}

// The clock set back an hour rebuilds today from the new time, so the
// repeated hour's message is pending again; then set forward a day, the new
// day carries nothing of the old one (none was held in its last ten minutes)
// and its morning is done, not played in a burst.
TEST_F(MainWindowThreads, ClockStepsRebuildTheDayFromTheNewTime)
{
    WriteRules(dir.File("Demo/Message.wav"));
    s_fakeEpochS = LocalEpoch(2026, 12, 18, 10, 30, 0);
    SetLocalTimeSource(FakeLocalTime);
    Open();
    ASSERT_TRUE(PumpUntil(DayProgrammeReady, kWaitMs));
    CJournee* day = g_Calendrier.GetJournee();
    // "DD HH:MM" of every event not done, in list order.
    auto pending = [day] {
        std::vector<std::string> out;
        // The engine and generation threads use the same list, so it is read under the day's lock.
        // The texts are copied out, and no event pointer is kept after the lock is released.
        std::scoped_lock lock(day->GetLock());
        for (int i = 0; i < day->GetCount(); ++i) {
            const CEvent* ev = day->GetEventAt(i);
            if (!ev->m_bDone) {
                char text[32];
                std::snprintf(text, sizeof text, "%02u %02u:%02u", ev->m_Time.wDay, ev->GetHour(), ev->GetMinute());
                out.emplace_back(text);
            }
        }
        return out;
    };
    ASSERT_FALSE(pending().empty());
    // At 10:30 the hourly events up to 10:00 are already done, so the first one pending is 11:00.
    EXPECT_EQ(pending().front(), "18 11:00");

    s_fakeEpochS = LocalEpoch(2026, 12, 18, 9, 30, 0);
    ASSERT_TRUE(PumpUntil([&] { return DayProgrammeReady() && pending().front() == "18 10:00"; }, kWaitMs))
        << pending().front();
    // From 10:00 to 23:00 inclusive: 23 - 10 + 1 = 14 events.
    EXPECT_EQ(pending().size(), 14u);

    s_fakeEpochS = LocalEpoch(2026, 12, 19, 10, 30, 0);
    ASSERT_TRUE(PumpUntil([&] { return DayProgrammeReady() && day->m_wDay == 19; }, kWaitMs));
    // Seconds since midnight: the old day ended at its last time seen, 9:30 or 34200, and the new
    // one was first seen at 10:30, or 37800.
    EXPECT_EQ(day->m_dwDayEndedAt, 9 * 3600u + 30 * 60u);
    EXPECT_EQ(day->m_dwNewDaySeenAt, 10 * 3600u + 30 * 60u);
    const std::vector<std::string> left = pending();
    // From 11:00 to 23:00 inclusive, 13 events. The eleven from 00:00 to 10:00 count as done.
    ASSERT_EQ(left.size(), 13u);
    EXPECT_EQ(left.front(), "19 11:00");
    EXPECT_EQ(left.back(), "19 23:00");
}

TEST_F(MainWindowThreads, MissingRuleFilesAreReportedAfterTheGeneration)
{
    WriteRules(dir.File("Demo/Absent.mp3"));
    Open();
    // Exactly one box, already answered by the fixture's handler while Open() was pumping. The
    // size is asserted because the next line reads the first entry.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Gérération de la programmation du jour: Des fichiers ou répertoires ne sont plus "
              "accessibles et n'ont pas été pris en compte.\r\nConsulter les règles de diffusion des "
              "messages.");
}

TEST_F(MainWindowThreads, TerminationSignalClosesTheWindowThroughAnOpenBox)
{
    // The box stays open until someone answers it; the signal must still
    // close the system, after the box's own loop has unwound.
    AnswerMessageBoxes(nullptr);
    WriteRules(dir.File("Demo/Absent.mp3"));
    InstallTerminationSignals([](int) { MainRequestClose(); });
    dlg = CreateDialogParam(MainWindowTemplate(), nullptr, MainDlgProc, 0);
    bool raised = false;
    ModalDriver driver([&] {
        if (FindTopLevel<QMessageBox>() && !raised) {
            // Set before raising, so that a later poll of the driver, with the box still open,
            // does not send a second signal.
            raised = true;
            std::raise(SIGTERM);
        }
        return raised;
    });
    EXPECT_TRUE(PumpUntil([] { return g_hMainDlg == nullptr; }, kWaitMs));
    // The handler is removed before the test ends, so that a later signal does not ask for the
    // close of a window that is gone.
    RemoveTerminationSignals();
    EXPECT_TRUE(raised);
    EXPECT_EQ(FindTopLevel<QMessageBox>(), nullptr);
    EXPECT_FALSE(g_Calendrier.IsRunning());
    EXPECT_EQ(Ini("Interface", "PosMain_Left"), "123");
}

TEST_F(MainWindowThreads, WarningIconAppearsAndAClickShowsAndClearsIt)
{
    Open();
    QWidget* icon = dlg->Item(IDC_MAIN_WARNING);
    g_pWarning->SetText("clip.wmv : Codec vidéo absent");
    EXPECT_TRUE(PumpUntil([&] { return icon->isVisible(); }, kWaitMs));
    // A bare control number has a high word of 0, which is STN_CLICKED, so it stands for a single
    // click.
    dlg->Send(WM_COMMAND, IDC_MAIN_WARNING, IDC_MAIN_WARNING);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ATTENTION: clip.wmv : Codec vidéo absent");
    EXPECT_FALSE(icon->isVisible());
    // Time for the refresh timer to run again: the icon would come back if the click had hidden it
    // without clearing the warning.
    PumpFor(600);
    EXPECT_FALSE(icon->isVisible());
}

TEST_F(MainWindowThreads, ProductWebSiteIsASetting)
{
    char address[260];
    // The settings written by the fixture have no SiteInternet key, so this first call gives the
    // built-in address. The second one follows a write to the file without reloading g_Appcfg, so
    // the value is read from the file at each call.
    GetProductWebSite(address, sizeof address);
    EXPECT_STREQ(address, "https://quorvel.example/");
    ASSERT_TRUE(
        ProfileWriteString("General", "SiteInternet", "https://radio.example/quorvel", g_Appcfg.IniPath));
    GetProductWebSite(address, sizeof address);
    EXPECT_STREQ(address, "https://radio.example/quorvel");
}

TEST(ConfigurationChanges, EachSettingRaisesItsFlags)
{
    CAppcfg live;
    std::strcpy(live.DeviceOut, "Virtual Out 1");
    std::strcpy(live.SyntheStyle.FontName, "Arial");
    struct Case
    {
        const char* what;
        std::function<void(CAppcfg&)> change;
        bool audioRunning;
        ConfigChanges expected; // newDay, device, audio, videoOutput
    };
    // Each row changes one field and lists the flags that must follow. A new output card raises
    // device, and audio too if a programme is running: {false, true, true, false} against {false,
    // true, false, false}. EnableVideo and Monitor raise both newDay and videoOutput, while the
    // band and logo settings raise videoOutput alone.
    const Case cases[] = {
        {"nothing", [](CAppcfg&) {}, true, {false, false, false, false}},
        {"DeviceOut",
         [](CAppcfg& c) { std::strcpy(c.DeviceOut, "Virtual Out 2"); },
         true,
         {false, true, true, false}},
        {"DeviceOut, no programme",
         [](CAppcfg& c) { std::strcpy(c.DeviceOut, "Virtual Out 2"); },
         false,
         {false, true, false, false}},
        {"MusicSource", [](CAppcfg& c) { c.MusicSource = 4; }, true, {false, false, true, false}},
        {"MusicSource, no programme",
         [](CAppcfg& c) { c.MusicSource = 4; },
         false,
         {false, false, false, false}},
        {"VirguleAvant", [](CAppcfg& c) { c.VirguleAvant = true; }, true, {true, false, false, false}},
        {"VirguleEntre", [](CAppcfg& c) { c.VirguleEntre = true; }, true, {true, false, false, false}},
        {"PathVirguleAvant",
         [](CAppcfg& c) { std::strcpy(c.PathVirguleAvant, "x.mp3"); },
         true,
         {true, false, false, false}},
        {"PathVirguleEntre",
         [](CAppcfg& c) { std::strcpy(c.PathVirguleEntre, "x.mp3"); },
         true,
         {true, false, false, false}},
        {"EnableVideo", [](CAppcfg& c) { c.EnableVideo = true; }, true, {true, false, false, true}},
        {"Monitor", [](CAppcfg& c) { c.Monitor = 2; }, true, {true, false, false, true}},
        {"FondCoul", [](CAppcfg& c) { c.FondCoul = 1; }, true, {false, false, false, true}},
        {"PathLogo",
         [](CAppcfg& c) { std::strcpy(c.PathLogo, "logo.png"); },
         true,
         {false, false, false, true}},
        {"EnableLogo", [](CAppcfg& c) { c.EnableLogo = true; }, true, {false, false, false, true}},
        {"PctSizeLogo", [](CAppcfg& c) { c.PctSizeLogo = 20; }, true, {false, false, false, true}},
        {"PctPosXLogo", [](CAppcfg& c) { c.PctPosXLogo = 3; }, true, {false, false, false, true}},
        {"PctPosYLogo", [](CAppcfg& c) { c.PctPosYLogo = 3; }, true, {false, false, false, true}},
        {"PctPosX", [](CAppcfg& c) { c.PctPosX = 5; }, true, {false, false, false, true}},
        {"PctPosY", [](CAppcfg& c) { c.PctPosY = 85; }, true, {false, false, false, true}},
        {"PctLarg", [](CAppcfg& c) { c.PctLarg = 90; }, true, {false, false, false, true}},
        {"PctHaut", [](CAppcfg& c) { c.PctHaut = 9; }, true, {false, false, false, true}},
        // The band's speed reaches the running band only through a new band.
        {"Vitesse", [](CAppcfg& c) { c.Vitesse = 12; }, true, {false, false, false, true}},
        {"PerfsMax", [](CAppcfg& c) { c.PerfsMax = true; }, true, {false, false, false, true}},
        {"SyntheStyle.PctAlpha",
         [](CAppcfg& c) { c.SyntheStyle.PctAlpha = 40; },
         true,
         {false, false, false, true}},
        {"SyntheStyle.FondCoul",
         [](CAppcfg& c) { c.SyntheStyle.FondCoul = 0x00402020; },
         true,
         {false, false, false, true}},
        {"SyntheStyle.TextCoul",
         [](CAppcfg& c) { c.SyntheStyle.TextCoul = 0x00FFFFFF; },
         true,
         {false, false, false, true}},
        {"SyntheStyle.FontName",
         [](CAppcfg& c) { std::strcpy(c.SyntheStyle.FontName, "Times"); },
         true,
         {false, false, false, true}},
        // Bytes after the face's terminator mean nothing.
        {"bytes after FontName",
         [](CAppcfg& c) { c.SyntheStyle.FontName[100] = 'x'; },
         true,
         {false, false, false, false}},
        {"Renderer (read at the next creation)",
         [](CAppcfg& c) { c.Renderer = 2; },
         true,
         {false, false, false, false}},
        {"ModeVuMetres (read at the next start)",
         [](CAppcfg& c) { c.ModeVuMetres = 1; },
         true,
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that the changes do not add up and a flag can be traced to
        // its one field.
        CAppcfg copy = live;
        c.change(copy);
        const ConfigChanges got = CompareConfigurations(copy, live, c.audioRunning);
        EXPECT_EQ(got.newDay, c.expected.newDay) << c.what;
        EXPECT_EQ(got.device, c.expected.device) << c.what;
        EXPECT_EQ(got.audio, c.expected.audio) << c.what;
        EXPECT_EQ(got.videoOutput, c.expected.videoOutput) << c.what;
    }
}

TEST_F(MainWindowThreads, ANewOutputDeviceRestartsTheMixerAndTheRunningProgramme)
{
    WriteWavFile(dir.File("Demo/Loop.wav"), MakePcmFormat(44100, 2, 16), SineS16(44100, 2, 440, 0.5, 1000));
    Settings("[General]\nCluf=1\n[Musique]\nMusicSource=3\n");
    Open();
    // The programme must really be playing before the card changes; otherwise the test would not
    // cover the restart of a running programme.
    ASSERT_TRUE(PumpUntil([] { return g_bAudioProgramStarted != 0 && g_MainMixer.IsPlaying(); }, kWaitMs));
    EXPECT_EQ(g_MainMixer.GetDeviceIndex(), 0);

    // The change is made on a copy because MainApplyNewConfiguration() compares it with the live
    // record. Changing g_Appcfg directly would leave no difference to find.
    CAppcfg copy = g_Appcfg;
    std::strcpy(copy.DeviceOut, "Virtual Out 2");
    MainApplyNewConfiguration(copy);
    EXPECT_STREQ(g_Appcfg.DeviceOut, "Virtual Out 2");
    EXPECT_EQ(Ini("Mix", "DeviceOut"), "Virtual Out 2");
    EXPECT_TRUE(g_MainMixer.IsStarted());
    EXPECT_EQ(g_MainMixer.GetDeviceIndex(), 1);
    EXPECT_TRUE(g_bAudioProgramStarted);
    // The loop goes on, on the new card.
    EXPECT_TRUE(PumpUntil(
        [] {
            // Recordings carry the card's index, counted from 0, in their name, so "out1-" belongs
            // to "Virtual Out 2". Finding one shows that sound reached the new card, which the
            // mixer's state alone does not.
            for (const std::string& r : VirtualCard::Recordings()) {
                if (r.find("out1-") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kWaitMs));
    // Nothing asked for a new day programme.
    EXPECT_TRUE(DayProgrammeReady());
}

TEST_F(MainWindowThreads, AChangedMusicSourceStartsNothingWhenNoProgrammeRuns)
{
    Open();
    ASSERT_FALSE(g_bAudioProgramStarted);
    CAppcfg copy = g_Appcfg;
    copy.MusicSource = 3;
    // The source is stored and saved, but with no programme running there is nothing to restart,
    // so none may be created either.
    MainApplyNewConfiguration(copy);
    EXPECT_EQ(g_Appcfg.MusicSource, 3);
    EXPECT_EQ(Ini("Musique", "MusicSource"), "3");
    EXPECT_EQ(g_pAudioProgram, nullptr);
    EXPECT_FALSE(g_bAudioProgramStarted);
}

TEST_F(MainWindowThreads, ChangedJinglesAskForTodaysProgrammeAgain)
{
    Open();
    CJournee* day = g_Calendrier.GetJournee();
    {
        // The engine reads the stamp under the day programme's lock.
        std::scoped_lock lock(day->GetLock());
        // With the year at 0, DayProgrammeReady() stays false until a generation dates the day
        // again. The wait at the end therefore cannot be satisfied by the list made in Open().
        day->m_wYear = 0;
    }
    CAppcfg copy = g_Appcfg;
    copy.VirguleAvant = !copy.VirguleAvant;
    MainApplyNewConfiguration(copy);
    EXPECT_TRUE(PumpUntil([] { return DayProgrammeReady(); }, kWaitMs));
}

TEST(ApplicationFolder, IsTheCurrentDirectoryWithASlashWhenItFits)
{
    TempAppFolder base;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // Path() ends with a slash; it is dropped because each folder added below brings its own.
    const std::string root = base.Path().substr(0, base.Path().size() - 1);
    // A path of exactly `length` bytes, made of short folders.
    auto pathOf = [&](size_t length) {
        std::string p = root;
        while (p.size() < length) {
            const size_t left = length - p.size();
            // Each step adds a slash and a name of at most 40 letters. With 42 bytes left, a name
            // of 40 would leave a single byte, enough for a slash but not for a name. A name of 39
            // leaves 2 bytes instead, which the next step fills with "/d".
            const size_t part = left <= 41 ? left - 1 : (left == 42 ? 39 : 40);
            p += "/" + std::string(part, 'd');
        }
        return p;
    };
    struct Case
    {
        size_t length;
        bool fits;
    };
    // The slash and the terminator take two bytes more than the path. A path of kMaxPath - 2
    // therefore fills the buffer exactly, and one byte more must be refused.
    for (const Case c :
         {Case{100, true}, Case{kMaxPath - 2, true}, Case{kMaxPath - 1, false}, Case{600, false}}) {
        const std::string path = pathOf(c.length);
        ASSERT_EQ(path.size(), c.length);
        std::filesystem::create_directories(path);
        ASSERT_EQ(chdir(path.c_str()), 0);
        // A marker that lets the refused cases show that the folder was left as it was, not cut
        // short or emptied.
        std::strcpy(g_szAppDir, "unchanged/");
        EXPECT_EQ(SetAppDirFromCurrentDirectory(), c.fits) << c.length;
        EXPECT_STREQ(g_szAppDir, c.fits ? (path + "/").c_str() : "unchanged/") << c.length;
        // Goes back before the next round and before the temporary folder is removed, so that the
        // process does not stay in a deleted directory.
        ASSERT_EQ(chdir(saved), 0);
    }
}

TEST_F(MainWindowThreads, LevelsAndDayListOpenFromTheirIconsAndGoWithTheWindow)
{
    Open();
    dlg->Send(WM_COMMAND, MakeWParam(IDC_MAIN_LEVELS, STN_DBLCLK), IDC_MAIN_LEVELS);
    EXPECT_EQ(CDialog::FromHandle(g_hLevelsDlg), nullptr);
    dlg->Send(WM_COMMAND, IDC_MAIN_LEVELS, IDC_MAIN_LEVELS);
    CDialog* levels = CDialog::FromHandle(g_hLevelsDlg);
    ASSERT_NE(levels, nullptr);
    levels->ItemAs<QSlider>(1004)->setSliderPosition(DbToSliderPos(-9)); // the music slider
    EXPECT_EQ(g_MainMixer.FindGroup("MUSIQUE")->fLevelDb, -9.0f);

    dlg->Send(WM_COMMAND, IDC_MAIN_DAYLIST, IDC_MAIN_DAYLIST);
    CDialog* list = CDialog::FromHandle(g_hListeEventsDlg);
    ASSERT_NE(list, nullptr);
    auto* view = list->ItemAs<QTreeWidget>(IDC_EVENTS_LIST);
    // The rule of the fixture plays once an hour: every hour has its row.
    ASSERT_EQ(view->topLevelItemCount(), 24);
    EXPECT_EQ(view->topLevelItem(5)->text(0), "05:00");

    // Today's programme made again: the list reloads on its notification,
    // and an engine tick selects the current event.
    view->clear();
    g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    ASSERT_TRUE(PumpUntil([&] { return DayProgrammeReady() && view->topLevelItemCount() == 24; }, kWaitMs));
    view->clearSelection();
    dlg->Send(WMU_EVENT_TICK, 0, 0);
    uint32_t index = 0;
    uint32_t row = 0;
    // This test runs on the real clock. After the last event of the day, at 23:00, nothing is
    // pending, and there is then no selection to check.
    if (g_Calendrier.GetJournee()->FindFirstPending(false, &index, &row)) {
        ASSERT_EQ(view->selectedItems().size(), 1);
        EXPECT_EQ(view->indexOfTopLevelItem(view->selectedItems().front()), int(row));
    }

    // Closing the system takes both dialogs with it and saves the levels.
    Close();
    EXPECT_EQ(CDialog::FromHandle(g_hLevelsDlg), nullptr);
    EXPECT_EQ(CDialog::FromHandle(g_hListeEventsDlg), nullptr);
    EXPECT_EQ(Ini("Levels", "Music"), "-9.0");

    // A list that went with its window opens again with the next one (and
    // the leak check sees whether what the first one held was freed).
    Open();
    dlg->Send(WM_COMMAND, IDC_MAIN_DAYLIST, IDC_MAIN_DAYLIST);
    EXPECT_NE(CDialog::FromHandle(g_hListeEventsDlg), nullptr);
    Close();
}

TEST_F(MainWindowThreads, RulesEditedFromTheDayListAreSavedAndMakeTodaysProgramme)
{
    Open();
    dlg->Send(WM_COMMAND, IDC_MAIN_DAYLIST, IDC_MAIN_DAYLIST);
    CDialog* list = CDialog::FromHandle(g_hListeEventsDlg);
    ASSERT_NE(list, nullptr);
    auto* view = list->ItemAs<QTreeWidget>(IDC_EVENTS_LIST);
    ASSERT_EQ(view->topLevelItemCount(), 24);
    const std::string before = dir.Read("Regles.ini");

    // "Abandonner" neither saves nor asks for a new programme; "Appliquer"
    // after a new period of 30 minutes does both.
    for (const int button : {int(IDCANCEL), int(IDOK)}) {
        ModalDriver driver([&] {
            CDialog* editor = FindDialog("Règles de diffusion des messages");
            if (!editor) {
                return false;
            }
            auto* period = editor->ItemAs<QLineEdit>(1072);
            period->setText("30");
            // Queued, so that the driver's callback has returned before the click ends the editor
            // whose event loop is running it.
            QMetaObject::invokeMethod(editor->Item(button), "click", Qt::QueuedConnection);
            return true;
        });
        // The click that opens the editor does not return until the editor closes. Queued, it runs
        // inside PumpUntil() below, which goes on once the driver has finished and the editor has
        // gone.
        QMetaObject::invokeMethod(list, [list] { ClickItem(list, IDC_EVENTS_RULES); }, Qt::QueuedConnection);
        ASSERT_TRUE(PumpUntil([&] { return driver.Done() && !FindDialog("Règles de diffusion des messages"); },
                              kWaitMs));
        if (button == IDCANCEL) {
            // Leaves time for an unwanted generation to show itself; the list would then reload
            // with other rows.
            PumpFor(300);
            EXPECT_EQ(dir.Read("Regles.ini"), before);
            EXPECT_EQ(view->topLevelItemCount(), 24);
        }
    }
    // One event every 30 minutes gives 2 x 24 = 48 rows, so the second row is 00:30.
    EXPECT_TRUE(PumpUntil([&] { return DayProgrammeReady() && view->topLevelItemCount() == 48; }, kWaitMs));
    EXPECT_NE(dir.Read("Regles.ini").find("TimeFrequency=30"), std::string::npos);
    EXPECT_EQ(view->topLevelItem(1)->text(0), "00:30");
    ASSERT_EQ(g_Grille.GetCount(), 1u);
    EXPECT_EQ(g_Grille.CopyRules()[0].TimeFrequency, 30u);
}

TEST_F(MainWindowThreads, TheConfigurationIconAppliesAConfirmedCardAndDropsACancelledOne)
{
    Open();
    ASSERT_EQ(g_MainMixer.GetDeviceIndex(), 0);
    for (const int button : {int(IDCANCEL), int(IDOK)}) {
        ModalDriver driver([&] {
            CDialog* config = FindDialog("Configuration");
            // The dialog can be found before its page exists, so the driver tries again until both
            // are there.
            if (!config || !g_Config.Page()) {
                return false;
            }
            // Picks the second entry, "Virtual Out 2", in both rounds. Only the button differs, so
            // the outcome depends on that alone.
            Choose(g_Config.Page(), 1054, 1);
            QMetaObject::invokeMethod(config->Item(button), "click", Qt::QueuedConnection);
            return true;
        });
        QMetaObject::invokeMethod(
            dlg, [this] { dlg->Send(WM_COMMAND, IDC_MAIN_CONFIG, IDC_MAIN_CONFIG); }, Qt::QueuedConnection);
        ASSERT_TRUE(PumpUntil([&] { return driver.Done() && !FindDialog("Configuration"); }, kWaitMs));
        PumpFor(100);
        if (button == IDCANCEL) {
            EXPECT_EQ(g_MainMixer.GetDeviceIndex(), 0);
            EXPECT_STRNE(g_Appcfg.DeviceOut, "Virtual Out 2");
        }
    }
    EXPECT_STREQ(g_Appcfg.DeviceOut, "Virtual Out 2");
    EXPECT_EQ(Ini("Mix", "DeviceOut"), "Virtual Out 2");
    EXPECT_EQ(g_MainMixer.GetDeviceIndex(), 1);
    EXPECT_TRUE(g_MainMixer.IsStarted());
    // What plays now is heard on the new card.
    EXPECT_NE(g_MainMixer.PlayInGroup(dir.File("Demo/Message.wav").c_str(), PlayOptions{}).slot, 0);
    EXPECT_TRUE(PumpUntil(
        [] {
            for (const std::string& r : VirtualCard::Recordings()) {
                if (r.find("out1-") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kWaitMs));
}

TEST_F(MainWindowThreads, TickerSwitchAndTextsCommandDriveTheVideoBand)
{
    Open();
    // Without a video output the texts command opens nothing.
    dlg->Send(WM_COMMAND, IDC_MAIN_TICKER_TEXTS, IDC_MAIN_TICKER_TEXTS);
    EXPECT_EQ(FindDialog("Textes défilants"), nullptr);

    // Declared before the band that is created on it, so it is destroyed after it.
    QWidget video;
    video.setGeometry(0, 0, 640, 360);
    const SyntheConfig config = TickerSettings();
    CSynthe band;
    ASSERT_TRUE(band.Create(&video, &config));
    ASSERT_TRUE(dir.Write("textes/a.txt", "Alpha"));
    ASSERT_TRUE(dir.Write("autres/b.txt", "Beta"));
    ASSERT_TRUE(band.LoadTexts(nullptr, dir.File("textes").c_str()));
    SetVideoTickerBand(&band);
    InstallTextsEditor();

    const bool before = g_Appcfg.Enable;
    // Two clicks: the band must follow the switch in both directions, and the setting ends as it
    // began.
    dlg->Send(WM_COMMAND, MakeWParam(IDC_MAIN_TICKER, STN_CLICKED), IDC_MAIN_TICKER);
    EXPECT_EQ(band.IsEnabled(), !before);
    dlg->Send(WM_COMMAND, MakeWParam(IDC_MAIN_TICKER, STN_CLICKED), IDC_MAIN_TICKER);
    EXPECT_EQ(band.IsEnabled(), before);
    band.Enable(false);

    // The editor closed on another folder: stored, saved and reloaded.
    const std::string other = dir.File("autres");
    // Created before the command is sent, because the Send() below stays in the editor's modal
    // loop until this driver closes it.
    ModalDriver driver([&] {
        CDialog* d = FindDialog("Textes défilants");
        if (!d) {
            return false;
        }
        SetDlgItemText(d, 1127, other.c_str());
        d->close();
        return true;
    });
    dlg->Send(WM_COMMAND, IDC_MAIN_TICKER_TEXTS, IDC_MAIN_TICKER_TEXTS);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(std::string(g_Appcfg.Path), other);
    EXPECT_EQ(Ini("Synthe", "Path"), other);
    // "Beta" is the text of the second folder, so the running band was reloaded and not merely
    // given a new path in the settings.
    EXPECT_EQ(band.Text(), "Beta");
    // The band is local to this test. The global pointer is cleared before it is destroyed, since
    // the main window is still open and closes later, in TearDown().
    SetVideoTickerBand(nullptr);
}
