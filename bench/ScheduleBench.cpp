// Figures of the scheduling: the generation of a heavy day programme (time
// and memory) and the cost of one engine tick over a day of 5000 events
// (the user-interface thread waits for the tick's lock every 500 ms).
#include "core/CAppcfg.h"
#include "platform/Clock.h"
#include "schedule/CCalendrier.h"
#include "schedule/CGrille.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return -1;
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void HalfPastMidnight(SYSTEMTIME* out)
{
    *out = SYSTEMTIME{2024, 1, 3, 3, 0, 0, 30, 0};
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/quorvel-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::filesystem::create_directories(dir + "dossier");
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(dir + "dossier/spot" + std::to_string(i) + (i % 2 ? ".mp3" : ".wav")) << "x";
    }
    std::ofstream(dir + "a.mp3") << "x";
    std::string rules;
    for (int i = 0; i < 500; ++i) {
        rules += "[Rule_" + std::to_string(i + 1) + "]\n";
        switch (i % 4) {
        case 0:
            rules += "Path=" + dir + "a.mp3\nTimeFrequency=1\n";
            break;
        case 1:
            rules += "Path=" + dir + "a.mp3\nTimeFrequency=2\nTimeBegin=1\n";
            break;
        case 2:
            rules += "Path=" + dir + "a.mp3\nTimeMode=1\nTimeBegin=" + std::to_string(800 + i % 60) + "\n";
            break;
        default:
            rules += "Path=" + dir + "dossier\nFolder=1\nTimeFrequency=30\n";
            break;
        }
    }
    std::ofstream(dir + "Regles.ini") << rules;
    g_Appcfg.VirguleAvant = true;
    g_Appcfg.VirguleEntre = true;
    std::snprintf(g_Appcfg.PathVirguleAvant, kMaxPath, "%sa.mp3", dir.c_str());
    std::snprintf(g_Appcfg.PathVirguleEntre, kMaxPath, "%sa.mp3", dir.c_str());

    auto t0 = std::chrono::steady_clock::now();
    const bool loaded = g_Grille.Load(dir.c_str());
    const double loadMs = Ms(std::chrono::steady_clock::now() - t0);

    const long rssBefore = StatusKb("VmRSS:");
    CJournee day;
    t0 = std::chrono::steady_clock::now();
    day.StartGeneration(kNoWindow, 0, GenNewDay);
    day.WaitGeneration();
    const double genMs = Ms(std::chrono::steady_clock::now() - t0);
    const long rssAfter = StatusKb("VmRSS:");
    std::printf("rules file of %zu rules loaded in %.1f ms (%s)\n", g_Grille.GetCount(), loadMs,
                loaded ? "ok" : "FAILED");
    std::printf("generation of 500 rules: %d events in %.1f ms; memory +%ld kB (peak RSS %ld kB)\n",
                day.GetCount(), genMs, rssAfter - rssBefore, StatusKb("VmHWM:"));

    // Ticks over 5000 events, none due: the first pending one leads the list
    // (usual case), or only the last is pending (the walk is longest).
    SetLocalTimeSource(&HalfPastMidnight);
    for (int worst = 0; worst < 2; ++worst) {
        CCalendrier cal;
        cal.EnableMessages(true);
        CJournee* j = cal.GetJournee();
        for (int i = 0; i < 5000; ++i) {
            CEvent* ev = j->AddEvent(EventMsgAudio, 23, 59, static_cast<uint16_t>(i));
            ev->SetFile("/m/spot.mp3");
            ev->m_bDone = worst && i < 4999;
        }
        constexpr int kTicks = 2000;
        double maxMs = 0;
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kTicks; ++i) {
            const auto s = std::chrono::steady_clock::now();
            cal.Tick();
            maxMs = std::max(maxMs, Ms(std::chrono::steady_clock::now() - s));
        }
        const double avgMs = Ms(std::chrono::steady_clock::now() - t0) / kTicks;
        std::printf("tick over 5000 events (%s): mean %.4f ms, max %.4f ms\n",
                    worst ? "only the last pending" : "first pending at the head", avgMs, maxMs);
    }
    SetLocalTimeSource(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
