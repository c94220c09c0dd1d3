#include "ui/CDialog.h"

#include "platform/Paths.h"
#include "ui/DialogLook.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const char* const kUserDataProperty = "quorvelUserData";
constexpr int kComboLineDlu = 14;
const char* const kKindProperty = "quorvelKind";

// A static control that reports clicks when it has the notify style.
class CStaticControl : public QLabel
{
public:
    // An empty function means the control stays silent; both mouse handlers test for that before
    // calling.
    CStaticControl(QWidget* parent, std::function<void(unsigned)> notify)
        : QLabel(parent), m_notify(std::move(notify))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (m_notify && e->button() == Qt::LeftButton) {
            m_notify(STN_CLICKED);
        }
        QLabel::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (m_notify && e->button() == Qt::LeftButton) {
            m_notify(STN_DBLCLK);
        }
        QLabel::mouseDoubleClickEvent(e);
    }

private:
    std::function<void(unsigned)> m_notify;
};

Ctl KindOf(const QWidget* w)
{
    return static_cast<Ctl>(w->property(kKindProperty).toInt());
}

// Which WM_CTLCOLOR* message a control sends, as the platform's controls do:
// read-only edits, check boxes, radios, group boxes and sliders count as
// statics.
unsigned ColourMessageOf(const QWidget* w)
{
    switch (KindOf(w)) {
    case Ctl::Edit:
        // Both QLineEdit and QPlainTextEdit expose a "readOnly" property, so one lookup by name
        // serves single and multi-line edits.
        return (w->property("readOnly").toBool() || !w->isEnabled()) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    case Ctl::ComboList:
    case Ctl::ListBox:
        return WM_CTLCOLORLISTBOX;
    case Ctl::Button:
    case Ctl::DefButton:
        return WM_CTLCOLORBTN;
    case Ctl::ListView:
    case Ctl::TreeView:
    case Ctl::Tab:
    case Ctl::DatePicker:
        return 0; // these controls keep their own colours
    default:
        return WM_CTLCOLORSTATIC;
    }
}

QColor ToQColor(COLORREF c)
{
    // A COLORREF keeps red in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Maps handles to live dialogs. The QPointer turns null when its dialog is destroyed, so a stale
// entry yields null and not a dangling pointer.
std::map<HWND, QPointer<CDialog>>& Dialogs()
{
    static std::map<HWND, QPointer<CDialog>> s_dialogs; // UI thread only
    return s_dialogs;
}

} // namespace

// Here hdc is the address of a CtlColor, which the dialog passes as wParam of the WM_CTLCOLOR*
// messages. Call the three setters only while handling those: the paint messages carry a QPainter
// in wParam, which must not be written through as a CtlColor.
void SetTextColor(uintptr_t hdc, COLORREF colour)
{
    if (auto* c = reinterpret_cast<CtlColor*>(hdc)) {
        c->hasTextColour = true;
        c->textColour = colour;
    }
}

void SetBkColor(uintptr_t hdc, COLORREF colour)
{
    if (auto* c = reinterpret_cast<CtlColor*>(hdc)) {
        c->hasBkColour = true;
        c->bkColour = colour;
    }
}

void SetBkMode(uintptr_t hdc, int mode)
{
    if (auto* c = reinterpret_cast<CtlColor*>(hdc)) {
        c->transparent = (mode == TRANSPARENT);
    }
}

CDialog::CDialog(const DialogTemplate& tpl, DLGPROC proc, QWidget* owner, intptr_t param)
    : QDialog(owner), m_proc(proc), m_bLook((tpl.style & kDlgLook) != 0)
{
    m_hWnd = RegisterMessageReceiver(this);
    Dialogs()[m_hWnd] = this;
    Build(tpl);
    Send(WM_INITDIALOG, 0, param);
    for (auto& [id, w] : m_items) {
        if (w) {
            ApplyColours(w, id);
        }
    }
    // The dialog itself.
    CtlColor cc;
    intptr_t brush = m_proc ? SendWithLook(WM_CTLCOLORDLG, reinterpret_cast<uintptr_t>(&cc), 0) : 0;
    if (brush && brush != kSystemColours) {
        m_pDlgBrush = reinterpret_cast<const QBrush*>(brush);
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, *m_pDlgBrush);
        if (cc.hasTextColour) {
            pal.setColor(QPalette::WindowText, ToQColor(cc.textColour));
        }
        setPalette(pal);
    }
}

