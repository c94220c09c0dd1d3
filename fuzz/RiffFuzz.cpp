// Drives the WAVE source over arbitrary bytes: open, read to the end, length,
// and the format probe.
#include "audio/CWaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

// Copies the input into an anonymous memory file, because CWaveFile opens by path, and reuses one
// reader object for two opens and the probe.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("riff", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop advances by what it took.
        const ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    char path[64];
    // This path resolves only while fd is open, hence the close after the last probe.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    CWaveFile wave;
    PCMWAVEFORMAT format{};
    if (wave.Open(path, 0, 0, &format)) {
        uint32_t ms = 0;
        (void)wave.GetLength(&ms, nullptr);
        static uint8_t buffer[8820];
        // Bounds one input to 64 * 8820 = 564480 bytes read.
        for (int i = 0; i < 64; ++i) {
            int32_t count = 0;
            if (!wave.Read(buffer, sizeof buffer, &count) || count <= 0) {
                break;
            }
        }
    }
    wave.Close();
    (void)wave.Open(path, 250, 500, nullptr);
    wave.Close();
    (void)wave.ProbeFormat(path, &format);
    close(fd);
    return 0;
}
