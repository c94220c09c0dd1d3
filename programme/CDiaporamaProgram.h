#pragma once
#include "platform/CFolderWatch.h"
#include "platform/Sync.h"
#include "schedule/CContentListMngr.h"
#include "visual/CSynthe.h"
#include "visual/CVideoProgram.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// What the "Diaporama" dialog edits: section "Diaporama" of Quorvel.ini.
struct DiaporamaSettings
{
    char Path[kMaxPath] = {};
    uint8_t IncludeSubFolders = 0;
    uint32_t Timer = 0; // ms per image, counted in whole seconds
    uint8_t Random = 0;
    uint8_t EnableComments = 0;
    SyntheConfig Caption; // mode 0, speed 5, PerfsMax on: fixed, not settings
};

// The caption file of an image: its path with ".dsc" in place of the
// extension (two images differing only by extension share one).
std::string DescriptionFilePath(const char* imagePath);
// [General] Description of the image's caption file into out (size bytes,
// "" when there is none); false for a null out.
bool ReadImageDescription(const char* imagePath, char* out, int size);

// The slideshow (type 2): the images of a folder one after the other, each
// for Timer milliseconds on a whole-second clock, drawn by a worker thread
// into the video window on the background, with the caption of each image in
// a band when comments are on. The worker wakes every 100 ms, never waits for
// the lock and follows the folder's changes through a watch.
//
// Threads: see CVideoProgram; Pause also on the event engine thread. Lock
// order: programme -> image list, caption band, history log.
class CDiaporamaProgram : public CVideoProgram
{
public:
    CDiaporamaProgram(const char* settingsFile, COLORREF background);
    ~CDiaporamaProgram() override;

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

    DiaporamaSettings& Settings() { return m_Settings; }
    // For tests, under the lock.
    CSynthe& Caption() { return m_Caption; }
    bool IsCaptionShown();
    std::string CurrentImage();

private:
    bool ShowNext();
    bool UpdateComment(const char* imagePath);
    void Thread();

    DiaporamaSettings m_Settings;
    COLORREF m_crBackground = 0;
    CContentListMngr m_List;
    CFolderWatch m_FolderWatch; // guarded by m_cs
    uint8_t m_bImageShown = 0;  // guarded by m_cs
    char m_szCurrent[kMaxPath] = {};
    std::recursive_mutex m_cs;
    CThread m_Worker;
    uint8_t m_bPaused = 0; // guarded by m_cs
    std::atomic<bool> m_bStop{false};
    CSynthe m_Caption;
    uint8_t m_bCaptionShown = 0; // guarded by m_cs
    char m_szCaption[1024] = {};
    int64_t m_nLastDrawSec = 0; // worker only
};
