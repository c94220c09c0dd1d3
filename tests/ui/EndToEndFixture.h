// The running player, out of process: `quorvel` under a private Xvfb in a
// temporary application folder, on the virtual sound card, with the clock of
// the whole process moved by libfaketime where the schedule matters. The
// fixture and measures shared by the end-to-end suites.

#pragma once
#include "audio/CMedia.h"
#include "platform/Profile.h"
#include "support/Process.h"
#include "support/TempAppFolder.h"
#include "support/Wait.h"
#include "support/WavFile.h"
#include "support/Xvfb.h"
#include "ui/CDialog.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kFakeTimeLib[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

inline bool OnPath(const char* program)
{
    return !FindProgram(program).empty();
}

inline void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Generous bounds: CI runs every test executable side by side under the
// sanitizers on a loaded machine. Each wait ends as soon as its condition holds.
constexpr int kXdotoolTimeoutS = 30;
constexpr int kExitTimeoutMs = 30000;
// The player's files and windows are looked at 20 times a second.
constexpr int kPollMs = 50;

// The player and the X servers are children that end with the test process
// (see tests/support/Process.h).
using Child = ChildProcess;
constexpr auto Shell = &CommandOutput;

inline std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// Level of one frequency over a window, in dB full scale of a sine's
// amplitude (a full-scale sine reads 0 dB), channel 0.
inline double ToneDb(const WavData& wav, double startMs, double lengthMs, double frequencyHz)
{
    const double rate = wav.format.nSamplesPerSec;
    const int64_t first = int64_t(startMs * rate / 1000.0);
    const int64_t count = int64_t(lengthMs * rate / 1000.0);
    if (first < 0 || first + count > int64_t(wav.Frames()) || count <= 0) {
        return -200.0;
    }
    const double coeff = 2.0 * std::cos(2.0 * M_PI * frequencyHz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        const double s = wav.Sample(uint32_t(first + i), 0) + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / double(count);
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -200.0;
}

// Play length of a sound file, decoded to its end; 0 when it cannot be read.
inline double DecodedLengthMs(const std::string& path)
{
    std::unique_ptr<CMedia> media = CreateMedia(GetMediaKind(path.c_str()));
    PCMWAVEFORMAT format{};
    if (!media || !media->Open(path.c_str(), 0, 0, &format)) {
        return 0.0;
    }
    std::vector<char> buffer(65536);
    uint64_t bytes = 0;
    int32_t n = 0;
    while (media->Read(buffer.data(), uint32_t(buffer.size()), &n) && n > 0) {
        bytes += uint64_t(n);
    }
    media->Close();
    return format.nAvgBytesPerSec ? 1000.0 * double(bytes) / double(format.nAvgBytesPerSec) : 0.0;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) {
        return -200.0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) {
            return;
        }
        s_xvfb = new Child;
        s_display = StartXvfb({"-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, s_xvfb);
        if (s_display.empty()) {
            delete s_xvfb;
            s_xvfb = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        if (s_xvfb) {
            s_xvfb->Signal(SIGTERM);
            s_xvfb->Wait(3000);
            delete s_xvfb;
            s_xvfb = nullptr;
        }
    }

    void SetUp() override
    {
        if (s_display.empty()) {
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        }
        const std::string app = std::string(QUORVEL_SOURCE_DIR) + "/app/";
        for (const char* f : {"CLUF.txt", "Demo/Quorvel.mp3", "Demo/Quorvel.wmv", "Habillages/3 tons.mp3"}) {
            fs::create_directories(fs::path(dir.File(f)).parent_path());
            fs::copy_file(app + f, dir.File(f));
        }
        // The looped file: a 440 Hz sine at -6 dBFS, so that the music can be
        // measured under the spoken message.
        WriteWavFile(dir.File("Demo/Loop.wav"), MakePcmFormat(44100, 2, 16),
                     SineS16(44100, 2, 440, 0.5, 2000));
        fs::create_directories(dir.File("rec"));
        fs::create_directories(dir.File("run"));
        ::chmod(dir.File("run").c_str(), 0700);
    }

    std::map<std::string, std::string> Env(const char* fakeStart = nullptr) const
    {
        std::map<std::string, std::string> env = {
            {"DISPLAY", s_display},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QUORVEL_VIRTUAL_CARD", "1"},
            {"QUORVEL_VCARD_DIR", dir.File("rec")},
            {"XDG_RUNTIME_DIR", dir.File("run")},
        };
        // A sanitizer build: the suite's options hold for the program too (a
        // leak ends it with the sanitizer's exit code).
        AddPlayerSanitizerEnv(&env);
        if (fakeStart) {
            AddPreload(&env, kFakeTimeLib);
            env["FAKETIME"] = std::string("@") + fakeStart;
            // Only the wall clock moves; waits on the monotonic clock stay real.
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
        }
        return env;
    }

    Child Start(const char* fakeStart = nullptr) const
    {
        return Child::Spawn({QUORVEL_EXE}, dir.Path(), Env(fakeStart));
    }

    std::string X(const std::string& args) const
    {
        return Trimmed(Shell("DISPLAY=" + s_display + " timeout " + std::to_string(kXdotoolTimeoutS) +
                             " xdotool " + args + " 2>/dev/null"));
    }
    // The id of the visible window of that exact title, "" after kXdotoolTimeoutS.
    // A window destroyed while xdotool walks the tree (the player makes and
    // drops some as it starts) ends xdotool with BadWindow: search again
    // until the time is up.
    std::string WaitWindow(const char* title) const
    {
        const auto end = Clock::now() + std::chrono::seconds(kXdotoolTimeoutS);
        for (;;) {
            std::string ids = X(std::string("search --sync --onlyvisible --name '^") + title + "$'");
            if (!ids.empty() || Clock::now() > end) {
                return ids.substr(0, ids.find('\n'));
            }
            SleepMs(100);
        }
    }
    int WindowCount(const char* title) const
    {
        const std::string ids = Trimmed(Shell(
            "DISPLAY=" + s_display + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
        return ids.empty() ? 0 : int(std::count(ids.begin(), ids.end(), '\n')) + 1;
    }
    // A left click at a point of a control given in dialog units.
    void ClickDlu(const std::string& window, int x, int y, int cx, int cy) const
    {
        const int px = DluToPixelsX(x) + DluToPixelsX(cx) / 2;
        const int py = DluToPixelsY(y) + DluToPixelsY(cy) / 2;
        X("mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    }

    // Taken into the test's own folder, since tests running side by side use
    // the same names; a copy is left in the current directory to look at.
    QImage Screenshot(const std::string& name) const
    {
        const std::string shot = dir.File(name);
        Shell("DISPLAY=" + s_display + " import -window root '" + shot + "'");
        std::error_code ignored;
        fs::copy_file(shot, fs::current_path() / name, fs::copy_options::overwrite_existing, ignored);
        return QImage(QString::fromStdString(shot));
    }

    // The history's lines that end with line, each as its "MM/DD/YY HH:MM".
    std::vector<std::string> HistoryTimes(const std::string& line) const
    {
        std::vector<std::string> out;
        const std::string h = dir.Read("Historique.txt");
        for (size_t at = h.find(line); at != std::string::npos; at = h.find(line, at + 1)) {
            const size_t begin = h.rfind('\n', at);
            out.push_back(h.substr(begin == std::string::npos ? 0 : begin + 1, 14));
        }
        return out;
    }
    // How often the music came back up after a message.
    size_t AutofadeReturns() const
    {
        const std::string log = dir.Read("Quorvel.log");
        size_t n = 0;
        for (size_t at = log.find("Retour Autofade"); at != std::string::npos; at = log.find("Retour Autofade", at + 1)) {
            ++n;
        }
        return n;
    }

    std::string Ini(const char* section, const char* key, const char* file = "Quorvel.ini") const
    {
        char value[260] = {};
        ProfileReadString(section, key, "<absent>", value, sizeof value, dir.File(file).c_str());
        return value;
    }

    TempAppFolder dir;
    static inline std::string s_display;
    static inline Child* s_xvfb = nullptr;
};

// The player on an Xvfb of two 1280x720 monitors side by side (its own, for
// the whole suite), for what the second monitor shows.
class TwoMonitorEndToEnd : public EndToEnd
{
protected:
    static void SetUpTestSuite()
    {
        if (!OnPath("Xvfb") || !OnPath("xrandr") || !OnPath("import")) {
            return;
        }
        s_xvfb2 = new Child;
        s_display2 = StartTwoMonitorXvfb(s_xvfb2);
    }
    static void TearDownTestSuite()
    {
        if (s_xvfb2) {
            s_xvfb2->Signal(SIGTERM);
            s_xvfb2->Wait(3000);
            delete s_xvfb2;
            s_xvfb2 = nullptr;
        }
    }
    void SetUp() override
    {
        if (s_display2.empty()) {
            GTEST_SKIP() << "Xvfb, xrandr or ImageMagick's import is missing";
        }
        s_display = s_display2; // what Start and X use
        EndToEnd::SetUp();
    }

    static inline std::string s_display2;
    static inline Child* s_xvfb2 = nullptr;
};
