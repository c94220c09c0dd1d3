#pragma once
#include "platform/Sync.h"
#include "visual/CVideoProgram.h"
#include "visual/DShowPlayer.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The file and the mute switch of the section "Film".
struct FilmSettings
{
    char Path[kMaxPath] = {};
    uint8_t Muet = 0;
};

// The looped-video programme (type 3, "PAD vidéo"): one video file played
// again from its start each time it has ended. A worker looks at the player
// every 100 ms and opens and plays the file again once the player has closed
// it, unless the programme is paused (a message is on screen); the sound
// plays at [Levels] MessageVideo, read at each opening, or silent when muted.
// A file that fails (it cannot be opened, or its playback ends before it has
// moved) is retried after 1 s, 2 s, 4 s ... kMaxRetryMs, traced and warned
// once per run of failures.
//
// Threads: UI (Start, Stop, OnResize, OnDisplayChange, GetDescription,
// Configure), event engine (Pause, under the manager's lock) and the worker,
// which only tries the lock. Lock order: programme -> player.
class CFilmProgram : public CVideoProgram
{
public:
    static constexpr uint32_t kFirstRetryMs = 1000;
    static constexpr uint32_t kMaxRetryMs = 30000;

    CFilmProgram(const char* settingsFile, COLORREF background);
    ~CFilmProgram() override;

    bool Start() override;
    bool Stop() override;
    bool Pause(bool paused) override;
    bool GetDescription(char* out) override;
    bool Redraw() override;
    bool OnResize(const RECT* client) override;
    bool OnDisplayChange() override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    bool Configure(HINSTANCE instance, HWND parent, COLORREF background) override;

    FilmSettings& Settings() { return m_Settings; }
    DShowPlayer& Player() { return *m_pPlayer; }

private:
    void FilmThread();

    FilmSettings m_Settings; // written on the UI thread while the worker is stopped
    std::unique_ptr<DShowPlayer> m_pPlayer;
    CriticalSection m_cs;
    CThread m_Worker;
    std::atomic<bool> m_bStop{false};
    bool m_bPaused = false; // guarded by m_cs

};
