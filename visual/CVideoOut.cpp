/*
 * Holds the video window and the latest picture for it, and turns raw window events into reports
 * posted to a receiver. A picture is stored under m_picLock and a message asks the window to
 * repaint, so painting happens in the window's own event handling while the client size and
 * picture can be read through the same lock. A first move or resize posts WMU_VIDEO_MOVING; once
 * events have stopped for a while, the settle timer corrects the frame if needed, stores the
 * windowed rectangle and posts WMU_VIDEO_SETTLED. Create must come before full screen or placement
 * has any effect, and Destroy withdraws the handles before the window is deleted.
 */
#include "visual/CVideoOut.h"

#include "visual/Drawing.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>

CVideoOut* g_pVideoOut = nullptr;

namespace {

// A posted picture is waiting to be painted (the window's own message).
constexpr unsigned kPictureMessage = 0x7F01;

// The timer polls every 50 ms while a move is in progress, and the settle needs 200 ms without a
// new event. With the last event at 1000 ms, the first tick at 1200 ms or later ends the move.
constexpr int kSettleTimerMs = 50;
constexpr int kSettleAfterMs = 200;
constexpr int kCursorRestMs = 2000;

int64_t NowMs()
{
    using namespace std::chrono;
    // Never 0: 0 means "no move in progress".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// The monitor number of "\\.\DISPLAYn", 0 for any other name.
int MonitorNumberOf(const char* name)
{
    static const char kPrefix[] = "\\\\.\\DISPLAY";
    if (!name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) {
        return 0;
    }
    const char* digits = name + sizeof kPrefix - 1;
    // A first digit of 1 to 9 refuses an empty number, zero and leading zeros.
    if (*digits < '1' || *digits > '9') {
        return 0;
    }
    int n = 0;
    for (const char* p = digits; *p; ++p) {
        // The bound is tested before the multiplication, so n never passes 1000 * 10 + 9 = 10009
        // and cannot overflow, however long the name is.
        if (*p < '0' || *p > '9' || n > 1000) {
            return 0;
        }
        n = n * 10 + (*p - '0');
    }
    return n;
}

// Screens are counted from 1 in Qt's list order, so 0, the answer for an unreadable name, gives
// null. Without a GUI application there is no list to ask.
QScreen* ScreenOf(int n)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    return n >= 1 && n <= screens.size() ? screens[n - 1] : nullptr;
}

} // namespace

