// Drives the MPEG audio source over arbitrary bytes: open, read to the end
// (bounded), length and format.
#include "audio/CMpegFile.h"

#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("fuzz.mp3", data, size);
    CMpegFile mpeg;
    PCMWAVEFORMAT format{};
    if (mpeg.Open(path.c_str(), 0, 0, &format)) {
        uint32_t ms = 0;
        (void)mpeg.GetLength(&ms, nullptr);
        (void)mpeg.GetFormat(&format);
        static uint8_t buffer[8820];
        for (int i = 0; i < 256; ++i) {
            int32_t count = 0;
            if (!mpeg.Read(buffer, sizeof buffer, &count) || count <= 0) {
                break;
            }
            fuzz::Check(static_cast<uint32_t>(count) <= sizeof buffer);
        }
    }
    mpeg.Close();
    return 0;
}
