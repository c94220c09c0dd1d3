/*
 * Runs a modeless dialog of four level sliders, where the slider position is the source from which
 * label, setting and mixer are derived. Open stores the mixer and creates the dialog;
 * WM_INITDIALOG then ties each row of s_rows to its setting and slider and pushes the stored
 * levels through SetSlider. Later moves by the user arrive as WM_VSCROLL, which finds the row in
 * the slider's user data and calls UpdateSlider. Settings change in memory at each move and reach
 * the file only on WM_CLOSE.
 */
#include "ui/CMixerGUI.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "platform/Paths.h"
#include "ui/DialogLook.h"

#include <QPointer>
#include <QSlider>

#include <iterator>

CMixerGUI g_MixerGUI;
HWND g_hLevelsDlg = kNoWindow;

namespace {

constexpr int kMinDb = static_cast<int>(CAppcfg::kMinLevelDb);
constexpr int kMaxDb = static_cast<int>(CAppcfg::kMaxLevelDb);

enum : int
{
    IDC_LEVELS_MSG_AUDIO_LABEL = 1002,
    IDC_LEVELS_MUSIC_SLIDER = 1004,
    IDC_LEVELS_MSG_VIDEO_LABEL = 1005,
    IDC_LEVELS_MSG_AUDIO_SLIDER = 1006,
    IDC_LEVELS_MUSIC_LABEL = 1007,
    IDC_LEVELS_AUTOFADE_LABEL = 1008,
    IDC_LEVELS_AUTOFADE_SLIDER = 1009,
    IDC_LEVELS_MSG_VIDEO_SLIDER = 1010,
};

const DialogItem kItems[] = {
    {Ctl::GroupBox, -1, "Messages", 8, 8, 72, 134},
    // The message sound level is set elsewhere; its slider only shows it.
    {Ctl::Slider, IDC_LEVELS_MSG_AUDIO_SLIDER, "", 17, 43, 17, 87, kVertical | kDisabled},
    {Ctl::Slider, IDC_LEVELS_MSG_VIDEO_SLIDER, "", 49, 43, 17, 87, kVertical},
    {Ctl::Static, IDC_LEVELS_MSG_AUDIO_LABEL, "0 dB", 12, 130, 28, 8, kCentre},
    {Ctl::Static, IDC_LEVELS_MSG_VIDEO_LABEL, "0 dB", 44, 130, 28, 8, kCentre},
    {Ctl::Icon, -1, "", 17, 21, 20, 20, 0, 255},
    {Ctl::Icon, -1, "", 49, 20, 20, 20, 0, 249},
    {Ctl::GroupBox, -1, "Fond sonore", 92, 8, 78, 134},
    {Ctl::Slider, IDC_LEVELS_MUSIC_SLIDER, "", 102, 43, 17, 87, kVertical},
    {Ctl::Slider, IDC_LEVELS_AUTOFADE_SLIDER, "", 135, 43, 17, 87, kVertical},
    {Ctl::Static, IDC_LEVELS_MUSIC_LABEL, "0 dB", 98, 130, 25, 8, kCentre},
    {Ctl::Static, IDC_LEVELS_AUTOFADE_LABEL, "0 dB", 129, 130, 31, 8, kCentre},
    {Ctl::Icon, -1, "", 102, 19, 20, 20, 0, 253},
    {Ctl::Icon, -1, "", 135, 20, 20, 20, 0, 202},
};

enum : int
{
    // These values index s_rows, so the table must list its rows in the same order; kRows stays
    // last because it is the count.
    kRowMessageAudio,
    kRowMessageVideo,
    kRowMusic,
    kRowAutoFade,
    kRows
};

LevelSliderRow s_rows[kRows] = {
    {kRowMessageAudio, IDC_LEVELS_MSG_AUDIO_SLIDER, IDC_LEVELS_MSG_AUDIO_LABEL, nullptr, nullptr},
    {kRowMessageVideo, IDC_LEVELS_MSG_VIDEO_SLIDER, IDC_LEVELS_MSG_VIDEO_LABEL, nullptr, nullptr},
    {kRowMusic, IDC_LEVELS_MUSIC_SLIDER, IDC_LEVELS_MUSIC_LABEL, nullptr, nullptr},
    {kRowAutoFade, IDC_LEVELS_AUTOFADE_SLIDER, IDC_LEVELS_AUTOFADE_LABEL, nullptr, nullptr},
};

// The dialog's state: at most one levels dialog exists. The pointer clears
// itself when the dialog goes with its owner without a WM_CLOSE.
QPointer<CDialog> s_pDlg;
HINSTANCE s_hInstance = nullptr;
// Not owned: UpdateSlider calls it while the dialog is open, so the mixer has to live at least
// that long.
CMixout* s_pMixer = nullptr;

bool IsValidRow(int row)
{
    return row >= 0 && row < kRows;
}

// Null when the dialog is closed, the row is out of range or the control is missing, so callers
// need no other check before using a row.
QSlider* SliderOf(int row)
{
    return s_pDlg && IsValidRow(row) ? s_pDlg->ItemAs<QSlider>(s_rows[row].sliderId) : nullptr;
}

void InitDialog(CDialog* dlg, CMixerGUI* owner)
{
    // Set before the loop below, because SetSlider finds its slider through s_pDlg and would
    // otherwise do nothing.
    s_pDlg = dlg;
    g_hLevelsDlg = dlg->Handle();
    s_rows[kRowMessageAudio].pField = &g_Appcfg.MessageAudio;
    s_rows[kRowMessageVideo].pField = &g_Appcfg.MessageVideo;
    s_rows[kRowMusic].pField = &g_Appcfg.Music;
    s_rows[kRowAutoFade].pField = &g_Appcfg.AutoFade;
    for (LevelSliderRow& row : s_rows) {
        row.pOwner = owner;
        QSlider* slider = dlg->ItemAs<QSlider>(row.sliderId);
        if (!slider) {
            continue;
        }
        // The slider keeps the address of its row. s_rows is static, so that address holds for as
        // long as the dialog can send scroll messages.
        SetWindowUserData(slider, reinterpret_cast<intptr_t>(&row));
        // The smallest position at the top, as the system's vertical sliders
        // have it: 0 dB (position -60) at the top, -60 dB at the bottom.
        slider->setInvertedAppearance(true);
        // Matches keys and wheel to the inverted drawing: the Up key lowers the position and so
        // raises the level.
        slider->setInvertedControls(true);
        // The range has to be in place before the first SetSlider: QSlider clamps to its range,
        // and the default one has no negative positions. A level of -12 dB is position -48.
        slider->setRange(DbToSliderPos(kMaxDb), DbToSliderPos(kMinDb));
        if (owner && row.pField) {
            // The cast drops any fraction and UpdateSlider writes the whole number back, so a
            // stored -12.5 becomes -12 as soon as the dialog opens.
            owner->SetSlider(row.index, int(*row.pField));
        }
    }
}

} // namespace

