/*
 * Chooses the capture card and lets the user hear it through a test mixer while two meters show
 * its level. WM_INITDIALOG fills s_state, which the other handlers share; the test button switches
 * between StartTest and StopTest, and the timer that feeds the meters runs only during a test.
 * Closing ends the test, releases the meters and then stores the selected card's name in
 * g_Appcfg.DeviceIn if it differs.
 */
#include "ui/LineInputDialog.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "platform/WaveDevice.h"
#include "streaming/CLineSource.h"
#include "ui/CVuMeter.h"
#include "ui/DialogLook.h"

#include <QComboBox>
#include <QWidget>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

enum : int
{
    IDC_METERS = 1000,
    IDC_TEST = 1001,
    IDC_CARDS = 1056,
};

constexpr unsigned kTimerId = 1;
constexpr unsigned kTimerMs = 50;

const DialogItem kItems[] = {
    {Ctl::Static, -1,
     "Entrée de carte son sur laquelle vous aurez connecté\nvotre tuner, lecteur CD, iPod, smartphone, ...",
     7, 7, 278, 20},
    {Ctl::ComboList, IDC_CARDS, "", 7, 31, 220, 14},
    {Ctl::Button, IDC_TEST, "Tester", 235, 31, 50, 14},
    {Ctl::Frame, IDC_METERS, "", 7, 52, 278, 29, kSunken | kNotify},
};

// The one dialog open at a time (user-interface thread only): the cards in
// the combo's order, the test flag and the two meters with their last
// readings, channel 0 above.
struct State
{
    std::vector<WaveDeviceInfo> cards;
    bool testRunning = false;
    std::array<std::unique_ptr<CVuMeter>, 2> meters;
    float levels[2] = {kVuSilenceDb, kVuSilenceDb};
    float peaks[2] = {kVuSilenceDb, kVuSilenceDb};
};
State s_state;

// The card of the combo's selected entry, null when none is selected.
const char* SelectedCard(CDialog* dlg)
{
    auto* combo = dlg->ItemAs<QComboBox>(IDC_CARDS);
    // A missing combo is treated like an empty selection: both give -1 and then null.
    const int index = combo ? combo->currentIndex() : -1;
    if (index < 0 || size_t(index) >= s_state.cards.size()) {
        return nullptr;
    }
    // The name belongs to the entry in s_state.cards, so it must be used before that list is
    // cleared or filled again.
    return s_state.cards[size_t(index)].szName;
}

void InitDialog(CDialog* dlg)
{
    s_state.cards.clear();
    EnumWaveInDevices(s_state.cards);
    if (auto* combo = dlg->ItemAs<QComboBox>(IDC_CARDS)) {
        combo->clear();
        // Starts at the first card, or at -1 without cards, and moves on each match. With cards A,
        // B, B and DeviceIn B it goes 0, 1, 2.
        int selected = s_state.cards.empty() ? -1 : 0;
        for (size_t i = 0; i < s_state.cards.size(); ++i) {
            combo->addItem(QString::fromLocal8Bit(s_state.cards[i].szName));
            if (std::strcmp(s_state.cards[i].szName, g_Appcfg.DeviceIn) == 0) {
                selected = int(i); // the last of equal names wins
            }
        }
        combo->setCurrentIndex(selected);
    }

    QWidget* area = dlg->Item(IDC_METERS);
    const int width = area ? area->width() : 0;
    // Each meter gets half the frame, less a pixel above and below. For a height of 41, half is
    // 20: the upper meter spans 1 to 19, the lower one 21 to 39.
    const int half = (area ? area->height() : 0) / 2;
    for (int i = 0; i < 2; ++i) {
        s_state.meters[size_t(i)] = std::make_unique<CVuMeter>();
        if (area) {
            const RECT r{1, half * i + 1, width, half * i + half - 1};
            s_state.meters[size_t(i)]->Init(area, r, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND, 1);
        }
        s_state.levels[i] = kVuSilenceDb;
        s_state.peaks[i] = kVuSilenceDb;
    }
    s_state.testRunning = false;
}

