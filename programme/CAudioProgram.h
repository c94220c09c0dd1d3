#pragma once
#include "platform/Paths.h"
#include "platform/PostMessage.h"

#include <atomic>
#include <memory>

// The program's instance handle, passed through to the settings dialogs. Only
// compared and handed on, never dereferenced.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// [Musique] MusicSource.
enum AudioProgramType : int
{
    kAudioProgramNone = 0,
    kAudioProgramLine = 1,
    kAudioProgramWebradio = 2,
    kAudioProgramLoopFile = 3,
    kAudioProgramPlaylist = 4,
};

// What the main mixer plays in the group "MUSIQUE" between and under the
// messages. Made by CreateAudioProgram, owned by its creator. Start, Stop and
// Configure run on the user-interface thread; GetDescription too (the
// "Programme continu" dialog's timer).
class CAudioProgram
{
public:
    virtual ~CAudioProgram();
    CAudioProgram(const CAudioProgram&) = delete;
    CAudioProgram& operator=(const CAudioProgram&) = delete;

    // True when the programme plays.
    [[nodiscard]] virtual bool Start() = 0;
    // Releases every mixer slot, thread and handle the programme holds.
    virtual bool Stop() = 0;
    // Nothing acts on it; every kind answers true.
    virtual bool Pause(bool pause) = 0;
    // At most 259 characters into out; false with nothing to show.
    virtual bool GetDescription(char* out) = 0;
    virtual bool LoadSettings(const char* settingsFile) = 0;
    virtual bool SaveSettings(const char* settingsFile) = 0;
    // Shows the programme's modal settings dialog (owned by parent), then
    // saves its section whatever the outcome; true when something changed.
    virtual bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) = 0;

    const char* GetSettingsFile() const { return m_szSettingsFile; }

    // Programme objects alive in the process (a leak check for tests).
    static int GetLiveCount();

protected:
    CAudioProgram();

    char m_szSettingsFile[kMaxPath] = {};

private:
    static std::atomic<int> s_nLive;
};

// The programme of an AudioProgramType, its section read from settingsFile;
// null for a type that makes none (0 "Aucun" and anything outside 1..4).
std::unique_ptr<CAudioProgram> CreateAudioProgram(int type, const char* settingsFile);
