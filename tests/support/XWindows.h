#pragma once
// The X server's window tree as a user's desktop has it, for screen tests.
#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Places of those windows in the stacking order of the root window's
// children, bottom first. Each window counts as its ancestor that is a child
// of the root: itself on a bare server, the frame a window manager put around
// it otherwise; -1 for a window not found.
std::vector<int> StackingPlaces(xcb_connection_t* c, const std::vector<uint32_t>& windows);

// Whether the window is mapped and all its ancestors too.
bool IsViewable(xcb_connection_t* c, uint32_t window);
