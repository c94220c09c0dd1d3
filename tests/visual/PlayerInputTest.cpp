// The player against files that are not what their names say, against a
// media framework without plugins, the windows its sinks make and what
// outlives a pipeline.
#include "VisualFixture.h"
#include "core/Trace.h"
#include "support/Process.h"
#include "support/TempAppFolder.h"
#include "tests/streaming/StreamServer.h"
#include "visual/DShowPlayer.h"

#include <gst/gst.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

// A playlist of an adaptive stream saved under a video's name: its segments
// live on a loopback server that counts what it is asked for.
struct PlaylistCase
{
    const char* name;
    const char* text; // %s: the server's address
};

class PlayerPlaylists : public VideoWindowFixture, public ::testing::WithParamInterface<PlaylistCase>
{
};

TEST_P(PlayerPlaylists, LocalFileNeverFetchesWhatItNames)
{
    streamtest::StreamServer server;
    streamtest::Route segment;
    segment.body = std::string(188 * 64, '\x47');
    const char* paths[] = {"/seg0.ts", "/seg1.ts", "/video.mp4", "/live.m3u8"};
    for (const char* path : paths) {
        server.SetRoute(path, segment);
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    char text[2048];
    std::snprintf(text, sizeof text, GetParam().text, base.c_str(), base.c_str());
    TempAppFolder dir;
    dir.Write(GetParam().name, text);
    const std::string file = dir.File(GetParam().name);

    DShowPlayer player;
    for (int i = 0; i < 3; ++i) { // as an owner retries it
        if (player.Open(file.c_str(), -110.0f, m_id, 1)) {
            player.Play();
            PumpFor(1500);
            player.Stop();
            player.Close();
        }
    }
    PumpFor(300);
    int requests = 0;
    for (const char* path : paths) {
        requests += server.Connections(path);
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(server.LastRequest(), "") << "the pipeline fetched from the server";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlayerPlaylists,
    ::testing::Values(PlaylistCase{"hls.mp4", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                              "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n%s/seg0.ts\n"
                                              "#EXTINF:2.0,\n%s/seg1.ts\n#EXT-X-ENDLIST\n"},
                      PlaylistCase{"master.mp4", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n%s/live.m3u8\n"
                                                 "#EXT-X-STREAM-INF:BANDWIDTH=200000\n%s/live.m3u8\n"},
                      PlaylistCase{"dash.mp4",
                                   "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                                   "type=\"static\" mediaPresentationDuration=\"PT4S\" minBufferTime=\"PT1S\" "
                                   "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><BaseURL>%s/</BaseURL>"
                                   "<Period><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"1\" "
                                   "bandwidth=\"100000\" codecs=\"avc1.42c00d\" width=\"320\" height=\"240\">"
                                   "<BaseURL>video.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n"}),
    [](const ::testing::TestParamInfo<PlaylistCase>& info) {
        std::string n = info.param.name;
        return n.substr(0, n.find('.'));
    });

// What happens directly under the root while players open and play files:
// the windows mapped there, and the windows found there.
class RootWindows
{
public:
    RootWindows()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        free(xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask)));
    }
    ~RootWindows() { xcb_disconnect(m_c); }
    bool Ok() const { return m_root != 0; }

    // Reads the events so far; returns the names of the root's children now.
    std::set<std::string> Read()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (m->event == m_root) {
                    m_mapped.insert(Name(m->window));
                }
            }
            free(e);
        }
        std::set<std::string> names;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                names.insert(Name(children[i]));
            }
            free(tree);
        }
        return names;
    }
    // The names of the windows mapped at the root so far.
    const std::set<std::string>& Mapped() const { return m_mapped; }

