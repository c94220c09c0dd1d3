#pragma once
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

// The looped file's settings dialog "PAD audio" (modal, no OK or Cancel: its
// close box applies), with a test of the file on g_LoopFileTestMixer.
// lParam of WM_INITDIALOG: the 260-byte file field to edit in place. Ends
// with 1 when the file changed.
intptr_t LoopFileDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kLoopFileDialogTemplate;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunLoopFileDialog(HINSTANCE instance, HWND parent, char* file);
