/*
 * Puts pictures from a feeder on an overlay window that follows another window's stacking. The
 * feeder talks to a shared link, which stores the newest picture and wanted visibility under a
 * lock and posts a message; the widget's event handler then takes them on the UI thread. The link
 * can outlive the widget, whose destructor withdraws the handle. Where no compositor runs, the
 * widget replaces translucency by opaque pixels and, on xcb, a window mask. Layers over the same
 * window are raised together in rank order.
 */
#include "visual/CLayerWindow.h"

#include "core/Trace.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : unsigned
{
    WMU_LAYER_FRAME = 0x0400 + 0x300,
    WMU_LAYER_SHOW = 0x0400 + 0x301,
};

// Every layer that exists, in the order they were made. A layer is made and
// destroyed on the UI thread or handed to it (deleteLater); the lock keeps
// the list whole whatever thread does it.
std::mutex s_layersLock;
std::vector<CLayerWindow*> s_layers; // guarded by s_layersLock

} // namespace

bool HasCompositor()
{
    // Null on any platform other than X11, which then counts as having no compositor.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return false;
    }
    xcb_connection_t* c = x11->connection();
    const int screen = 0;
    // A running compositing manager owns the selection named after its screen, here _NET_WM_CM_S0,
    // so an owner is proof that one exists.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool found = owner && owner->owner != XCB_NONE;
    // xcb replies are allocated with malloc and belong to the caller; free also accepts the null
    // of a failed request.
    std::free(owner);
    std::free(atom);
    return found;
}

// At most one frame message is outstanding, however fast pictures come. Three updates before the
// UI thread reacts count as 3 posted and 2 dropped, with one message sent, and the third picture
// is the one shown.
void LayerLink::Update(QImage picture, QPoint topLeft)
{
    HWND target = kNoWindow;
    {
        std::scoped_lock lock(m_cs);
        ++m_nPosted;
        if (m_bPending) {
            ++m_nDropped; // replaced before the UI thread took it
        }
        m_pending.picture = std::move(picture);
        m_pending.topLeft = topLeft;
        if (m_bPending) {
            return;
        }
        m_bPending = true;
        target = m_hWnd;
    }
    if (!PostMessage(target, WMU_LAYER_FRAME, 0, 0)) {
        // No message is on its way, so the mark must go: left set, it would make each later Update
        // return early without posting.
        std::scoped_lock lock(m_cs);
        m_bPending = false;
    }
}

void LayerLink::Show(bool show)
{
    HWND target;
    {
        std::scoped_lock lock(m_cs);
        // The message carries no value: its handler reads this flag when it runs, so after quick
        // hide and show calls the last one wins.
        m_bWantShown = show;
        target = m_hWnd;
    }
    PostMessage(target, WMU_LAYER_SHOW, 0, 0);
}

uint64_t LayerLink::FramesPosted() const
{
    std::scoped_lock lock(m_cs);
    return m_nPosted;
}

uint64_t LayerLink::FramesDropped() const
{
    std::scoped_lock lock(m_cs);
    return m_nDropped;
}

CLayerWindow::CLayerWindow(QWidget* over, const char* title, bool clickThrough, int rank)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                           (clickThrough ? Qt::WindowTransparentForInput : Qt::WindowFlags())),
      m_pLink(std::make_shared<LayerLink>()), m_pOver(over), m_nRank(rank)
{
    {
        std::scoped_lock lock(s_layersLock);
        s_layers.push_back(this);
    }
    setWindowTitle(QString::fromUtf8(title ? title : ""));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_bCompositor = HasCompositor();
    m_bCutOut = !m_bCompositor && QGuiApplication::platformName() == QLatin1String("xcb");
    if (m_bCompositor) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setAttribute(Qt::WA_NoSystemBackground);
    ApplyStacking();
    winId(); // the native window exists from now on, so it can be made transient
    if (m_pOver && m_pOver->window()->windowHandle() && windowHandle()) {
        windowHandle()->setTransientParent(m_pOver->window()->windowHandle());
    }
    // Done last, so messages start to arrive only once the window is set up. The lock is needed
    // because the link's methods read the handle from other threads.
    std::scoped_lock lock(m_pLink->m_cs);
    m_pLink->m_hWnd = RegisterMessageReceiver(this);
}

