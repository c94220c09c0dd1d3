#include "TestDisplay.h"

#include "support/Xvfb.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {
// Made once, before the application exists; ended by StopTestDisplay only
// (a process forked by a test must not end its parent's server at exit).
ChildProcess* s_xvfb = nullptr;
} // namespace

bool StartTestDisplay()
{
    // The server ends with the test process, however that ends, and keeps
    // none of its output pipes open (ctest waits for them to close).
    auto* xvfb = new ChildProcess;
    const std::string display = StartXvfb({"-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                          xvfb, "/dev/null", SIGTERM);
    if (display.empty()) {
        delete xvfb;
        return false;
    }
    s_xvfb = xvfb;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // On X, Qt asks the session bus for the accessibility bus as the first
    // widget shows. The private server has no session bus, and libdbus would
    // start one for it (X11 autolaunch) whose answer may never come, with the
    // UI thread waiting: the tests' address leads nowhere at once.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-tests-bus", 1);
    return true;
}

void StopTestDisplay()
{
    delete s_xvfb;
    s_xvfb = nullptr;
}

bool TestDisplayRunning()
{
    return s_xvfb != nullptr;
}
