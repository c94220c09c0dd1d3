#pragma once
// Private X servers for the tests.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Starts Xvfb with these arguments (-screen, -nolisten, ...) on a display it
// picks itself and tells through a pipe (-displayfd), so servers of tests
// running side by side never share one. The server gets SIGTERM when the
// test process dies (it then removes its lock file); stopSignal is what
// *xvfb sends when it is stopped or destroyed, logPath where its output goes
// ("": the test's). Answers its display (":n"), or "" when Xvfb is not
// installed, or has not told its number within 30 s; *xvfb holds the server
// whenever it was started.
std::string StartXvfb(const std::vector<std::string>& args, ChildProcess* xvfb,
                      const std::string& logPath = "", int stopSignal = SIGKILL);

// An Xvfb with two 1280x720 monitors side by side, LEFT the primary, as
// StartXvfb; "" also when xrandr is not installed.
std::string StartTwoMonitorXvfb(ChildProcess* xvfb, const std::string& logPath = "",
                                int stopSignal = SIGKILL);

// Starts openbox on that display, as on a user's desktop, and waits until it
// manages the screen (it has set _NET_SUPPORTING_WM_CHECK on the root
// window). False when openbox or xprop is not installed or the manager has
// not come up within 30 s; *wm holds it whenever it was started. It ends with
// the test process; stop it before its server.
bool StartWindowManager(const std::string& display, ChildProcess* wm,
                        const std::string& logPath = "/dev/null");

// The two desktops a screen test that judges windows, stacking or geometry
// runs on: a bare X server, and one managed by openbox.
enum class Desktop
{
    Bare,
    WindowManager,
};

// The name of a test's instance for that desktop (INSTANTIATE_TEST_SUITE_P).
inline std::string DesktopName(const ::testing::TestParamInfo<Desktop>& info)
{
    return info.param == Desktop::Bare ? "NoWindowManager" : "Openbox";
}
