// Figures of the INI layer: loading a rules file of 500 sections key by key
// (about 7500 reads, as the rules loader does it), on a file just written and
// on one that has been left alone, and one write into it.
#include "platform/Profile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRules = 500;
const char* const kKeys[] = {"Path",          "Folder",        "DirSelectMode", "Enabled",     "TimeMode",
                             "TimeFrequency", "TimeUnit",      "TimeBegin",     "TimeEnd",     "TimeDaysMask",
                             "ValidityMode",  "ValidityBegin", "ValidityEnd",   "Description", "Missing"};

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Reads every key of every rule; answers the sum of the integers so that
// nothing is optimised away.
long ReadAll(const char* path, int* reads)
{
    long sum = 0;
    char text[260];
    for (int i = 1; i <= kRules; ++i) {
        const std::string section = "Rule_" + std::to_string(i);
        for (const char* key : kKeys) {
            sum += ProfileReadInt(section.c_str(), key, 0, path);
            ++*reads;
        }
        sum += static_cast<long>(ProfileReadString(section.c_str(), "Path", "", text, sizeof text, path));
        ++*reads;
    }
    return sum;
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/quorvel-profile-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    const std::string path = dir + "Regles.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Calendrier]\r\nJoursFeries=\r\n";
        for (int i = 1; i <= kRules; ++i) {
            out << "[Rule_" << i << "]\r\nPath=" << dir << "Habillages/spot" << i << ".mp3\r\n";
            for (const char* key : kKeys) {
                if (std::string(key) != "Path" && std::string(key) != "Missing") {
                    out << key << "=" << (i * 7) % 2359 << "\r\n";
                }
            }
        }
    }

    int reads = 0;
    auto t0 = std::chrono::steady_clock::now();
    long sum = ReadAll(path.c_str(), &reads);
    const double freshMs = Ms(std::chrono::steady_clock::now() - t0);

    // A file that has not changed for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int readsOld = 0;
    t0 = std::chrono::steady_clock::now();
    sum += ReadAll(path.c_str(), &readsOld);
    const double oldMs = Ms(std::chrono::steady_clock::now() - t0);

    t0 = std::chrono::steady_clock::now();
    const bool written = ProfileWriteString("Rule_250", "TimeBegin", "1200", path.c_str());
    const double writeMs = Ms(std::chrono::steady_clock::now() - t0);

    std::printf("rules file: %d sections, %d reads\n", kRules, reads);
    std::printf("reads just after the file was written: %.1f ms (%.1f us a read)\n", freshMs,
                1000.0 * freshMs / reads);
    std::printf("reads of a file left alone: %.1f ms (%.1f us a read)\n", oldMs, 1000.0 * oldMs / readsOld);
    std::printf("one write into it: %.1f ms (%s)\n", writeMs, written ? "ok" : "FAILED");
    std::printf("(checksum %ld)\n", sum);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return written ? 0 : 1;
}
