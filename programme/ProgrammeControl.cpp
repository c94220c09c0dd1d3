#include "programme/ProgrammeControl.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "programme/VideoProgramFactory.h"
#include "schedule/CCalendrier.h"
#include "schedule/VideoMngrLink.h"
#include "visual/CVideoMngr.h"

#include <memory>
#include <mutex>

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
    if (!g_Appcfg.EnableVideo || GetVideoLink()) {
        return;
    }
    InstallVideoPrograms();
    auto mngr = std::make_unique<CVideoMngr>();
    const RECT rect{g_Appcfg.VideoPosX, g_Appcfg.VideoPosY, g_Appcfg.VideoLarg, g_Appcfg.VideoHaut};
    mngr->Init(nullptr, &rect, g_Appcfg.FullScreenAtStart, g_Appcfg.Renderer);
    // Published only once it is ready: the engine and the generation may use
    // it from the next instant on.
    g_pVideoMngr.store(mngr.release(), std::memory_order_release);
}

namespace {
CVideoOutputUser* s_pVideoOutputUser = nullptr;
}

void InstallVideoOutputUser(CVideoOutputUser* user)
{
    s_pVideoOutputUser = user;
}

void DestroyVideoOutput()
{
    if (VideoMngr() && s_pVideoOutputUser) {
        s_pVideoOutputUser->OnVideoOutputClosing();
    }
    StopVideoProgramme();
    CVideoMngr* mngr = VideoMngr();
    if (!mngr) {
        return;
    }
    {
        // The engine calls the manager under the calendar's lock, and the
        // generation reads the pointer without it: with the lock held and no
        // generation running, nothing is inside the manager or can reach it.
        std::scoped_lock lock(g_Calendrier.GetLock());
        g_Calendrier.GetJournee()->WaitGeneration();
        g_pVideoMngr.store(nullptr, std::memory_order_release);
    }
    mngr->Close();
    delete mngr;
}

void StartVideoProgramme()
{
    if (CVideoMngr* mngr = VideoMngr()) {
        mngr->StartProgram();
    }
}

void StopVideoProgramme()
{
    if (CVideoMngr* mngr = VideoMngr()) {
        mngr->StopProgram();
    }
}

bool GetVideoProgrammeDescription(char* out)
{
    if (out) {
        out[0] = '\0';
    }
    CVideoMngr* mngr = VideoMngr();
    return mngr && mngr->GetProgramDescription(out);
}
