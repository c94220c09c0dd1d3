#pragma once
#include "programme/CCocktailVisuelProgram.h"
#include "ui/CDialog.h"

// The cocktail's settings dialog "Cocktail Visuel" (modal, no OK or Cancel:
// its close box applies). The still duration is typed in whole seconds and
// kept in milliseconds. lParam of WM_INITDIALOG: the CocktailVisuelSettings
// to edit in place. Ends with 1 when something changed.
intptr_t CocktailDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kCocktailDialogTemplate;

// Runs the dialog owned by the window of parent; its end code.
intptr_t RunCocktailDialog(HINSTANCE instance, HWND parent, CocktailVisuelSettings* settings);
