#include "programme/CAudioLoopFileProgram.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"

#include <cstring>

CAudioLoopFileProgram::CAudioLoopFileProgram(const char* settingsFile)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
    }
}

bool CAudioLoopFileProgram::Start()
{
    g_Historique.Write("*** Start Programme PAD audio (%s)\n", m_szFile);
    PlayOptions options;
    options.group = kMusicGroup;
    options.loop = true;
    const MixSlotRef played = g_MainMixer.PlayInGroup(m_szFile, options);
    g_LoopFileSlot = uint32_t(played.slot);
    g_LoopFileSerial = played.serial;
    return g_LoopFileSlot != 0;
}

bool CAudioLoopFileProgram::Stop()
{
    if (g_LoopFileSlot != 0) {
        g_MainMixer.FreeSlotIfSerial({int(g_LoopFileSlot), g_LoopFileSerial});
        g_LoopFileSlot = 0;
        g_LoopFileSerial = 0;
    }
    return true;
}

bool CAudioLoopFileProgram::Pause(bool)
{
    return true;
}

bool CAudioLoopFileProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    // Name and extension: the last component of the path.
    CopyText(out, kMaxPath, PathFileName(m_szFile));
    return true;
}

bool CAudioLoopFileProgram::LoadSettings(const char* settingsFile)
{
    char def[kMaxPath];
    FormatText(def, sizeof def, "%s%s", g_szAppDir, "Demo/Loop.wav");
    ProfileReadString("LoopFile", "PathLoopFile", def, m_szFile, sizeof m_szFile, settingsFile);
    return true;
}

bool CAudioLoopFileProgram::SaveSettings(const char* settingsFile)
{
    if (!ProfileWriteString("LoopFile", "PathLoopFile", m_szFile, settingsFile)) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", settingsFile ? settingsFile : "");
        return false;
    }
    return true;
}

bool CAudioLoopFileProgram::Configure(HINSTANCE instance, HWND parent, bool)
{
    const intptr_t result = ProgrammeDialogs() ? ProgrammeDialogs()->RunLoopFile(instance, parent, m_szFile) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}
