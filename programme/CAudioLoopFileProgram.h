#pragma once
#include "platform/Sync.h"
#include "programme/CAudioProgram.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The looped-file programme (type 3, "PAD audio"): one sound file looped in
// the group "MUSIQUE" of the main mixer; the mixer does the looping. Every
// operation runs on the user-interface thread. While the programme runs, a
// watch thread looks at its sound every few seconds: when the file could not
// be opened again at a loop (removed, replaced by an unplayable one), the sound
// is freed and played again at each look until the file plays, the failure
// traced once per run of failures.
class CAudioLoopFileProgram : public CAudioProgram
{
public:
    // Reads the section "LoopFile" when settingsFile is given.
    explicit CAudioLoopFileProgram(const char* settingsFile);
    // Does not stop the programme's sound: its owner stops it first. Ends the
    // watch if the owner did not.
    ~CAudioLoopFileProgram() override;

    [[nodiscard]] bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool GetDescription(char* out) override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) override;

    const char* GetFile() const { return m_szFile; }

    // How often the watch looks at the sound (5 s); tests shorten it.
    static constexpr uint32_t kRetryMs = 5000;
    static void SetRetryInterval(uint32_t ms);

private:
    void WatchThread();
    void EndWatch();
    // Under m_cs: plays the file into g_LoopFileSlot; false when it cannot.
    bool PlayFile();
    // Under m_cs: one look at the sound, played again when it has died.
    void WatchPass();

    char m_szFile[kMaxPath] = {};
    std::mutex m_cs; // the slot globals, the watch's state
    std::condition_variable m_Wake;
    CThread m_Watch;
    bool m_bStop = false;
    bool m_bFailureTraced = false;
};

// The main mixer's slot of the running looped-file programme, 0 when none
// (also while a retry is pending).
extern std::atomic<uint32_t> g_LoopFileSlot;
// The serial of the looped file's sound in that slot: the programme frees
// the slot only while it still holds that sound.
extern std::atomic<uint32_t> g_LoopFileSerial;
