#pragma once
#include "core/TextStyle.h"
#include "ui/CDialog.h"

#include <memory>

class CContentListMngr;
struct DiaporamaSettings;

// "Diaporama": the slideshow's settings and the captions of its images
// (modal, no OK or Cancel: the close box applies). lParam of WM_INITDIALOG:
// the DiaporamaSettings edited in place. Ends with 1 when something changed
// or a text style was applied. UI thread only; one dialog at a time.
intptr_t DiaporamaDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kDiaporamaDialogTemplate;

// The dialog's own image list (replaced at each rescan) and the background of
// its previews.
extern std::unique_ptr<CContentListMngr> g_DiaporamaDialogList;
extern COLORREF g_DiaporamaDialogBackground;

void RescanImageFolder(CDialog* dlg);
void FillImageList(CDialog* dlg);
void ShowSelectedImage(CDialog* dlg);

// Runs the dialog on settings and deletes its image list afterwards.
intptr_t RunDiaporamaDialog(HWND parent, DiaporamaSettings* settings, COLORREF background);
