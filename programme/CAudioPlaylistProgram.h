#pragma once
#include "platform/CFolderWatch.h"
#include "platform/Sync.h"
#include "programme/CAudioProgram.h"
#include "programme/PlaylistSettings.h"
#include "schedule/CContentListMngr.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The playlist programme (type 4): the audio files of a music folder, in
// folder order or at random by rounds, played one after the other in the group
// "MUSIQUE" of the main mixer through two alternating slots, with optional
// 13-second crossfades. A worker thread looks at the slots every 500 ms; a
// folder change notification empties the list so that the next draw rescans.
//
// Threads: the user-interface thread (construction, Start, Stop, Configure,
// GetDescription) and the playlist thread. Lock order: m_cs, then the list's,
// the mixer's and the history log's locks.
class CAudioPlaylistProgram : public CAudioProgram
{
public:
    // Reads the section "AudioPlaylist" and prepares the list when
    // settingsFile is given; no scan starts before the first draw.
    explicit CAudioPlaylistProgram(const char* settingsFile);
    // Stops a running playlist first.
    ~CAudioPlaylistProgram() override;

    [[nodiscard]] bool Start() override;
    // Returns once the thread has ended; no track starts afterwards.
    bool Stop() override;
    bool Pause(bool pause) override;
    // Any thread.
    bool GetDescription(char* out) override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) override;

    const PlaylistSettings& GetSettings() const { return m_Settings; }

    // A track starts fading this long before its end.
    static constexpr uint32_t kCrossfadeMs = 13000;
    static constexpr uint32_t kPollMs = 500;

private:
    void PlaylistThread();
    // One look at the two slots, with m_cs held.
    void Poll();
    // Draws and plays the next track, with m_cs held. False when the draw
    // fails (empty list, scan running).
    bool PlayNext();

    // guarded by m_cs
    int m_nCurrent = 0;             // which of the two slots holds the current track
    uint32_t m_dwSlots[2] = {0, 0}; // g_MainMixer slots, 0 = none
    // The serials of the tracks the two slots were filled with: a slot that
    // holds another serial (StopAll freed the track, a Play took the number)
    // has ended and is no longer the playlist's.
    uint32_t m_dwSerials[2] = {0, 0};
    bool m_bCurrentFaded = false; // the current track's crossfade has begun
    char m_szCurrentTrack[kMaxPath] = {};
    CFolderWatch m_Watch;

    // fixed while the thread runs
    PlaylistSettings m_Settings;
    CContentListMngr m_List;

    CriticalSection m_cs;
    CThread m_Thread; // started and joined on the user-interface thread
    std::atomic<bool> m_bStop{false};
    CEventObject m_Wake{false, false}; // cuts the thread's sleep short at Stop
};
