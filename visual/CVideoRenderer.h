#pragma once
#include "platform/Rect.h"
#include "visual/HResult.h"

#include <cstdint>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

// The video sink of one player's pipeline, drawing into the player's own
// native window through the video overlay interface. The kinds differ only in
// the sink they build:
//   CEVR   glimagesink, element "EVR" (the picture keeps its shape)
//   CVMR9  autovideosink, element "VMR-9" (the best sink that starts here)
//   CVMR7  ximagesink behind videoscale, bin "VMR-7" (the scaler fills the
//          rectangle, with borders that keep the picture's shape)
//
// Every call but BindOverlay comes from the player with its lock held.
// BindOverlay comes from a streaming thread while the pipeline prerolls; it
// takes only the renderer's own small lock, the innermost of all.
class CVideoRenderer
{
public:
    virtual ~CVideoRenderer();
    CVideoRenderer(const CVideoRenderer&) = delete;
    CVideoRenderer& operator=(const CVideoRenderer&) = delete;

    // True once AddToGraph has succeeded.
    virtual bool HasVideo();
    // Makes the sink and gives it to the playbin as its video sink; the
    // window is the native window the picture is drawn into.
    virtual HRESULT AddToGraph(GstElement* playbin, uint32_t nativeWindow) = 0;
    // Draws the whole video into the rectangle of the native window; null is
    // the whole window of the given size (0, 0, width, height).
    virtual HRESULT SetVideoRect(const RECT* rectangle, int windowWidth, int windowHeight);
    // Draws the current frame again.
    virtual HRESULT Repaint();
    virtual HRESULT DisplayModeChanged();

    // The sink that implements the overlay asks for its window: bind it to
    // ours, without events of its own (a paused sink never repaints itself
    // over another player's picture). Streaming thread.
    void BindOverlay(GstElement* overlay);

    // The element added to the pipeline (the bin for CVMR7), null before
    // AddToGraph.
    GstElement* Sink() const { return m_pSink; }
    // The element that AddToGraph could not make (its plugin is missing),
    // null when none was missing.
    const char* MissingElement() const { return m_pszMissing; }

protected:
    CVideoRenderer() = default;
    // Keeps the sink and sets the playbin's video-sink to it. The overlay
    // (the sink itself, or the one inside a bin) gets the window at once,
    // before the pipeline leaves NULL, so that the sink never makes a window
    // of its own.
    HRESULT Attach(GstElement* playbin, GstElement* sink, GstElement* overlay, uint32_t nativeWindow);
    // Makes an element of a factory; null, and the factory kept as the
    // missing one, when it cannot.
    GstElement* Make(const char* factory, const char* name);
    // Called with the rectangle for kinds that must scale for the sink.
    virtual void OnRectangle(const RECT&) {}

    GstElement* m_pSink = nullptr; // one reference, fixed after AddToGraph
    uint32_t m_nWindow = 0;        // fixed after AddToGraph
    const char* m_pszMissing = nullptr; // fixed after AddToGraph

private:
    std::mutex m_overlayLock;
    GstElement* m_pOverlay = nullptr; // guarded by m_overlayLock; one reference
    RECT m_rect{0, 0, 0, 0};          // guarded by m_overlayLock
    bool m_bHasRect = false;          // guarded by m_overlayLock
};

class CEVR : public CVideoRenderer
{
public:
    HRESULT AddToGraph(GstElement* playbin, uint32_t nativeWindow) override;
    HRESULT DisplayModeChanged() override;
};

class CVMR9 : public CVideoRenderer
{
public:
    HRESULT AddToGraph(GstElement* playbin, uint32_t nativeWindow) override;
};

class CVMR7 : public CVideoRenderer
{
public:
    HRESULT AddToGraph(GstElement* playbin, uint32_t nativeWindow) override;

protected:
    void OnRectangle(const RECT& rectangle) override;

private:
    GstElement* m_pCaps = nullptr; // owned by the bin
};

// The renderer of a kind already resolved (1 EVR, 2 VMR-9, 3 VMR-7); null for
// any other value.
std::unique_ptr<CVideoRenderer> MakeVideoRenderer(int effectiveKind);
