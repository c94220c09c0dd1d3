#pragma once
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

class CMixout;
class CMixerGUI;

// The modeless dialog "Réglage des niveaux audio": four vertical sliders for
// the [Levels] settings, live on the settings record g_Appcfg, the music and
// autofade levels applied at once to the bound mixer's group "MUSIQUE", the
// settings file saved when the dialog closes. User-interface thread only.

// Sliders run from -60 to 0 with 0 dB at the top: position = -60 - dB.
constexpr int DbToSliderPos(int db)
{
    return -60 - db;
}
constexpr int SliderPosToDb(int pos)
{
    return -60 - pos;
}

// One slider of the dialog and the setting it edits.
struct LevelSliderRow
{
    int index;
    int sliderId;
    int labelId;
    float* pField;     // in g_Appcfg, set when the dialog opens
    CMixerGUI* pOwner; // set when the dialog opens
};

class CMixerGUI
{
public:
    CMixerGUI() = default;
    virtual ~CMixerGUI() = default;
    CMixerGUI(const CMixerGUI&) = delete;
    CMixerGUI& operator=(const CMixerGUI&) = delete;

    // False when mixer is null or the dialog is open already; otherwise opens
    // it, owned by the window of parent, bound to mixer.
    bool Open(HWND parent, HINSTANCE instance, CMixout* mixer);

    // The level of row's slider in dB.
    int GetSliderDb(int row) const;
    // Shows row's level under its slider, stores it in its setting and
    // applies it to the bound mixer when the row is applied at once.
    void UpdateSlider(int row);
    // Moves row's slider to db when it shows another level, then UpdateSlider.
    void SetSlider(int row, int db);
};

extern CMixerGUI g_MixerGUI;
// The open dialog, kNoWindow when it is closed (its one-instance guard).
extern HWND g_hLevelsDlg;

intptr_t LevelsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kLevelsDialogTemplate;
