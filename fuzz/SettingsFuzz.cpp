// Drives the settings record over an arbitrary Quorvel.ini: load (which saves),
// load again: the second load must read what the first wrote, so a third save
// writes the same file; the mixer's buffer accessors stay in their bounds.
#include "core/CAppcfg.h"
#include "platform/VirtualCard.h"

#include "FuzzSupport.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool card = [] {
        setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
        VirtualCard::LoadFromEnvironment();
        return true;
    }();
    (void)card;
    const std::string& folder = fuzz::Folder();
    const std::string path = fuzz::WriteFile("Quorvel.ini", data, size);

    CAppcfg first;
    first.Load(folder.c_str());
    const std::string saved = fuzz::ReadFile(path);
    const int count = first.GetMixBufferCount();
    const int ms = first.GetMixBufferMs();
    fuzz::Check(count >= CAppcfg::kMinMixBuffers && count <= CAppcfg::kMaxMixBuffers);
    fuzz::Check(ms >= CAppcfg::kMinMixBufferMs && ms <= CAppcfg::kMaxMixBufferMs);
    for (float level : {first.Music, first.MessageAudio, first.MessageVideo, first.AutoFade}) {
        fuzz::Check(std::isfinite(level) && level >= CAppcfg::kMinLevelDb && level <= CAppcfg::kMaxLevelDb);
    }

    CAppcfg second;
    second.Load(folder.c_str());
    fuzz::Check(fuzz::ReadFile(path) == saved);
    return 0;
}
