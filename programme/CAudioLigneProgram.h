#pragma once
#include "programme/CAudioProgram.h"

#include <cstdint>

// The line-input programme (type 1, "Source externe"): the live input of the
// capture card [Ligne] DeviceIn relayed by g_LineSourceProgramme into the
// group "MUSIQUE" of the main mixer. Its one setting lives in the settings
// record, so it has no section of its own. Every operation runs on the
// user-interface thread.
class CAudioLigneProgram : public CAudioProgram
{
public:
    // Keeps the settings file path; reads nothing.
    explicit CAudioLigneProgram(const char* settingsFile);
    // Leaves g_LineSourceProgramme alone: a programme made only for Configure
    // must not stop the running one.
    ~CAudioLigneProgram() override = default;

    [[nodiscard]] bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    // The configured card's name, also when no card has that name.
    bool GetDescription(char* out) override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    // The dialog "Source externe", then the whole settings record is saved.
    bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) override;
};
