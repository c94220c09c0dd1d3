#include "support/TestDisplay.h"

// The players of these tests draw into real native windows.
extern "C" bool QuorvelTestNeedsDisplay(int, char**)
{
    return true;
}
