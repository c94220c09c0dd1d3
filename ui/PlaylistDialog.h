#pragma once
#include "programme/CAudioProgram.h"
#include "programme/PlaylistSettings.h"
#include "ui/CDialog.h"

// The playlist's settings dialog "Playlist audio" (modal, no OK or Cancel:
// its close box applies). lParam of WM_INITDIALOG: the PlaylistSettings to
// edit in place. Ends with 1 when something changed.
intptr_t PlaylistDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kPlaylistDialogTemplate;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunPlaylistDialog(HINSTANCE instance, HWND parent, PlaylistSettings* settings);
