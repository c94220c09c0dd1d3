#include "audio/CPreview.h"

#include "core/CAppcfg.h"
#include "platform/WaveDevice.h"

CPreview g_Preview;

void CPreview::Play(const char* path, HWND notifyWnd)
{
    // A failed Play leaves the mixer started; the next Play reuses its
    // thread rather than starting a second one, and Stop ends it.
    m_Mixer.Start(FindWaveOutDevice(g_Appcfg.DeviceOut), g_Appcfg.GetMixBufferCount(),
                  g_Appcfg.GetMixBufferMs(), 0);
    PlayOptions options;
    options.notifyWnd = notifyWnd;
    options.notifyMsg = WMU_PREVIEW_END;
    const int slot = m_Mixer.PlayInGroup(path, options).slot;
    if (slot != 0) {
        m_bPlaying = true;
    }
}

bool CPreview::Stop()
{
    m_Mixer.StopAll();
    m_Mixer.Stop();
    m_bPlaying = false;
    return true;
}
