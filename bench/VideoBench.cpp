// CPU and resident memory of the video player looping the 720p test clip in
// a 1280x720 window, beside gst-launch-1.0 playbin of the same file, both in
// the same private Xvfb in the same run, one after the other. The player
// loops as the looped-video programme does: a poll every 100 ms reopens the
// file once it has ended. Prints one line of figures.
//
//   VideoBench [seconds per side, default 120]
//   VideoBench --play <file> (the player side, run by the benchmark itself)

#include "visual/DShowPlayer.h"
#include "visual/VideoSurface.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int PlayerSide(int argc, char** argv, const char* file)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QWidget window;
    window.setAttribute(Qt::WA_NativeWindow);
    window.setGeometry(0, 0, 1280, 720);
    window.show();
    const VideoWindowId id = RegisterVideoWindow(&window);
    const char* kindText = std::getenv("QUORVEL_BENCH_RENDERER");
    const int kind = kindText ? std::atoi(kindText) : 0;
    DShowPlayer player;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!player.IsOpen() && player.Open(file, 0.0f, id, kind)) {
            player.Play();
        }
    });
    poll.start(100);
    return app.exec();
}

pid_t Spawn(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

double CpuOf(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

std::string StartXvfb(pid_t* xvfb)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return "";
    }
    *xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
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
    number.erase(number.find('\n'));
    return ":" + number;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--play") == 0) {
        return PlayerSide(argc, argv, argv[2]);
    }
    const int seconds = argc >= 2 ? std::atoi(argv[1]) : 120;
    const std::string file = QUORVEL_TEST_MEDIA_DIR "/blue-720p.mp4";
    pid_t xvfb = -1;
    const std::string display = StartXvfb(&xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);

    // Our player, for the whole time, memory sampled after 10 s and at the end.
    const pid_t player = Spawn({"/proc/self/exe", "--play", file});
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long rssEarly = RssKb(player);
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 10));
    const long rssLate = RssKb(player);
    ::kill(player, SIGKILL);
    rusage ours{};
    ::wait4(player, nullptr, 0, &ours);

    // gst-launch-1.0 playbin of the same file, started again whenever it ends.
    double gstCpu = 0;
    long gstRss = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const std::string u = "file://" + file;
        const pid_t gst = Spawn({"gst-launch-1.0", "-q", "playbin", "uri=" + u});
        rusage theirs{};
        while (true) {
            int status = 0;
            if (::wait4(gst, &status, WNOHANG, &theirs) == gst) {
                break;
            }
            if (Clock::now() >= end) {
                gstRss = std::max(gstRss, RssKb(gst));
                ::kill(gst, SIGKILL);
                ::wait4(gst, &status, 0, &theirs);
                break;
            }
            gstRss = std::max(gstRss, RssKb(gst));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        gstCpu += CpuOf(theirs);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);

    const double ourCpu = CpuOf(ours);
    std::printf("VideoBench %d s: player CPU %.2f s (%.1f%%), RSS %ld kB after 10 s, %ld kB at the end; "
                "gst-launch CPU %.2f s (%.1f%%), RSS %ld kB; ratio %.3f\n",
                seconds, ourCpu, 100.0 * ourCpu / seconds, rssEarly, rssLate, gstCpu, 100.0 * gstCpu / seconds,
                gstRss, gstCpu > 0 ? ourCpu / gstCpu : 0.0);
    return 0;
}
