#include "platform/WaveDevice.h"

#include "platform/VirtualCard.h"
#include "platform/WaveDeviceImpl.h"

#include <atomic>
#include <cstring>

namespace {

// The one place the back end is chosen: the virtual card while it is enabled
// (by the environment, or by a test at run time), ALSA otherwise. An open
// device stays with the back end that opened it.
wavedev::WaveBackEnd& BackEnd()
{
    return VirtualCard::IsEnabled() ? wavedev::VirtualBackEnd() : wavedev::AlsaBackEnd();
}

const char* BaseErrorText(int result)
{
    switch (result) {
    case WAVE_OK:
        return "Aucune erreur";
    case WAVE_ERR_ERROR:
        return "Erreur non spécifiée";
    case WAVE_ERR_BADDEVICEID:
        return "Identificateur de périphérique hors limites";
    case WAVE_ERR_ALLOCATED:
        return "Périphérique déjà utilisé";
    case WAVE_ERR_INVALHANDLE:
        return "Handle de périphérique non valide";
    case WAVE_ERR_NODRIVER:
        return "Aucun pilote installé ou périphérique absent";
    case WAVE_ERR_NOMEM:
        return "Mémoire insuffisante";
    case WAVE_ERR_BADFORMAT:
        return "Format audio non pris en charge";
    case WAVE_ERR_STILLPLAYING:
        return "Des buffers sont encore en file";
    case WAVE_ERR_UNPREPARED:
        return "Buffer non préparé";
    default:
        return "Erreur inconnue";
    }
}

// Flags can change on a device's thread while the caller looks at them, hence the atomic access.
// The acquire load pairs with a release store: whoever sees a flag also sees the writes made
// before it was stored.
uint32_t Flags(const WaveHeader* header)
{
    return std::atomic_ref<const uint32_t>(header->dwFlags).load(std::memory_order_acquire);
}

void SetFlags(WaveHeader* header, uint32_t flags)
{
    std::atomic_ref<uint32_t>(header->dwFlags).store(flags, std::memory_order_release);
}

// Keeps the other flags, so preparing an already prepared header changes nothing. A queued header
// is refused because the device is still using it.
int PrepareHeader(WaveHeader* header)
{
    if (header == nullptr) {
        return WAVE_ERR_ERROR;
    }
    const uint32_t flags = Flags(header);
    if (flags & WHDR_INQUEUE) {
        return WAVE_ERR_STILLPLAYING;
    }
    SetFlags(header, flags | WHDR_PREPARED);
    return WAVE_OK;
}

// Clears the prepared bit alone: flags 0x3 (done and prepared) become 0x1. As with preparing, a
// queued header is refused and left unchanged.
int UnprepareHeader(WaveHeader* header)
{
    if (header == nullptr) {
        return WAVE_ERR_ERROR;
    }
    const uint32_t flags = Flags(header);
    if (flags & WHDR_INQUEUE) {
        return WAVE_ERR_STILLPLAYING;
    }
    SetFlags(header, flags & ~WHDR_PREPARED);
    return WAVE_OK;
}

// Gate for both directions before a header reaches a device. Null data passes only with a length
// of 0. The queued test keeps one header from standing in a queue twice, and a missing prepare is
// reported ahead of it.
int CheckQueueable(const WaveHeader* header)
{
    if (header == nullptr || (header->lpData == nullptr && header->dwBufferLength != 0)) {
        return WAVE_ERR_ERROR;
    }
    const uint32_t flags = Flags(header);
    if (!(flags & WHDR_PREPARED)) {
        return WAVE_ERR_UNPREPARED;
    }
    if (flags & WHDR_INQUEUE) {
        return WAVE_ERR_STILLPLAYING;
    }
    return WAVE_OK;
}

} // namespace

std::string WaveErrorText(int result)
{
    std::string text = BaseErrorText(result);
    if (const std::string last = wavedev::LastErrorText(result); result != WAVE_OK && !last.empty()) {
        text += " (" + last + ")";
    }
    return text;
}

// --- output ---

uint32_t WaveOutGetNumDevs()
{
    return BackEnd().OutCount();
}

int WaveOutGetProductName(uint32_t index, char name[32])
{
    if (name == nullptr) {
        return WAVE_ERR_ERROR;
    }
    const bool ok = BackEnd().OutName(index, name);
    return ok ? WAVE_OK : WAVE_ERR_BADDEVICEID;
}

int WaveOutOpen(HWAVEOUT* device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
                void* instance)
{
    if (device == nullptr) {
        return WAVE_ERR_ERROR;
    }
    *device = nullptr;
    if (index < kWaveDefaultDevice) {
        return WAVE_ERR_BADDEVICEID;
    }
    return BackEnd().OpenOut(device, index, format, callback, instance);
}

int WaveOutPrepareHeader(HWAVEOUT device, WaveHeader* header)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : PrepareHeader(header);
}

int WaveOutUnprepareHeader(HWAVEOUT device, WaveHeader* header)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : UnprepareHeader(header);
}

int WaveOutWrite(HWAVEOUT device, WaveHeader* header)
{
    if (device == nullptr) {
        return WAVE_ERR_INVALHANDLE;
    }
    const int check = CheckQueueable(header);
    return check != WAVE_OK ? check : device->Write(header);
}

