#include "visual/DShowPlayer.h"

#include "core/Trace.h"
#include "core/WarningLink.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RaceAnnotations.h"
#include "visual/CVideoRenderer.h"

#include <QEvent>
#include <QObject>

#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>

namespace {

constexpr uint64_t kPrerollLimitMs = 10000;
// A stall ends a playback once its counted polls span this long.
constexpr uint64_t kStallMs = 1000;
constexpr int kStallPolls = 5;
// Polls closer than this to the last counted one are paint-time queries.
constexpr uint64_t kPollSpacingMs = 50;
// Running at position 0 for this long: the decoder is stuck.
constexpr uint64_t kStuckAtZeroMs = 10000;

uint64_t SteadyMs()
{
    return GetTickCount64();
}

// The player's own window inside the video window, made through a private
// X connection so that any thread may create, move and destroy it. Errors of
// a window that the X server has already destroyed (with its parent) come
// back as events on this connection and are never read: nothing can end the
// process from here.
class NativeSurface
{
public:
    static std::unique_ptr<NativeSurface> Create(VideoWindowId id, uint32_t parent, const RECT& client)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) {
                xcb_disconnect(c);
            }
            return nullptr;
        }
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        const uint32_t black = it.rem ? it.data->black_pixel : 0;
        xcb_window_t w = xcb_generate_id(c);
        const uint16_t width = static_cast<uint16_t>(std::max(1, client.right - client.left));
        const uint16_t height = static_cast<uint16_t>(std::max(1, client.bottom - client.top));
        const uint32_t values[] = {black};
        xcb_void_cookie_t ck = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, parent,
                                                         static_cast<int16_t>(client.left),
                                                         static_cast<int16_t>(client.top), width, height, 0,
                                                         XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                         XCB_CW_BACK_PIXEL, values);
        if (xcb_generic_error_t* e = xcb_request_check(c, ck)) {
            free(e);
            xcb_disconnect(c);
            return nullptr;
        }
        xcb_map_window(c, w);
        xcb_flush(c);
        auto s = std::unique_ptr<NativeSurface>(new NativeSurface());
        s->m_pConnection = c;
        s->m_nWindow = w;
        s->m_nRoot = it.rem ? it.data->root : 0;
        s->m_id = id;
        // The video window may go before this player has closed: the window
        // then moves, hidden, to the root, where its sink keeps drawing
        // harmlessly until its owner closes it. When the video window's
        // native window is only replaced, it moves into the new one.
        NativeSurface* self = s.get();
        if (!WatchVideoWindow(id, self, [self](uint32_t parent) { self->MoveTo(parent); })) {
            return nullptr;
        }
        return s;
    }
    ~NativeSurface()
    {
        UnwatchVideoWindow(m_id, this);
        xcb_destroy_window(m_pConnection, m_nWindow);
        xcb_flush(m_pConnection);
        xcb_disconnect(m_pConnection);
    }
    uint32_t Window() const { return m_nWindow; }
    void Resize(const RECT& r)
    {
        std::scoped_lock lock(m_lock);
        if (m_bOrphaned) {
            return;
        }
        const uint32_t v[] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                              static_cast<uint32_t>(std::max(1, r.right - r.left)),
                              static_cast<uint32_t>(std::max(1, r.bottom - r.top))};
        xcb_configure_window(m_pConnection, m_nWindow,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             v);
        // The sink reads the window's size on its own connection when told to
        // redraw: the server must have resized it by then.
        Sync();
    }
    void Show(bool show)
    {
        std::scoped_lock lock(m_lock);
        m_bShown = show;
        if (m_bOrphaned) {
            return;
        }
        if (show) {
            xcb_map_window(m_pConnection, m_nWindow);
        } else {
            xcb_unmap_window(m_pConnection, m_nWindow);
        }
        xcb_flush(m_pConnection);
    }

