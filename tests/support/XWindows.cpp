/*
 * Answers questions about stacking and visibility by querying the X server over the caller's
 * connection. StackingPlaces first has TopOf climb from each window to its top-level ancestor,
 * then looks those ancestors up among the root's children.
 */
#include "support/XWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The window's ancestor that is a child of the root window (XCB_NONE when the
// window does not exist).
xcb_window_t TopOf(xcb_connection_t* c, xcb_window_t w, xcb_window_t* root)
{
    for (int depth = 0; depth < 32; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree) {
            return XCB_NONE;
        }
        const xcb_window_t parent = tree->parent;
        *root = tree->root;
        std::free(tree);
        // A window without a parent is the root itself and is returned as it is.
        if (parent == *root || parent == XCB_NONE) {
            return w;
        }
        w = parent;
    }
    return XCB_NONE;
}

} // namespace

std::vector<int> StackingPlaces(xcb_connection_t* c, const std::vector<uint32_t>& windows)
{
    std::vector<int> places(windows.size(), -1);
    std::vector<xcb_window_t> tops;
    xcb_window_t root = XCB_NONE;
    for (uint32_t w : windows) {
        tops.push_back(w ? TopOf(c, w, &root) : XCB_NONE);
    }
    // Still unset when no window answered; one successful query is enough to learn the root.
    if (root == XCB_NONE) {
        return places;
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) {
        return places;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (size_t i = 0; i < tops.size(); ++i) {
        for (int k = 0; k < count && tops[i] != XCB_NONE; ++k) {
            // Children come bottom first, so the index is the place; windows inside the same frame
            // share one.
            if (children[k] == tops[i]) {
                places[i] = k;
            }
        }
    }
    std::free(tree);
    return places;
}

bool IsViewable(xcb_connection_t* c, uint32_t window)
{
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // A mapped window under an unmapped ancestor has the state unviewable, so no climb is needed;
    // a failed query counts as not viewable.
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}
