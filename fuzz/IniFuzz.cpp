// Drives the INI reader and single-key writer over an arbitrary file: reads a
// fixed set of keys, writes one (name and value from the input, any bytes but
// NUL), then checks the writer's promise: the written key reads back as
// written and every other key as before, or the write answers false and every
// key reads as before.
#include "platform/Profile.h"

#include "FuzzSupport.h"

#include <array>
#include <strings.h>
#include <string>

namespace {

struct Key
{
    const char* section;
    const char* key;
};

constexpr std::array<Key, 8> kKeys = {{{"General", "Version"},
                                       {"general", "cluf"},
                                       {"Rule_1", "Path"},
                                       {"Rule_1", "Description"},
                                       {"Rule_2", "Path"},
                                       {"Levels", "Music"},
                                       {"a", "b"},
                                       {"", ""}}};

std::string Read(const Key& k, const std::string& path)
{
    char out[300];
    ProfileReadString(k.section, k.key, "<none>", out, sizeof out, path.c_str());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // First byte: which key is written; then the value up to the first NUL
    // (line ends included: the writer must refuse them); the rest is the file.
    const Key& written = kKeys[data[0] % kKeys.size()];
    size_t end = 1;
    while (end < size && end < 200 && data[end] != 0) {
        ++end;
    }
    const std::string value(reinterpret_cast<const char*>(data + 1), end - 1);
    const size_t fileAt = end < size ? end + 1 : size;
    const std::string path = fuzz::WriteFile("Quorvel.ini", data + fileAt, size - fileAt);

    std::array<std::string, kKeys.size()> before;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        before[i] = Read(kKeys[i], path);
        (void)ProfileReadInt(kKeys[i].section, kKeys[i].key, -7, path.c_str());
    }
    const bool wrote = ProfileWriteString(written.section, written.key, value.c_str(), path.c_str());
    // A value the reader would not give back must be refused.
    fuzz::Check(wrote || value.find_first_of("\r\n") != std::string::npos);
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const Key& k = kKeys[i];
        const bool same = wrote && std::string(k.section).size() == std::string(written.section).size() &&
                          strcasecmp(k.section, written.section) == 0 && strcasecmp(k.key, written.key) == 0;
        const std::string now = Read(k, path);
        fuzz::Check(same ? now == value : now == before[i]);
    }
    return 0;
}