// The window itself: paints the latest picture, turns window events into
// the reports of CVideoOut. User-interface thread.
class VideoWindow : public QWidget
{
public:
    explicit VideoWindow(CVideoOut* out) : m_pOut(out)
    {
        setAttribute(Qt::WA_NativeWindow);
        // Tells Qt not to erase the background, which obliges paintEvent to cover every pixel; its
        // black fill does so.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QString::fromUtf8("Vidéo"));
        // Without tracking, moves arrive only while a button is held, and a hidden cursor would
        // not come back on a plain move.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        m_settle.setInterval(kSettleTimerMs);
        QObject::connect(&m_settle, &QTimer::timeout, this, [this] { m_pOut->OnSettleTimer(); });
        m_rest.setSingleShot(true);
        m_rest.setInterval(kCursorRestMs);
        QObject::connect(&m_rest, &QTimer::timeout, this, [this] {
            // The count stays at 0 or 1: hiding needs 0 here, and mouseMoveEvent shows the cursor
            // again only from 1.
            if (m_nCursorHideCount < 1) {
                setCursor(Qt::BlankCursor);
                ++m_nCursorHideCount;
            }
        });
        auto displayChanged = [this] { m_pOut->Post(WM_DISPLAYCHANGE); };
        QObject::connect(qApp, &QGuiApplication::screenAdded, this, [this, displayChanged](QScreen* s) {
            WatchScreen(s, displayChanged);
            displayChanged();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, this, displayChanged);
        for (QScreen* s : QGuiApplication::screens()) {
            WatchScreen(s, displayChanged);
        }
        m_hWnd = RegisterMessageReceiver(this);
    }
    ~VideoWindow() override { UnregisterMessageReceiver(m_hWnd); }

    HWND Handle() const { return m_hWnd; }
    int CursorHideCount() const { return m_nCursorHideCount; }
    QTimer m_settle;

protected:
    // Posted messages are consumed here and do not reach QWidget. A picture message only schedules
    // a repaint, so several in a row can end in one paint of the latest picture.
    bool event(QEvent* e) override
    {
        WindowMessage msg;
        if (GetWindowMessage(e, &msg)) {
            if (msg.message == kPictureMessage) {
                update();
            }
            return true;
        }
        return QWidget::event(e);
    }
    // The picture is drawn unscaled at the client's top left. After a resize an older picture may
    // be smaller, leaving black around it, or larger, and then the clip cuts it. The report goes
    // out after the drawing, so its handler can repaint over this picture.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QImage picture = m_pOut->GetPicture();
        const QRect client = m_pOut->GetClientRect();
        if (!picture.isNull()) {
            p.setClipRect(client);
            p.drawImage(client.topLeft(), picture);
        }
        m_pOut->Post(WM_PAINT);
    }
    void moveEvent(QMoveEvent*) override { m_pOut->OnMoveOrSize(WM_MOVE); }
    void resizeEvent(QResizeEvent*) override
    {
        // The stored size is refreshed before the report, so whoever handles WM_SIZE already reads
        // the new one.
        m_pOut->UpdateClientSize();
        m_pOut->OnMoveOrSize(WM_SIZE);
    }
    // A close request is refused: the window goes only through CVideoOut::Destroy.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            m_pOut->SetFullScreen(false);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            m_pOut->ToggleFullScreen();
        }
    }
    void mouseMoveEvent(QMouseEvent*) override
    {
        if (m_nCursorHideCount > 0) {
            unsetCursor();
            --m_nCursorHideCount;
        }
        m_rest.start();
    }

private:
    template <class F> void WatchScreen(QScreen* s, F f)
    {
        QObject::connect(s, &QScreen::geometryChanged, this, f);
    }

    CVideoOut* m_pOut;
    HWND m_hWnd = kNoWindow;
    QTimer m_rest;
    int m_nCursorHideCount = 0;
};

CVideoOut::CVideoOut() = default;

CVideoOut::~CVideoOut()
{
    // The window normally goes with Destroy; a forgotten one goes here.
    if (m_pWindow) {
        Destroy();
    }
}

// False only when there is no GUI application and no window. A second call keeps the existing
// window and ignores rect, but still replaces the receiver and owner. These are set first because
// showing the window already raises events that post to them.
bool CVideoOut::Create(HINSTANCE instance, const RECT* rect, HWND notify, CVideoMngr* owner)
{
    m_hInstance = instance;
    m_hNotify = notify;
    m_pOwner = owner;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || m_pWindow) {
        return m_pWindow != nullptr;
    }
    m_pWindow = new VideoWindow(this);
    m_pWindow->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_hWnd = m_pWindow->Handle();
    g_pVideoOut = this;
    m_rcWindowed = rect ? *rect : RECT{100, 100, 720, 470};
    PlaceWindowed(m_rcWindowed);
    m_pWindow->show();
    UpdateClientSize();
    m_hVideoWindow = RegisterVideoWindow(m_pWindow, this);
    return true;
}

