#include "support/TestDisplay.h"

#include <cstring>

// The looped-video and cocktail tests draw into a real native window; the other tests of
// this executable run without a display.
extern "C" bool QuorvelTestNeedsDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            return std::strstr(argv[i], "Film") != nullptr || std::strstr(argv[i], "Cocktail") != nullptr;
        }
    }
    return true;
}
