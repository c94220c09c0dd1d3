#pragma once
#include "programme/CAudioProgram.h"
#include "programme/ProgrammeDialogs.h"
#include "ui/CDialog.h"

// The modeless dialog "Programme continu": the choice of the audio and visual
// programme types, their settings dialogs, and what plays now. User-interface
// thread only.

// The open dialog, kNoWindow when it is closed (its one-instance guard).
extern HWND g_hProgrammeDlg;

// False when the dialog is already open; otherwise opens it, owned by the
// window of parent, on the live settings record g_Appcfg.
bool OpenProgrammeDialog(HWND parent, HINSTANCE instance);

intptr_t ProgrammeDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kProgrammeDialogTemplate;

// The programmes' settings dialogs as this interface shows them
// (CAudioProgram::Configure). The program entry installs g_UiProgrammeDialogs
// at start-up; OpenProgrammeDialog installs it too.
class CUiProgrammeDialogs final : public CProgrammeDialogs
{
public:
    intptr_t RunPlaylist(HINSTANCE instance, HWND parent, PlaylistSettings* settings) override;
    intptr_t RunImageFixe(HINSTANCE instance, HWND parent, char* image, COLORREF background) override;
    intptr_t RunDiaporama(HINSTANCE instance, HWND parent, DiaporamaSettings* settings,
                          COLORREF background) override;
    intptr_t RunLoopFile(HINSTANCE instance, HWND parent, char* file) override;
    intptr_t RunWebradio(HINSTANCE instance, HWND parent, char* stationFile) override;
    intptr_t RunLineInput(HINSTANCE instance, HWND parent) override;
    intptr_t RunFilm(HINSTANCE instance, HWND parent, FilmSettings* settings) override;
    intptr_t RunCocktail(HINSTANCE instance, HWND parent, CocktailVisuelSettings* settings) override;
};
extern CUiProgrammeDialogs g_UiProgrammeDialogs;
