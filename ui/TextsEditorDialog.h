#pragma once
#include "ui/CDialog.h"

class CSynthe;

// "Textes défilants": chooses the folder of the scrolling texts and creates,
// edits, saves, deletes and renames its .txt files. Modal, UI thread; lParam
// of WM_INITDIALOG is the band (CSynthe*), whose source path it reads at
// opening and writes at closing. Always ends with 0; the band's texts changed
// flag tells whether the folder or the set of texts changed.
intptr_t TextsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kTextsDialogTemplate;

// The dialog's list operations. path (or null): the text to select.
void FillTextList(CDialog* dlg, const char* path);
void ShowSelectedText(CDialog* dlg, const char* folder);
// out (260 bytes): folder + "/" + the current row's name; false without a
// buffer, a row, a folder or a list.
bool GetSelectedTextPath(CDialog* dlg, char* out);

// Installs the dialog as the band's texts editor (start-up, once).
void InstallTextsEditor();
