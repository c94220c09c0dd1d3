#include "programme/CFilmProgram.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"
#include "visual/CVideoOut.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

CFilmProgram::CFilmProgram(const char* settingsFile, COLORREF)
{
    m_pPlayer = std::make_unique<DShowPlayer>();
    // The worker retries an unplayable file every pass: report it once.
    m_pPlayer->SetReportRepeatedFailures(false);
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
    }
}

CFilmProgram::~CFilmProgram()
{
    Stop();
}

bool CFilmProgram::Start()
{
    std::scoped_lock lock(m_cs);
    g_Historique.Write("*** Start Programme PAD vidéo (%s)\n", m_Settings.Path);
    m_bStop = false;
    if (!m_Worker.IsRunning()) {
        m_Worker.Join();
        m_Worker.Start("looped-video", [this] { FilmThread(); });
    }
    return true;
}

bool CFilmProgram::Stop()
{
    std::scoped_lock lock(m_cs);
    m_bStop = true;
    // The worker never waits for the lock: it ends within one pass.
    m_Worker.Join();
    m_bStop = false;
    m_pPlayer->Stop();
    m_pPlayer->Close();
    return true;
}

bool CFilmProgram::Pause(bool paused)
{
    std::scoped_lock lock(m_cs);
    m_bPaused = paused;
    m_pPlayer->SetPause(paused);
    if (!paused && m_pOutput) {
        // The window behind the video is black again: the picture of a
        // message that has ended never shows through between two loops, nor
        // for good when the file cannot play.
        m_pOutput->FillBlack();
    }
    // Hidden while paused, so that an image message drawn into the video
    // window is seen; a message video lies over it anyway.
    m_pPlayer->ShowSurface(!paused);
    return true;
}

bool CFilmProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    CopyText(out, kMaxPath, PathFileName(m_Settings.Path));
    return true;
}

bool CFilmProgram::Redraw()
{
    return true;
}

bool CFilmProgram::OnResize(const RECT*)
{
    std::scoped_lock lock(m_cs);
    RECT r{};
    m_pPlayer->FitVideoToWindow(&r);
    return true;
}

bool CFilmProgram::OnDisplayChange()
{
    std::scoped_lock lock(m_cs);
    m_pPlayer->DisplayModeChanged();
    return true;
}

bool CFilmProgram::LoadSettings(const char* settingsFile)
{
    ProfileReadString("Film", "Path", "", m_Settings.Path, sizeof m_Settings.Path, settingsFile);
    m_Settings.Muet = ProfileReadInt("Film", "Muet", 0, settingsFile) != 0;
    return true;
}

bool CFilmProgram::SaveSettings(const char* settingsFile)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_Settings.Muet);
    const bool path = ProfileWriteString("Film", "Path", m_Settings.Path, settingsFile);
    const bool muet = ProfileWriteString("Film", "Muet", text, settingsFile);
    return path && muet;
}

bool CFilmProgram::Configure(HINSTANCE instance, HWND parent, COLORREF)
{
    const intptr_t result = ProgrammeDialogs() ? ProgrammeDialogs()->RunFilm(instance, parent, &m_Settings) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}

void CFilmProgram::FilmThread()
{
    SeedRandom();
    bool started = false; // a playback of ours may still be on
    uint32_t retryMs = 0; // the wait after the last failure; 0 after a success
    uint64_t nextAttempt = 0;
    auto failed = [&] {
        if (retryMs == 0) {
            Trace(true, "PAD vidéo : %s ne se lit pas, nouvel essai dans 1 s puis de plus en plus espacé\n",
                  m_Settings.Path);
        }
        retryMs = retryMs == 0 ? kFirstRetryMs : std::min(retryMs * 2, kMaxRetryMs);
        nextAttempt = GetTickCount64() + retryMs;
    };
    while (!m_bStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock() || m_bStop) {
            continue;
        }
        // Also the player's stall watchdog.
        if (m_pPlayer->IsOpen()) {
            continue;
        }
        if (started) {
            started = false;
            if (m_pPlayer->LastPlaybackFailed()) {
                failed();
            } else {
                retryMs = 0;
            }
        }
        // Paused, no new loop starts over the message.
        if (m_bPaused || m_Settings.Path[0] == '\0' || !m_pOutput || GetTickCount64() < nextAttempt) {
            continue;
        }
        const float level = m_Settings.Muet ? -110.0f : g_Appcfg.MessageVideo;
        if (m_pPlayer->Open(m_Settings.Path, level, m_pOutput->GetVideoWindowId(), g_Appcfg.Renderer)) {
            m_pPlayer->Play();
            started = true;
        } else {
            failed();
        }
    }
}
