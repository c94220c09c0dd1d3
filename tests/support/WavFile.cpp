/*
 * Turns WAVE files into WavData and back, makes sine data, and measures levels. ReadWavFile fills
 * the format and the whole frames that Sample later decodes to doubles; RmsDb, PeakDb and
 * FirstNonSilentFrame work on those doubles, so they need no knowledge of the bit depth. SineS16
 * and S16Bytes yield bare sample bytes, which become a file through WriteWavFile with a format
 * such as MakePcmFormat gives. Nothing is shared between calls but the WavData passed in.
 */
#include "WavFile.h"

#include "platform/WaveFileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

uint32_t Le32(const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift: as an int, a value of 0x80 or more
    // would move into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Returns false so that a failing reader can set the reason and leave in one statement; a null
// error drops the text.
bool SetError(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// Frame range of a window in milliseconds, clipped to the data.
void Window(const WavData& wav, double startMs, double lengthMs, uint32_t& first, uint32_t& end)
{
    const double rate = wav.format.nSamplesPerSec;
    const double a = std::max(0.0, startMs * rate / 1000.0);
    const double b = std::max(0.0, (startMs + lengthMs) * rate / 1000.0);
    // Clipping happens in double, before the cast, because a value beyond uint32_t has no defined
    // conversion. At 44100 Hz, start 500 and length 100 give frames 22050 to 26460, end excluded;
    // a start past the data makes both equal, an empty window.
    first = static_cast<uint32_t>(std::min<double>(a, wav.Frames()));
    end = static_cast<uint32_t>(std::min<double>(b, wav.Frames()));
}

double ToDb(double amplitude)
{
    // Zero has no logarithm, so it gets the floor of -200 directly; 0.5 gives about -6.02.
    return amplitude > 0 ? std::max(-200.0, 20.0 * std::log10(amplitude)) : -200.0;
}

} // namespace

// Does no bounds check: frame must be below Frames() and channel below nChannels, as the loops of
// the callers here ensure.
double WavData::Sample(uint32_t frame, unsigned channel) const
{
    const unsigned bytesPerSample = format.wBitsPerSample / 8;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) +
                    static_cast<size_t>(frame) * format.nBlockAlign + channel * bytesPerSample;
    switch (format.wBitsPerSample) {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 255 becomes 127/128.
        return (p[0] - 128) / 128.0;
    case 16:
        return static_cast<int16_t>(Le16(p)) / 32768.0;
    case 24: {
        int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        // Bit 23 is the sign; taking off 2^24 extends it to 32 bits, so 0xFFFFFF (16777215)
        // becomes -1.
        if (v & 0x800000) {
            v -= 0x1000000;
        }
        return v / 8388608.0;
    }
    case 32:
        return static_cast<int32_t>(Le32(p)) / 2147483648.0;
    default:
        // Other widths read as silence, so the level functions answer -200 for them.
        return 0;
    }
}

PCMWAVEFORMAT MakePcmFormat(uint32_t rateHz, uint16_t channels, uint16_t bits)
{
    PCMWAVEFORMAT f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rateHz;
    f.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
    f.nAvgBytesPerSec = rateHz * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

bool ReadWavFile(const std::string& path, WavData& out, std::string* error)
{
    // Clears what an earlier read left. After a failure the format may already be filled in, so go
    // by the return value.
    out = WavData{};
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return SetError(error, "cannot open " + path);
    }
    std::vector<unsigned char> all;
    unsigned char block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof(block), file.get())) > 0) {
        all.insert(all.end(), block, block + n);
    }
    if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) != 0 ||
        std::memcmp(all.data() + 8, "WAVE", 4) != 0) {
        return SetError(error, "not a RIFF WAVE file");
    }
    bool haveFormat = false;
    size_t pos = 12;
    // Walks the chunks, each a 4-byte id and a 4-byte size before its body; fewer than 8 bytes
    // left end the search.
    while (pos + 8 <= all.size()) {
        const uint32_t size = Le32(all.data() + pos + 4);
        const size_t body = pos + 8;
        // The stated size is not trusted for access: it is cut to the bytes that really follow.
        const size_t avail = std::min<size_t>(size, all.size() - body);
        if (std::memcmp(all.data() + pos, "fmt ", 4) == 0) {
            if (avail < 16) {
                return SetError(error, "short fmt chunk");
            }
            const unsigned char* f = all.data() + body;
            out.format.wFormatTag = Le16(f);
            out.format.nChannels = Le16(f + 2);
            out.format.nSamplesPerSec = Le32(f + 4);
            out.format.nAvgBytesPerSec = Le32(f + 8);
            out.format.nBlockAlign = Le16(f + 12);
            out.format.wBitsPerSample = Le16(f + 14);
            // A zero block align is refused here because the trimming of the data below divides by
            // it.
            if ((out.format.wFormatTag != WAVE_FORMAT_PCM &&
                 out.format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) ||
                out.format.nBlockAlign == 0) {
                return SetError(error, "not PCM");
            }
            haveFormat = true;
        } else if (std::memcmp(all.data() + pos, "data", 4) == 0) {
            if (!haveFormat) {
                return SetError(error, "data before fmt");
            }
            // A size beyond the file (a recording cut short) keeps what is there.
            out.bytes.assign(all.begin() + static_cast<long>(body),
                             all.begin() + static_cast<long>(body + avail));
            // Drops a partial last frame: 10 bytes of 4-byte frames become 8.
            out.bytes.resize(out.bytes.size() - out.bytes.size() % out.format.nBlockAlign);
            return true;
        }
        // Chunk bodies are padded to an even length, the pad byte not counted in size: a size of 5
        // moves on by 6. A size beyond the file puts pos past the end and stops the loop.
        pos = body + size + (size & 1);
    }
    return SetError(error, "no data chunk");
}

