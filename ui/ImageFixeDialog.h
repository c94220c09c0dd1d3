#pragma once
#include "core/TextStyle.h"
#include "programme/CImageFixeProgram.h"
#include "ui/CDialog.h"

// The fixed image's settings dialog "Image fixe" (modal, no OK or Cancel: its
// close box applies) with a preview of the image on the video background.
// lParam of WM_INITDIALOG: the 260-byte image field to edit in place. Ends
// with 1 when the image changed.
intptr_t ImageFixeDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kImageFixeDialogTemplate;
// The colour the preview is drawn on (user-interface thread).
extern COLORREF g_ImageFixeDialogBackground;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunImageFixeDialog(HINSTANCE instance, HWND parent, char* image, COLORREF background);
