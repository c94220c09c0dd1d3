#pragma once
#include "platform/PostMessage.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>

// An overlay window laid over another window: frameless, top-level, transient
// for the window it covers, stay-on-top only while that window is. It shows
// one picture with per-pixel alpha where a compositor runs and, without one,
// the picture's opaque part cut out by a mask (transparent pixels turn black
// on an X server without a compositor). With keyColour set, pixels of exactly
// that colour are transparent in both cases.
//
// The window belongs to the UI thread. Pictures, moves and show / hide
// requests may come from any thread through a LayerLink: only the latest
// picture is kept, and a request never waits for the UI thread.
class CLayerWindow;

// Where a layer stands among the shown layers over the same window, the
// higher above: the band's strip, its text on it, the logo over both. The
// window manager stacks transient windows as it likes, so after every show
// all of them are raised again in this order.
constexpr int kStripLayerRank = 0;
constexpr int kTextLayerRank = 1;
constexpr int kLogoLayerRank = 2;

struct LayerFrame
{
    QImage picture; // ARGB32 premultiplied, or RGB32 when it is opaque
    QPoint topLeft; // screen coordinates
};

// The thread-safe side of one layer, shared by the window and its feeders.
class LayerLink
{
public:
    // Any thread. Replaces the pending picture; at most one repaint request
    // is queued however often this is called before the UI thread takes it.
    void Update(QImage picture, QPoint topLeft);
    // Any thread; asynchronous. The window takes the state last asked for,
    // whatever the order in which it handles the requests, and maps or
    // unmaps itself only when that changes what it is (a window manager may
    // lose a window hidden and shown again in quick succession).
    void Show(bool show);
    // Any thread: a surface of that size and format to render the next
    // picture into, reusing the one the window last let go of when it fits
    // (so a feeder at a few hundred pictures a second allocates nothing).
    QImage TakeSpare(QSize size, QImage::Format format);
    // Pictures posted by feeders / replaced before the window took them
    // (counters for the benchmark and tests).
    uint64_t FramesPosted() const;
    uint64_t FramesDropped() const;

private:
    friend class CLayerWindow;
    mutable std::mutex m_cs;
    HWND m_hWnd = kNoWindow;   // guarded by m_cs
    LayerFrame m_pending;      // guarded by m_cs
    bool m_bWantShown = false; // guarded by m_cs
    bool m_bPending = false;   // guarded by m_cs
    uint64_t m_nPosted = 0;    // guarded by m_cs
    uint64_t m_nDropped = 0;   // guarded by m_cs
    QImage m_spare;            // guarded by m_cs
};

class CLayerWindow : public QWidget
{
    Q_OBJECT
public:
    // over: the window covered (its top-level window becomes the transient
    // parent). title: the window's title. clickThrough: mouse input goes to
    // the window below. rank: its place among the layers over that window.
    CLayerWindow(QWidget* over, const char* title, bool clickThrough, int rank);
    ~CLayerWindow() override;

    const std::shared_ptr<LayerLink>& Link() const { return m_pLink; }
    // The layer's pictures carry partial alpha (the band's strip, a logo):
    // without a compositor such pixels are shown opaque in their own colour
    // instead of darkened over black.
    void SetTranslucent(bool translucent) { m_bTranslucent = translucent; }
    // Whether transparent pixels are cut out by a mask (an X server without a
    // compositor) rather than blended. Fixed at creation; any thread.
    bool CutOutByMask() const { return m_bCutOut; }
    // UI thread: the latest picture as its feeder made it (for tests).
    QImage Picture() const { return m_source.isNull() ? m_picture : m_source; }
    uint64_t FramesShown() const { return m_nShown; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void TakePending();
    void ApplyStacking();
    void ApplyShown();
    // Raises every shown layer over the same window, lowest rank first.
    void Restack();

    std::shared_ptr<LayerLink> m_pLink;
    QPointer<QWidget> m_pOver;
    QImage m_picture;
    QImage m_source; // the feeder's picture when it was flattened for showing
    bool m_bCompositor = false;
    bool m_bCutOut = false;
    bool m_bMasked = false; // a mask is set on the window
    bool m_bTranslucent = false;
    int m_nRank = 0;
    uint64_t m_nShown = 0;
};

// Makes every opaque pixel of exactly the key's colour fully transparent in
// an ARGB32 premultiplied picture (within area only, when given); every
// other pixel is kept as it is.
void ApplyColourKey(QImage& picture, QRgb key, QRect area = QRect());

// Whether a compositing manager runs on the display (X11: the owner of the
// _NET_WM_CM_S<screen> selection). False on any other platform. UI thread.
bool HasCompositor();
