/*
 * Builds a player's GStreamer video sink, ties it to a native window and keeps the picture's
 * rectangle. A kind's AddToGraph makes its elements and ends in Attach, which takes the reference,
 * binds the overlay and gives the sink to the playbin. A streaming thread may bind an overlay
 * before or after the player sets a rectangle, so both are kept under m_overlayLock and
 * BindOverlay applies a rectangle already stored.
 */
#include "visual/CVideoRenderer.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <cstring>
#include <string>

CVideoRenderer::~CVideoRenderer()
{
    {
        std::scoped_lock lock(m_overlayLock);
        if (m_pOverlay) {
            gst_object_unref(m_pOverlay);
            m_pOverlay = nullptr;
        }
    }
    // The overlay may be this same element; each pointer holds its own reference, so both are
    // released.
    if (m_pSink) {
        gst_object_unref(m_pSink);
        m_pSink = nullptr;
    }
}

bool CVideoRenderer::HasVideo()
{
    return m_pSink != nullptr;
}

GstElement* CVideoRenderer::Make(const char* factory, const char* name)
{
    GstElement* e = gst_element_factory_make(factory, name);
    // The first missing factory is the one reported. Its name is kept uncopied, so callers must
    // pass a string that outlives the renderer.
    if (!e && !m_pszMissing) {
        m_pszMissing = factory;
    }
    return e;
}

HRESULT CVideoRenderer::Attach(GstElement* playbin, GstElement* sink, GstElement* overlay, uint32_t nativeWindow)
{
    // CVMR9 passes the result of Make unchecked; a null one ends here, with HasVideo still false.
    if (!sink) {
        return E_FAIL;
    }
    gst_object_ref_sink(sink);
    m_pSink = sink;
    // Must precede BindOverlay, which reads the handle from here.
    m_nWindow = nativeWindow;
    BindOverlay(overlay);
    g_object_set(playbin, "video-sink", sink, nullptr);
    return S_OK;
}

void CVideoRenderer::BindOverlay(GstElement* overlay)
{
    if (!overlay || !GST_IS_VIDEO_OVERLAY(overlay)) {
        return;
    }
    std::scoped_lock lock(m_overlayLock);
    // Binding the same overlay again takes no second reference, but its window and rectangle are
    // still set anew.
    if (m_pOverlay != overlay) {
        if (m_pOverlay) {
            gst_object_unref(m_pOverlay);
        }
        m_pOverlay = GST_ELEMENT(gst_object_ref(overlay));
    }
    auto* ov = GST_VIDEO_OVERLAY(overlay);
    gst_video_overlay_set_window_handle(ov, m_nWindow);
    gst_video_overlay_handle_events(ov, FALSE);
    // The overlay wants a size where RECT holds edges: {10, 20, 650, 500} gives 640 by 480 at (10,
    // 20).
    if (m_bHasRect) {
        gst_video_overlay_set_render_rectangle(ov, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                                               m_rect.bottom - m_rect.top);
    }
}

HRESULT CVideoRenderer::SetVideoRect(const RECT* rectangle, int windowWidth, int windowHeight)
{
    if (!m_pSink) {
        return S_OK;
    }
    const RECT r = rectangle ? *rectangle : RECT{0, 0, windowWidth, windowHeight};
    // An empty or inverted rectangle, as from a window of height 0, leaves the previous one in
    // force.
    if (r.right <= r.left || r.bottom <= r.top) {
        return S_OK;
    }
    // Comes before the expose, so that CVMR7's scaler already has the new size when the frame is
    // drawn again.
    OnRectangle(r);
    GstElement* overlay = nullptr;
    {
        std::scoped_lock lock(m_overlayLock);
        m_rect = r;
        m_bHasRect = true;
        if (m_pOverlay) {
            // The extra reference keeps the overlay alive after the lock is released, when
            // BindOverlay may drop the member's own.
            overlay = GST_ELEMENT(gst_object_ref(m_pOverlay));
        }
    }
    // Outside the small lock: the sink takes locks of its own here, and a
    // streaming thread holding them may be binding the overlay.
    if (overlay) {
        gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(overlay), r.left, r.top, r.right - r.left,
                                               r.bottom - r.top);
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay));
        gst_object_unref(overlay);
    }
    return S_OK;
}

HRESULT CVideoRenderer::Repaint()
{
    GstElement* overlay = nullptr;
    {
        std::scoped_lock lock(m_overlayLock);
        if (m_pOverlay) {
            overlay = GST_ELEMENT(gst_object_ref(m_pOverlay));
        }
    }
    if (overlay) {
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay));
        gst_object_unref(overlay);
    }
    return S_OK;
}

HRESULT CVideoRenderer::DisplayModeChanged()
{
    return Repaint();
}