private:
    std::string Name(xcb_window_t w)
    {
        std::string name;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
        if (r) {
            name.assign(static_cast<const char*>(xcb_get_property_value(r)),
                        size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        return name;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    std::set<std::string> m_mapped;
};

using PlayerWindows = VideoWindowFixture;

// The GL sink is given its window before it starts: once a file is open its
// window is inside the player's, and it is never shown at the root, where a
// user would see it as a window apart.
TEST_F(PlayerWindows, GlSinkWindowIsNeverAtTheRootOnceOpen)
{
    RootWindows root;
    ASSERT_TRUE(root.Ok());
    DShowPlayer player;
    const std::string gl = "OpenGL renderer";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -110.0f, m_id, 1));
        EXPECT_EQ(root.Read().count(gl), 0u) << "opening " << i;
        player.Play();
        EXPECT_TRUE(PumpUntil([&] { return IsBlue(CentrePixel()); }, 5000)) << std::hex << CentrePixel();
        EXPECT_EQ(root.Read().count(gl), 0u) << "playing " << i;
        player.Stop();
        player.Close();
    }
    root.Read();
    EXPECT_EQ(root.Mapped().count(gl), 0u);
}

// A looped video builds a pipeline per turn: no element of one, down to the
// ones the playbin makes for itself, may outlive it.
TEST_F(PlayerWindows, NoElementOfAPipelineOutlivesIt)
{
    DShowPlayer player;
    for (int kind : {1, 3}) {
        ASSERT_TRUE(player.Open(TestMediaPath("blue.mp4").c_str(), -6.0f, m_id, kind));
        player.Play();
        EXPECT_TRUE(PumpUntil([&] { return IsBlue(CentrePixel()); }, 5000)) << std::hex << CentrePixel();
        std::vector<std::pair<std::string, gpointer>> elements;
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(player.Pipeline()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstElement* e = GST_ELEMENT(g_value_get_object(&item));
            elements.emplace_back(GST_OBJECT_NAME(e), e);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        ASSERT_GT(elements.size(), 5u);
        for (auto& [name, e] : elements) {
            g_object_add_weak_pointer(G_OBJECT(e), &e);
        }
        player.Stop();
        player.Close();
        for (auto& [name, e] : elements) {
            EXPECT_EQ(e, nullptr) << name << " outlives its pipeline (renderer " << kind << ")";
            if (e) {
                g_object_remove_weak_pointer(G_OBJECT(e), &e);
            }
        }
    }
}

// Run in a child with a media framework that finds no plugin at all (an
// empty plugin path and a fresh registry): the failure is traced and warned,
// once for a file retried quietly.
TEST(PlayerWithoutPlugins, MissingPluginIsTracedAndWarned)
{
    if (!std::getenv("QUORVEL_TEST_NO_PLUGINS")) {
        GTEST_SKIP() << "run by PlayerFramework.WithoutAnyPluginTheFailureIsTracedAndWarned";
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TempAppFolder dir;
    TraceInit(dir.Path().c_str(), "Quorvel.log", true);
    TraceOpen();
    QWidget window;
    window.setAttribute(Qt::WA_NativeWindow);
    window.setGeometry(40, 40, 320, 240);
    window.show();
    PumpFor(100);
    const VideoWindowId id = RegisterVideoWindow(&window);
    {
        RecordingWarnings warnings;
        DShowPlayer player;
        player.SetReportRepeatedFailures(false);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(player.Open(TestMediaPath("blue.mp4").c_str(), 0.0f, id, 1));
        }
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"blue.mp4 : Codec vidéo absent"});
    }
    TraceClose();
    TraceInit(dir.Path().c_str(), "Quorvel.log", false);
    const std::string log = dir.Read("Quorvel.log");
    const std::string line = "Vidéo : élément GStreamer absent (playbin)";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "traced once\n" << log;
}

using PlayerFramework = VideoWindowFixture;

TEST_F(PlayerFramework, WithoutAnyPluginTheFailureIsTracedAndWarned)
{
    TempAppFolder dir;
    dir.Write("plugins/.keep", "");
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string plugins = dir.File("plugins");
    const std::string command = "GST_PLUGIN_PATH=" + plugins + " GST_PLUGIN_SYSTEM_PATH=" + plugins +
                                " GST_REGISTRY=" + dir.File("registry.bin") +
                                " QUORVEL_TEST_NO_PLUGINS=1 QUORVEL_TEST_KEEP_DISPLAY=1 timeout 120 " + self +
                                " --gtest_filter=PlayerWithoutPlugins.* 2>&1; echo \"exit=$?\"";
    const std::string out = CommandOutput(command);
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
