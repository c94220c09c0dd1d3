// The autofade: what happens to the music, the visual programme and the
// scrolling texts around scheduled events. Engine thread only, under the
// calendar's lock, which is what guards g_bAutofadeActive.
#include "schedule/CEvent.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/Trace.h"
#include "schedule/VideoMngrLink.h"

namespace {


void RaiseMusic(uint32_t fadeUpMs)
{
    Trace(true, "Retour Autofade\n");
    g_MainMixer.SetGroupDucked(kMusicGroup, false);
    g_MainMixer.FadeAll(fadeUpMs, 0.0f, 0);
    g_bAutofadeActive = 0;
}

} // namespace

bool CEvent::BeginAutofade(bool bFin)
{
    bFinASAEOF = bFin ? 1 : 0;

    if (g_bAutofadeActive && !m_bDucks) {
        RaiseMusic(m_dwFadeUpMs);
    }
    if (m_bDucks && !g_bAutofadeActive) {
        Trace(true, "Déclenche Autofade (à %.1f dB)\n", static_cast<double>(g_Appcfg.AutoFade));
        g_MainMixer.SetGroupDucked(kMusicGroup, true);
        g_MainMixer.FadeAll(m_dwFadeDownMs, g_Appcfg.AutoFade, 1);
        g_bAutofadeActive = 1;
    }

    CVideoMngrLink* video = GetVideoLink();
    if (video && video->SyntheIsEnabled() && !g_Appcfg.EnableSyntheOnMessage) {
        video->SyntheShow(false);
        video->SyntheSetHiddenByMessage(true);
    }
    return true;
}

bool CEvent::EndAutofade()
{
    if (!bFinASAEOF) {
        return true; // the next event of the series takes over
    }
    if (CVideoMngrLink* video = GetVideoLink()) {
        video->PauseProgram(false);
        if (video->SyntheIsEnabled() && video->SyntheGetHiddenByMessage()) {
            video->SyntheShow(true);
            video->SyntheSetHiddenByMessage(false);
        }
    }
    if (g_bAutofadeActive) {
        RaiseMusic(m_dwFadeUpMs);
    }
    return true;
}
