#pragma once
// Tests that need a real X server with two monitors run in a child copy of
// this test executable: the parent starts a private Xvfb (two 1280x720
// monitors side by side), runs the executable again on it with a gtest
// filter, and passes when the child's tests pass. In the ordinary run the
// child's tests skip themselves (no X platform).
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xvfbchild {

// True in the child run on the two-monitor server.
inline bool OnX()
{
    return QGuiApplication::platformName() == "xcb" && std::getenv("QUORVEL_TEST_KEEP_DISPLAY");
}

inline std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}

// Starts Xvfb with two monitors; its display (":n") or "" when it cannot.
inline std::string StartXvfb(pid_t* pid)
{
    *pid = -1;
    if (Run("command -v Xvfb").empty() || Run("command -v xrandr").empty()) {
        return "";
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return "";
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = ::getpid();
    *pid = ::fork();
    if (*pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(125);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "2560x720x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        if (::poll(&pfd, 1, 100) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) {
                break;
            }
            number.append(c, size_t(n));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        return "";
    }
    number.pop_back();
    const std::string display = ":" + number;
    Run("DISPLAY=" + display + " xrandr --setmonitor LEFT 1280/339x720/190+0+0 screen 2>&1");
    Run("DISPLAY=" + display + " xrandr --setmonitor RIGHT 1280/339x720/190+1280+0 none 2>&1");
    return display;
}

inline void StopXvfb(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// Runs the tests matching filter in a child copy of this executable on an
// Xvfb of its own; EXPECTs they all passed.
inline void RunUnderXvfb(const std::string& filter)
{
    pid_t xvfb = -1;
    const std::string display = StartXvfb(&xvfb);
    if (display.empty()) {
        StopXvfb(xvfb);
        GTEST_SKIP() << "Xvfb or xrandr is missing";
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command =
        "DISPLAY=" + display +
        " QT_QPA_PLATFORM=xcb QUORVEL_TEST_KEEP_DISPLAY=1 ASAN_OPTIONS=detect_leaks=0:$ASAN_OPTIONS " + self +
        " --gtest_filter='" + filter + "' 2>&1; echo \"exit=$?\"";
    const std::string out = Run(command);
    StopXvfb(xvfb);
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ]"), std::string::npos) << out;
}

} // namespace xvfbchild
