#pragma once
#include "visual/CVideoProgram.h"

#include <cstdint>

// Its settings dialog "Image fixe" is reached through the installed
// programme dialogs (CProgrammeDialogs::RunImageFixe).
// The fixed-image programme (type 1, "Image fixe"): one image file drawn on
// the video background, again at each resume and each redraw. No thread, no
// timer, no lock: its only state (the path and the colour) never changes
// while it runs, so it draws from whichever thread calls it.
class CImageFixeProgram : public CVideoProgram
{
public:
    // Reads the section "ImageFixe" when settingsFile is given.
    CImageFixeProgram(const char* settingsFile, COLORREF background);
    ~CImageFixeProgram() override = default;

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

    const char* GetImage() const { return m_szImage; }
    COLORREF GetBackground() const { return m_crBackground; }

private:
    void Draw();

    COLORREF m_crBackground = 0;
    char m_szImage[kMaxPath] = {};
};
