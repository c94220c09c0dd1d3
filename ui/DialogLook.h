#pragma once
#include "core/TextStyle.h"

#include <cstdint>

class QBrush;
class QColor;
class QFont;
class QPainter;
class QWidget;
class CDialog;

// The interface's colours, 0x00BBGGRR.
constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr COLORREF UI_COLOR_BACKGROUND = 0x11BBFF; // 255, 187, 17
constexpr COLORREF UI_COLOR_FIELD = 0x4CCBFF;      // 255, 203, 76
constexpr COLORREF UI_COLOR_TEXT = 0x3A2321;       // 33, 35, 58
constexpr COLORREF UI_COLOR_VUMETER = 0xAF6760;    // 96, 103, 175

QColor ColorRefToQColor(COLORREF colour);

// Brushes handed out by WM_CTLCOLOR* handlers (return them cast to intptr_t).
using HBRUSH = const QBrush*;
extern HBRUSH g_hbrWindow; // UI_COLOR_BACKGROUND
extern HBRUSH g_hbrField;  // UI_COLOR_FIELD
// The main window's clock font: 35 pixels high, 12 wide, "Times New Roman".
extern const QFont* g_hClockFont;

// Creates the clock font and the two brushes; true. UI thread, once, before
// any dialog that uses them is shown. The brushes are usable (with their
// colours) also before this call, so a dialog opened alone still has its look.
bool CreateUIResources();
void DeleteUIResources();

// Fills the whole client area of window with UI_COLOR_BACKGROUND.
void PaintBackground(QWidget* window, QPainter* dc);

// Text UI_COLOR_TEXT on a transparent background, over brush: what a
// WM_CTLCOLOR* handler answers when its dialog departs from the standard rule.
intptr_t LookCtlColor(uintptr_t hdc, HBRUSH brush);

// The colour rule most dialogs follow, for their WM_CTLCOLOR* messages: text
// UI_COLOR_TEXT on a transparent background, g_hbrField for edits and
// g_hbrWindow for everything else. Answers the brush.
intptr_t StandardCtlColor(unsigned message, uintptr_t hdc);

// A WM_CTLCOLOR* answer: handled, and the control keeps the system's colours
// (the look's default does not apply to it).
constexpr intptr_t kSystemColours = -1;

// The default procedure of every dialog with the style kDlgLook, which CDialog
// calls for what the dialog's procedure leaves unhandled (answers 0):
// WM_ERASEBKGND paints the background (PaintBackground) and WM_CTLCOLOR*
// follows StandardCtlColor. Answers 0 for every other message.
intptr_t DialogLookProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);

// A tooltip on one control of a dialog. Null when the id, the dialog or the
// text is missing or the dialog has no such control.
struct ToolTip;
ToolTip* CreateToolTip(int id, CDialog* dlg, const char* text);
void DestroyToolTip(CDialog* dlg, ToolTip* tip);

bool EnableDlgItem(CDialog* dlg, int id, bool enable);
bool ShowDlgItem(CDialog* dlg, int id, bool show);
