/*
 * Relays the configured input card into the music group by starting and stopping the shared
 * g_LineSourceProgramme. The object keeps no playing state, so Stop acts on that source whichever
 * object started it.
 */
#include "programme/CAudioLigneProgram.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "streaming/CLineSource.h"
#include "programme/ProgrammeDialogs.h"

CAudioLigneProgram::CAudioLigneProgram(const char* settingsFile)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
    }
}

bool CAudioLigneProgram::Start()
{
    g_Historique.Write("*** Start Programme Source externe (%s)\n", g_Appcfg.DeviceIn);
    // The card name is read at each start, so a changed DeviceIn needs a new Start to be used.
    return g_LineSourceProgramme.Start(g_Appcfg.DeviceIn, &g_MainMixer, kMusicGroup);
}

bool CAudioLigneProgram::Stop()
{
    g_LineSourceProgramme.Stop();
    return true;
}

bool CAudioLigneProgram::Pause(bool)
{
    return true;
}

bool CAudioLigneProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    CopyText(out, kMaxPath, g_Appcfg.DeviceIn);
    return true;
}

bool CAudioLigneProgram::LoadSettings(const char*)
{
    return true;
}

bool CAudioLigneProgram::SaveSettings(const char*)
{
    return true;
}

bool CAudioLigneProgram::Configure(HINSTANCE instance, HWND parent, bool)
{
    const intptr_t result = ProgrammeDialogs() ? ProgrammeDialogs()->RunLineInput(instance, parent) : 0;
    // Runs even without a dialog provider, when result is 0 and the answer is false.
    g_Appcfg.Save();
    return result != 0;
}
