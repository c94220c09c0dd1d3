/*
 * Converts PCM byte counts, frames and milliseconds into one another, turns levels into gains and
 * stored samples into floats and back, and checks a header's rates. The time conversions compute
 * in double and narrow through one saturating helper, so a large product does not wrap. The
 * functions work from their arguments alone and share no state, so they can be called in any
 * order.
 */
#include "audio/AudioFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Truncates towards zero into the 32-bit range: a product past it saturates
// instead of being undefined.
uint32_t TruncateU32(double v)
{
    // Written as a negation so that NaN, which fails every ordered comparison, also gives 0.
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 4294967295.0) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(v);
}

} // namespace

uint32_t BytesToMs(const PCMWAVEFORMAT& format, uint32_t bytes)
{
    const double bytesPerSec = double(format.nSamplesPerSec) * double(format.nBlockAlign);
    // A zero rate or block align would otherwise divide by zero, giving infinity or NaN.
    if (bytesPerSec == 0.0) {
        return 0;
    }
    return TruncateU32(double(bytes) / bytesPerSec * 1000.0);
}

uint32_t MsToBytes(const PCMWAVEFORMAT& format, uint32_t ms)
{
    const uint32_t align = format.nBlockAlign;
    if (align == 0) {
        return 0;
    }
    const uint32_t bytes = TruncateU32(double(format.nSamplesPerSec) * double(ms) * double(align) / 1000.0);
    // Drops a part frame: 15 ms at 44100 Hz with 4-byte frames is 2646 bytes, or 661.5 frames, so
    // 2644 is returned.
    return bytes - bytes % align;
}

uint32_t MsToSamples(const PCMWAVEFORMAT& format, uint32_t ms)
{
    return TruncateU32(double(format.nSamplesPerSec) * double(ms) / 1000.0);
}

void FormatClockMs(uint32_t ms, char* out, size_t outSize, int tenths)
{
    if (!out || outSize == 0) {
        return;
    }
    // 3723456 ms splits into 1 hour, 2 minutes, 3 seconds and tenth 4, shown as 01:02:03.4; the
    // tenth is truncated, not rounded.
    const unsigned hours = ms / 3600000u;
    const unsigned minutes = (ms / 1000u % 3600u) / 60u;
    const unsigned seconds = ms / 1000u % 60u;
    if (tenths == 1) {
        std::snprintf(out, outSize, "%02u:%02u:%02u.%u", hours, minutes, seconds, ms % 1000u / 100u);
    } else {
        std::snprintf(out, outSize, "%02u:%02u:%02u", hours, minutes, seconds);
    }
}

float DbToGain(float levelDb)
{
    return static_cast<float>(std::pow(10.0, double(levelDb) / 20.0));
}

float PowerToDb(float value)
{
    if (value == 0.0f) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(10.0 * std::log(double(value)));
}

float NoiseFloorDb(uint16_t bitsPerSample)
{
    switch (bitsPerSample) {
    case 8:
        return -60.0f;
    case 16:
        return -110.0f;
    case 24:
        return -160.0f;
    default:
        return -1000.0f;
    }
}

float SampleToFloat(const void* sample, uint16_t bitsPerSample)
{
    if (!sample) {
        return 0.0f;
    }
    const auto* b = static_cast<const uint8_t*>(sample);
    switch (bitsPerSample) {
    case 8:
        // Unsigned bytes centre on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
        return float((int(b[0]) - 128) * 2) / 256.0f;
    case 16: {
        const int16_t v = static_cast<int16_t>(uint16_t(b[0] | b[1] << 8));
        return float(v) * 2.0f / 65536.0f;
    }
    case 24: {
        int32_t v = int32_t(b[0]) | int32_t(b[1]) << 8 | int32_t(b[2]) << 16;
        // Bit 23 is the sign, so 0xFFFFFF becomes 16777215 - 16777216 = -1.
        if (v & 0x800000) {
            v -= 0x1000000;
        }
        return float(v) * 2.0f / 16777216.0f;
    }
    default:
        return 0.0f;
    }
}

bool FloatToSample(float x, void* sample, uint16_t bitsPerSample)
{
    if (!sample || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24)) {
        return false;
    }
    // Full scale is 2^(bits - 1): at 16 bits, -0.5 gives -16384 while 0.5 gives 16384 - 1 = 16383.
    double s = double(x) * double(1u << (bitsPerSample - 1));
    // Negative values truncate towards zero; non-negative ones are one step
    // lower, so +1.0 lands on the largest sample.
    if (!(x < 0.0f)) {
        s -= 1.0;
    }
    // Callers limit x to [-1, 1]; anything else (NaN included) must still not
    // reach an undefined conversion.
    if (!(s > -2147483648.0)) {
        s = -2147483648.0;
    } else if (s > 2147483647.0) {
        s = 2147483647.0;
    }
    const int32_t v = static_cast<int32_t>(s);
    auto* b = static_cast<uint8_t*>(sample);
    switch (bitsPerSample) {
    case 8:
        // Shifts the signed value into the unsigned range: -128 is stored as 0 and 127 as 255.
        b[0] = static_cast<uint8_t>(v + 128);
        break;
    case 16:
        b[0] = static_cast<uint8_t>(v & 0xFF);
        b[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        break;
    default:
        b[0] = static_cast<uint8_t>(v & 0xFF);
        b[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        b[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
        break;
    }
    return true;
}

bool HasPlayableRate(const PCMWAVEFORMAT& format)
{
    if (format.nSamplesPerSec < kMinSampleRate || format.nSamplesPerSec > kMaxSampleRate) {
        return false;
    }
    // Multiplied in 64 bits: 384000 * 65535 exceeds 32 bits, and a wrapped product could match a
    // wrong byte rate.
    return uint64_t{format.nAvgBytesPerSec} == uint64_t{format.nSamplesPerSec} * format.nBlockAlign;
}
