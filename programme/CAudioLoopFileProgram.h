#pragma once
#include "programme/CAudioProgram.h"

#include <cstdint>

// The looped-file programme (type 3, "PAD audio"): one sound file looped in
// the group "MUSIQUE" of the main mixer; the mixer does the looping. Every
// operation runs on the user-interface thread.
class CAudioLoopFileProgram : public CAudioProgram
{
public:
    // Reads the section "LoopFile" when settingsFile is given.
    explicit CAudioLoopFileProgram(const char* settingsFile);
    // Does not stop the programme: its owner stops it first.
    ~CAudioLoopFileProgram() override = default;

    [[nodiscard]] bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool GetDescription(char* out) override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) override;

    const char* GetFile() const { return m_szFile; }

private:
    char m_szFile[kMaxPath] = {};
};

// The main mixer's slot of the running looped-file programme, 0 when none.
extern uint32_t g_LoopFileSlot;
// The serial of the looped file's sound in that slot: the programme frees
// the slot only while it still holds that sound.
extern uint32_t g_LoopFileSerial;
