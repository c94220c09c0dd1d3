// Figures of the scheduling: the generation of a day programme from 100,
// 500 and 2000 rules (time, CPU, heap bytes per event) and the cost of one engine tick over a day of 5000 events
// (the user-interface thread waits for the tick's lock every 500 ms).
//
// Each tick is timed twice: on the wall clock, and on the calling thread's
// CPU clock. A wall maximum far above the CPU maximum is the machine taking
// the processor away (other processes, a page fault), not work of the tick.
#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/VirtualCard.h"
#include "schedule/CCalendrier.h"
#include "schedule/CGrille.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

void NoonAndHalfAMinute(SYSTEMTIME* out)
{
    *out = SYSTEMTIME{2024, 1, 3, 3, 12, 0, 30, 0};
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall and CPU figures of a run of ticks.
struct TickStats
{
    int count = 0;
    double wallSumMs = 0;
    double wallMaxMs = 0;
    double cpuMaxMs = 0;

    void Time(CCalendrier& cal)
    {
        const double cpu0 = ThreadCpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        cal.Tick();
        const double wall = Ms(std::chrono::steady_clock::now() - wall0);
        const double cpu = ThreadCpuMs() - cpu0;
        ++count;
        wallSumMs += wall;
        wallMaxMs = std::max(wallMaxMs, wall);
        cpuMaxMs = std::max(cpuMaxMs, cpu);
    }
    void Print(const char* what) const
    {
        std::printf("%s: %d ticks, mean %.4f ms, max %.4f ms wall, max %.4f ms CPU\n", what, count,
                    count ? wallSumMs / count : 0.0, wallMaxMs, cpuMaxMs);
    }
};

// A 16-bit stereo 44.1 kHz WAVE file of ms milliseconds of a square tone.
void WriteTone(const std::string& path, uint32_t ms)
{
    const uint32_t frames = 44100 * ms / 1000;
    const uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t v = (i / 50) % 2 ? 8000 : -8000;
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v));
    }
}



