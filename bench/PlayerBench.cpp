// CPU and resident memory of the running player: `quorvel` under a private
// Xvfb in a temporary copy of the demo folder, on the virtual sound card,
// first playing the looped file, then the playlist with crossfades, with the
// demo message every minute in both; then the looped file with the video
// screen showing the fixed image and an image message every minute. Prints
// one line of figures per run: CPU share, wake-ups a second (context
// switches of all its threads) and resident memory.
//
//   PlayerBench [seconds per run, default 180] [loop|playlist|video]
//
// Exits 1 when a run gave no figures.

#include "BenchProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::CpuSeconds;
using bench::RssKb;
using bench::Spawn;

// Polls every 20 ms until the timeout, then kills the process and waits for it, so no zombie stays
// behind. The answer is -1 both for a timeout and for a death by signal.
int WaitExit(pid_t pid, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Context switches of every thread of a process (voluntary and not): each
// wake of a thread that slept is one.
long long ContextSwitches(pid_t pid)
{
    long long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::atoll(line.c_str() + 24);
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atoll(line.c_str() + 27);
            }
        }
    }
    return total;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the player is spawned.
    std::ofstream(path, std::ios::binary) << text;
}

struct Sample
{
    double seconds;
    double cpu;
    long rssKb;
    long long switches;
};

// False when the run gave no figures.
bool Run(const char* name, const std::string& settings, int seconds, const std::string& display,
         const char* message = "Demo/Quorvel.mp3")
{
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return false;
    }
    const std::string dir = std::string(pattern) + "/";
    fs::copy(std::string(QUORVEL_SOURCE_DIR) + "/app", dir, fs::copy_options::recursive);
    fs::create_directories(dir + "run");
    ::chmod((dir + "run").c_str(), 0700);
    WriteFile(dir + "Quorvel.ini", settings);
    // The demo message every minute, all day.
    WriteFile(dir + "Regles.ini",
              "[General]\nVersion=100\n[Rule_1]\nPath=" + dir + message +
                  "\nFolder=0\nEnabled=1\nTimeMode=0\nTimeFrequency=1\n"
                  "TimeUnit=0\nTimeBegin=0\nTimeEnd=2359\nTimeDaysMask=127\nValidityMode=0\n"
                  "ValidityBegin=0\nValidityEnd=0\nDescription=Demo\n");

    const pid_t pid = Spawn({QUORVEL_EXE}, dir,
                            {{"DISPLAY", display},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"QUORVEL_VIRTUAL_CARD", "1"},
                             {"XDG_RUNTIME_DIR", dir + "run"}});
    // The first message cycle (decoders, buffers, caches) is part of the
    // warm-up. A run shorter than 30 s (a smoke run) samples every second
    // after one second.
    const int stepS = seconds >= 30 ? 5 : 1;
    const int warmupS = seconds >= 30 ? std::max(20, std::min(75, seconds / 3)) : 1;
    std::vector<Sample> samples;
    const auto start = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(stepS));
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("%s: quorvel ended early\n", name);
            fs::remove_all(dir);
            return false;
        }
        samples.push_back({t, CpuSeconds(pid), RssKb(pid), ContextSwitches(pid)});
        if (t >= seconds) {
            break;
        }
    }
    ::kill(pid, SIGTERM);
    const int code = WaitExit(pid, 10000);

    // After the warm-up: CPU share of one core, and the resident memory's
    // trend by least squares.
    std::vector<Sample> kept;
    for (const Sample& s : samples) {
        if (s.seconds >= warmupS) {
            kept.push_back(s);
        }
    }
    if (kept.size() < 2) {
        std::printf("%s: too short\n", name);
        fs::remove_all(dir);
        return false;
    }
    const double span = kept.back().seconds - kept.front().seconds;
    const double cpuPct = 100.0 * (kept.back().cpu - kept.front().cpu) / span;
    const double wakesPerS = static_cast<double>(kept.back().switches - kept.front().switches) / span;
    double mt = 0;
    double mr = 0;
    for (const Sample& s : kept) {
        mt += s.seconds;
        mr += double(s.rssKb);
    }
    mt /= double(kept.size());
    mr /= double(kept.size());
    double num = 0;
    double den = 0;
    long maxRss = 0;
    for (const Sample& s : kept) {
        num += (s.seconds - mt) * (double(s.rssKb) - mr);
        den += (s.seconds - mt) * (s.seconds - mt);
        maxRss = std::max(maxRss, s.rssKb);
    }
    const double slopeKbPerMin = den > 0 ? 60.0 * num / den : 0;
    std::printf(
        "%-9s %4d s: CPU %.2f %% of one core, %.1f wake-ups/s; RSS %ld kB after warm-up, %ld kB at the end, "
        "max %ld kB, trend %+.1f kB/min; exit %d\n",
        name, seconds, cpuPct, wakesPerS, kept.front().rssKb, kept.back().rssKb, maxRss, slopeKbPerMin, code);
    std::fflush(stdout);
    fs::remove_all(dir);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 180;
    std::string display;
    for (int n = 200; n < 260; ++n) {
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            display = ":" + std::to_string(n);
            break;
        }
    }
    const pid_t xvfb = Spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "", {});
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string common = "[General]\nCluf=1\n[Interface]\nPosMain_Left=50\nPosMain_Top=50\n";
    const std::string only = argc > 2 ? argv[2] : "";
    bool ok = true;
    if (only.empty() || only == "loop") {
        ok = Run("loop", common + "[Musique]\nMusicSource=3\n", seconds, display) && ok;
    }
    if (only.empty() || only == "playlist") {
        ok = Run("playlist", common + "[Musique]\nMusicSource=4\n[AudioPlaylist]\nFondus=1\nRandom=0\n",
                 seconds, display) &&
             ok;
    }
    // The video screen alone (its logo and band have their own costs): the
    // fixed image, and the demo picture as an image message for 10 s a minute.
    if (only.empty() || only == "video") {
        ok = Run("video",
                 common + "[Musique]\nMusicSource=3\n[Video]\nEnableVideo=1\nMonitor=1\nPgmVideoCourant=1\n"
                          "DureeMsgImage=10000\nEnableLogo=0\n[Synthe]\nEnable=0\n",
                 seconds, display, "Demo/Quorvel.png") &&
             ok;
    }

    ::kill(xvfb, SIGTERM);
    WaitExit(xvfb, 3000);
    return ok ? 0 : 1;
}
