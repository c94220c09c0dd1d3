#pragma once
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

// The line input's settings dialog "Source externe" (modal, no OK or Cancel:
// its close box applies): the choice of the capture card, written into
// g_Appcfg.DeviceIn, and a test of the card on g_LineTestMixer with two level
// meters. Ends with 1 when the card changed.
intptr_t LineInputDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kLineInputDialogTemplate;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunLineInputDialog(HINSTANCE instance, HWND parent);