constexpr unsigned kStyle = kDlgSysMenu | kDlgLook;
const DialogTemplate kLevelsDialogTemplate = {
    "Réglage des niveaux audio", 180, 150, "Microsoft Sans Serif", 8, kStyle, kItems, std::size(kItems)};

bool CMixerGUI::Open(HWND parent, HINSTANCE instance, CMixout* mixer)
{
    // The handle alone is not enough: a dialog deleted with its owner gets no WM_CLOSE and leaves
    // g_hLevelsDlg set. FromHandle then answers null and a new dialog may open.
    if (!mixer || (g_hLevelsDlg != kNoWindow && CDialog::FromHandle(g_hLevelsDlg))) {
        return false;
    }
    // Bound before the dialog is created, since WM_INITDIALOG already sends the stored music and
    // autofade levels to the mixer.
    s_pMixer = mixer;
    s_hInstance = instance;
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    CreateDialogParam(kLevelsDialogTemplate, owner, LevelsDlgProc, reinterpret_cast<intptr_t>(this));
    return true;
}

int CMixerGUI::GetSliderDb(int row) const
{
    QSlider* slider = SliderOf(row);
    // The 0 for a missing slider is also a real level, 0 dB, so UpdateSlider tests the slider
    // itself first.
    return slider ? SliderPosToDb(slider->value()) : 0;
}

void CMixerGUI::UpdateSlider(int row)
{
    if (!SliderOf(row)) {
        return;
    }
    const LevelSliderRow& r = s_rows[row];
    // Read back from the slider rather than passed in, so label, setting and mixer get the level
    // after clamping to the range.
    const int db = GetSliderDb(row);
    char text[32];
    FormatText(text, sizeof text, "%d dB", db);
    SetDlgItemText(s_pDlg, r.labelId, text);
    if (r.pField) {
        *r.pField = float(db);
    }
    if (!s_pMixer) {
        return;
    }
    // Without a group "MUSIQUE" the mixer applies nothing; the setting stays.
    if (row == kRowMusic) {
        (void)s_pMixer->SetGroupLevel(kMusicGroup, float(db));
    } else if (row == kRowAutoFade) {
        (void)s_pMixer->SetGroupDuckLevel(kMusicGroup, float(db));
    }
}

void CMixerGUI::SetSlider(int row, int db)
{
    QSlider* slider = SliderOf(row);
    if (!slider) {
        return;
    }
    if (db != GetSliderDb(row)) {
        // From code: the slider raises no scroll message of its own.
        slider->setValue(DbToSliderPos(db));
    }
    // Runs even when the slider did not move, so that the label and the mixer are brought in line
    // with a level that was already shown.
    UpdateSlider(row);
}

intptr_t LevelsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dlg, reinterpret_cast<CMixerGUI*>(lParam));
        return 1;
    case WM_VSCROLL: {
        // The code and position in wParam are not needed, as UpdateSlider reads the slider. A
        // control without user data gives a null row and is ignored.
        const auto* row = reinterpret_cast<const LevelSliderRow*>(GetWindowUserData(dlg->Item(int(lParam))));
        if (row && row->pOwner) {
            row->pOwner->UpdateSlider(row->index);
        }
        return 1;
    }
    case WM_COMMAND:
        // Enter and Escape arrive here as IDOK and IDCANCEL; answering them as handled keeps the
        // dialog open.
        return 1;
    case WM_CTLCOLOREDIT: // edits too take the window brush
        return LookCtlColor(wParam, g_hbrWindow);
    case WM_CLOSE:
        g_hLevelsDlg = kNoWindow;
        s_pDlg = nullptr;
        g_Appcfg.Save();
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}
