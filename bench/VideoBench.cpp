// CPU and resident memory of video playback: the 720p test clip looped in a
// 1280x720 window, three sides in the same private Xvfb, one after the other:
//
//   player      our player class alone in a bare window, looping as the
//               looped-video programme does (a poll every 100 ms reopens the
//               file once it has ended);
//   quorvel     the whole program in a temporary application folder, on the
//               virtual sound card, its video window at 1280x720 playing the
//               looped-video programme, with no rule, logo or band;
//   gst-launch  gst-launch-1.0 playbin of the same file, started again
//               whenever it ends.
//
// Every side gets the same environment (display, runtime folder) and is
// sampled the same way: CPU (utime + stime from /proc) and RSS every second;
// figures are taken after the warm-up. Memory is judged per turn of the
// 20 s clip, by the median RSS of each turn: RSS swings within a turn as a
// pipeline is torn down and rebuilt, and a turn may peak for a few seconds. Prints one line per side and the
// ratios.
//
//   VideoBench [seconds per side, default 180] [player|quorvel|gst]
//   VideoBench turns [pipelines, default 1000]
//   VideoBench --play <file> (the player side, run by the benchmark itself)
//   VideoBench --turns <n> <file> <result file> (the turns run's player)
//
// Exits 1 when a side that was asked for gave no figures.
//
// The turns run is memory over days of video: the player alone loops a 1 s
// clip, one pipeline per turn as the looped-video programme builds them,
// and the resident memory is read between two pipelines every 100 turns;
// the growth per pipeline after the first 100 is the slope of those
// readings (target: under 1 kB). Each reading also gives the C library's
// heap in use (live blocks, mapped ones included): RSS that grows while the
// heap in use does not is free memory the allocator keeps, not blocks that
// were never freed.

#include "BenchProcess.h"
#include "visual/DShowPlayer.h"
#include "visual/VideoSurface.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <malloc.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clip's length (tools/make-test-video): one turn of the loop.
constexpr double kTurnS = 20.0;

// The player's video window, native, shown at the top left.
VideoWindowId ShowVideoWindow(QWidget* window, int width, int height)
{
    window->setAttribute(Qt::WA_NativeWindow);
    window->setGeometry(0, 0, width, height);
    window->show();
    return RegisterVideoWindow(window);
}

// The renderer the run asks for (QUORVEL_BENCH_RENDERER), else the default.
int RendererFromEnvironment()
{
    const char* kindText = std::getenv("QUORVEL_BENCH_RENDERER");
    return kindText ? std::atoi(kindText) : 0;
}

int PlayerSide(int argc, char** argv, const char* file)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QWidget window;
    const VideoWindowId id = ShowVideoWindow(&window, 1280, 720);
    const int kind = RendererFromEnvironment();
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

using bench::CpuSeconds;
using bench::Env;
using bench::RssKb;

// The sinks' complaints about the missing sound card are not figures.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd = "", const Env& env = {})
{
    return bench::Spawn(argv, cwd, env, true);
}

double CpuOf(const rusage& u)
{
    return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
           double(u.ru_stime.tv_usec) / 1e6;
}

std::string StartXvfb(pid_t* xvfb)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return "";
    }
    // Wide enough for the program's main window beside its video window.
    *xvfb = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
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

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The program: beside this benchmark, one folder up (the build tree's
// bench/ beside the program), else where the build put it.
std::string FindQuorvel()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {self.parent_path() / "quorvel", self.parent_path().parent_path() / "quorvel"}) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
    }
    return ::access(QUORVEL_EXE, X_OK) == 0 ? QUORVEL_EXE : "";
}

// What one side runs: its current process (started again by Poll when it
// must) and the CPU of the processes it has already reaped.
struct Side
{
    const char* name;
    std::function<pid_t()> start;
    bool restartAtEnd = false; // gst-launch ends with its file
    pid_t pid = -1;
    double reapedCpu = 0;

