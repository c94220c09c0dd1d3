#include "programme/ProgrammeControl.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "schedule/VideoMngrLink.h"

void StartAudioProgramme()
{
    if (g_bAudioProgramStarted) {
        return;
    }
    // A programme left by a failed start is stopped and deleted before the
    // next one is made, so that it never outlives its replacement.
    if (g_pAudioProgram) {
        g_pAudioProgram->Stop();
        g_pAudioProgram.reset();
    }
    g_pAudioProgram = CreateAudioProgram(g_Appcfg.MusicSource, g_Appcfg.IniPath);
    if (!g_pAudioProgram) {
        g_Historique.Write("*** Aucun programme audio\n");
        return;
    }
    if (g_pAudioProgram->Start()) {
        g_bAudioProgramStarted = 1;
    }
}

void StopAudioProgramme()
{
    if (g_pAudioProgram) {
        g_pAudioProgram->Stop();
        g_pAudioProgram.reset();
    }
    g_bAudioProgramStarted = 0;
}

void CreateVideoOutput()
{
    // The video manager (and with it every visual programme) is not part of
    // this build: the output stays absent, as with [Video] EnableVideo 0.
}

void DestroyVideoOutput()
{
    StopVideoProgramme();
    // Nothing else to destroy while g_pVideoMngr can only be null.
}

void StartVideoProgramme()
{
    // CVideoMngr::StartProgram once the video manager exists.
}

void StopVideoProgramme()
{
    // CVideoMngr::StopProgram once the video manager exists.
}

bool GetVideoProgrammeDescription(char* out)
{
    if (out) {
        out[0] = '\0';
    }
    return false; // no video manager, nothing to describe
}
