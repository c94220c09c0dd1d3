#pragma once
#include "platform/CFolderWatch.h"
#include "platform/Sync.h"
#include "schedule/CContentListMngr.h"
#include "visual/CContent.h"
#include "visual/CVideoProgram.h"

#include <cstdint>
#include <memory>

class QTimer;

// The fields of the section "CocktailVisuel".
struct CocktailVisuelSettings
{
    char Path[kMaxPath] = {};
    uint8_t IncludeSubFolders = 0;
    uint32_t DureeFixe = 5000;
    uint8_t Random = 0;
    uint8_t Muet = 0;
};

// The cocktail (type 4): the images and videos of one folder shown one after
// the other as content items, in folder order or at random by rounds. An
// image stays DureeFixe (whole seconds), a video plays to its end. A 200 ms
// timer on the user-interface thread watches the folder and moves to the next
// item. An item's history line is written once it has started; a video that
// cannot be opened is traced once and skipped at the same tick.
//
// Threads: everything on the UI thread but Pause (event engine, under the
// manager's lock). Lock order: manager -> programme -> list, item, player.
class CCocktailVisuelProgram : public CVideoProgram
{
public:
    CCocktailVisuelProgram(const char* settingsFile, COLORREF background);
    ~CCocktailVisuelProgram() override;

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

    CocktailVisuelSettings& Settings() { return m_Settings; }
    // One tick of the timer (tests call it too).
    void OnTimer();
    bool NextItem();

private:
    std::unique_ptr<CContentVisual> m_pCurrent; // guarded by m_cs
    bool m_bPaused = false;                     // guarded by m_cs
    CContentListMngr m_List;
    CFolderWatch m_Watch;
    CriticalSection m_cs;
    CocktailVisuelSettings m_Settings;
    COLORREF m_crBackground;
    std::unique_ptr<QTimer> m_pTimer;
    char m_szCurrent[kMaxPath] = {}; // guarded by m_cs
};
