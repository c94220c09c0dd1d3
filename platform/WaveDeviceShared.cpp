/*
 * Keeps the latest wave error per thread, checks PCM formats and cuts device names to fit 32
 * bytes. SetLastErrorText and LastErrorText share a thread-local record, so a text can be read
 * back only on the thread that stored it.
 */
#include "platform/WaveDeviceImpl.h"

#include <cstring>

namespace {

struct LastError
{
    int result = WAVE_OK;
    std::string text;
};
thread_local LastError t_lastError;

} // namespace

namespace wavedev {

void SetLastErrorText(int result, const std::string& text)
{
    t_lastError.result = result;
    t_lastError.text = text;
}

bool IsPlayableFormat(const WaveOpenFormat& format)
{
    const PCMWAVEFORMAT& f = format.pcm;
    if (format.extensible ? f.wFormatTag != WAVE_FORMAT_EXTENSIBLE && f.wFormatTag != WAVE_FORMAT_PCM
                          : f.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (f.nChannels < 1 || f.nChannels > 8 || f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 384000) {
        return false;
    }
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32) {
        return false;
    }
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) {
        return false;
    }
    // Zero valid bits skips this test; 24 valid bits in a 32-bit sample pass, 32 in a 24-bit
    // sample fail.
    if (format.extensible && format.validBitsPerSample != 0 && format.validBitsPerSample > f.wBitsPerSample) {
        return false;
    }
    return true;
}

std::string LastErrorText(int result)
{
    // A text stored for another result is not returned, so a stale message cannot be paired with a
    // new error.
    return t_lastError.result == result ? t_lastError.text : std::string();
}

void CopyDeviceName(char name[32], const char* text)
{
    size_t n = std::strlen(text);
    // With a two-byte character in bytes 30 and 31, n steps back from 31 to 30 and the whole
    // character is dropped.
    if (n > 31) {
        n = 31;
        // Step back over UTF-8 continuation bytes so no character is cut.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(name, text, n);
    name[n] = '\0';
}

} // namespace wavedev