// Heap bytes in use (small chunks and mapped ones).
size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A rules file of `count` rules as a station writes them: each message
// rule its own file (a quarter every minute, a quarter every two minutes, a
// quarter at a fixed time), a quarter drawing every 30 minutes from a folder
// of 1000 spots; a virgule before and between the messages of a minute.
void GenerationFigures(const std::string& dir, int count)
{
    std::string rules;
    for (int i = 0; i < count; ++i) {
        const std::string file = dir + "messages/message " + std::to_string(i) + (i % 3 ? ".mp3" : ".wav");
        std::ofstream(file) << "x";
        rules += "[Rule_" + std::to_string(i + 1) + "]\n";
        switch (i % 4) {
        case 0:
            rules += "Path=" + file + "\nTimeFrequency=1\n";
            break;
        case 1:
            rules += "Path=" + file + "\nTimeFrequency=2\nTimeBegin=1\n";
            break;
        case 2:
            rules += "Path=" + file + "\nTimeMode=1\nTimeBegin=" + std::to_string(800 + i % 60) + "\n";
            break;
        default:
            rules += "Path=" + dir + "dossier\nFolder=1\nTimeFrequency=30\n";
            break;
        }
    }
    const std::string rulesDir = dir + "rules" + std::to_string(count) + "/";
    std::filesystem::create_directories(rulesDir);
    std::ofstream(rulesDir + "Regles.ini") << rules;

    auto t0 = std::chrono::steady_clock::now();
    const bool loaded = g_Grille.Load(rulesDir.c_str());
    const double loadMs = Ms(std::chrono::steady_clock::now() - t0);

    const size_t heapBefore = HeapInUse();
    const long rssBefore = StatusKb("VmRSS:");
    {
        CJournee day;
        const double cpu0 = ProcessCpuMs();
        t0 = std::chrono::steady_clock::now();
        day.StartGeneration(kNoWindow, 0, GenNewDay);
        day.WaitGeneration();
        const double genMs = Ms(std::chrono::steady_clock::now() - t0);
        const double cpuMs = ProcessCpuMs() - cpu0;
        const long rssAfter = StatusKb("VmRSS:");
        const int events = day.GetCount();
        const double perEvent =
            events > 0 ? static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(events) : 0.0;
        std::printf("%4d rules (file %s in %.1f ms): %7d events generated in %7.1f ms wall, %7.1f ms CPU; "
                    "%.1f heap bytes per event, RSS +%ld kB\n",
                    count, loaded ? "loaded" : "NOT LOADED", loadMs, events, genMs, cpuMs, perEvent,
                    rssAfter - rssBefore);
    }
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/quorvel-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::filesystem::create_directories(dir + "dossier");
    std::filesystem::create_directories(dir + "messages");
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(dir + "dossier/spot" + std::to_string(i) + (i % 2 ? ".mp3" : ".wav")) << "x";
    }
    std::ofstream(dir + "a.mp3") << "x";
    g_Appcfg.VirguleAvant = true;
    g_Appcfg.VirguleEntre = true;
    std::snprintf(g_Appcfg.PathVirguleAvant, kMaxPath, "%sa.mp3", dir.c_str());
    std::snprintf(g_Appcfg.PathVirguleEntre, kMaxPath, "%sa.mp3", dir.c_str());
    for (int count : {100, 500, 2000}) {
        GenerationFigures(dir, count);
    }
    std::printf("peak RSS %ld kB\n", StatusKb("VmHWM:"));

    // Idle ticks, nothing due: the first pending event leads the list (the
    // morning), or only the last is pending (the evening: a whole day of done
    // events before it), over 5000 events and over a heavy day.
    SetLocalTimeSource(&HalfPastMidnight);
    struct IdleCase
    {
        int events;
        bool evening;
        const char* what;
    } idleCases[] = {{5000, false, "idle tick over 5000 events, first pending at the head"},
                     {5000, true, "idle tick over 5000 events, only the last pending"},
                     {100000, true, "idle tick over 100000 events, only the last pending"}};
    for (const IdleCase& c : idleCases) {
        CCalendrier cal;
        cal.EnableMessages(true);
        CJournee* j = cal.GetJournee();
        for (int i = 0; i < c.events; ++i) {
            CEvent* ev = j->AddEvent(EventMsgAudio, 23, 59, static_cast<uint16_t>(i));
            ev->SetFile("/m/spot.mp3");
            ev->m_bDone = c.evening && i < c.events - 1;
        }
        TickStats stats;
        for (int i = 0; i < 2000; ++i) {
            stats.Time(cal);
        }
        stats.Print(c.what);
    }

    // Ticks that do the engine's real work over a day of 5000 events: the
    // start of a 1 s audio message in the main mixer on the virtual card
    // (trace line, history line, autofade, opening of the file), its polls
    // while it plays, and its end (slot freed, music raised). The ticks run
    // every 20 ms, so they also meet the mixing thread on the mixer's lock.
    setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
    VirtualCard::LoadFromEnvironment();
    WriteTone(dir + "music.wav", 20000);
    WriteTone(dir + "spot.wav", 1000);
    g_Historique.SetFolder(dir.c_str());
    g_Historique.Enable(true);
    TraceInit(dir.c_str(), "Quorvel.log", true);
    TraceOpen();
    PlayOptions music;
    music.group = kMusicGroup;
    music.loop = true;
    const bool mixerOk = g_MainMixer.AddGroup(kMessageGroup, 0.0f, 0.0f) &&
                         g_MainMixer.AddGroup(kMusicGroup, 0.0f, -12.0f) && g_MainMixer.Start(-1, 10, 50, 0) &&
                         g_MainMixer.PlayInGroup((dir + "music.wav").c_str(), music);
    SetLocalTimeSource(&NoonAndHalfAMinute);
    {
        CCalendrier cal;
        cal.EnableMessages(true);
        CJournee* j = cal.GetJournee();
        for (int i = 0; i < 5000; ++i) {
            // 2500 done before noon, the spot at 12:00, the rest in the afternoon.
            const int minute = i < 2500 ? i * 720 / 2500 : 720 + (i - 2500) * 719 / 2500;
            CEvent* ev = j->AddEvent(EventMsgAudio, static_cast<uint16_t>(minute / 60),
                                     static_cast<uint16_t>(minute % 60), static_cast<uint16_t>(i));
            ev->SetFile((dir + "spot.wav").c_str());
            ev->m_bDone = i < 2500;
        }
        j->SortEvents();
        TickStats start;
        TickStats polls;
        TickStats after;
        CEvent* spot = j->GetEventAt(2500);
        start.Time(cal);
        while (!spot->m_bDone && polls.count < 500) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            polls.Time(cal); // the last one frees the slot and raises the music
        }
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            after.Time(cal);
        }
        std::printf("message on the mixer (%s): started %s, ended %s\n",
                    mixerOk ? "virtual card" : "NO MIXER", spot->m_bStarted ? "yes" : "no",
                    spot->m_bDone ? "yes" : "no");
        start.Print("tick that starts the message");
        polls.Print("ticks that poll it to its end");
        after.Print("ticks after it, next one not due");
    }
    g_MainMixer.StopAll();
    g_MainMixer.Stop();
    TraceClose();
    g_Historique.Enable(false);
    SetLocalTimeSource(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
