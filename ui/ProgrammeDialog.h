#pragma once
#include "programme/CAudioProgram.h"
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

// Gives the programmes their settings dialogs (CAudioProgram::Configure).
// Called at start-up; OpenProgrammeDialog calls it too.
void InstallProgrammeDialogs();
