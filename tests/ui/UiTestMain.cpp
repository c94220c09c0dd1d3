#include "support/TestDisplay.h"

#include <cstring>

// The manual panel's screen tests play into the real video window; the other
// tests of this executable run offscreen.
extern "C" bool QuorvelTestNeedsDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            return std::strstr(argv[i], "ManualPanelScreen") != nullptr;
        }
    }
    return false;
}