CDialog::~CDialog()
{
    UnregisterMessageReceiver(m_hWnd);
    // Erasing a handle that DestroyWindow has already removed does nothing.
    Dialogs().erase(m_hWnd);
}

CDialog* CDialog::FromHandle(HWND handle)
{
    auto it = Dialogs().find(handle);
    return it == Dialogs().end() ? nullptr : it->second.data();
}

void CDialog::Build(const DialogTemplate& tpl)
{
    setWindowTitle(QString::fromUtf8(tpl.title ? tpl.title : ""));
    QFont font(QString::fromUtf8(tpl.fontFace ? tpl.fontFace : "MS Sans Serif"));
    // Points at 96 dpi as pixels, so text keeps the size the layout was made for.
    font.setPixelSize((tpl.fontPoints > 0 ? tpl.fontPoints : 8) * 96 / 72 + 0);
    setFont(font);
    setFixedSize(DluToPixelsX(tpl.cx), DluToPixelsY(tpl.cy));
    setSizeGripEnabled(false);

    if (tpl.style & kDlgChild) {
        setWindowFlags(Qt::Widget);
    } else {
        Qt::WindowFlags flags = (parentWidget() ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                                Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
        if (tpl.style & kDlgSysMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (tpl.style & kDlgMinimizeBox) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        setWindowFlags(flags);
        // Balloon tips show also while the window is not active.
        setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    for (size_t i = 0; i < tpl.itemCount; ++i) {
        const DialogItem& item = tpl.items[i];
        QWidget* w = MakeControl(item);
        // A drop-down list's height in a template includes its open list; the
        // closed control is one line high.
        const int cy = item.kind == Ctl::ComboList ? std::min(item.cy, kComboLineDlu) : item.cy;
        w->setGeometry(DluToPixelsX(item.x), DluToPixelsY(item.y), DluToPixelsX(item.cx), DluToPixelsY(cy));
        w->setProperty(kKindProperty, int(item.kind));
        if (item.id != -1) {
            w->setObjectName(QStringLiteral("ctl%1").arg(item.id));
            m_items[item.id] = w;
        }
        if (item.style & kDisabled) {
            w->setEnabled(false);
        }
        if (item.style & kHidden) {
            w->hide();
        }
        Connect(w, item);
    }
    if (tpl.style & kDlgCentre) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
}

QWidget* CDialog::MakeControl(const DialogItem& item)
{
    const QString text = QString::fromUtf8(item.text ? item.text : "");
    const Qt::Alignment hAlign = (item.style & kCentre)  ? Qt::AlignHCenter
                                 : (item.style & kRight) ? Qt::AlignRight
                                                         : Qt::AlignLeft;
    const int id = item.id;
    switch (item.kind) {
    case Ctl::Static:
    case Ctl::Frame:
    case Ctl::Icon:
    case Ctl::Bitmap: {
        std::function<void(unsigned)> notify;
        if (item.style & kNotify) {
            notify = [this, id](unsigned code) { Command(id, code); };
        }
        auto* l = new CStaticControl(this, std::move(notify));
        if (item.kind == Ctl::Static) {
            l->setText(text);
            l->setAlignment(hAlign | Qt::AlignTop);
            l->setWordWrap(true);
        } else if (item.kind == Ctl::Icon) {
            l->setPixmap(IconPixmap(item.resource));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        } else if (item.kind == Ctl::Bitmap) {
            l->setPixmap(BitmapPixmap(item.resource));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        if (item.style & kSunken) {
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setLineWidth(1);
        } else if (item.style & kBorder) {
            l->setFrameStyle(QFrame::Box | QFrame::Plain);
        }
        return l;
    }
    case Ctl::GroupBox:
        return new QGroupBox(text, this);
    case Ctl::Button:
    case Ctl::DefButton: {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        b->setDefault(false);
        if (item.kind == Ctl::DefButton && m_defaultId == 0) {
            m_defaultId = id;
        }
        return b;
    }
    case Ctl::CheckBox:
        return new QCheckBox(text, this);
    case Ctl::Radio:
        return new QRadioButton(text, this);
    case Ctl::Edit: {
        if (item.style & kMultiLine) {
            auto* e = new QPlainTextEdit(this);
            e->setReadOnly(item.style & kReadOnly);
            e->setPlainText(text);
            e->setVerticalScrollBarPolicy((item.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(item.style & kBorder)) {
                e->setFrameStyle(QFrame::NoFrame);
            }
            if (item.style & kCentre) {
                QTextOption opt = e->document()->defaultTextOption();
                opt.setAlignment(Qt::AlignHCenter);
                e->document()->setDefaultTextOption(opt);
            }
            e->setTabChangesFocus(true);
            return e;
        }
        auto* e = new QLineEdit(text, this);
        e->setReadOnly(item.style & kReadOnly);
        e->setAlignment(hAlign | Qt::AlignVCenter);
        if (item.style & kNumber) {
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        }
        return e;
    }
    case Ctl::ComboList: {
        auto* c = new QComboBox(this);
        c->setEditable(false);
        return c;
    }
    case Ctl::ListBox: {
        auto* l = new QListWidget(this);
        l->setSortingEnabled((item.style & kSorted) != 0);
        if (item.style & kExtendedSel) {
            l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        if (item.style & kVScroll) {
            l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        return l;
    }
    case Ctl::ListView: {
        auto* t = new QTreeWidget(this);
        t->setRootIsDecorated(false);
        t->setItemsExpandable(false);
        t->setUniformRowHeights(true);
        t->setColumnCount(0);
        return t;
    }
    case Ctl::TreeView: {
        auto* t = new QTreeWidget(this);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        return t;
    }
    case Ctl::Slider: {
        auto* s = new QSlider((item.style & kVertical) ? Qt::Vertical : Qt::Horizontal, this);
        s->setTickPosition(QSlider::NoTicks);
        return s;
    }
    case Ctl::Tab:
        return new QTabBar(this);
    case Ctl::DatePicker: {
        auto* d = new QDateEdit(this);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return d;
    }
    }
    return new QWidget(this);
}

// Translates each widget's signals into the message its Win32 counterpart would send. The choice
// of signal decides whether changes made by code are reported as well as the user's.
void CDialog::Connect(QWidget* w, const DialogItem& item)
{
    const int id = item.id;
    switch (item.kind) {
    case Ctl::Button:
    case Ctl::DefButton:
    case Ctl::CheckBox:
    case Ctl::Radio:
        // The clicked signal comes from the user, not from setChecked, so CheckDlgButton sends no
        // WM_COMMAND.
        connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this,
                [this, id] { Command(id, BN_CLICKED); });
        break;
    case Ctl::Edit:
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // This signal also follows changes made by code: SetDlgItemText with a different text
            // re-enters the procedure with EN_CHANGE.
            connect(e, &QLineEdit::textChanged, this, [this, id] { Command(id, EN_CHANGE); });
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            connect(p, &QPlainTextEdit::textChanged, this, [this, id] { Command(id, EN_CHANGE); });
        }
        break;
    case Ctl::ComboList:
        // The activated signal reports only the user's choice, and does so even when the same
        // entry is picked again.
        connect(static_cast<QComboBox*>(w), &QComboBox::activated, this,
                [this, id] { Command(id, CBN_SELCHANGE); });
        break;
    case Ctl::ListBox:
        connect(static_cast<QListWidget*>(w), &QListWidget::itemClicked, this,
                [this, id] { Command(id, LBN_SELCHANGE); });
        break;
    case Ctl::ListView: {
        auto* t = static_cast<QTreeWidget*>(w);
        // Fires whenever the current item changes, whether the user or code moved it.
        connect(t, &QTreeWidget::currentItemChanged, this, [this, id] { Notify(id, LVN_ITEMCHANGED); });
        connect(t, &QTreeWidget::itemDoubleClicked, this, [this, id] { Notify(id, NM_DBLCLK); });
        break;
    }
    case Ctl::TreeView:
        connect(static_cast<QTreeWidget*>(w), &QTreeWidget::currentItemChanged, this,
                [this, id] { Notify(id, TVN_SELCHANGED); });
        break;
    case Ctl::Tab:
        connect(static_cast<QTabBar*>(w), &QTabBar::currentChanged, this,
                [this, id] { Notify(id, TCN_SELCHANGE); });
        break;
    case Ctl::DatePicker:
        // Only the user's edits notify; SetDate from code runs with signals blocked.
        connect(static_cast<QDateEdit*>(w), &QDateEdit::dateChanged, this,
                [this, id] { Notify(id, DTN_DATETIMECHANGE); });
        break;
    case Ctl::Slider: {
        auto* s = static_cast<QSlider*>(w);
        const unsigned message = (item.style & kVertical) ? WM_VSCROLL : WM_HSCROLL;
        // actionTriggered comes before the new value is set; the message goes
        // out once the value has changed, so the procedure reads the new one.
        auto pending = std::make_shared<bool>(false);
        connect(s, &QSlider::actionTriggered, this, [pending] { *pending = true; });
        // A value set by code raises no actionTriggered, so the flag is still false and nothing is
        // sent. When the user steps or drags, the flag is set first and the new value then goes
        // out once.
        connect(s, &QSlider::valueChanged, this, [this, s, id, message, pending](int value) {
            if (!*pending) {
                return;
            }
            *pending = false;
            // While the handle is held down the position goes out as TB_THUMBTRACK, otherwise as
            // TB_THUMBPOSITION. The last argument is the control's id, not a window handle.
            Send(message, MakeWParam(s->isSliderDown() ? TB_THUMBTRACK : TB_THUMBPOSITION, unsigned(value)),
                 id);
        });
        // Closes a drag with the final position, even if the value ended where it began.
        connect(s, &QSlider::sliderReleased, this,
                [this, s, id, message] { Send(message, MakeWParam(TB_ENDTRACK, unsigned(s->value())), id); });
        break;
    }
    default:
        break;
    }
}

void CDialog::ApplyColours(QWidget* w, int id)
{
    const unsigned message = ColourMessageOf(w);
    if (!message || !m_proc) {
        return;
    }
    CtlColor cc;
    intptr_t brush = SendWithLook(message, reinterpret_cast<uintptr_t>(&cc), id);
    if (!brush || brush == kSystemColours) {
        return;
    }
    const QBrush& b = *reinterpret_cast<const QBrush*>(brush);
    // Opaque text over a colour of its own: the control shows that colour.
    const QBrush fill = (!cc.transparent && cc.hasBkColour) ? QBrush(ToQColor(cc.bkColour)) : b;
    QPalette pal = w->palette();
    switch (KindOf(w)) {
    case Ctl::Edit:
    case Ctl::ComboList:
    case Ctl::ListBox:
        pal.setBrush(QPalette::Base, fill);
        if (cc.hasTextColour) {
            pal.setColor(QPalette::Text, ToQColor(cc.textColour));
        }
        break;
    case Ctl::Button:
    case Ctl::DefButton:
        // Push buttons keep their face; only the text colour follows.
        if (cc.hasTextColour) {
            pal.setColor(QPalette::ButtonText, ToQColor(cc.textColour));
        }
        break;
    case Ctl::GroupBox:
        // A group box frames other controls: filling it would hide them.
        if (cc.hasTextColour) {
            pal.setColor(QPalette::WindowText, ToQColor(cc.textColour));
        }
        break;
    default:
        pal.setBrush(QPalette::Window, fill);
        if (cc.hasTextColour) {
            pal.setColor(QPalette::WindowText, ToQColor(cc.textColour));
            pal.setColor(QPalette::Text, ToQColor(cc.textColour));
        }
        w->setAutoFillBackground(true);
        break;
    }
    w->setPalette(pal);
}

void CDialog::RefreshItemColours(int id)
{
    if (QWidget* w = Item(id)) {
        // An empty palette drops the earlier colours first. Otherwise a colour the procedure no
        // longer sets would linger.
        w->setPalette(QPalette());
        w->setAutoFillBackground(false);
        ApplyColours(w, id);
        w->update();
    }
}

// Gives null for an unknown id and for a control that has since been deleted.
QWidget* CDialog::Item(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.data();
}

// Searches the map by widget; 0 means not found, and keyPressEvent relies on that.
int CDialog::ItemId(const QWidget* control) const
{
    for (const auto& [id, w] : m_items) {
        if (w == control) {
            return id;
        }
    }
    return 0;
}

// The single way into the procedure for events and posted messages. If WM_CLOSE is answered with 0
// and the dialog is still open, it follows up with an IDCANCEL command; a procedure that returns 1
// suppresses that.
intptr_t CDialog::Send(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (!m_proc) {
        return 0;
    }
    // A procedure may end or destroy the dialog while handling the message.
    QPointer<CDialog> self(this);
    intptr_t r = m_proc(this, message, wParam, lParam);
    // The guard must be tested first, because m_bEnded cannot be read once the dialog is gone.
    if (self && message == WM_CLOSE && r == 0 && !m_bEnded) {
        // The platform's default for an unhandled close.
        m_proc(this, WM_COMMAND, MakeWParam(IDCANCEL, 0), 0);
    }
    return r;
}

intptr_t CDialog::SendWithLook(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    QPointer<CDialog> self(this);
    const intptr_t r = Send(message, wParam, lParam);
    if (r || !self || !m_bLook) {
        return r;
    }
    return DialogLookProc(this, message, wParam, lParam);
}

// Queues the message instead of calling the procedure; it arrives later through event().
bool CDialog::Post(unsigned message, uintptr_t wParam, intptr_t lParam) const
{
    return PostMessage(m_hWnd, message, wParam, lParam);
}

void CDialog::Command(int id, unsigned code)
{
    // The id and the notification code are packed into wParam. BN_CLICKED is 0, so a click on
    // button 1003 arrives as plain 1003. lParam carries the id, where Win32 would pass a window
    // handle.
    Send(WM_COMMAND, MakeWParam(unsigned(id), code), id);
}

void CDialog::Notify(int id, int code)
{
    // The header lives on the stack, so its address in lParam is valid only while the message is
    // handled and must not be stored or posted.
    NMHDR hdr{m_hWnd, uintptr_t(id), code};
    Send(WM_NOTIFY, uintptr_t(id), reinterpret_cast<intptr_t>(&hdr));
}

// Closes the dialog without deleting it. Only the first call counts: the flag is set before hide
// and finished, so a nested call made from either returns at once.
void CDialog::End(intptr_t result)
{
    if (m_bEnded) {
        return;
    }
    m_bEnded = true;
    m_result = result;
    for (auto& [id, t] : m_timers) {
        t->stop();
    }
    hide();
    // The signal carries an int, which can cut a wide value short; DialogBoxParam reads the full
    // one from m_result.
    emit finished(int(result));
}

void CDialog::SetTimer(unsigned id, unsigned periodMs)
{
    // A reference to the map's slot, which is null for a new id. Setting an existing timer again
    // restarts it with the new period and makes no second connection.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { Send(WM_TIMER, id, 0); });
    }
    t->start(int(periodMs));
}

void CDialog::KillTimer(unsigned id)
{
    auto it = m_timers.find(id);
    if (it != m_timers.end()) {
        // The timer object stays in the map, and SetTimer can start it again.
        it->second->stop();
    }
}

bool CDialog::event(QEvent* e)
{
    WindowMessage m;
    if (GetWindowMessage(e, &m)) {
        // Messages still queued when the dialog ended are dropped, yet count as handled.
        if (!m_bEnded) {
            Send(m.message, m.wParam, m.lParam);
        }
        return true;
    }
    return QDialog::event(e);
}

void CDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    intptr_t erased = SendWithLook(WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&p), 0);
    if (!erased && m_pDlgBrush) {
        p.fillRect(rect(), *m_pDlgBrush);
    }
    Send(WM_PAINT, reinterpret_cast<uintptr_t>(&p), 0);
}

void CDialog::keyPressEvent(QKeyEvent* e)
{
    // Keys combined with Ctrl, Alt or Meta go to Qt; Shift and the keypad flag do not matter here.
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Return presses the focused push button if it has an id, else the template's default
        // button, else IDOK.
        int id = m_defaultId ? m_defaultId : int(IDOK);
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
            if (int focused = ItemId(b)) {
                id = focused;
            }
        }
        Command(id, BN_CLICKED);
        e->accept();
        return;
    }
    case Qt::Key_Escape:
        // Escape is sent as a command and does not reach QDialog, which would close the dialog
        // without asking the procedure.
        Command(IDCANCEL, BN_CLICKED);
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CDialog::closeEvent(QCloseEvent* e)
{
    // The close box: the procedure decides (WM_CLOSE with wParam 0).
    e->ignore();
    if (!m_bEnded) {
        Send(WM_CLOSE, 0, 0);
    }
}

// Shows the dialog and blocks in a nested event loop until finished is emitted, while other events
// go on being handled. With an owner only the owner's windows are blocked.
int RunModal(QDialog* dialog)
{
    if (dialog->parentWidget() && dialog->isWindow()) {
        dialog->setWindowModality(Qt::WindowModal);
    }
    QEventLoop loop;
    int result = 0;
    bool done = false;
    // Connected before show, so an end that happens while showing is noticed. Quitting a loop that
    // has not started has no effect, which is why done is checked before exec.
    auto c = QObject::connect(dialog, &QDialog::finished, &loop, [&](int r) {
        result = r;
        done = true;
        loop.quit();
    });
    dialog->show();
    if (!done) {
        loop.exec(QEventLoop::DialogExec);
    }
    QObject::disconnect(c);
    return result;
}

intptr_t DialogBoxParam(const DialogTemplate& tpl, QWidget* owner, DLGPROC proc, intptr_t param)
{
    auto* dlg = new CDialog(tpl, proc, owner, param);
    QPointer<CDialog> guard(dlg);
    // The procedure may already have ended the dialog during WM_INITDIALOG; then it is never shown
    // and its result is returned directly.
    if (!dlg->m_bEnded) {
        RunModal(dlg);
    }
    // If the dialog was destroyed while the loop ran, the result is 0 and the delete below acts on
    // null, which does nothing.
    intptr_t result = guard ? guard->m_result : 0;
    delete guard.data();
    return result;
}

// Returns at once with a visible dialog. EndDialog only hides such a dialog; it lives until
// DestroyWindow or until its owner is deleted.
CDialog* CreateDialogParam(const DialogTemplate& tpl, QWidget* owner, DLGPROC proc, intptr_t param)
{
    auto* dlg = new CDialog(tpl, proc, owner, param);
    dlg->show();
    return dlg;
}

void EndDialog(CDialog* dlg, intptr_t result)
{
    if (dlg) {
        dlg->End(result);
    }
}

void DestroyWindow(CDialog* dlg)
{
    if (!dlg) {
        return;
    }
    // The handle is withdrawn before End, so lookups made by listeners to finished no longer find
    // the dialog. Deletion is deferred, which lets a procedure call this for its own dialog and
    // still return normally.
    UnregisterMessageReceiver(dlg->Handle());
    Dialogs().erase(dlg->Handle());
    dlg->End(0);
    dlg->deleteLater();
}

void SetWindowUserData(QWidget* control, intptr_t value)
{
    if (control) {
        control->setProperty(kUserDataProperty, QVariant::fromValue<qlonglong>(value));
    }
}

intptr_t GetWindowUserData(const QWidget* control)
{
    // A control that never had a value set reads as 0, the same as a null control.
    return control ? intptr_t(control->property(kUserDataProperty).toLongLong()) : 0;
}

// Picks the setter by widget class; QAbstractButton covers push buttons, check boxes and radios
// alike. An unknown id gives a null widget, all the casts fail and nothing happens.
void SetDlgItemText(CDialog* dlg, int id, const char* text)
{
    QWidget* w = dlg ? dlg->Item(id) : nullptr;
    const QString t = QString::fromUtf8(text ? text : "");
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(t);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->setPlainText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(t);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(t);
    }
}

