#pragma once
#include "programme/CFilmProgram.h"
#include "ui/CDialog.h"

// The looped video's settings dialog "PAD vidéo" (modal, no OK or Cancel: its
// close box applies). lParam of WM_INITDIALOG: the FilmSettings to edit in
// place. Ends with 1 when the file or the mute switch changed.
intptr_t FilmDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kFilmDialogTemplate;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunFilmDialog(HINSTANCE instance, HWND parent, FilmSettings* settings);
