#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveDevice.h"

// The built-in virtual sound card. When enabled it replaces ALSA in every wave
// function: the lists show its devices only, and index -1 (the default
// device) is its output or input 0.
//
// Each output plays the queued buffers in real time, one wake of its own
// thread per buffer, paced against the steady clock from the moment it was
// started (no drift), and records what it played into a WAVE file per opening.
// Each input fills its queued buffers in real time from a WAVE file (silence
// after the file's end, or silence throughout when there is none).
//
// Environment, read at the first wave call (VirtualCard::LoadFromEnvironment
// reads it again):
//   QUORVEL_VIRTUAL_CARD=1              enable the card (ALSA is hidden)
//   QUORVEL_VCARD_OUTPUTS=<n>           number of outputs (default 3, at most 8)
//   QUORVEL_VCARD_INPUTS=<n>            number of inputs (default 2, at most 8)
//   QUORVEL_VCARD_DIR=<folder>          where recordings go; none when unset.
//                                       One file per opening of an output:
//                                       "out<index>-<n>.wav", index 0.. or
//                                       "default" for -1, n counting the
//                                       openings of that index from 1 in this
//                                       process. The header is rewritten about
//                                       every second and at close, so the file
//                                       of a killed process is still readable.
//   QUORVEL_VCARD_INPUT=<file.wav>      what the inputs play; it must have the
//                                       opened format, else silence (traced)
//   QUORVEL_VCARD_NO_EXTENSIBLE=1       refuse extensible format descriptions
//   QUORVEL_VCARD_REFUSE_ALL=1          refuse every format (WAVE_ERR_BADFORMAT)
//   QUORVEL_VCARD_COUNTER_START=<n>     output sample counters start at n (u32),
//                                       to reach the 32-bit wrap quickly
//   QUORVEL_VCARD_VANISH_AFTER_MS=<n>   the card vanishes n ms after the first
//                                       opening of one of its devices
//
// A vanished card lists no device, refuses to open (WAVE_ERR_NODRIVER), hands
// the queued buffers of open devices back as done and answers every further
// call but Reset and Close with WAVE_ERR_NODRIVER.
//
// Product names: "Virtual Out 1".. and "Virtual In 1"..
//
// The functions below may be called from any thread.
namespace VirtualCard {

struct Settings
{
    bool enabled = false;
    uint32_t outputs = 3;
    uint32_t inputs = 2;
    std::string recordDir;
    std::string inputFile;
    bool noExtensible = false;
    bool refuseAll = false;
    uint32_t counterStart = 0;
    int64_t vanishAfterMs = -1; // -1: never
};

// Settings as the environment gives them, applied to the card (this also
// resets the vanished state and the opening numbers of the file names).
void LoadFromEnvironment();
Settings GetSettings();
// Replaces the settings for the devices opened from now on (and the lists);
// does not change the vanished state.
void SetSettings(const Settings& settings);
bool IsEnabled();

// Makes the card vanish (or come back) at once, open devices included.
void SetVanished(bool vanished);
bool IsVanished();

// Paths of the recordings begun since the settings were loaded, in order.
std::vector<std::string> Recordings();

// Number of devices of the card open right now (outputs + inputs).
int OpenDeviceCount();

// The card's device lists and openings, which its back end
// (wavedev::VirtualBackEnd) answers with.
uint32_t OutCount();
uint32_t InCount();
bool OutName(uint32_t index, char name[32]);
bool InName(uint32_t index, char name[32]);
int OpenOut(HWAVEOUT* device, int index, const WaveOpenFormat& format, WaveOutCallback callback,
            void* instance);
int OpenIn(HWAVEIN* device, int index, const WaveOpenFormat& format, WaveInCallback callback, void* instance);

} // namespace VirtualCard
