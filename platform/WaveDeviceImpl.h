#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/WaveDevice.h"

// What the back ends (ALSA, the virtual card) implement under the public wave
// functions. The front end (WaveDevice.cpp) checks handles and header flags
// and picks the back end; a device object is deleted after its Close().

struct WaveOutDevice
{
    virtual ~WaveOutDevice() = default;
    // The header is prepared and not queued; the device sets WHDR_INQUEUE.
    virtual int Write(WaveHeader* header) = 0;
    virtual int Pause() = 0;
    virtual int Restart() = 0;
    // Every queued buffer comes back done before this returns.
    virtual int Reset() = 0;
    // Stops the device's thread; queued buffers are dropped without a callback.
    virtual int Close() = 0;
    virtual int GetPosition(uint32_t* samples) = 0;
};

struct WaveInDevice
{
    virtual ~WaveInDevice() = default;
    virtual int AddBuffer(WaveHeader* header) = 0;
    virtual int Start() = 0;
    // Stops capture; the buffer being filled comes back done with what it holds.
    virtual int Stop() = 0;
    // Stops capture and hands every queued buffer back done.
    virtual int Reset() = 0;
    virtual int Close() = 0;
};

namespace wavedev {

// Remembers the back end's own text of the last failure (per thread), which
// WaveErrorText appends to the text of the same code.
void SetLastErrorText(int result, const std::string& text);

// Checks a format for what every back end can play: PCM, 1 to 8 channels,
// 8/16/24/32 bits, a consistent block align.
bool IsPlayableFormat(const WaveOpenFormat& format);

// ALSA back end (WaveDeviceAlsa.cpp).
uint32_t AlsaOutCount();
uint32_t AlsaInCount();
bool AlsaOutName(uint32_t index, char name[32]);
bool AlsaInName(uint32_t index, char name[32]);
int AlsaOpenOut(WaveOutDevice** device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance);
int AlsaOpenIn(WaveInDevice** device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance);

// Copies text into a 32-byte name, cut to 31 bytes at a UTF-8 character boundary.
void CopyDeviceName(char name[32], const char* text);

// Header flags as a back end changes them: queued (in the device's queue) and
// done (handed back). The owner reads them from its own thread.
inline void MarkQueued(WaveHeader* header)
{
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    flags.store((flags.load() & ~WHDR_DONE) | WHDR_INQUEUE, std::memory_order_release);
}

inline void MarkDone(WaveHeader* header)
{
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE, std::memory_order_release);
}

} // namespace wavedev