size_t GetDlgItemText(CDialog* dlg, int id, char* out, size_t size)
{
    if (!out || size == 0) {
        return 0;
    }
    // Emptied first, so the caller has a valid string even when the control is not found. The text
    // is copied as UTF-8, so the size counts bytes: "é" takes two.
    out[0] = '\0';
    QWidget* w = dlg ? dlg->Item(id) : nullptr;
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        t = e->text();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        t = p->toPlainText();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        t = b->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        t = g->title();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        t = l->text();
    } else {
        return 0;
    }
    return CopyText(out, size, t.toUtf8().constData());
}

void CheckDlgButton(CDialog* dlg, int id, bool checked)
{
    if (auto* b = dlg ? dlg->ItemAs<QAbstractButton>(id) : nullptr) {
        b->setChecked(checked);
    }
}

bool IsDlgButtonChecked(CDialog* dlg, int id)
{
    auto* b = dlg ? dlg->ItemAs<QAbstractButton>(id) : nullptr;
    // A missing control, or one that is not a button, counts as unchecked.
    return b && b->isChecked();
}

void SetDlgItemIcon(CDialog* dlg, int id, int resource)
{
    if (auto* l = dlg ? dlg->ItemAs<QLabel>(id) : nullptr) {
        l->setPixmap(IconPixmap(resource));
    }
}

void SetDlgItemBitmap(CDialog* dlg, int id, int resource)
{
    if (auto* l = dlg ? dlg->ItemAs<QLabel>(id) : nullptr) {
        l->setPixmap(BitmapPixmap(resource));
    }
}