private:
    NativeSurface() = default;
    void MoveTo(uint32_t parent)
    {
        std::scoped_lock lock(m_lock);
        if (parent == 0) {
            if (m_bOrphaned) {
                return;
            }
            m_bOrphaned = true;
            xcb_unmap_window(m_pConnection, m_nWindow);
            xcb_reparent_window(m_pConnection, m_nWindow, m_nRoot, 0, 0);
        } else {
            m_bOrphaned = false;
            xcb_reparent_window(m_pConnection, m_nWindow, parent, 0, 0);
            if (m_bShown) {
                xcb_map_window(m_pConnection, m_nWindow);
            }
        }
        // Wait for the server to have done it before the parent goes.
        Sync();
    }
    // Returns once the server has carried out every request sent so far.
    void Sync()
    {
        xcb_flush(m_pConnection);
        free(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr));
    }

    xcb_connection_t* m_pConnection = nullptr;
    xcb_window_t m_nWindow = 0;
    xcb_window_t m_nRoot = 0;
    VideoWindowId m_id = kNoVideoWindow;
    std::mutex m_lock;       // orders the moves of the UI thread with the player's calls
    bool m_bOrphaned = false; // guarded by m_lock: waiting, hidden, out of any video window
    bool m_bShown = true;     // guarded by m_lock: what the player asked
};

// One OpenGL display for every pipeline of the process: a GL sink that makes
// a display of its own for each file leaves part of it behind when the file
// closes, which a looped video repeats at every turn.
GstGLDisplay* SharedGlDisplay()
{
    static GstGLDisplay* display = gst_gl_display_new();
    return display;
}

// Gives the shared display to an element or a bin (whose elements, present
// and to come, receive it).
void GiveGlDisplay(GstElement* element)
{
    GstGLDisplay* display = SharedGlDisplay();
    if (!display) {
        return;
    }
    GstContext* context = gst_context_new(GST_GL_DISPLAY_CONTEXT_TYPE, TRUE);
    gst_context_set_gl_display(context, display);
    gst_element_set_context(element, context);
    gst_context_unref(context);
}

void AnswerContext(GstMessage* message)
{
    const gchar* type = nullptr;
    if (gst_message_parse_context_type(message, &type) && type &&
        std::strcmp(type, GST_GL_DISPLAY_CONTEXT_TYPE) == 0) {
        GiveGlDisplay(GST_ELEMENT(GST_MESSAGE_SRC(message)));
    }
}

// The pipeline's audio sink: a volume element (the playbin's "volume" finds
// it) in front of the default audio sink; null when either is missing.
GstElement* MakeAudioSink()
{
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!volume || !sink) {
        for (GstElement* e : {volume, sink}) {
            if (e) {
                gst_object_unref(gst_object_ref_sink(e));
            }
        }
        return nullptr;
    }
    GstElement* bin = gst_bin_new("audio");
    gst_bin_add_many(GST_BIN(bin), volume, sink, nullptr);
    gst_element_link(volume, sink);
    GstPad* pad = gst_element_get_static_pad(volume, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

// "promo.avi" -> "promo" and ".avi", as the C library's path splitter gives
// the name and the extension.
void SplitName(const char* path, char* name, size_t nameSize, char* ext, size_t extSize)
{
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    const char* dot = std::strrchr(base, '.');
    const size_t nameLen = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    std::snprintf(name, nameSize, "%.*s", static_cast<int>(nameLen), base);
    std::snprintf(ext, extSize, "%s", dot ? dot : "");
}

} // namespace

// Receives the player's posted messages on the UI thread.
class PlayerMessageWindow : public QObject
{
public:
    explicit PlayerMessageWindow(DShowPlayer* player) : m_pPlayer(player)
    {
        setObjectName("DSHOW");
        m_hWnd = RegisterMessageReceiver(this);
    }
    ~PlayerMessageWindow() override { UnregisterMessageReceiver(m_hWnd); }
    HWND Handle() const { return m_hWnd; }

    bool event(QEvent* e) override
    {
        WindowMessage m;
        if (GetWindowMessage(e, &m)) {
            m_pPlayer->OnWindowMessage(m.message, m.wParam);
            return true;
        }
        return QObject::event(e);
    }

private:
    DShowPlayer* m_pPlayer;
    HWND m_hWnd = kNoWindow;
};

// One pipeline and what its streaming threads may touch. It outlives every
// streaming thread: the pipeline is set to NULL before it goes.
struct DShowPlayer::Graph
{
    unsigned generation = 0;
    HWND messageWindow = kNoWindow;
    GstElement* pipeline = nullptr;
    std::unique_ptr<CVideoRenderer> renderer;
    std::unique_ptr<NativeSurface> surface;
    char path[260] = {};
    bool progressed = false; // a position past 0 was read; guarded by the player's lock

