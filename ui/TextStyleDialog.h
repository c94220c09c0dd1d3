#pragma once
#include "core/TextStyle.h"
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

#include <functional>

// "Charte Texte": edits a text style on a working copy and hands it back only
// when the operator ends the dialog with "Appliquer". UI thread only; the
// dialog is modal, so one working copy serves every caller.

// True when applied (style then holds the new values); false for a null style
// or any other end, style untouched.
bool EditTextStyle(QWidget* owner, HINSTANCE instance, TextStyle* style);

intptr_t TextStyleDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kTextStyleDialogTemplate;

// Draws text at the top-left corner of control id of dlg, in the style's face
// with a 50-pixel cell, its text colour on its background colour (clipped to
// the control). The opacity is not shown. Nothing for a null text or style.
void DrawTextPreview(CDialog* dlg, int id, const char* text, const TextStyle* style);

// The selected row's text of a combo into out (size bytes, emptied first);
// false without a buffer or a selected row.
bool GetComboSelText(CDialog* dlg, int id, char* out, size_t size);

// The colour chooser behind "Couleur texte" / "Couleur fond": true with the
// chosen colour in colour, false on cancel (colour untouched).
bool ChooseColour(QWidget* owner, COLORREF* colour);
// Test seam: while set, ChooseColour answers through the hook.
using ChooseColourHook = std::function<bool(QWidget* owner, COLORREF* colour)>;
void SetChooseColourHook(ChooseColourHook hook);

// Message of the dialog: redraw the sample.
constexpr unsigned WMU_REPAINT_SAMPLE = WM_USER + 1;
