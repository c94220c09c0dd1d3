#pragma once
#include "ui/CDialog.h"

#include <cstdint>

// A one-line text under a title, modal on parent. buffer holds the initial
// value on entry; on "Valider" (or Enter) it receives the edit's text cut to
// size - 1 bytes at a character boundary and the answer is true. Escape and
// the close box answer false and leave buffer as it was; so does a null
// buffer or a size of 0, at once. UI thread only.
bool InputTextDialog(QWidget* parent, const char* title, char* buffer, uint32_t size);

intptr_t InputTextDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kInputTextDialogTemplate;