CLayerWindow::~CLayerWindow()
{
    {
        std::scoped_lock lock(s_layersLock);
        s_layers.erase(std::remove(s_layers.begin(), s_layers.end(), this), s_layers.end());
    }
    HWND handle;
    {
        std::scoped_lock lock(m_pLink->m_cs);
        handle = m_pLink->m_hWnd;
        // A feeder that still holds the link finds no window from here on. The handle is
        // unregistered after the lock is released.
        m_pLink->m_hWnd = kNoWindow;
    }
    UnregisterMessageReceiver(handle);
}

namespace {

// One row; a plain select that the compiler turns into vector compares.
__attribute__((optimize("tree-vectorize"))) void KeyRow(uint32_t* __restrict row, int count, uint32_t opaqueKey)
{
    for (int x = 0; x < count; ++x) {
        // A matching pixel becomes 0, fully transparent in premultiplied form. With key 0x00FF00
        // only 0xFF00FF00 matches; the same green at a lower alpha is kept.
        row[x] = row[x] == opaqueKey ? 0u : row[x];
    }
}

} // namespace

void ApplyColourKey(QImage& picture, QRgb key, QRect area)
{
    const uint32_t opaqueKey = 0xFF000000u | (key & 0xFFFFFFu);
    // A null area means the whole picture; one lying outside it leaves nothing to do. Rows are
    // then handled as 32-bit pixels, so the picture must have such a format.
    const QRect r = area.isNull() ? picture.rect() : area.intersected(picture.rect());
    if (r.isEmpty()) {
        return;
    }
    uchar* bits = picture.bits(); // detaches once, not per row
    const qsizetype stride = picture.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        KeyRow(reinterpret_cast<uint32_t*>(bits + y * stride) + r.left(), r.width(), opaqueKey);
    }
}

QImage LayerLink::TakeSpare(QSize size, QImage::Format format)
{
    QImage spare;
    {
        std::scoped_lock lock(m_cs);
        spare = std::move(m_spare);
        m_spare = QImage();
    }
    // The spare is reused only if nobody else shares its pixels, since writing to a shared QImage
    // would copy it first. It still holds an old picture, and a new image is uninitialised, so the
    // caller must fill every pixel.
    if (spare.size() == size && spare.format() == format && spare.isDetached()) {
        return spare;
    }
    return QImage(size, format);
}

void CLayerWindow::ApplyStacking()
{
    // Above the operator's windows only while the covered window is.
    const bool onTop = m_pOver && (m_pOver->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // Changing a window flag hides the widget, so it is touched only on a real difference and
    // shown again if it was visible.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown) {
            show();
        }
    }
}

namespace {

// Whether every pixel of an ARGB32 picture is fully opaque.
bool IsOpaque(const QImage& picture)
{
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32) {
        return !picture.hasAlphaChannel();
    }
    const int width = picture.width();
    const int height = picture.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        QRgb all = 0xFFFFFFFFu;
        for (int x = 0; x < width; ++x) {
            // The AND keeps alpha at 255 only if each pixel of the row has it: 255 and 254 give
            // 254. Testing once per row keeps the inner loop free of branches.
            all &= row[x];
        }
        if (qAlpha(all) != 255) {
            return false;
        }
    }
    return true;
}

} // namespace

