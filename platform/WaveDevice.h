#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

// Wave devices: the output and capture contract the audio engine and the line
// input are written against. A device is opened in one PCM format (the
// extensible description first, then the plain one), is handed a fixed set of
// caller-owned buffers, reports each finished buffer through a callback on the
// device's own thread, can be paused, restarted and reset (which hands every
// queued buffer back as done), and reports its position as a 32-bit sample
// counter that wraps.
//
// Two back ends: ALSA for real cards, and a built-in virtual sound card chosen
// through the environment (see VirtualCard.h) that tests use.

// Result codes, 0 for success.
enum WaveResult : int
{
    WAVE_OK = 0,
    WAVE_ERR_ERROR = 1,       // unspecified failure
    WAVE_ERR_BADDEVICEID = 2, // index out of range
    WAVE_ERR_ALLOCATED = 4,   // device busy
    WAVE_ERR_INVALHANDLE = 5,
    WAVE_ERR_NODRIVER = 6, // device vanished
    WAVE_ERR_NOMEM = 7,
    WAVE_ERR_BADFORMAT = 32, // format refused
    WAVE_ERR_STILLPLAYING = 33,
    WAVE_ERR_UNPREPARED = 34,
};

// Text of a result code, with the back end's own text (snd_strerror) of the
// last failure where there is one.
std::string WaveErrorText(int result);

// Index -1 opens the system's default device (ALSA "default", which also
// reaches PulseAudio and PipeWire).
constexpr int kWaveDefaultDevice = -1;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x1;
constexpr uint32_t WHDR_PREPARED = 0x2;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// One buffer handed to a device. The caller owns the memory and the header and
// keeps both alive until the device reports the buffer done (or is reset).
struct WaveHeader
{
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;  // bytes to play / room to record
    uint32_t dwBytesRecorded = 0; // capture: bytes filled
    uintptr_t dwUser = 0;         // the caller's value
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
};

// Notifications, delivered on the device's thread.
enum WaveMessage : unsigned
{
    WOM_OPEN = 0x3BB,
    WOM_CLOSE = 0x3BC,
    WOM_DONE = 0x3BD,
    WIM_OPEN = 0x3BE,
    WIM_CLOSE = 0x3BF,
    WIM_DATA = 0x3C0,
};

struct WaveOutDevice;
struct WaveInDevice;
using HWAVEOUT = WaveOutDevice*;
using HWAVEIN = WaveInDevice*;

// The callback must do minimal work: no wave calls, no blocking.
using WaveOutCallback = void (*)(HWAVEOUT device, unsigned message, void* instance, WaveHeader* header);
using WaveInCallback = void (*)(HWAVEIN device, unsigned message, void* instance, WaveHeader* header);

// How the format is described to the device: the extensible description
// (valid bits, channel mask, PCM sub-format) or the plain PCM record.
struct WaveOpenFormat
{
    PCMWAVEFORMAT pcm{};
    bool extensible = false;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
};

// --- output ---
uint32_t WaveOutGetNumDevs();
// Product name (at most 31 bytes and a terminator) of output device index.
int WaveOutGetProductName(uint32_t index, char name[32]);
int WaveOutOpen(HWAVEOUT* device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance);
int WaveOutPrepareHeader(HWAVEOUT device, WaveHeader* header);
int WaveOutUnprepareHeader(HWAVEOUT device, WaveHeader* header);
int WaveOutWrite(HWAVEOUT device, WaveHeader* header);
int WaveOutPause(HWAVEOUT device);
int WaveOutRestart(HWAVEOUT device);
int WaveOutReset(HWAVEOUT device);
int WaveOutClose(HWAVEOUT device);
// Played position as a 32-bit sample counter since the opening (wraps).
int WaveOutGetPositionSamples(HWAVEOUT device, uint32_t* samples);

// --- capture ---
uint32_t WaveInGetNumDevs();
int WaveInGetProductName(uint32_t index, char name[32]);
int WaveInOpen(HWAVEIN* device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance);
int WaveInPrepareHeader(HWAVEIN device, WaveHeader* header);
int WaveInUnprepareHeader(HWAVEIN device, WaveHeader* header);
int WaveInAddBuffer(HWAVEIN device, WaveHeader* header);
int WaveInStart(HWAVEIN device);
int WaveInStop(HWAVEIN device);
int WaveInReset(HWAVEIN device);
int WaveInClose(HWAVEIN device);

// --- sound-card lists, by product name ---
struct WaveDeviceInfo
{
    uint32_t index = 0;
    char szName[32] = {};
};

// Empty the list, then one entry per device index whose name can be read.
bool EnumWaveOutDevices(std::vector<WaveDeviceInfo>& list);
bool EnumWaveInDevices(std::vector<WaveDeviceInfo>& list);
// Copy the product name; false for a null out name, an index not below the
// device count, or a name that cannot be read.
bool GetWaveOutDeviceName(int index, char name[32]);
bool GetWaveInDeviceName(int index, char name[32]);
// First device whose name equals name exactly (case-sensitive); -1 otherwise.
int FindWaveOutDevice(const char* name);
int FindWaveInDevice(const char* name);