bool WriteWavFile(const std::string& path, const PCMWAVEFORMAT& format, const std::vector<char>& bytes)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the fmt chunk, 8
    // for the data chunk's header, then the data. 1000 bytes give 1036.
    const WaveFileHeader header = MakeWaveFileHeader(format, 36 + size, size);
    std::vector<char> file(header.begin(), header.end());
    file.insert(file.end(), bytes.begin(), bytes.end());
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    return f && std::fwrite(file.data(), 1, file.size(), f.get()) == file.size();
}

std::vector<char> S16Bytes(const std::vector<int16_t>& samples)
{
    std::vector<char> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Shifts and masks fix the byte order whatever the host's: -2 (0xFFFE) gives FE, then FF.
        bytes[2 * i] = static_cast<char>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((samples[i] >> 8) & 0xFF);
    }
    return bytes;
}

std::vector<char> SineS16(uint32_t rateHz, uint16_t channels, double frequencyHz, double amplitude,
                          uint32_t ms)
{
    // The product needs 64 bits: 44100 Hz for 100000 ms is 4410000000, over the uint32_t range. A
    // fraction of a frame is dropped.
    const uint32_t frames = static_cast<uint32_t>(static_cast<uint64_t>(rateHz) * ms / 1000);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequencyHz * i / rateHz);
        // An amplitude above 1 flattens at the 16-bit limits instead of wrapping round to the
        // opposite sign.
        const auto s = static_cast<int16_t>(std::lround(std::clamp(v * 32767.0, -32768.0, 32767.0)));
        for (uint16_t c = 0; c < channels; ++c) {
            samples.push_back(s);
        }
    }
    return S16Bytes(samples);
}

// Pools the squares of the chosen channels into one mean, so a full-scale sine reads about -3 dB.
// A channel the file lacks adds no samples and gives -200.
double RmsDb(const WavData& wav, double startMs, double lengthMs, int channel)
{
    uint32_t first = 0;
    uint32_t end = 0;
    Window(wav, startMs, lengthMs, first, end);
    double sum = 0;
    uint64_t count = 0;
    for (uint32_t i = first; i < end; ++i) {
        for (unsigned c = 0; c < wav.format.nChannels; ++c) {
            if (channel < 0 || static_cast<unsigned>(channel) == c) {
                const double s = wav.Sample(i, c);
                sum += s * s;
                ++count;
            }
        }
    }
    return count ? ToDb(std::sqrt(sum / count)) : -200.0;
}

// Takes the largest magnitude, so a sine reads about 3 dB higher here than in RmsDb.
double PeakDb(const WavData& wav, double startMs, double lengthMs, int channel)
{
    uint32_t first = 0;
    uint32_t end = 0;
    Window(wav, startMs, lengthMs, first, end);
    double peak = 0;
    for (uint32_t i = first; i < end; ++i) {
        for (unsigned c = 0; c < wav.format.nChannels; ++c) {
            if (channel < 0 || static_cast<unsigned>(channel) == c) {
                peak = std::max(peak, std::fabs(wav.Sample(i, c)));
            }
        }
    }
    return ToDb(peak);
}

int64_t FirstNonSilentFrame(const WavData& wav, double thresholdDb, uint32_t fromFrame)
{
    // Turned into an amplitude once, so samples compare without a logarithm each: -60 dB is 0.001,
    // about 33 steps of 16-bit audio.
    const double threshold = std::pow(10.0, thresholdDb / 20.0);
    for (uint32_t i = fromFrame; i < wav.Frames(); ++i) {
        for (unsigned c = 0; c < wav.format.nChannels; ++c) {
            if (std::fabs(wav.Sample(i, c)) >= threshold) {
                return i;
            }
        }
    }
    return -1;
}

double FrameToMs(const WavData& wav, int64_t frame)
{
    // Test for -1 from FirstNonSilentFrame before converting: it would come out as a tiny negative
    // time, not as a marker.
    return wav.format.nSamplesPerSec ? frame * 1000.0 / wav.format.nSamplesPerSec : 0;
}
