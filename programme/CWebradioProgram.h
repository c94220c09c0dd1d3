#pragma once
#include "programme/CAudioProgram.h"

#include <cstdint>

// The web radio programme (type 2, "Webradio"): the stream of one chosen
// station played through g_WebradioProgramme in the group "MUSIQUE" of the
// main mixer; that source reconnects by itself after a loss. The programme
// holds no running state of its own. Every operation runs on the
// user-interface thread.
//
// A station is a file "<application folder>Webradios/<name>.pls" holding
// "[playlist]", "NumberOfEntries=1" and "File1=<address>".
class CWebradioProgram : public CAudioProgram
{
public:
    // Reads the section "Webradio" when settingsFile is given.
    explicit CWebradioProgram(const char* settingsFile);
    // Leaves g_WebradioProgramme alone: an object made only for its settings
    // dialog must not stop the running programme.
    ~CWebradioProgram() override = default;

    [[nodiscard]] bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool GetDescription(char* out) override;
    bool LoadSettings(const char* settingsFile) override;
    bool SaveSettings(const char* settingsFile) override;
    bool Configure(HINSTANCE instance, HWND parent, bool isCurrent) override;

    const char* GetStationFile() const { return m_szStationFile; }

private:
    char m_szStationFile[kMaxPath] = {};
};

// The station's address into url (260 bytes): the key File1 of the section
// "playlist" of a file whose extension is ".pls" in any letter case, empty
// for any other file or a missing key. False only for a null argument.
bool ReadStationUrl(const char* stationFile, char* url);

// A name the station dialog accepts, and a station file may have: not
// empty, without '/' or '\\', a leading dot (a hidden file, "." or "..") or a control
// character, so that its file lies in "Webradios" and shows in the list.
bool IsValidStationName(const char* name);

// "<appFolder>Webradios/<name>.pls" into out (260 bytes); false (out empty)
// when the path does not fit or the name is not valid.
bool StationFilePath(const char* appFolder, const char* name, char* out);

// Writes the station file (three lines, each ending with CR LF on disk).
// False, writing nothing, unless path is "<folder>Webradios/<valid
// name>.pls" and the address is one line.
[[nodiscard]] bool WriteStationFile(const char* path, const char* url);

// The station's name: the file name without its folder and extension.
void StationName(const char* stationFile, char* out, size_t size);

// Set by the programme's Configure: the web radio is the configured audio
// programme type, so the dialog's "Choisir" restarts g_WebradioProgramme.
// User-interface thread only.
extern bool g_bWebradioIsCurrentType;
