// Plays arbitrary bytes through the main mixer on the virtual card, as a WAVE
// file or as MPEG audio (the first byte chooses), as the first sound of the
// output: whatever the header says, the play is refused or plays a few
// buffers, and the slot is freed.
#include "audio/CMixout.h"
#include "platform/VirtualCard.h"

#include "FuzzSupport.h"

#include <chrono>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMixout* mixer = [] {
        VirtualCard::Settings s;
        s.enabled = true; // no record folder: nothing is written
        VirtualCard::SetSettings(s);
        auto* m = new CMixout;
        if (!m->Start(-1, 4, 20, 0)) {
            __builtin_trap();
        }
        return m;
    }();
    if (size < 1) {
        return 0;
    }
    const bool wave = data[0] & 1;
    const std::string path = fuzz::WriteFile(wave ? "fuzz.wav" : "fuzz.mp3", data + 1, size - 1);
    uint32_t serial = 0;
    const int slot = mixer->Play(path.c_str(), 2, 0, 0, data[0] & 2 ? 30 : 0, 0, -6.0f, (data[0] & 4) != 0,
                                 kNoWindow, 0, nullptr, &serial);
    if (slot != 0) {
        PCMWAVEFORMAT format{};
        fuzz::Check(mixer->GetFormat(1, &format));
        // 0 once the output has closed after a short sound.
        fuzz::Check(format.nSamplesPerSec == 0 || (format.nSamplesPerSec >= 8000 && format.nSamplesPerSec <= 384000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        uint32_t elapsed = 0;
        uint32_t remaining = 0;
        (void)mixer->GetSlotTimes(slot, &elapsed, &remaining);
        float levels[8];
        float peaks[8];
        (void)mixer->GetLevels(levels, peaks, 8);
        fuzz::Check(mixer->FreeSlotIfSerial({slot, serial}));
    }
    mixer->StopAll();
    return 0;
}