    // written by streaming threads
    bool quiet = false; // fixed before the preroll
    std::atomic<bool> missingDecoder{false};
    std::atomic<bool> failed{false};
    std::mutex wakeLock;
    std::condition_variable wake;

    ~Graph()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            // Every streaming thread has ended (GStreamer's own locks order it).
            AnnotateTakeOver(this);
            GstBus* bus = gst_element_get_bus(pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        renderer.reset();
        surface.reset();
    }

    void Wake()
    {
        std::scoped_lock lock(wakeLock);
        wake.notify_all();
    }

    // Streaming threads (and the thread that changes the state).
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* g = static_cast<Graph*>(data);
        // GStreamer hands the graph to its threads and back, by its own locks.
        AnnotateTakeOver(g);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT:
            if (gst_is_video_overlay_prepare_window_handle_message(message)) {
                if (g->renderer) {
                    g->renderer->BindOverlay(GST_ELEMENT(GST_MESSAGE_SRC(message)));
                }
            } else if (const GstStructure* s = gst_message_get_structure(message);
                       s && gst_structure_has_name(s, "missing-plugin")) {
                g->missingDecoder = true;
            }
            break;
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            if (err) {
                if (g_error_matches(err, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN) ||
                    g_error_matches(err, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND)) {
                    g->missingDecoder = true;
                }
                if (!g->failed.exchange(true) && !g->quiet) {
                    Trace(true, "Erreur vidéo %s : %s\n", g->path, err->message);
                }
                g_error_free(err);
            }
            g->Wake();
            PostMessage(g->messageWindow, WMA_GRAPH_EVENT, g->generation, 3);
            break;
        }
        case GST_MESSAGE_EOS:
            PostMessage(g->messageWindow, WMA_GRAPH_EVENT, g->generation, 1);
            break;
        case GST_MESSAGE_NEED_CONTEXT:
            AnswerContext(message);
            break;
        default:
            break;
        }
        // Nothing waits on the bus: no message is queued there. A dropped
        // message is the handler's to free; each holds its source, so one
        // left behind keeps the whole pipeline alive.
        gst_message_unref(message);
        AnnotateHandOff(g);
        return GST_BUS_DROP;
    }
};

int VolumeHundredths(float volumeDb)
{
    const float v = (volumeDb <= -60.0f ? -100.0f : volumeDb) * 100.0f;
    return static_cast<int>(v);
}

double VolumeGain(float volumeDb)
{
    const int v = VolumeHundredths(volumeDb);
    if (v <= -6000) {
        return 0.0;
    }
    return std::pow(10.0, v / 2000.0);
}

namespace {

// A local file is played as a local file: a playlist of an adaptive stream
// (HLS, DASH, Smooth Streaming) saved under a video's name would otherwise
// make the pipeline fetch whatever its lines name from any host. The
// demuxers of such playlists are never chosen; the file then counts as one
// without a decoder.
void RefuseAdaptiveDemuxers()
{
    GList* features = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    for (GList* l = features; l; l = l->next) {
        auto* factory = GST_ELEMENT_FACTORY(l->data);
        const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        if (klass && std::strstr(klass, "Demuxer") && std::strstr(klass, "Adaptive")) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
        }
    }
    gst_plugin_feature_list_free(features);
}

} // namespace

bool InitMediaFramework()
{
    static const bool ok = [] {
        GError* err = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &err);
        if (err) {
            Trace(true, "gst_init_check a échoué : %s\n", err->message);
            g_error_free(err);
        }
        if (started) {
            RefuseAdaptiveDemuxers();
        }
        return started;
    }();
    return ok;
}

DShowPlayer::DShowPlayer()
{
    InitMediaFramework();
    m_pMessageWindow = std::make_unique<PlayerMessageWindow>(this);
    m_hMessageWindow = m_pMessageWindow->Handle();
}

DShowPlayer::~DShowPlayer()
{
    Stop();
    Close();
    m_pMessageWindow.reset();
}

uint64_t DShowPlayer::Now() const
{
    return m_pClock ? m_pClock() : SteadyMs();
}

void DShowPlayer::SetReportRepeatedFailures(bool report)
{
    std::scoped_lock lock(m_cs);
    m_bReportRepeats = report;
}