void StartTest(CDialog* dlg)
{
    // The mixer starts first because the line source is given it as its output. If no card is
    // selected or the capture fails, it is stopped again; the caption and testRunning have not
    // changed yet, so the next click simply retries.
    g_LineTestMixer.Start(FindWaveOutDevice(g_Appcfg.DeviceOut), g_Appcfg.GetMixBufferCount(),
                          g_Appcfg.GetMixBufferMs(), 0);
    const char* card = SelectedCard(dlg);
    if (!card || !g_LineSourceTest.Start(card, &g_LineTestMixer, nullptr, g_Appcfg.Music)) {
        g_LineTestMixer.Stop();
        return;
    }
    SetDlgItemText(dlg, IDC_TEST, "Stop");
    dlg->SetTimer(kTimerId, kTimerMs);
    s_state.testRunning = true;
}

void StopTest(CDialog* dlg)
{
    // Ends the meter updates first, so that no later tick replaces the silence set below.
    dlg->KillTimer(kTimerId);
    // The relay's slot, freed before its capture ends.
    if (g_LineSourceTest.GetSlot() != 0) {
        g_LineTestMixer.FreeSlot(g_LineSourceTest.GetSlot());
    }
    g_LineTestMixer.Stop();
    g_LineSourceTest.Stop();
    s_state.testRunning = false;
    for (auto& meter : s_state.meters) {
        if (meter) {
            meter->SetLevel(kVuSilenceDb, kVuSilenceDb);
        }
    }
    SetDlgItemText(dlg, IDC_TEST, "Tester");
}

void ShowLevels()
{
    // Without a new reading the bars keep what they last showed.
    if (!g_LineSourceTest.GetLevels(s_state.levels, s_state.peaks)) {
        return;
    }
    for (size_t i = 0; i < 2; ++i) {
        if (s_state.meters[i]) {
            s_state.meters[i]->SetLevel(s_state.levels[i], s_state.peaks[i]);
        }
    }
}

void Close(CDialog* dlg)
{
    dlg->KillTimer(kTimerId);
    // Runs whether or not a test is on, without looking at testRunning.
    g_LineTestMixer.StopAll();
    g_LineTestMixer.Stop();
    g_LineSourceTest.Stop();
    s_state.testRunning = false;
    for (auto& meter : s_state.meters) {
        if (meter) {
            // s_state outlives the dialog, so the meters are detached and destroyed here, while
            // their frame still exists.
            meter->Detach();
        }
        meter.reset();
    }
    const char* card = SelectedCard(dlg);
    // Compares with the configured name, not with the entry selected at opening. If DeviceIn
    // matched no card, the preselected first card is therefore stored on closing, and the end code
    // is 1.
    if (card && std::strcmp(card, g_Appcfg.DeviceIn) != 0) {
        CopyText(g_Appcfg.DeviceIn, sizeof g_Appcfg.DeviceIn, card);
        EndDialog(dlg, 1);
    } else {
        EndDialog(dlg, 0);
    }
    // Last, since card above points into this list.
    s_state.cards.clear();
}

} // namespace

const DialogTemplate kLineInputDialogTemplate = {
    "Source externe", 292, 88, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t LineInputDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t)
{
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dlg);
        return 1;
    case WM_COMMAND:
        // A click on the meters' frame, which notifies like a button, restarts the peak readings.
        if (LoWord(wParam) == IDC_METERS) {
            g_LineSourceTest.ResetPeaks();
            return 1;
        }
        if (LoWord(wParam) == IDC_TEST) {
            if (!s_state.testRunning) {
                StartTest(dlg);
            } else {
                StopTest(dlg);
            }
            return 1;
        }
        return 0; // Enter and Escape do nothing
    case WM_TIMER:
        if (wParam == kTimerId) {
            ShowLevels();
            return 1;
        }
        return 0;
    case WM_CLOSE:
        Close(dlg);
        return 1;
    default:
        return 0;
    }
}

intptr_t RunLineInputDialog(HINSTANCE, HWND parent)
{
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    // No lParam is needed: the procedure works on g_Appcfg and s_state directly.
    return DialogBoxParam(kLineInputDialogTemplate, owner, LineInputDialogProc, 0);
}