void CLayerWindow::TakePending()
{
    LayerFrame frame;
    {
        std::scoped_lock lock(m_pLink->m_cs);
        if (!m_pLink->m_bPending) {
            return;
        }
        frame = std::move(m_pLink->m_pending);
        m_pLink->m_pending = LayerFrame{};
        // Cleared in the same locked step that takes the picture, so an Update arriving from now
        // on posts a new message.
        m_pLink->m_bPending = false;
    }
    ++m_nShown;
    QImage picture = std::move(frame.picture);
    const QRect target(frame.topLeft, picture.size());
    if (geometry() != target) {
        setGeometry(target);
    }
    m_source = QImage();
    if (!m_bCompositor && m_bTranslucent && !picture.isNull()) {
        m_source = picture;
        // Alpha is removed from the colours before it is raised to full. Premultiplied 0x80800000
        // becomes 0x80FF0000, then 0xFFFF0000, a full red; setting the alpha directly would have
        // left a dark red. Pixels with alpha 0 stay transparent.
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                if (qAlpha(row[x]) != 0) {
                    row[x] |= 0xFF000000u;
                }
            }
        }
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (m_bCutOut && !picture.isNull()) {
        // No per-pixel alpha without a compositor: cut out what is not fully
        // transparent (an empty cut-out would mean "no mask": keep one pixel
        // outside the window instead). A picture with no transparent pixel
        // needs no mask, which spares a feeder of opaque pictures at a few
        // hundred a second a new window shape each time.
        if (picture.hasAlphaChannel() && !IsOpaque(picture)) {
            QRegion shape(QBitmap::fromImage(picture.createAlphaMask()));
            setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
            m_bMasked = true;
        } else if (m_bMasked) {
            clearMask();
            m_bMasked = false;
        }
    }
    QImage previous = std::move(m_picture);
    m_picture = std::move(picture);
    update();
    if (!previous.isNull()) {
        std::scoped_lock lock(m_pLink->m_cs);
        // The replaced picture goes back to the link, where TakeSpare can hand its memory to the
        // feeder for a later frame.
        m_pLink->m_spare = std::move(previous);
    }
}

bool CLayerWindow::event(QEvent* e)
{
    WindowMessage msg;
    if (GetWindowMessage(e, &msg)) {
        if (msg.message == WMU_LAYER_FRAME) {
            TakePending();
        } else if (msg.message == WMU_LAYER_SHOW) {
            ApplyShown();
        }
        return true;
    }
    return QWidget::event(e);
}

void CLayerWindow::ApplyShown()
{
    bool want;
    {
        std::scoped_lock lock(m_pLink->m_cs);
        want = m_pLink->m_bWantShown;
    }
    if (!want) {
        if (isVisible()) {
            hide();
        }
        return;
    }
    // Stacking flags are settled before the window is shown, as changing them on a visible window
    // hides it for a moment.
    ApplyStacking();
    if (!isVisible()) {
        show();
    }
    Restack();
}

void CLayerWindow::Restack()
{
    QWidget* over = m_pOver ? m_pOver->window() : nullptr;
    std::vector<CLayerWindow*> layers;
    {
        // The layers shown over that window were shown here, on the UI thread.
        std::scoped_lock lock(s_layersLock);
        // The list is only copied under the lock; sorting and raising are done after it is
        // released.
        for (CLayerWindow* layer : s_layers) {
            if (layer->isVisible() && layer->m_pOver && layer->m_pOver->window() == over) {
                layers.push_back(layer);
            }
        }
    }
    // Raising from the lowest rank up leaves the highest on top. Equal ranks keep their order of
    // creation: A, B, C with ranks 2, 1, 2 are raised as B, A, C.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const CLayerWindow* a, const CLayerWindow* b) { return a->m_nRank < b->m_nRank; });
    for (CLayerWindow* layer : layers) {
        layer->raise();
    }
}

void CLayerWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces pixels instead of blending, so transparent parts of a new picture erase
    // what the previous one left there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_picture.isNull()) {
        p.fillRect(rect(), Qt::transparent);
        return;
    }
    p.drawImage(0, 0, m_picture);
}
