// What decoding an MP3 file costs through the MPEG source, as the mixer reads
// it (50 ms requests), against libmpg123 decoding the same file alone.
//
//   DecodeBench FILE [ROUNDS]
//
// Prints the CPU seconds of each phase and their ratio.

#include "audio/CMpegFile.h"

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Bytes of PCM the source gave.
uint64_t ThroughSource(const char* file)
{
    CMpegFile mpeg;
    PCMWAVEFORMAT f{};
    if (!mpeg.Open(file, 0, 0, &f)) {
        return 0;
    }
    const uint32_t request = f.nAvgBytesPerSec / 20; // one 50 ms buffer
    std::vector<char> buffer(request);
    uint64_t total = 0;
    int32_t count = 0;
    while (mpeg.Read(buffer.data(), request, &count) && count > 0) {
        total += uint64_t(count);
    }
    mpeg.Close();
    return total;
}

uint64_t Alone(const char* file)
{
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh) {
        return 0;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    uint64_t total = 0;
    if (mpg123_open(mh, file) == MPG123_OK) {
        for (;;) {
            off_t frame = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int r = mpg123_decode_frame(mh, &frame, &audio, &bytes);
            if (r == MPG123_NEW_FORMAT) {
                continue;
            }
            if (r != MPG123_OK) {
                break;
            }
            total += bytes;
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: DecodeBench FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    mpg123_init();
    uint64_t a = 0;
    uint64_t s = 0;
    double alone = 0;
    double source = 0;
    for (int i = 0; i < rounds; ++i) {
        double t = CpuSeconds();
        a = Alone(argv[1]);
        alone += CpuSeconds() - t;
        t = CpuSeconds();
        s = ThroughSource(argv[1]);
        source += CpuSeconds() - t;
    }
    std::printf("libmpg123 alone: %.3f s CPU (%llu bytes)\n", alone, (unsigned long long)a);
    std::printf("MPEG source:     %.3f s CPU (%llu bytes)\n", source, (unsigned long long)s);
    std::printf("ratio: %.3f\n", alone > 0 ? source / alone : 0.0);
    return 0;
}
