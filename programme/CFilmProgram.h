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
// it; the sound plays at [Levels] MessageVideo, read at each opening, or
// silent when muted. A file that cannot be played is retried at every pass
// but traced and warned once, until it has played again.
//
// Threads: UI (Start, Stop, OnResize, OnDisplayChange, GetDescription,
// Configure), event engine (Pause, under the manager's lock) and the worker,
// which only tries the lock. Lock order: programme -> player.
class CFilmProgram : public CVideoProgram
{
public:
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
};