    // False once the process has ended where it should not.
    bool Poll()
    {
        rusage u{};
        int status = 0;
        if (pid > 0 && ::wait4(pid, &status, WNOHANG, &u) == pid) {
            reapedCpu += CpuOf(u);
            pid = -1;
            if (!restartAtEnd) {
                if (WIFSIGNALED(status)) {
                    std::printf("%s: ended early on signal %d\n", name, WTERMSIG(status));
                } else {
                    std::printf("%s: ended early with exit code %d\n", name, WEXITSTATUS(status));
                }
                return false;
            }
        }
        if (pid <= 0) {
            pid = start();
        }
        return pid > 0;
    }
    double Cpu() const { return reapedCpu + (pid > 0 ? CpuSeconds(pid) : 0.0); }
    long Rss() const { return pid > 0 ? RssKb(pid) : 0; }
    void Stop()
    {
        if (pid <= 0) {
            return;
        }
        ::kill(pid, SIGTERM);
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid, nullptr, WNOHANG) != pid) {
            if (Clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
    }
};

struct Result
{
    bool ok = false;
    double cpuS = 0;
    double cpuPct = 0;
    long rssWarmKb = 0;
    long rssEndKb = 0;
    long rssMaxKb = 0;
    long firstTurnKb = 0;
    long lastTurnKb = 0;
    double trendKbPerTurn = 0;
    int turns = 0;
};

Result Measure(Side& side, int seconds, int warmupS)
{
    Result r;
    struct Sample
    {
        double t;
        double cpu;
        long rss;
    };
    std::vector<Sample> samples;
    const auto start = Clock::now();
    auto next = start;
    if (!side.Poll()) {
        return r;
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!side.Poll()) {
            return r;
        }
        if (Clock::now() < next) {
            continue;
        }
        next += std::chrono::seconds(1);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t >= warmupS) {
            samples.push_back({t, side.Cpu(), side.Rss()});
        }
        if (t >= seconds) {
            break;
        }
    }
    side.Stop();
    if (samples.size() < 2) {
        return r;
    }
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    r.cpuS = last.cpu - first.cpu;
    r.cpuPct = 100.0 * r.cpuS / (last.t - first.t);
    r.rssWarmKb = first.rss;
    r.rssEndKb = last.rss;
    // The median RSS of each whole turn after the warm-up, and their trend
    // by least squares.
    std::vector<std::vector<long>> turnRss;
    for (const Sample& s : samples) {
        r.rssMaxKb = std::max(r.rssMaxKb, s.rss);
        const size_t turn = size_t((s.t - first.t) / kTurnS);
        if (first.t + double(turn + 1) * kTurnS > last.t + 0.5) {
            continue; // a turn cut short by the end
        }
        if (turn >= turnRss.size()) {
            turnRss.resize(turn + 1);
        }
        turnRss[turn].push_back(s.rss);
    }
    std::vector<long> turnMedian;
    for (std::vector<long>& v : turnRss) {
        if (v.empty()) {
            continue;
        }
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        turnMedian.push_back(v[v.size() / 2]);
    }
    r.turns = int(turnMedian.size());
    if (r.turns >= 2) {
        double mx = 0;
        double my = 0;
        for (size_t i = 0; i < turnMedian.size(); ++i) {
            mx += double(i);
            my += double(turnMedian[i]);
        }
        mx /= double(r.turns);
        my /= double(r.turns);
        double num = 0;
        double den = 0;
        for (size_t i = 0; i < turnMedian.size(); ++i) {
            num += (double(i) - mx) * (double(turnMedian[i]) - my);
            den += (double(i) - mx) * (double(i) - mx);
        }
        r.trendKbPerTurn = num / den;
        r.firstTurnKb = turnMedian.front();
        r.lastTurnKb = turnMedian.back();
    }
    r.ok = true;
    return r;
}

void Print(const char* name, const Result& r, int seconds, int warmupS)
{
    if (!r.ok) {
        std::printf("%-10s %d s: no figures\n", name, seconds);
        return;
    }
    std::printf(
        "%-10s %d s (%d s warm-up): CPU %.2f s, %.1f %% of one core; RSS %ld kB after warm-up, %ld kB at "
        "the end, max %ld kB; per-turn median %ld -> %ld kB over %d turns, trend %+.0f kB/turn\n",
        name, seconds, warmupS, r.cpuS, r.cpuPct, r.rssWarmKb, r.rssEndKb, r.rssMaxKb, r.firstTurnKb,
        r.lastTurnKb, r.turns, r.trendKbPerTurn);
    std::fflush(stdout);
}