void DShowPlayer::SetWatchdogClockForTest(uint64_t (*clock)())
{
    std::scoped_lock lock(m_cs);
    m_pClock = clock;
}

bool DShowPlayer::Open(const char* path, float volumeDb, VideoWindowId videoWindow, int rendererKind)
{
    if (!path || videoWindow == kNoVideoWindow || rendererKind < 0 || rendererKind > 3) {
        return false;
    }
    std::scoped_lock open(m_openLock);
    bool freed = false;
    {
        std::scoped_lock lock(m_cs);
        if (m_pGraph) {
            if (m_bPlaying && m_nState == STATE_RUNNING) {
                StopGraph();
            }
            m_bPlaying = false;
            freed = TearDown();
        }
        m_hVideoWindow = videoWindow;
        std::snprintf(m_szPath, sizeof m_szPath, "%s", path);
        m_nRendererKind = rendererKind;
        m_fVolume = volumeDb;
        m_bQuietOpen = !m_bReportRepeats && std::strcmp(m_szLastFailed, m_szPath) == 0;
    }
    if (freed) {
        ReturnFreedPages();
    }

    // Built and prerolled without the player's lock.
    std::unique_ptr<Graph> graph;
    m_szMissingElement[0] = '\0';
    const HRESULT hr = BuildGraph(m_szPath, &graph);

    if (m_szMissingElement[0] != '\0' && !m_bQuietOpen) {
        Trace(true, "Vidéo : élément GStreamer absent (%s)\n", m_szMissingElement);
    }
    if ((hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_DECOMPRESSOR) && !m_bQuietOpen) {
        char name[260];
        char ext[260];
        SplitName(m_szPath, name, sizeof name, ext, sizeof ext);
        char text[600];
        std::snprintf(text, sizeof text, "%s%s : Codec vidéo absent", name, ext);
        SetWarningText(text);
        Trace(true, "%s", text);
        Trace(false, "\n");
    }
    if (Failed(hr)) {
        graph.reset();
        std::scoped_lock lock(m_cs);
        CopyText(m_szLastFailed, sizeof m_szLastFailed, m_szPath);
        return false;
    }
    std::scoped_lock lock(m_cs);
    // The file counts as playing again only once its position has moved.
    m_pGraph = std::move(graph);
    m_nState = STATE_STOPPED;
    m_nStallCount = 0;
    m_qwStallSince = 0;
    m_qwZeroSince = 0;
    m_bEndPosted = false;
    return true;
}

