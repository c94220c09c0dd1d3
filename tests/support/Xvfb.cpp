/*
 * Launches an X server and a window manager as child processes and holds the caller until each has
 * proved ready. The server proves it by writing its display number to a pipe, the manager by
 * setting a property on the root window. StartTwoMonitorXvfb builds on StartXvfb, and the display
 * string either returns is what StartWindowManager expects. Both waits share one time limit, and a
 * process that started but failed its wait stays in the caller's ChildProcess.
 */
#include "support/Xvfb.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <poll.h>
#include <unistd.h>

namespace {

// Generous: the suites run side by side under the sanitizers.
constexpr auto kStartTimeout = std::chrono::seconds(30);

} // namespace

std::string StartXvfb(const std::vector<std::string>& args, ChildProcess* xvfb, const std::string& logPath,
                      int stopSignal)
{
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
        return "";
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return "";
    }
    // The server keeps the write end only.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The child inherits the write end under the same descriptor number, so the number can be
    // passed as text.
    std::vector<std::string> argv = {program, "-displayfd", std::to_string(fds[1])};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.logPath = logPath;
    options.deathSignal = SIGTERM;
    options.stopSignal = stopSignal;
    *xvfb = ChildProcess::Spawn(argv, options);
    ::close(fds[1]);
    // The parent's write end is closed by now, so a server that exits early gives end of file and
    // ends the loop at once.
    std::string number;
    if (xvfb->Pid() > 0) {
        pollfd pfd{fds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + kStartTimeout;
        // The digits may come in pieces, and only the newline proves them complete: "1" could be
        // the start of "12". Polling in 100 ms slices keeps the deadline checked.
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
    }
    ::close(fds[0]);
    const size_t newline = number.find('\n');
    if (newline == std::string::npos) {
        return "";
    }
    return ":" + number.substr(0, newline);
}

std::string StartTwoMonitorXvfb(ChildProcess* xvfb, const std::string& logPath, int stopSignal)
{
    if (FindProgram("xrandr").empty()) {
        return "";
    }
    const std::string display =
        StartXvfb({"-noreset", "-screen", "0", "2560x720x24", "-nolisten", "tcp"}, xvfb, logPath, stopSignal);
    if (!display.empty()) {
        // Each monitor is given as width/mm x height/mm + x + y. RIGHT starts at x 1280, so the
        // two exactly fill the 2560 pixels. LEFT takes the output named screen, and RIGHT has
        // none.
        CommandOutput("DISPLAY=" + display + " xrandr --setmonitor LEFT 1280/339x720/190+0+0 screen 2>&1");
        CommandOutput("DISPLAY=" + display + " xrandr --setmonitor RIGHT 1280/339x720/190+1280+0 none 2>&1");
    }
    return display;
}

bool StartWindowManager(const std::string& display, ChildProcess* wm, const std::string& logPath)
{
    const std::string program = FindProgram("openbox");
    if (program.empty() || FindProgram("xprop").empty()) {
        return false;
    }
    SpawnOptions options;
    options.env = {{"DISPLAY", display}};
    options.logPath = logPath;
    options.deathSignal = SIGTERM;
    options.stopSignal = SIGTERM;
    *wm = ChildProcess::Spawn({program, "--sm-disable"}, options);
    if (wm->Pid() <= 0) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + kStartTimeout;
    // A manager that exits ends the wait early.
    while (std::chrono::steady_clock::now() < end && wm->Running()) {
        const std::string check =
            CommandOutput("DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
        // xprop prints this phrase only when the property holds a window; before that it reports
        // the property as missing.
        if (check.find("window id #") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