// Opens the file again each time the last pipeline has closed, n times, and
// writes the resident memory and the heap in use, read between two
// pipelines every 100 turns.
int TurnsSide(int argc, char** argv, int turns, const char* file, const char* resultPath)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QWidget window;
    const VideoWindowId id = ShowVideoWindow(&window, 640, 360);
    const int kind = RendererFromEnvironment();
    std::string result;
    int rc = 0;
    {
        DShowPlayer player;
        int opened = 0;
        int failures = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (player.IsOpen()) {
                return;
            }
            if (opened % 100 == 0 && opened > 0) {
                const struct mallinfo2 heap = mallinfo2();
                result += std::to_string(opened) + " " + std::to_string(bench::RssKb(::getpid())) + " " +
                          std::to_string((heap.uordblks + heap.hblkhd) / 1024) + "\n";
            }
            if (opened == turns || failures > 10) {
                rc = failures > 10 ? 1 : 0;
                app.quit();
                return;
            }
            if (player.Open(file, -110.0f, id, kind)) {
                player.Play();
                ++opened;
            } else {
                ++failures;
            }
        });
        poll.start(100);
        app.exec();
    }
    std::ofstream(resultPath) << result;
    return rc;
}

// Least-squares slope of (turn, kB) readings: kB per turn.
double Slope(const std::vector<std::pair<double, double>>& points)
{
    double mx = 0;
    double my = 0;
    for (const auto& [x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= double(points.size());
    my /= double(points.size());
    double num = 0;
    double den = 0;
    for (const auto& [x, y] : points) {
        num += (x - mx) * (y - my);
        den += (x - mx) * (x - mx);
    }
    return num / den;
}

// The turns run: the player on a private Xvfb, then the figures.
int Turns(int turns)
{
    const std::string file = QUORVEL_TEST_MEDIA_DIR "/blue-1s.mp4";
    if (::access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "%s is missing\n", file.c_str());
        return 1;
    }
    char pattern[] = "/tmp/quorvel-videobench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = std::string(pattern) + "/";
    fs::create_directories(dir + "run");
    ::chmod((dir + "run").c_str(), 0700);
    pid_t xvfb = -1;
    const std::string display = StartXvfb(&xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        fs::remove_all(dir);
        return 1;
    }
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    const Env env = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", dir + "run"}};
    const std::string resultPath = dir + "turns.txt";
    std::printf("VideoBench turns: %d pipelines of %s\n", turns, file.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = Spawn({self, "--turns", std::to_string(turns), file, resultPath}, "", env);
    // Each turn is the 1 s clip and its opening; far more is a hang.
    const auto deadline = start + std::chrono::seconds(turns * 5 + 60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            std::printf("turns: no end after %d s\n", turns * 5 + 60);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    std::vector<std::pair<double, double>> points; // (turn, RSS kB)
    std::vector<std::pair<double, double>> heapPoints; // (turn, heap in use kB)
    {
        std::ifstream in(resultPath);
        double turn = 0;
        double kb = 0;
        double heapKb = 0;
        while (in >> turn >> kb >> heapKb) {
            points.push_back({turn, kb});
            heapPoints.push_back({turn, heapKb});
        }
    }
    fs::remove_all(dir);
    if (points.size() < 2 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("turns: no figures (%zu readings, status %d)\n", points.size(), status);
        return 1;
    }
    const double perPipeline = Slope(points);
    std::printf("turns: %d pipelines in %.0f s; RSS %.0f kB at turn %.0f, %.0f kB at turn %.0f; growth %.2f kB "
                "per pipeline after the first 100 (target: under 1 kB)\n",
                turns, std::chrono::duration<double>(Clock::now() - start).count(), points.front().second,
                points.front().first, points.back().second, points.back().first, perPipeline);
    std::printf("turns: heap in use %.0f kB at turn %.0f, %.0f kB at turn %.0f; %.2f kB per pipeline\n",
                heapPoints.front().second, heapPoints.front().first, heapPoints.back().second,
                heapPoints.back().first, Slope(heapPoints));
    std::printf("turns: readings (turn, RSS kB, heap in use kB):");
    for (size_t i = 0; i < points.size(); ++i) {
        std::printf(" %.0f %.0f %.0f;", points[i].first, points[i].second, heapPoints[i].second);
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--play") == 0) {
        return PlayerSide(argc, argv, argv[2]);
    }
    if (argc >= 5 && std::strcmp(argv[1], "--turns") == 0) {
        return TurnsSide(argc, argv, std::max(1, std::atoi(argv[2])), argv[3], argv[4]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "turns") == 0) {
        return Turns(argc >= 3 ? std::max(200, std::atoi(argv[2])) : 1000);
    }
    const int seconds = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 180;
    const std::string only = argc >= 3 ? argv[2] : "";
    const int warmupS = std::min(30, seconds / 3);
    const std::string file = QUORVEL_TEST_MEDIA_DIR "/blue-720p.mp4";
    if (::access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "%s is missing\n", file.c_str());
        return 1;
    }
    const std::string quorvel = FindQuorvel();
    if (quorvel.empty() && (only.empty() || only == "quorvel")) {
        std::fprintf(stderr, "the quorvel program is not found\n");
        return 1;
    }

    char pattern[] = "/tmp/quorvel-videobench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = std::string(pattern) + "/";
    fs::create_directories(dir + "run");
    fs::create_directories(dir + "rec");
    ::chmod((dir + "run").c_str(), 0700);
    // Windowed, its client area 1280x720 at the top left (no window manager
    // adds a frame), the main window beside it; no rule, no logo, no band.
    WriteFile(dir + "Quorvel.ini",
              "[General]\nCluf=1\n[Interface]\nPosMain_Left=1300\nPosMain_Top=50\n"
              "[Video]\nEnableVideo=1\nMonitor=1\nFullScreenAtStart=0\nVideoPosX=0\n"
              "VideoPosY=0\nVideoLarg=1280\nVideoHaut=720\nPgmVideoCourant=3\nEnableLogo=0\n"
              "[Synthe]\nEnable=0\n[Film]\nPath=" +
                  file + "\n");
    WriteFile(dir + "Regles.ini", "");

    pid_t xvfb = -1;
    const std::string display = StartXvfb(&xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        fs::remove_all(dir);
        return 1;
    }
    // The same environment for every side, so that each picks the same
    // sinks.
    const Env env = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", dir + "run"}};
    Env programEnv = env;
    programEnv.push_back({"QUORVEL_VIRTUAL_CARD", "1"});
    programEnv.push_back({"QUORVEL_VCARD_DIR", dir + "rec"});

    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    Side player{"player", [&] { return Spawn({self, "--play", file}, "", env); }};
    Side program{"quorvel", [&] { return Spawn({quorvel}, dir, programEnv); }};
    Side gst{"gst-launch",
             [&] {
                 return Spawn({"gst-launch-1.0", "-q", "playbin", "uri=file://" + file}, "", env);
             },
             true};

    std::printf("VideoBench: %s looped in a 1280x720 window, %d s per side\n", file.c_str(), seconds);
    std::fflush(stdout);
    Result ours;
    Result whole;
    Result theirs;
    if (only.empty() || only == "player") {
        ours = Measure(player, seconds, warmupS);
        Print("player", ours, seconds, warmupS);
    }
    if (only.empty() || only == "quorvel") {
        whole = Measure(program, seconds, warmupS);
        Print("quorvel", whole, seconds, warmupS);
    }
    if (only.empty() || only == "gst") {
        theirs = Measure(gst, seconds, warmupS);
        Print("gst-launch", theirs, seconds, warmupS);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    fs::remove_all(dir);

    if (theirs.ok && theirs.cpuPct > 0 && (ours.ok || whole.ok)) {
        auto ratio = [&](const Result& r) {
            char text[32] = "-";
            if (r.ok) {
                std::snprintf(text, sizeof text, "%.3f", r.cpuPct / theirs.cpuPct);
            }
            return std::string(text);
        };
        std::printf("ratio of CPU to gst-launch: quorvel %s, player %s (target: quorvel at most 1.100)\n",
                    ratio(whole).c_str(), ratio(ours).c_str());
    }
    // A side that was asked for and gave no figures fails the run.
    const bool failed = ((only.empty() || only == "player") && !ours.ok) ||
                        ((only.empty() || only == "quorvel") && !whole.ok) ||
                        ((only.empty() || only == "gst") && !theirs.ok);
    return failed ? 1 : 0;
}
