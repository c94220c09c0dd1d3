#pragma once
#include "core/TextStyle.h"
#include "platform/PostMessage.h"
#include "platform/WindowMessages.h"

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <map>

class QPainter;
class QTimer;
class CDialog;

// The six WM_CTLCOLOR* messages, edit to static.
constexpr bool IsCtlColorMessage(unsigned message)
{
    return message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC;
}

// Command ids of the Enter and Escape keys, and the message-box answers.
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7
};

// Notification codes in the high word of WM_COMMAND's wParam.
enum : unsigned
{
    BN_CLICKED = 0,
    STN_CLICKED = 0,
    STN_DBLCLK = 1,
    CBN_SELCHANGE = 1,
    LBN_SELCHANGE = 1,
    EN_CHANGE = 0x0300,
};

// WM_NOTIFY codes (lParam points to an NMHDR valid during the call).
enum : int
{
    TCN_SELCHANGE = -551,
    TVN_SELCHANGED = -402,
    LVN_ITEMCHANGED = -101,
    DTN_DATETIMECHANGE = -759,
    NM_DBLCLK = -3,
};

// Slider codes in the low word of WM_VSCROLL / WM_HSCROLL's wParam.
enum : unsigned
{
    TB_THUMBTRACK = 5,
    TB_THUMBPOSITION = 4,
    TB_ENDTRACK = 8
};

struct NMHDR
{
    HWND hwndFrom; // the dialog's handle
    uintptr_t idFrom;
    int code;
};

