#pragma once

// Defined by a test executable whose tests need a real X display (native
// windows, video sinks); given the command line, it answers whether this run
// does. The test main then starts a private Xvfb before the application
// exists and points DISPLAY and Qt's platform at it.
extern "C" bool QuorvelTestNeedsDisplay(int argc, char** argv) __attribute__((weak));

// True when a private Xvfb runs (DISPLAY and QT_QPA_PLATFORM=xcb set).
bool StartTestDisplay();
void StopTestDisplay();
bool TestDisplayRunning();
