/*
 * Holds the colours, brushes and clock font the dialogs share, and answers the painting messages a
 * dialog leaves unhandled. DialogLookProc paints the background itself and passes colour messages
 * through StandardCtlColor, which picks the brush, to LookCtlColor, which sets up the text. Small
 * helpers act on one control by its id.
 */
#include "ui/DialogLook.h"

#include "ui/CDialog.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Static brushes so that the pointers stay valid for the whole process, even
// for a dialog opened before CreateUIResources (tests, the agreement).
const QBrush s_windowBrush(QColor(255, 187, 17));
const QBrush s_fieldBrush(QColor(255, 203, 76));

QFont* s_pClockFont = nullptr;

} // namespace

HBRUSH g_hbrWindow = &s_windowBrush;
HBRUSH g_hbrField = &s_fieldBrush;
const QFont* g_hClockFont = nullptr;

// The QPointer turns null when the control is destroyed, so a tip may outlive its dialog.
struct ToolTip
{
    QPointer<QWidget> control;
};

QColor ColorRefToQColor(COLORREF c)
{
    // Red is the low byte: 0x11BBFF gives 255, 187, 17.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

bool CreateUIResources()
{
    // A second call keeps the existing font, so pointers already handed out stay valid.
    if (!s_pClockFont) {
        s_pClockFont = new QFont(QStringLiteral("Times New Roman"));
        // A logical font of cell height 35 and average width 12: the face's
        // em is about 32 pixels, narrowed a little to that average width.
        s_pClockFont->setPixelSize(32);
        s_pClockFont->setStretch(94);
    }
    g_hClockFont = s_pClockFont;
    g_hbrWindow = &s_windowBrush;
    g_hbrField = &s_fieldBrush;
    return true;
}

void DeleteUIResources()
{
    // The public pointer is cleared before the font goes; the brushes are static and stay.
    g_hClockFont = nullptr;
    delete s_pClockFont;
    s_pClockFont = nullptr;
}

void PaintBackground(QWidget* window, QPainter* dc)
{
    if (window && dc) {
        dc->fillRect(window->rect(), ColorRefToQColor(UI_COLOR_BACKGROUND));
    }
}

intptr_t LookCtlColor(uintptr_t hdc, HBRUSH brush)
{
    SetTextColor(hdc, UI_COLOR_TEXT);
    SetBkMode(hdc, TRANSPARENT);
    return reinterpret_cast<intptr_t>(brush);
}

intptr_t StandardCtlColor(unsigned message, uintptr_t hdc)
{
    return LookCtlColor(hdc, message == WM_CTLCOLOREDIT ? g_hbrField : g_hbrWindow);
}

intptr_t DialogLookProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t)
{
    if (message == WM_ERASEBKGND) {
        PaintBackground(dlg, reinterpret_cast<QPainter*>(wParam));
        return 1;
    }
    return IsCtlColorMessage(message) ? StandardCtlColor(message, wParam) : 0;
}

ToolTip* CreateToolTip(int id, CDialog* dlg, const char* text)
{
    // Id 0 counts as missing. The caller owns the result and gives it back to DestroyToolTip.
    if (!id || !dlg || !text) {
        return nullptr;
    }
    QWidget* control = dlg->Item(id);
    if (!control) {
        return nullptr;
    }
    control->setToolTip(QString::fromUtf8(text));
    return new ToolTip{control};
}

void DestroyToolTip(CDialog*, ToolTip* tip)
{
    if (!tip) {
        return;
    }
    if (tip->control) {
        tip->control->setToolTip(QString());
    }
    delete tip;
}

bool EnableDlgItem(CDialog* dlg, int id, bool enable)
{
    if (QWidget* w = dlg ? dlg->Item(id) : nullptr) {
        w->setEnabled(enable);
    }
    // True even when the dialog or the control is missing.
    return true;
}

bool ShowDlgItem(CDialog* dlg, int id, bool show)
{
    if (QWidget* w = dlg ? dlg->Item(id) : nullptr) {
        w->setVisible(show);
    }
    return true;
}