bool CVideoOut::Destroy()
{
    if (m_pWindow) {
        m_hWnd = kNoWindow;
        // The exchange empties the handle before the window is deleted, so later readers find
        // none.
        UnregisterVideoWindow(m_hVideoWindow.exchange(kNoVideoWindow));
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    m_nLastMoveMs = 0;
    if (g_pVideoOut == this) {
        g_pVideoOut = nullptr;
    }
    return true;
}

void CVideoOut::PlaceWindowed(const RECT& r)
{
    // The rectangle is the outer one, frame included, both here and where it
    // is stored (StoreWindowedRect). A window manager frames the window only
    // once it is mapped, so the frame is not known before the first show:
    // the client is sized with the frame known now (none yet at the first
    // placement), and the settle that follows fits it to the real frame.
    const QRect frame = m_pWindow->frameGeometry();
    const QRect inner = m_pWindow->geometry();
    const int extraW = frame.width() - inner.width();
    const int extraH = frame.height() - inner.height();
    m_pWindow->move(r.left, r.top);
    // The frame is taken off the outer size: 620 x 370 with a frame adding 8 and 30 gives a client
    // of 612 x 340. The minimum of 1 guards against a rectangle smaller than its frame.
    m_pWindow->resize(std::max(1, r.right - r.left - extraW), std::max(1, r.bottom - r.top - extraH));
    m_rcPlaced = r;
    m_bFitFrame = true;
}

// At the settle after a windowed placement: when the frame the window
// manager put around the window makes it other than the placement asked
// for, the client is moved and sized once more so that the frame is the
// asked rectangle. True when it was (a new move and settle follow).
bool CVideoOut::FitFrame()
{
    if (!m_bFitFrame || !m_pWindow || m_bFullScreen) {
        m_bFitFrame = false;
        return false;
    }
    // Cleared before the correction, so one placement gets at most one: if the window manager
    // still gives another frame, the next settle accepts it instead of looping.
    m_bFitFrame = false;
    const QRect frame = m_pWindow->frameGeometry();
    const QRect inner = m_pWindow->geometry();
    const QRect wanted(QPoint(m_rcPlaced.left, m_rcPlaced.top),
                       QSize(m_rcPlaced.right - m_rcPlaced.left, m_rcPlaced.bottom - m_rcPlaced.top));
    if (frame == wanted) {
        return false;
    }
    const int extraW = frame.width() - inner.width();
    const int extraH = frame.height() - inner.height();
    m_pWindow->resize(std::max(1, wanted.width() - extraW), std::max(1, wanted.height() - extraH));
    m_pWindow->move(wanted.topLeft());
    return true;
}

void CVideoOut::SelectMonitor(const char* deviceName)
{
    m_Monitor = MonitorSearch{};
    std::snprintf(m_Monitor.device, sizeof m_Monitor.device, "%s", deviceName ? deviceName : "");
    const int n = MonitorNumberOf(m_Monitor.device);
    if (ScreenOf(n)) {
        m_Monitor.found = n;
        return;
    }
    // The fallback also drops the requested name; found is 1, or 0 when there is no screen at all,
    // and full screen is then refused.
    m_Monitor = MonitorSearch{};
    m_Monitor.takeFirst = 1;
    m_Monitor.found = ScreenOf(1) ? 1 : 0;
}

bool CVideoOut::GetMonitorSize(const char* deviceName, int* width, int* height)
{
    QScreen* screen = ScreenOf(MonitorNumberOf(deviceName));
    if (!screen) {
        return false;
    }
    if (width) {
        *width = screen->geometry().width();
    }
    if (height) {
        *height = screen->geometry().height();
    }
    return true;
}

void CVideoOut::SetFullScreen(bool on)
{
    if (!m_pWindow || on == (m_bFullScreen != 0)) {
        return;
    }
    if (on) {
        QScreen* screen = ScreenOf(m_Monitor.found);
        if (!screen) {
            return;
        }
        // Must run while the window still has its frame and windowed place; this is the rectangle
        // that leaving full screen restores.
        StoreWindowedRect();
        const QRect monitor = screen->geometry();
        // Set before the geometry changes, because the resize events compute the client rectangle
        // from this flag.
        m_bFullScreen = 1;
        // The overlays lay themselves out inside this one-pixel frame.
        m_pWindow->setProperty("quorvelClientInset", 1);
        // A change of the stay-on-top flag makes Qt replace the native window
        // at the show: the players' windows wait outside it meanwhile.
        BeginVideoWindowChange(m_hVideoWindow);
        m_pWindow->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // One pixel larger on each side: a 1920 x 1080 monitor at 0,0 gives a 1922 x 1082 window
        // at -1,-1, and GetClientRect takes the border off again to fill the monitor exactly.
        m_pWindow->setGeometry(monitor.adjusted(-1, -1, 1, 1));
        m_pWindow->show();
    } else {
        m_bFullScreen = 0;
        m_pWindow->setProperty("quorvelClientInset", 0);
        BeginVideoWindowChange(m_hVideoWindow);
        m_pWindow->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        PlaceWindowed(m_rcWindowed);
        // Changing the window flags hides a Qt widget, so it has to be shown again.
        m_pWindow->show();
    }
    EndVideoWindowChange(m_hVideoWindow, m_pWindow);
    UpdateClientSize();
}

void CVideoOut::ToggleFullScreen()
{
    SetFullScreen(m_bFullScreen == 0);
}

void CVideoOut::GetWindowedRect(RECT* out) const
{
    if (out) {
        *out = m_rcWindowed;
    }
}

void CVideoOut::StoreWindowedRect()
{
    if (!m_pWindow) {
        return;
    }
    const QRect r = m_pWindow->frameGeometry();
    m_rcWindowed = RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void CVideoOut::FillBlack()
{
    QImage black = MakePicture();
    black.fill(Qt::black);
    PostPicture(std::move(black));
}

QWidget* CVideoOut::GetWidget() const
{
    return m_pWindow;
}

QRect CVideoOut::GetClientRect() const
{
    if (!m_pWindow) {
        return {};
    }
    return m_bFullScreen ? m_pWindow->rect().adjusted(1, 1, -1, -1) : m_pWindow->rect();
}

// Copies the widget's size under the lock, so GetClientSize need not touch the widget.
void CVideoOut::UpdateClientSize()
{
    const QSize size = GetClientRect().size();
    std::scoped_lock lock(m_picLock);
    m_ClientSize = size;
}

QSize CVideoOut::GetClientSize() const
{
    std::scoped_lock lock(m_picLock);
    return m_ClientSize;
}

QImage CVideoOut::MakePicture() const
{
    QSize size = GetClientSize();
    // An empty client still yields a 1 x 1 picture, so callers always get a size they can draw
    // into.
    if (size.isEmpty()) {
        size = QSize(1, 1);
    }
    return MakeSurface(size, QImage::Format_RGB32);
}

// Replaces the stored picture without queueing: of two posted before a paint, only the second is
// seen, though both are counted. The lock is released before the message is posted.
void CVideoOut::PostPicture(QImage picture)
{
    {
        std::scoped_lock lock(m_picLock);
        m_Picture = std::move(picture);
        ++m_nPictures;
    }
    PostMessage(m_hWnd.load(), kPictureMessage, 0, 0);
}

QImage CVideoOut::GetPicture() const
{
    // QImage shares its pixels, so the copy under the lock is cheap and the caller paints from it
    // after the lock is released.
    std::scoped_lock lock(m_picLock);
    return m_Picture;
}

uint64_t CVideoOut::GetPictureCount() const
{
    std::scoped_lock lock(m_picLock);
    return m_nPictures;
}

void CVideoOut::Post(unsigned message) const
{
    if (m_hNotify != kNoWindow) {
        PostMessage(m_hNotify, message, 0, reinterpret_cast<intptr_t>(m_pOwner));
    }
}

void CVideoOut::OnMoveOrSize(unsigned message)
{
    // Zero means no move is in progress, so only the first event of a series posts
    // WMU_VIDEO_MOVING and starts the timer; each event then pushes the settle back.
    if (m_nLastMoveMs == 0) {
        Post(WMU_VIDEO_MOVING);
        if (m_pWindow) {
            m_pWindow->m_settle.start();
        }
    }
    m_nLastMoveMs = NowMs();
    Post(message);
}

void CVideoOut::OnSettleTimer()
{
    if (m_nLastMoveMs == 0 || NowMs() - m_nLastMoveMs < kSettleAfterMs) {
        return;
    }
    // Reset before FitFrame, whose own resize and move must count as a new series and start the
    // timer again.
    m_nLastMoveMs = 0;
    if (m_pWindow) {
        m_pWindow->m_settle.stop();
    }
    if (FitFrame()) {
        return; // its own move and settle follow
    }
    if (m_hNotify != kNoWindow) {
        // The full-screen geometry must not overwrite the rectangle to return to.
        if (!m_bFullScreen) {
            StoreWindowedRect();
        }
        Post(WMU_VIDEO_SETTLED);
    }
}
