#include "programme/CWebradioProgram.h"

#include "audio/CMixout.h"
#include "core/CHistorique.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "platform/TextFile.h"
#include "streaming/CWebradio.h"
#include "programme/ProgrammeDialogs.h"

#include <cstring>
#include <string>
#include <string_view>

bool g_bWebradioIsCurrentType = false;

bool ReadStationUrl(const char* stationFile, char* url)
{
    if (!stationFile || !url) {
        return false;
    }
    // Emptied first, so a file of another extension yields an empty address while the function
    // still answers true; callers must test the text, not the result.
    url[0] = '\0';
    if (EqualsNoCase(PathExtension(stationFile), ".pls")) {
        ProfileReadString("playlist", "File1", "", url, kMaxPath, stationFile);
        // Station files come from Windows users: CP1252 unless valid UTF-8.
        CopyText(url, kMaxPath, DecodeUserText(url).c_str());
    }
    return true;
}

bool IsValidStationName(const char* name)
{
    if (!name || !*name || name[0] == '.') {
        return false;
    }
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // '\\' separates folders in the paths of this code's splitter.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool StationFilePath(const char* appFolder, const char* name, char* out)
{
    if (!IsValidStationName(name)) {
        out[0] = '\0';
        return false;
    }
    const std::string path =
        std::string(appFolder ? appFolder : "") + "Webradios/" + (name ? name : "") + ".pls";
    if (path.size() >= kMaxPath) {
        out[0] = '\0';
        return false;
    }
    CopyText(out, kMaxPath, path.c_str());
    return true;
}

bool WriteStationFile(const char* path, const char* url)
{
    // Only ever "<folder>Webradios/<station name>.pls": a name that reached
    // here unchecked cannot write elsewhere, nor an address add lines.
    const std::string_view p(path ? path : "");
    const char* file = PathFileName(path ? path : "");
    const std::string_view folder = p.substr(0, static_cast<size_t>(file - p.data()));
    constexpr std::string_view kFolder = "Webradios/";
    char name[kMaxPath];
    StationName(file, name, sizeof name);
    if (folder.size() < kFolder.size() || folder.substr(folder.size() - kFolder.size()) != kFolder ||
        (folder.size() > kFolder.size() && folder[folder.size() - kFolder.size() - 1] != '/') ||
        !EqualsNoCase(PathExtension(file), ".pls") || !IsValidStationName(name) ||
        (url && std::strpbrk(url, "\r\n"))) {
        return false;
    }
    // Text mode: each line feed goes to disk as CR LF.
    const std::string text = std::string("[playlist]\nNumberOfEntries=1\nFile1=") + (url ? url : "") + "\n";
    return WriteTextFile(path, text.c_str());
}

void StationName(const char* stationFile, char* out, size_t size)
{
    const char* name = PathFileName(stationFile ? stationFile : "");
    // The extension includes its dot: "Webradios/Jazz.pls" gives the name "Jazz.pls", 8 characters
    // less 4, hence "Jazz".
    const size_t length = std::strlen(name) - std::strlen(PathExtension(name));
    CopyText(out, size, std::string(name, length).c_str());
}

CWebradioProgram::CWebradioProgram(const char* settingsFile)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
    }
}

bool CWebradioProgram::Start()
{
    g_Historique.Write("*** Start Programme Webradio (%s)\n", m_szStationFile);
    char url[kMaxPath];
    ReadStationUrl(m_szStationFile, url);
    if (url[0] == '\0') {
        return false;
    }
    // The source connects from its own watch thread about 500 ms later.
    return g_WebradioProgramme.Start(url, &g_MainMixer, kMusicGroup);
}

bool CWebradioProgram::Stop()
{
    // The source is global, so this ends the stream whichever programme object started it.
    g_WebradioProgramme.Stop();
    return true;
}

bool CWebradioProgram::Pause(bool)
{
    return true;
}

bool CWebradioProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    char name[kMaxPath];
    StationName(m_szStationFile, name, sizeof name);
    // Asked first, so a lost stream is reported as absent whatever slot the source holds.
    if (g_WebradioProgramme.IsStreamAbsent()) {
        FormatText(out, kMaxPath, "%s (absente)", name);
        return true;
    }
    // Only a playing slot has a rate to show: with no slot the mixer would
    // answer the format of whatever sound holds slot 1.
    const int slot = g_WebradioProgramme.GetSlot();
    PCMWAVEFORMAT format{};
    // A station "Jazz" at 44100 Hz shows as "Jazz (44100 Hz)"; without a slot or a known rate the
    // bare name is shown.
    if (slot != 0 && g_MainMixer.GetFormat(slot, &format) && format.nSamplesPerSec != 0) {
        FormatText(out, kMaxPath, "%s (%d Hz)", name, static_cast<int>(format.nSamplesPerSec));
    } else {
        CopyText(out, kMaxPath, name);
    }
    return true;
}

bool CWebradioProgram::LoadSettings(const char* settingsFile)
{
    ProfileReadString("Webradio", "Path", "", m_szStationFile, sizeof m_szStationFile, settingsFile);
    return true;
}

bool CWebradioProgram::SaveSettings(const char* settingsFile)
{
    if (!ProfileWriteString("Webradio", "Path", m_szStationFile, settingsFile)) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", settingsFile ? settingsFile : "");
        return false;
    }
    return true;
}

bool CWebradioProgram::Configure(HINSTANCE instance, HWND parent, bool isCurrent)
{
    g_bWebradioIsCurrentType = isCurrent;
    const intptr_t result = ProgrammeDialogs() ? ProgrammeDialogs()->RunWebradio(instance, parent, m_szStationFile) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}
