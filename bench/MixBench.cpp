// Decoding and mixing MPEG audio files offline, one mixer slot per file:
// first libmpg123 decoding each file alone, then our MPEG source and our mix
// with every slot playing at once (looping, fade-ins, a duck or a release
// every second). Prints the CPU seconds of each phase and their ratio, then
// the load of one looped file played in real time on the virtual card.
//
//   MixBench [SECONDS [FILE...]]
//
// Without files, ten distinct 30 s MP3 files are made once with sox and lame
// (filtered noise of different bands and tremolos, 128 to 256 kbit/s) in
// $TMPDIR/quorvel-mixbench. QUORVEL_BENCH_RUNS sets the number of runs of
// each phase (best of 3 by default; 1 under callgrind).

#include "audio/CMixout.h"
#include "audio/MixKernel.h"
#include "platform/VirtualCard.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds to decode outputSeconds of each file with libmpg123 alone, in
// the same interleaving as the mixer (one 50 ms buffer of each in turn).
__attribute__((noinline)) double DecodeAlone(const std::vector<std::string>& files, double outputSeconds)
{
    mpg123_init();
    struct Decoder
    {
        mpg123_handle* mh = nullptr;
        bool open = false;
    };
    std::vector<Decoder> decoders(files.size());
    for (Decoder& d : decoders) {
        int err = 0;
        d.mh = mpg123_new(nullptr, &err);
        mpg123_param(d.mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
        mpg123_format_none(d.mh);
        mpg123_format(d.mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    std::vector<unsigned char> buffer(8820);
    const int buffers = static_cast<int>(outputSeconds * 20);
    const double start = CpuSeconds();
    for (int b = 0; b < buffers; ++b) {
        for (size_t i = 0; i < files.size(); ++i) {
            Decoder& d = decoders[i];
            size_t total = 0;
            while (total < buffer.size()) {
                if (!d.open) {
                    if (mpg123_open(d.mh, files[i].c_str()) != MPG123_OK) {
                        std::fprintf(stderr, "cannot open %s\n", files[i].c_str());
                        return 0;
                    }
                    d.open = true;
                }
                size_t done = 0;
                const int r = mpg123_read(d.mh, buffer.data() + total, buffer.size() - total, &done);
                total += done;
                if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT) || done == 0) {
                    mpg123_close(d.mh);
                    d.open = false;
                }
            }
        }
    }
    const double cpu = CpuSeconds() - start;
    for (Decoder& d : decoders) {
        mpg123_close(d.mh);
        mpg123_delete(d.mh);
    }
    return cpu;
}

// CPU seconds of the mixer's own path: one looping slot per file, decoded by
// CMpegFile inside CMixout::Mix, with fade-ins and a duck or release every
// second.
__attribute__((noinline)) double DecodeAndMix(const std::vector<std::string>& files, double outputSeconds)
{
    CMixout mixer; // no thread: the benchmark calls the mix itself
    mixer.Start(-1, 2, 50, 0);
    mixer.Stop(); // keeps the settings, ends the thread
    for (const std::string& file : files) {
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
    return cpu;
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

// Ten distinct 30 s files, made once.
std::vector<std::string> DefaultFiles()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir = std::filesystem::path(tmp && tmp[0] ? tmp : "/tmp") / "quorvel-mixbench";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<std::string> files;
    const int rates[] = {128, 160, 192, 256, 128, 192, 160, 256, 128, 192};
    for (int i = 0; i < 10; ++i) {
        const std::string mp3 = (dir / ("bench-" + std::to_string(i) + ".mp3")).string();
        if (!std::filesystem::exists(mp3)) {
            const std::string wav = (dir / "bench.wav").string();
            const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 30 pinknoise band " +
                                    std::to_string(200 + 450 * i) + " " + std::to_string(300 + 100 * i) +
                                    " tremolo " + std::to_string(1 + i) + " 60 vol 0.8 && lame --quiet -b " +
                                    std::to_string(rates[i]) + " --noreplaygain '" + wav + "' '" + mp3 +
                                    ".part' && mv '" + mp3 + ".part' '" + mp3 + "'";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "cannot make %s (sox and lame are needed)\n", mp3.c_str());
                return {};
            }
        }
        files.push_back(mp3);
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::vector<std::string> files(argv + std::min(argc, 2), argv + argc);
    if (files.empty()) {
        files = DefaultFiles();
    }
    if (files.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: MixBench [SECONDS [FILE...]]\n");
        return 1;
    }
    for (const std::string& f : files) {
        if (!std::filesystem::exists(f)) {
            std::fprintf(stderr, "no file %s\n", f.c_str());
            return 1;
        }
    }
    if (files.size() > static_cast<size_t>(kMixSlots)) {
        files.resize(kMixSlots);
    }
    // The output opens on the virtual card, which records nothing here.
    VirtualCard::Settings card;
    card.enabled = true;
    VirtualCard::SetSettings(card);

    const char* runsText = std::getenv("QUORVEL_BENCH_RUNS");
    const int runs = std::max(1, runsText ? std::atoi(runsText) : 3);
    // Best of the runs each, interleaved, so that the load of a shared
    // machine weighs on both alike.
    double alone = 1e30;
    double mixed = 1e30;
    for (int run = 0; run < runs; ++run) {
        alone = std::min(alone, DecodeAlone(files, seconds));
        mixed = std::min(mixed, DecodeAndMix(files, seconds));
    }
    std::printf("%zu slots of distinct files, %.0f s of output, best of %d, %s kernel\n", files.size(), seconds,
                runs, MixKernelUsesAvx2() ? "AVX2" : "baseline");
    std::printf("libmpg123 decoding alone : %8.3f CPU s (%7.1f s of audio per CPU second)\n", alone,
                seconds / alone);
    std::printf("CMpegFile + CMixout::Mix : %8.3f CPU s (%7.1f s of audio per CPU second)\n", mixed,
                seconds / mixed);
    std::printf("ratio mix / decode alone : %8.3f (target <= 1.05)\n", alone > 0 ? mixed / alone : 0.0);
    std::printf("one looped file, virtual card: %.2f %% of one core\n", PlayingLoad(files[0], 5.0));
    if (std::getenv("QUORVEL_BENCH_ALSA")) {
        card.enabled = false;
        VirtualCard::SetSettings(card);
        std::printf("one looped file, ALSA default: %.2f %% of one core\n", PlayingLoad(files[0], 5.0));
    }
    return 0;
}
