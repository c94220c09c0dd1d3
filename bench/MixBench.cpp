// Decoding and mixing ten MPEG audio files offline: seconds of output audio
// per second of CPU, first with libmpg123 alone, then with our MPEG source
// and our mix (ten looping slots, fade-ins and gain ramps running).
//
//   MixBench [file.mp3] [seconds]
//
// The default file is the test fixture tone-44k-stereo.mp3 of the build
// folder (made by tools/make-test-media).

#include "audio/CMixout.h"
#include "platform/VirtualCard.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSlots = 10;

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Decodes outputSeconds of each of ten streams with libmpg123 alone.
double DecodeAlone(const std::string& file, double outputSeconds)
{
    mpg123_init();
    std::vector<mpg123_handle*> decoders;
    for (int i = 0; i < kSlots; ++i) {
        int err = 0;
        mpg123_handle* mh = mpg123_new(nullptr, &err);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        decoders.push_back(mh);
    }
    const size_t bytesWanted = static_cast<size_t>(outputSeconds * 44100) * 4;
    std::vector<unsigned char> buffer(8820);
    const double start = CpuSeconds();
    for (mpg123_handle* mh : decoders) {
        size_t total = 0;
        bool open = false;
        while (total < bytesWanted) {
            if (!open) {
                if (mpg123_open(mh, file.c_str()) != MPG123_OK) {
                    std::fprintf(stderr, "cannot open %s\n", file.c_str());
                    return 0;
                }
                open = true;
            }
            size_t done = 0;
            const int r = mpg123_read(mh, buffer.data(), buffer.size(), &done);
            total += done;
            if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT) || done == 0) {
                mpg123_close(mh);
                open = false;
            }
        }
        mpg123_close(mh);
    }
    const double cpu = CpuSeconds() - start;
    for (mpg123_handle* mh : decoders) {
        mpg123_delete(mh);
    }
    return outputSeconds / cpu;
}

// The mixer's own path: ten looping slots of the file, decoded by CMpegFile
// inside CMixout::Mix, with fade-ins and a duck or release every second.
double DecodeAndMix(const std::string& file, double outputSeconds)
{
    CMixout mixer; // no thread: the test calls the mix itself
    mixer.Start(-1, 2, 50, 0);
    mixer.Stop(); // keeps the settings, ends the thread
    for (int i = 0; i < kSlots; ++i) {
        if (mixer.Play(file.c_str(), 2, 0, 0, 2000, 0, -10.0f, true, kNoWindow, 0, nullptr) == 0) {
            std::fprintf(stderr, "cannot play %s\n", file.c_str());
            return 0;
        }
    }
    std::vector<char> buffer(8820);
    const int buffers = static_cast<int>(outputSeconds * 20);
    const double start = CpuSeconds();
    for (int b = 0; b < buffers; ++b) {
        if (b % 20 == 0) {
            mixer.FadeAll(800, -20.0f, (b / 20) % 2);
        }
        mixer.Mix(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    const double cpu = CpuSeconds() - start;
    mixer.StopAll();
    mixer.Stop();
    return outputSeconds / cpu;
}

// CPU share of one core while a mixer plays one looped file in real time,
// on the virtual card, or on ALSA's default device when alsaDefault is set
// and the virtual card is off.
double PlayingLoad(const std::string& file, double seconds)
{
    CMixout mixer;
    mixer.Start(-1, 10, 50, 0);
    if (mixer.Play(file.c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr) == 0) {
        std::fprintf(stderr, "cannot play %s\n", file.c_str());
        return -1;
    }
    timespec wait{0, 500000000};
    nanosleep(&wait, nullptr);
    const double cpu0 = CpuSeconds();
    timespec w0{};
    clock_gettime(CLOCK_MONOTONIC, &w0);
    const timespec length{static_cast<time_t>(seconds), 0};
    nanosleep(&length, nullptr);
    timespec w1{};
    clock_gettime(CLOCK_MONOTONIC, &w1);
    const double cpu = CpuSeconds() - cpu0;
    const double wall =
        static_cast<double>(w1.tv_sec - w0.tv_sec) + static_cast<double>(w1.tv_nsec - w0.tv_nsec) * 1e-9;
    mixer.StopAll();
    mixer.Stop();
    return 100.0 * cpu / wall;
}

std::string DefaultFile(const char* argv0)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    const std::filesystem::path base = ec ? std::filesystem::path(argv0).parent_path() : exe.parent_path();
    return (base.parent_path() / "test-media" / "tone-44k-stereo.mp3").string();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string file = argc > 1 ? argv[1] : DefaultFile(argv[0]);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (!std::filesystem::exists(file)) {
        std::fprintf(stderr, "no file %s (build the quorvel_test_media target)\n", file.c_str());
        return 1;
    }
    // The output opens on the virtual card, which records nothing here.
    VirtualCard::Settings card;
    card.enabled = true;
    VirtualCard::SetSettings(card);

    // Best of three runs each, interleaved, so that the load of a shared
    // machine weighs on both alike.
    double alone = 0;
    double mixed = 0;
    for (int run = 0; run < 3; ++run) {
        alone = std::max(alone, DecodeAlone(file, seconds));
        mixed = std::max(mixed, DecodeAndMix(file, seconds));
    }
    std::printf("ten streams, %.0f s of output each run, best of 3\n", seconds);
    std::printf("libmpg123 decoding alone : %8.1f s of audio per CPU second\n", alone);
    std::printf("CMpegFile + CMixout::Mix : %8.1f s of audio per CPU second\n", mixed);
    std::printf("ratio                    : %8.3f (target >= 0.9)\n", alone > 0 ? mixed / alone : 0.0);
    std::printf("one looped file, virtual card: %.2f %% of one core\n", PlayingLoad(file, 5.0));
    if (std::getenv("QUORVEL_BENCH_ALSA")) {
        card.enabled = false;
        VirtualCard::SetSettings(card);
        std::printf("one looped file, ALSA default: %.2f %% of one core\n", PlayingLoad(file, 5.0));
    }
    return 0;
}
