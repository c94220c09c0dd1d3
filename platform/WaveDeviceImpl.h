#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/WaveDevice.h"

// What the back ends (ALSA, the virtual card) implement under the public wave
// functions, and the helpers they share (WaveDeviceShared.cpp). The front end
// (WaveDevice.cpp) checks handles and header flags and picks the back end; a
// device object is deleted after its Close().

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

// What a back end offers the front end: its device lists and its openings.
// Its devices are WaveOutDevice/WaveInDevice objects of its own. Any thread.
class WaveBackEnd
{
public:
    virtual ~WaveBackEnd() = default;
    virtual uint32_t OutCount() = 0;
    virtual uint32_t InCount() = 0;
    virtual bool OutName(uint32_t index, char name[32]) = 0;
    virtual bool InName(uint32_t index, char name[32]) = 0;
    // index is kWaveDefaultDevice or above; *device is null on entry.
    virtual int OpenOut(WaveOutDevice** device, int index, const WaveOpenFormat& format,
                        WaveOutCallback callback, void* instance) = 0;
    virtual int OpenIn(WaveInDevice** device, int index, const WaveOpenFormat& format,
                       WaveInCallback callback, void* instance) = 0;
};

// The two back ends: ALSA (WaveDeviceAlsa.cpp) and the virtual card
// (VirtualCard.cpp). The front end asks the chosen one for every list and
// opening; neither back end calls the front end.
WaveBackEnd& AlsaBackEnd();
WaveBackEnd& VirtualBackEnd();

// The last failure text recorded on this thread for result, empty when the
// last failure was another one.
std::string LastErrorText(int result);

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
