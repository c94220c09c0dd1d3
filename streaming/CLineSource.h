#pragma once
#include <cstdint>
#include <memory>

class CMixout;
class CRAMAudio;
class CWaveRecorder;

// Relays the input of a sound card live into a mixer slot: a recorder in RAM
// mode fills a live buffer, which the slot plays through its RamAudioToken.
// Start, Stop and the level queries are for the user-interface thread.
class CLineSource
{
public:
    static constexpr uint32_t kRateHz = 44100;
    static constexpr uint16_t kChannels = 2;
    static constexpr uint16_t kBits = 16;
    static constexpr uint16_t kRingBytes = 45328;
    static constexpr uint32_t kStallMs = 5000;

    CLineSource();
    // Stops a source still running, capture first, live buffer last.
    virtual ~CLineSource();
    CLineSource(const CLineSource&) = delete;
    CLineSource& operator=(const CLineSource&) = delete;

    // Relays the capture device of that name (the default one when no card
    // has that name) into a new slot of mixer, in group (null for none; in a
    // group the group's level is the gain) or at levelDb without one. True
    // when it plays, and at once when it already runs.
    [[nodiscard]] bool Start(const char* deviceName, CMixout* mixer, const char* group, float levelDb = 0.0f);
    // Ends the relay and releases everything; nothing when not running.
    void Stop();
    // Current and peak-hold level of the 2 channels in dB; false, arrays
    // untouched, when there is no capture.
    bool GetLevels(float* current, float* peak);
    void ResetPeaks();

    // False as well once the capture has delivered nothing for kStallMs
    // (traced once), though the relay stays set up and resumes with it.
    bool IsRunning();
    int GetSlot() const { return m_nSlot; }

private:
    void Release();

    // user-interface thread only
    int m_nSlot = 0;
    bool m_bRunning = false;
    std::unique_ptr<CRAMAudio> m_pRam;
    std::unique_ptr<CWaveRecorder> m_pRecorder;
    CMixout* m_pMixer = nullptr; // not owned
    uint32_t m_dwSlotSerial = 0; // the sound this source put into m_nSlot
    bool m_bStallTraced = false;
};

// The line-input programme's source (main mixer) and the one the line-input
// dialog's test button plays into g_LineTestMixer.
extern CLineSource g_LineSourceProgramme;
extern CLineSource g_LineSourceTest;