HRESULT DShowPlayer::BuildGraph(const char* path, std::unique_ptr<Graph>* out)
{
    auto g = std::make_unique<Graph>();
    g->generation = ++m_nGeneration;
    g->messageWindow = m_hMessageWindow;
    std::snprintf(g->path, sizeof g->path, "%s", path);
    g->quiet = m_bQuietOpen;

    uint32_t parent = 0;
    RECT client{0, 0, 0, 0};
    if (!QueryVideoWindow(m_hVideoWindow, &parent, &client)) {
        return E_UNEXPECTED;
    }
    if (!FileExists(path)) { // a FIFO or a device would hold the source's open()
        return VFW_E_CANNOT_RENDER;
    }
    GError* err = nullptr;
    gchar* uri = gst_filename_to_uri(path, &err);
    if (!uri) {
        if (err) {
            g_error_free(err);
        }
        return VFW_E_CANNOT_RENDER;
    }
    g->pipeline = gst_element_factory_make("playbin", "graph");
    if (!g->pipeline) {
        g_free(uri);
        CopyText(m_szMissingElement, sizeof m_szMissingElement, "playbin");
        return VFW_E_NO_DECOMPRESSOR;
    }
    gst_object_ref_sink(g->pipeline);
    g_object_set(g->pipeline, "uri", uri, nullptr);
    // No visualisation and no subtitles: picture and sound of the file only.
    // The level is set on a volume element of our own in front of the
    // default audio sink, not by the pipeline's software volume: that one is
    // made anew for each pipeline and never freed (with its pads and the
    // pipeline's contexts), which a looped video repeats at every turn.
    GstElement* audio = MakeAudioSink();
    if (!audio) {
        gst_object_unref(g->pipeline);
        g->pipeline = nullptr;
        g_free(uri);
        CopyText(m_szMissingElement, sizeof m_szMissingElement, "volume, autoaudiosink");
        return VFW_E_NO_DECOMPRESSOR;
    }
    g_object_set(g->pipeline, "audio-sink", audio, nullptr);
    g_free(uri);
    gint flags = 0;
    g_object_get(g->pipeline, "flags", &flags, nullptr);
    flags &= ~((1 << 2) | (1 << 3) | (1 << 4)); // text, vis, soft-volume
    g_object_set(g->pipeline, "flags", flags, nullptr);

    GiveGlDisplay(g->pipeline);
    GstBus* bus = gst_element_get_bus(g->pipeline);
    gst_bus_set_sync_handler(bus, &Graph::OnBusMessage, g.get(), nullptr);
    gst_object_unref(bus);

    const int kind = m_nRendererKind == 0 ? 2 : m_nRendererKind;
    if (!g->quiet) {
        Trace(true, "Video Renderer : %d\n", kind);
    }
    g->surface = NativeSurface::Create(m_hVideoWindow, parent, client);
    if (!g->surface) {
        if (!g->quiet) {
            Trace(true, "Video : fenêtre d'affichage 0x%x inutilisable\n", parent);
        }
        return E_FAIL;
    }
    g->renderer = MakeVideoRenderer(kind);
    HRESULT hr = g->renderer ? g->renderer->AddToGraph(g->pipeline, g->surface->Window()) : E_FAIL;
    if (Failed(hr)) {
        if (g->renderer && g->renderer->MissingElement()) {
            CopyText(m_szMissingElement, sizeof m_szMissingElement, g->renderer->MissingElement());
            return VFW_E_NO_DECOMPRESSOR;
        }
        return hr;
    }
    g->renderer->SetVideoRect(nullptr, client.right - client.left, client.bottom - client.top);

    // Preroll: to PAUSED, waiting for the state or an error. From here the
    // streaming threads read the graph.
    AnnotateHandOff(g.get());
    if (gst_element_set_state(g->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        g->failed = true;
    }
    const uint64_t start = SteadyMs();
    GstStateChangeReturn ret = GST_STATE_CHANGE_ASYNC;
    while (!g->failed) {
        ret = gst_element_get_state(g->pipeline, nullptr, nullptr, 50 * GST_MSECOND);
        if (ret != GST_STATE_CHANGE_ASYNC) {
            break;
        }
        if (SteadyMs() - start >= kPrerollLimitMs) {
            Trace(true, "Ouverture trop longue de %s\n", path);
            break;
        }
    }
    if (g->failed || ret == GST_STATE_CHANGE_FAILURE || ret == GST_STATE_CHANGE_ASYNC) {
        return g->missingDecoder ? VFW_E_NO_DECOMPRESSOR : VFW_E_CANNOT_RENDER;
    }
    *out = std::move(g);
    return S_OK;
}

bool DShowPlayer::Play()
{
    if (m_bPlaying) {
        return true;
    }
    std::scoped_lock lock(m_cs);
    if (!m_pGraph || !m_pGraph->quiet) {
        Trace(true, "Play Fichier %s\n", m_szPath);
    }
    SetVolume(m_fVolume);
    m_nStallCount = 0;
    m_qwStallSince = 0;
    m_qwZeroSince = 0;
    if (m_nState != STATE_RUNNING) {
        m_dwLastPosition = 0;
        RunGraph();
    }
    m_bPlaying = true;
    return true;
}

bool DShowPlayer::Stop()
{
    if (!m_bPlaying) {
        return true;
    }
    std::scoped_lock lock(m_cs);
    if (m_nState == STATE_RUNNING) {
        StopGraph();
    }
    m_bPlaying = false;
    m_nStallCount = 0;
    m_qwStallSince = 0;
    m_qwZeroSince = 0;
    return true;
}

bool DShowPlayer::Close()
{
    bool freed = false;
    {
        std::scoped_lock lock(m_cs);
        freed = TearDown();
    }
    if (freed) {
        ReturnFreedPages();
    }
    return true;
}

bool DShowPlayer::TearDown()
{
    const bool had = m_pGraph != nullptr;
    m_pGraph.reset();
    m_nState = STATE_NO_GRAPH;
    return had;
}

void DShowPlayer::ReturnFreedPages()
{
    // A pipeline's frames and its streaming threads' allocations are freed
    // with it, but the C library keeps the free pages of its arenas: a looped
    // video, which builds a new pipeline at every turn, would hold more of
    // them turn after turn. Handed back once per pipeline, outside the
    // player's lock (a paint-time query never waits for it).
    malloc_trim(0);
}

bool DShowPlayer::SetPause(bool pause)
{
    std::scoped_lock lock(m_cs);
    if (m_bPlaying) {
        if (pause) {
            PauseGraph();
        } else {
            RunGraph();
        }
    }
    return m_bPlaying;
}

HRESULT DShowPlayer::RunGraph()
{
    if (!m_pGraph) {
        return E_UNEXPECTED;
    }
    if (m_nState != STATE_PAUSED && m_nState != STATE_STOPPED) {
        return VFW_E_WRONG_STATE;
    }
    if (gst_element_set_state(m_pGraph->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return E_FAIL;
    }
    m_nState = STATE_RUNNING;
    m_nStallCount = 0;
    m_qwStallSince = 0;
    m_qwZeroSince = 0;
    return S_OK;
}

HRESULT DShowPlayer::PauseGraph()
{
    if (!m_pGraph) {
        return E_UNEXPECTED;
    }
    if (m_nState != STATE_RUNNING) {
        return VFW_E_WRONG_STATE;
    }
    if (gst_element_set_state(m_pGraph->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        return E_FAIL;
    }
    m_nState = STATE_PAUSED;
    return S_OK;
}

// A stopped pipeline stays prerolled on its frame: every owner closes it next,
// or runs it again from where it stood.
HRESULT DShowPlayer::StopGraph()
{
    if (!m_pGraph) {
        return E_UNEXPECTED;
    }
    if (m_nState != STATE_RUNNING && m_nState != STATE_PAUSED) {
        return VFW_E_WRONG_STATE;
    }
    if (gst_element_set_state(m_pGraph->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        return E_FAIL;
    }
    m_nState = STATE_STOPPED;
    return S_OK;
}

HRESULT DShowPlayer::GetTimes(unsigned* positionMs, unsigned* durationMs)
{
    std::scoped_lock lock(m_cs);
    if (!m_pGraph) {
        return E_UNEXPECTED;
    }
    gint64 value = 0;
    if (durationMs) {
        if (gst_element_query_duration(m_pGraph->pipeline, GST_FORMAT_TIME, &value) && value >= 0) {
            *durationMs = static_cast<unsigned>(value / GST_MSECOND);
        }
    }
    value = 0;
    const bool ok = gst_element_query_position(m_pGraph->pipeline, GST_FORMAT_TIME, &value) && value >= 0;
    if (positionMs && ok) {
        *positionMs = static_cast<unsigned>(value / GST_MSECOND);
    }
    if (ok && value / GST_MSECOND > 0 && !m_pGraph->progressed) {
        // It plays: its next failure is reported again.
        m_pGraph->progressed = true;
        m_szLastFailed[0] = '\0';
    }
    return ok ? S_OK : E_FAIL;
}

bool DShowPlayer::IsOpen()
{
    std::scoped_lock lock(m_cs);
    const int state = m_nState;
    if (state == STATE_NO_GRAPH) {
        return false;
    }
    unsigned position = 0;
    GetTimes(&position, nullptr);
    const uint64_t now = Now();
    if (state != STATE_RUNNING || m_bEndPosted) {
        m_nStallCount = 0;
        m_qwStallSince = 0;
        m_qwZeroSince = 0;
        m_dwLastPosition = position;
        return true;
    }
    if (position == 0) {
        // Nothing played yet; a decoder that never starts is ended after a while.
        m_nStallCount = 0;
        m_qwStallSince = 0;
        if (m_qwZeroSince == 0) {
            m_qwZeroSince = now ? now : 1;
        } else if (now - m_qwZeroSince >= kStuckAtZeroMs) {
            Trace(true, "Vidéo bloquée au début, arrêt de %s\n", m_szPath);
            m_bEndPosted = true;
            PostEnd(m_pGraph->generation);
        }
        m_dwLastPosition = 0;
        return true;
    }
    m_qwZeroSince = 0;
    if (position != m_dwLastPosition) {
        m_dwLastPosition = position;
        m_nStallCount = 0;
        m_qwStallSince = 0;
        return true;
    }
    // Unchanged: only the owner's periodic polls count.
    if (m_nStallCount > 0 && now - m_qwLastCounted < kPollSpacingMs) {
        return true;
    }
    if (m_nStallCount == 0) {
        m_qwStallSince = now;
    }
    ++m_nStallCount;
    m_qwLastCounted = now;
    if (m_nStallCount >= kStallPolls && now - m_qwStallSince >= kStallMs) {
        Trace(true, "Vidéo figée, arrêt de %s\n", m_szPath);
        m_bEndPosted = true;
        PostEnd(m_pGraph->generation);
    }
    return true;
}

bool DShowPlayer::HasGraph()
{
    std::scoped_lock lock(m_cs);
    return m_nState != STATE_NO_GRAPH;
}

int DShowPlayer::State()
{
    std::scoped_lock lock(m_cs);
    return m_nState;
}

GstElement* DShowPlayer::Pipeline()
{
    std::scoped_lock lock(m_cs);
    return m_pGraph ? m_pGraph->pipeline : nullptr;
}

bool DShowPlayer::SetVolume(float volumeDb)
{
    std::scoped_lock lock(m_cs);
    if (m_pGraph) {
        g_object_set(m_pGraph->pipeline, "volume", VolumeGain(volumeDb), nullptr);
    }
    return true;
}

HRESULT DShowPlayer::FitVideoToWindow(RECT* out)
{
    if (!out) {
        return -1;
    }
    std::scoped_lock lock(m_cs);
    if (!m_pGraph || !m_pGraph->renderer) {
        return 0;
    }
    if (!QueryVideoWindow(m_hVideoWindow, nullptr, out)) {
        return 0;
    }
    // The surface covers the client area; the picture fills the surface.
    m_pGraph->surface->Resize(*out);
    const int width = out->right - out->left;
    const int height = out->bottom - out->top;
    const RECT inSurface{0, 0, width, height};
    return m_pGraph->renderer->SetVideoRect(&inSurface, width, height);
}

void DShowPlayer::Repaint()
{
    std::scoped_lock lock(m_cs);
    if (m_nState != STATE_NO_GRAPH && m_pGraph && m_pGraph->renderer && m_pGraph->renderer->HasVideo()) {
        m_pGraph->renderer->Repaint();
    }
}

void DShowPlayer::DisplayModeChanged()
{
    std::scoped_lock lock(m_cs);
    if (m_pGraph && m_pGraph->renderer) {
        m_pGraph->renderer->DisplayModeChanged();
    }
}

bool DShowPlayer::HasVideo()
{
    std::scoped_lock lock(m_cs);
    return m_pGraph && m_pGraph->renderer && m_pGraph->renderer->HasVideo();
}

void DShowPlayer::ShowSurface(bool show)
{
    std::scoped_lock lock(m_cs);
    if (m_pGraph && m_pGraph->surface) {
        m_pGraph->surface->Show(show);
    }
}

void DShowPlayer::PostEnd(unsigned generation)
{
    PostMessage(m_hMessageWindow, WMA_PLAYBACK_END, generation, 0);
}

void DShowPlayer::HandleGraphEvents(unsigned generation)
{
    std::scoped_lock lock(m_cs);
    if (m_pGraph && m_pGraph->generation == generation) {
        PostEnd(generation);
    }
}

void DShowPlayer::OnWindowMessage(unsigned message, uintptr_t wParam)
{
    const auto generation = static_cast<unsigned>(wParam);
    if (message == WMA_GRAPH_EVENT) {
        HandleGraphEvents(generation);
    } else if (message == WMA_PLAYBACK_END) {
        std::scoped_lock lock(m_cs);
        // A late end of an earlier pipeline never closes this one.
        if (!m_pGraph || m_pGraph->generation != generation) {
            return;
        }
        // An end that comes before any picture or sound has moved is a
        // failure of the file, as a failed opening is.
        GetTimes(nullptr, nullptr);
        const bool failed = !m_pGraph->progressed;
        m_bLastPlaybackFailed = failed;
        if (failed) {
            CopyText(m_szLastFailed, sizeof m_szLastFailed, m_szPath);
        }
        Stop();
        Close();
    }
}