int WaveOutPause(HWAVEOUT device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Pause();
}

int WaveOutRestart(HWAVEOUT device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Restart();
}

int WaveOutReset(HWAVEOUT device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Reset();
}

// Close has to come before the delete, since it ends the device's thread, which still uses the
// object. The object goes whatever Close returns, so the handle is invalid afterwards even on an
// error. With ALSA, Close joins that thread and so must not be called from the callback.
int WaveOutClose(HWAVEOUT device)
{
    if (device == nullptr) {
        return WAVE_ERR_INVALHANDLE;
    }
    const int result = device->Close();
    delete device;
    return result;
}

int WaveOutGetPositionSamples(HWAVEOUT device, uint32_t* samples)
{
    if (device == nullptr) {
        return WAVE_ERR_INVALHANDLE;
    }
    if (samples == nullptr) {
        return WAVE_ERR_ERROR;
    }
    return device->GetPosition(samples);
}

// --- capture ---

uint32_t WaveInGetNumDevs()
{
    return BackEnd().InCount();
}

int WaveInGetProductName(uint32_t index, char name[32])
{
    if (name == nullptr) {
        return WAVE_ERR_ERROR;
    }
    const bool ok = BackEnd().InName(index, name);
    return ok ? WAVE_OK : WAVE_ERR_BADDEVICEID;
}

int WaveInOpen(HWAVEIN* device, int index, const WaveOpenFormat& format, WaveInCallback callback,
               void* instance)
{
    if (device == nullptr) {
        return WAVE_ERR_ERROR;
    }
    *device = nullptr;
    if (index < kWaveDefaultDevice) {
        return WAVE_ERR_BADDEVICEID;
    }
    return BackEnd().OpenIn(device, index, format, callback, instance);
}

int WaveInPrepareHeader(HWAVEIN device, WaveHeader* header)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : PrepareHeader(header);
}

int WaveInUnprepareHeader(HWAVEIN device, WaveHeader* header)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : UnprepareHeader(header);
}

int WaveInAddBuffer(HWAVEIN device, WaveHeader* header)
{
    if (device == nullptr) {
        return WAVE_ERR_INVALHANDLE;
    }
    const int check = CheckQueueable(header);
    return check != WAVE_OK ? check : device->AddBuffer(header);
}

int WaveInStart(HWAVEIN device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Start();
}

int WaveInStop(HWAVEIN device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Stop();
}

int WaveInReset(HWAVEIN device)
{
    return device == nullptr ? WAVE_ERR_INVALHANDLE : device->Reset();
}

// As for outputs, the handle is gone after this call whatever the result.
int WaveInClose(HWAVEIN device)
{
    if (device == nullptr) {
        return WAVE_ERR_INVALHANDLE;
    }
    const int result = device->Close();
    delete device;
    return result;
}

// --- sound-card lists ---

namespace {

// A device whose name cannot be read is left out, so the list may be shorter than the count. Each
// entry keeps its own device index, which may therefore differ from its place in the list.
template <typename GetCount, typename GetName>
bool EnumDevices(std::vector<WaveDeviceInfo>& list, GetCount count, GetName getName)
{
    list.clear();
    const uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
        WaveDeviceInfo info;
        info.index = i;
        if (getName(i, info.szName) == WAVE_OK) {
            list.push_back(info);
        }
    }
    return true;
}

// Reads into a local buffer first, so the caller's name stays untouched on failure. Index -1, the
// default device, has no name here and gives false.
template <typename GetCount, typename GetName>
bool GetDeviceName(int index, char name[32], GetCount count, GetName getName)
{
    if (name == nullptr || index < 0 || static_cast<uint32_t>(index) >= count()) {
        return false;
    }
    char buffer[32] = {};
    if (getName(static_cast<uint32_t>(index), buffer) != WAVE_OK) {
        return false;
    }
    std::memcpy(name, buffer, sizeof(buffer));
    return true;
}

// Compares against names as the devices report them, at most 31 bytes, so a longer name finds
// nothing. Of several devices with equal names the lowest index wins.
template <typename GetCount, typename GetName>
int FindDevice(const char* name, GetCount count, GetName getName)
{
    if (name == nullptr) {
        return -1;
    }
    const uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
        char buffer[32] = {};
        if (getName(i, buffer) == WAVE_OK && std::strcmp(buffer, name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

bool EnumWaveOutDevices(std::vector<WaveDeviceInfo>& list)
{
    return EnumDevices(list, WaveOutGetNumDevs, WaveOutGetProductName);
}

bool EnumWaveInDevices(std::vector<WaveDeviceInfo>& list)
{
    return EnumDevices(list, WaveInGetNumDevs, WaveInGetProductName);
}

bool GetWaveOutDeviceName(int index, char name[32])
{
    return GetDeviceName(index, name, WaveOutGetNumDevs, WaveOutGetProductName);
}

bool GetWaveInDeviceName(int index, char name[32])
{
    return GetDeviceName(index, name, WaveInGetNumDevs, WaveInGetProductName);
}

int FindWaveOutDevice(const char* name)
{
    return FindDevice(name, WaveOutGetNumDevs, WaveOutGetProductName);
}

int FindWaveInDevice(const char* name)
{
    return FindDevice(name, WaveInGetNumDevs, WaveInGetProductName);
}
