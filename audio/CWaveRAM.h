#pragma once
#include "audio/CFIFOCache.h"
#include "audio/CMedia.h"

#include <cstdint>

// Live PCM read from a CRAMAudio named by a RamAudioToken. A read never
// waits: it gives the request from the buffer when it is held whole, else
// silence; nothing once the capture has delivered nothing for the stall time
// or the source was aborted.
class CWaveRAM : public CMedia
{
public:
    static constexpr uint32_t kStallMs = 5000;

    CWaveRAM() = default;
    ~CWaveRAM() override;

    [[nodiscard]] bool Open(const char* name, int32_t startMs, int32_t endMs,
                            PCMWAVEFORMAT* outFormat) override;
    bool Close() override;
    bool Abort() override;
    // Delivers n bytes (capped to the ring's capacity, whole frames) or none.
    bool Read(void* buffer, uint32_t n, int32_t* outCount) override;
    [[nodiscard]] bool GetFormat(PCMWAVEFORMAT* outFormat) override;
    [[nodiscard]] bool GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format) override;
    [[nodiscard]] bool ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat) override;

    // Test seam: how long without new data makes the capture stalled.
    void SetStallMs(uint32_t ms) { m_dwStallMs = ms; }

private:
    CRAMAudio* m_pRam = nullptr; // not owned
    PCMWAVEFORMAT m_Format{};
    uint32_t m_dwStallMs = kStallMs;
    bool m_bPrimed = false; // a first request held whole has been passed over
};