HRESULT CEVR::AddToGraph(GstElement* playbin, uint32_t nativeWindow)
{
    GstElement* sink = Make("glimagesink", "EVR");
    if (!sink) {
        return E_FAIL;
    }
    g_object_set(sink, "force-aspect-ratio", TRUE, nullptr);
    return Attach(playbin, sink, sink, nativeWindow);
}

HRESULT CEVR::DisplayModeChanged()
{
    // Unlike the base class, this kind does not redraw on a display change.
    return S_OK;
}

namespace {

// The best video sink that starts on this display, found once per process
// the way autovideosink looks for it (the sinks of the highest rank first,
// the first that reaches READY wins). autovideosink itself would probe the
// sinks again for every file, and each probe of a GL sink leaves an OpenGL
// display behind: a looped video would grow for ever.
const char* BestVideoSink()
{
    // The static string lives as long as the process, so the pointer returned stays valid for Make
    // to keep.
    static const std::string best = [] {
        GList* factories = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
        factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
        std::string found;
        for (GList* l = factories; l && found.empty(); l = l->next) {
            auto* factory = GST_ELEMENT_FACTORY(l->data);
            const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
            if (!klass || !std::strstr(klass, "Sink") || !std::strstr(klass, "Video")) {
                continue;
            }
            GstElement* probe = gst_element_factory_create(factory, nullptr);
            if (!probe) {
                continue;
            }
            gst_object_ref_sink(probe);
            // Only an immediate success counts; a failed or still pending change moves on to the
            // next factory.
            if (gst_element_set_state(probe, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
                found = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
            }
            // Needed after a failed probe too: an element must be back in NULL before its last
            // reference goes.
            gst_element_set_state(probe, GST_STATE_NULL);
            gst_object_unref(probe);
        }
        gst_plugin_feature_list_free(factories);
        return found.empty() ? std::string("ximagesink") : found;
    }();
    return best.c_str();
}

} // namespace

HRESULT CVMR9::AddToGraph(GstElement* playbin, uint32_t nativeWindow)
{
    GstElement* sink = Make(BestVideoSink(), "VMR-9");
    return Attach(playbin, sink, sink, nativeWindow);
}

// Chains convert, scale, caps and sink in a bin, where the caps filter dictates the size the
// scaler must produce.
HRESULT CVMR7::AddToGraph(GstElement* playbin, uint32_t nativeWindow)
{
    GstElement* bin = gst_bin_new("VMR-7");
    GstElement* convert = Make("videoconvert", nullptr);
    GstElement* scale = Make("videoscale", nullptr);
    GstElement* caps = Make("capsfilter", nullptr);
    GstElement* sink = Make("ximagesink", nullptr);
    if (!bin || !convert || !scale || !caps || !sink) {
        // Nothing is in the bin yet, so each element made is released separately; ref_sink first
        // turns its floating reference into one that can be dropped.
        for (GstElement* e : {bin, convert, scale, caps, sink}) {
            if (e) {
                gst_object_unref(gst_object_ref_sink(e));
            }
        }
        return E_FAIL;
    }
    // The scaler adds the borders and the sink then stretches nothing: a square-pixel 1920x1080
    // video in a 640x480 rectangle becomes 640x360 with 60 black lines above and below.
    g_object_set(scale, "add-borders", TRUE, nullptr);
    g_object_set(sink, "force-aspect-ratio", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, scale, caps, sink, nullptr);
    if (!gst_element_link_many(convert, scale, caps, sink, nullptr)) {
        // The bin owns the four elements by now, so releasing it frees them as well.
        gst_object_unref(gst_object_ref_sink(bin));
        return E_FAIL;
    }
    GstPad* pad = gst_element_get_static_pad(convert, "sink");
    // The playbin links to a pad named "sink" on the bin itself; this one forwards to the
    // converter.
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    m_pCaps = caps;
    return Attach(playbin, bin, sink, nativeWindow);
}

void CVMR7::OnRectangle(const RECT& r)
{
    if (!m_pCaps) {
        return;
    }
    // Square pixels are fixed along with the size, so that the scaler makes up for a video's own
    // pixel shape in the picture and its borders.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, r.right - r.left, "height", G_TYPE_INT,
                                        r.bottom - r.top, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(m_pCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// Kind 0 gives null here, so the caller must turn it into a real kind first, as
// DShowPlayer::BuildGraph does with 2.
std::unique_ptr<CVideoRenderer> MakeVideoRenderer(int effectiveKind)
{
    switch (effectiveKind) {
    case 1:
        return std::make_unique<CEVR>();
    case 2:
        return std::make_unique<CVMR9>();
    case 3:
        return std::make_unique<CVMR7>();
    default:
        return nullptr;
    }
}
