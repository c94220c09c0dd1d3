#pragma once
#include "audio/CMedia.h"
#include "audio/CRiffFile.h"

// A PCM WAVE file (format tag 1 or extensible), read straight from its "data"
// chunk.
class CWaveFile : public CMedia
{
public:
    CWaveFile() = default;
    ~CWaveFile() override;

    [[nodiscard]] bool Open(const char* name, int32_t startMs, int32_t endMs,
                            PCMWAVEFORMAT* outFormat) override;
    bool Close() override;
    bool Abort() override;
    // At the end of the data the read succeeds with a count of 0; a read
    // error reports -1 and ends the data.
    bool Read(void* buffer, uint32_t n, int32_t* outCount) override;
    [[nodiscard]] bool GetFormat(PCMWAVEFORMAT* outFormat) override;
    [[nodiscard]] bool GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format) override;
    // Reads the first 16 bytes of "fmt "; checks no format tag.
    [[nodiscard]] bool ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat) override;

private:
    CRiffFile m_File;
    PCMWAVEFORMAT m_Format{};
    uint32_t m_dwStartByte = 0;
    uint32_t m_dwEndByte = 0;
    uint32_t m_dwDataSize = 0;  // bytes to play
    uint32_t m_dwRemaining = 0; // bytes still to read
};