constexpr uintptr_t MakeWParam(unsigned low, unsigned high)
{
    return (uintptr_t(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
constexpr unsigned LoWord(uintptr_t v)
{
    return unsigned(v & 0xFFFF);
}
constexpr unsigned HiWord(uintptr_t v)
{
    return unsigned((v >> 16) & 0xFFFF);
}

// ---- templates ----------------------------------------------------------

enum class Ctl
{
    Static, // text
    Frame,  // empty static (sunken with kSunken), drawn on by its owner
    Icon,   // static showing icon `resource`
    Bitmap, // static showing bitmap `resource` at its real size
    GroupBox,
    Button,    // push button
    DefButton, // default push button (answers Enter when no button has focus)
    CheckBox,
    Radio,
    Edit,      // one line, or several with kMultiLine
    ComboList, // drop-down list
    ListBox,
    ListView, // report mode, columns added by the owner
    TreeView,
    Slider, // trackbar; vertical with kVertical
    Tab,    // tab strip; pages are child dialogs of another control
    DatePicker,
};

// Control styles; those a kind does not know are ignored.
enum : unsigned
{
    kCentre = 1u << 0,
    kRight = 1u << 1,
    kReadOnly = 1u << 2,
    kMultiLine = 1u << 3,
    kVScroll = 1u << 4,
    kBorder = 1u << 5,
    kNotify = 1u << 6, // statics report clicks and double clicks
    kHidden = 1u << 7,
    kDisabled = 1u << 8,
    kNumber = 1u << 9, // edits take digits only
    kVertical = 1u << 10,
    kSunken = 1u << 11,
    kSorted = 1u << 12,      // list boxes and combos keep their rows sorted
    kExtendedSel = 1u << 13, // list boxes: extended multiple selection
};

struct DialogItem
{
    Ctl kind;
    int id; // -1 for controls the code never reaches
    const char* text;
    int x, y, cx, cy; // dialog units
    unsigned style = 0;
    int resource = 0; // icon or bitmap number
};

// Dialog styles.
enum : unsigned
{
    kDlgSysMenu = 1u << 0, // close box
    kDlgMinimizeBox = 1u << 1,
    kDlgCentre = 1u << 2, // centred on the screen
    kDlgChild = 1u << 3,  // a page inside another control, no frame
    // The system's look: what the procedure leaves unhandled of WM_ERASEBKGND
    // and WM_CTLCOLOR* goes to DialogLookProc (ui/DialogLook.h).
    kDlgLook = 1u << 4,
};

struct DialogTemplate
{
    const char* title;
    int cx, cy; // dialog units
    const char* fontFace;
    int fontPoints;
    unsigned style;
    const DialogItem* items;
    size_t itemCount;
};

// Fixed base units of the templates' 8-point fonts (6 x 13 pixels), so that
// positions do not follow whatever face the font substitution picks.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
constexpr int DluToPixelsX(int dlu)
{
    return (dlu * kBaseUnitX + 2) / 4;
}
constexpr int DluToPixelsY(int dlu)
{
    return (dlu * kBaseUnitY + 4) / 8;
}

// ---- dialog procedures --------------------------------------------------

// Answers TRUE (1) when the message was handled; for WM_CTLCOLOR* the brush.
using DLGPROC = intptr_t (*)(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);

// What a WM_CTLCOLOR* handler sets (wParam points to it).
struct CtlColor
{
    bool hasTextColour = false;
    COLORREF textColour = 0;
    bool hasBkColour = false;
    COLORREF bkColour = 0;
    bool transparent = false;
};
enum : int
{
    TRANSPARENT = 1,
    OPAQUE = 2
};
void SetTextColor(uintptr_t hdc, COLORREF colour);
void SetBkColor(uintptr_t hdc, COLORREF colour);
void SetBkMode(uintptr_t hdc, int mode);

// A dialog built from its template, fed to its procedure. Lives on the UI
// thread; workers reach it only through PostMessage(Handle(), ...), which is
// dropped once the dialog has gone.
//
// Windows-like behaviour of the layer:
// - WM_INITDIALOG (lParam = the creation parameter) once the controls exist;
//   then every control's colours are asked with WM_CTLCOLOR* (wParam a
//   CtlColor*, lParam the control id) and applied through palettes.
// - WM_COMMAND wParam = MakeWParam(id, code), lParam = id: button and check
//   box clicks, static clicks (kNotify), edit changes (also programmatic
//   text), combo selection changes made by the user. Enter sends the
//   focused push button's id, else the default button's, else IDOK; Escape
//   sends IDCANCEL. QDialog's own Enter / Escape handling is off.
// - WM_CLOSE with wParam 0 from the close box; a procedure that leaves
//   WM_CLOSE unhandled gets WM_COMMAND IDCANCEL, as the platform's default.
// - WM_VSCROLL / WM_HSCROLL wParam = MakeWParam(code, position), lParam = id,
//   only for the user's moves (not for SetValue from code).
// - WM_NOTIFY wParam = id, lParam = NMHDR*: tab, tree and list selection
//   changes, date picker changes made by the user.
// - WM_TIMER wParam = timer id (SetTimer / KillTimer).
// - WM_ERASEBKGND then WM_PAINT with wParam = QPainter* on the dialog.
class CDialog : public QDialog
{
    Q_OBJECT
public:
    CDialog(const DialogTemplate& tpl, DLGPROC proc, QWidget* owner, intptr_t param);
    ~CDialog() override;

    HWND Handle() const { return m_hWnd; }
    // The dialog of a handle, null once it has gone (UI thread only).
    static CDialog* FromHandle(HWND handle);

    // The control of an id, null when the template has none.
    QWidget* Item(int id) const;
    template <class T> T* ItemAs(int id) const { return qobject_cast<T*>(Item(id)); }
    int ItemId(const QWidget* control) const;

    // Calls the procedure at once (SendMessage).
    intptr_t Send(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool Post(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0) const;

    // Modal: ends the dialog's loop with result. Modeless: see DestroyWindow.
    void End(intptr_t result);
    bool IsEnded() const { return m_bEnded; }
    intptr_t Result() const { return m_result; }

    void SetTimer(unsigned id, unsigned periodMs);
    void KillTimer(unsigned id);

    // Per-window and per-control user data (GWLP_USERDATA).
    intptr_t UserData() const { return m_userData; }
    void SetUserData(intptr_t value) { m_userData = value; }

    // Asks the colours of one control again (after its state changed).
    void RefreshItemColours(int id);

    // The default push button's id, 0 when none.
    int DefaultButtonId() const { return m_defaultId; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}

private:
    void Build(const DialogTemplate& tpl);
    QWidget* MakeControl(const DialogItem& item);
    void Connect(QWidget* w, const DialogItem& item);
    void ApplyColours(QWidget* w, int id);
    // Send, then the look's default procedure for what the procedure left
    // unhandled (kDlgLook only).
    intptr_t SendWithLook(unsigned message, uintptr_t wParam, intptr_t lParam);
    void Command(int id, unsigned code);
    void Notify(int id, int code);

    DLGPROC m_proc;
    HWND m_hWnd = kNoWindow;
    intptr_t m_userData = 0;
    intptr_t m_result = 0;
    bool m_bEnded = false;
    bool m_bLook = false; // kDlgLook
    int m_defaultId = 0;
    const QBrush* m_pDlgBrush = nullptr;
    std::map<int, QPointer<QWidget>> m_items;
    std::map<unsigned, QTimer*> m_timers;

    friend intptr_t DialogBoxParam(const DialogTemplate&, QWidget*, DLGPROC, intptr_t);
    friend CDialog* CreateDialogParam(const DialogTemplate&, QWidget*, DLGPROC, intptr_t);
};

// Runs a modal dialog and answers its End() result. With an owner the dialog
// is window-modal on it; without one (the main window, the agreement) it runs
// non-modal in a loop of its own, so other top-level windows stay usable.
intptr_t DialogBoxParam(const DialogTemplate& tpl, QWidget* owner, DLGPROC proc, intptr_t param);
// Creates and shows a modeless dialog: a top-level window owned by owner (a
// child widget of owner with kDlgChild). Deleted with its owner.
CDialog* CreateDialogParam(const DialogTemplate& tpl, QWidget* owner, DLGPROC proc, intptr_t param);
// Ends a modal dialog.
void EndDialog(CDialog* dlg, intptr_t result);
// Closes a modeless dialog: posts to its handle are dropped from now on and
// the widget is deleted once control returns to the event loop.
void DestroyWindow(CDialog* dlg);

// Runs any dialog (message box, file dialog) modally as DialogBoxParam does,
// answering QDialog's result.
int RunModal(QDialog* dialog);

// Per-control user data (SetWindowLongPtr on a control).
void SetWindowUserData(QWidget* control, intptr_t value);
intptr_t GetWindowUserData(const QWidget* control);

// Control helpers. They do not raise notifications, except SetDlgItemText on
// an edit, which raises EN_CHANGE as the platform does.
void SetDlgItemText(CDialog* dlg, int id, const char* text);
// Copies the text (UTF-8) into out, cut at a character boundary; 0 when the
// control is missing.
size_t GetDlgItemText(CDialog* dlg, int id, char* out, size_t size);
void CheckDlgButton(CDialog* dlg, int id, bool checked);
bool IsDlgButtonChecked(CDialog* dlg, int id);
// Shows icon or bitmap `resource` in a static control.
void SetDlgItemIcon(CDialog* dlg, int id, int resource);
void SetDlgItemBitmap(CDialog* dlg, int id, int resource);
