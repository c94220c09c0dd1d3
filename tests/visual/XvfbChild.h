#pragma once
// Tests that need a real X server with two monitors run in a child copy of
// this test executable: the parent starts a private Xvfb (two 1280x720
// monitors side by side), runs the executable again on it with a gtest
// filter, and passes when the child's tests pass. In the ordinary run the
// child's tests skip themselves (no X platform). With a window manager asked
// for, openbox manages the server as on a user's desktop.
#include "support/Process.h"
#include "support/Xvfb.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace xvfbchild {

// True in the child run on the two-monitor server.
inline bool OnX()
{
    return QGuiApplication::platformName() == "xcb" && std::getenv("QUORVEL_TEST_KEEP_DISPLAY");
}

// True in a child run whose server has a window manager.
inline bool UnderWindowManager()
{
    return OnX() && std::getenv("QUORVEL_TEST_WM");
}

// Runs the tests matching filter in a child copy of this executable, with
// the environment assignments env (shell words) before it; EXPECTs they all
// ran and passed within four minutes.
inline void RunChildTests(const std::string& env, const std::string& filter)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command = env + " QUORVEL_TEST_KEEP_DISPLAY=1 timeout -k 5 240 " + self + " --gtest_filter='" +
                                filter + "' 2>&1; echo \"exit=$?\"";
    const std::string out = CommandOutput(command);
    EXPECT_EQ(out.find("exit=124"), std::string::npos) << "the child run did not end within 240 s\n" << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ]"), std::string::npos) << out;
}

// Runs the tests matching filter in a child copy of this executable on an
// Xvfb of its own, managed by openbox when windowManager is set; EXPECTs
// they all passed.
inline void RunUnderXvfb(const std::string& filter, bool windowManager = false)
{
    ChildProcess xvfb;
    ChildProcess wm;
    const std::string display = StartTwoMonitorXvfb(&xvfb, "/dev/null", SIGTERM);
    if (display.empty()) {
        xvfb.Stop();
        GTEST_SKIP() << "Xvfb or xrandr is missing";
    }
    if (windowManager && !StartWindowManager(display, &wm)) {
        wm.Stop();
        xvfb.Stop();
        GTEST_SKIP() << "openbox or xprop is missing";
    }
    RunChildTests("DISPLAY=" + display + " QT_QPA_PLATFORM=xcb" + (windowManager ? " QUORVEL_TEST_WM=1" : ""), filter);
    wm.Stop();
    xvfb.Stop();
}

} // namespace xvfbchild
