#include "programme/CAudioPlaylistProgram.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kAudioMediaType = 1;
} // namespace

CAudioPlaylistProgram::CAudioPlaylistProgram(const char* settingsFile)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
        const int types[] = {kAudioMediaType};
        m_List.SetSource(m_Settings.szPath, m_Settings.bIncludeSubFolders != 0, 1, types);
    }
}

CAudioPlaylistProgram::~CAudioPlaylistProgram()
{
    Stop();
    m_List.Clear();
}

bool CAudioPlaylistProgram::Start()
{
    {
        std::scoped_lock lock(m_cs);
        m_szCurrentTrack[0] = '\0';
        // A folder that cannot be watched leaves the watch invalid: the
        // playlist plays on without rescans after changes.
        m_Watch.Open(m_Settings.szPath, m_Settings.bIncludeSubFolders != 0);
    }
    g_Historique.Write("*** Start Programme Playlist\n");
    if (m_Thread.IsStarted()) {
        return true; // already playing
    }
    m_bStop = false;
    m_Wake.Reset();
    return m_Thread.Start("playlist", [this] { PlaylistThread(); });
}

bool CAudioPlaylistProgram::Stop()
{
    {
        std::scoped_lock lock(m_cs);
        m_Watch.Close();
        for (int i = 0; i < 2; ++i) {
            if (m_dwSlots[i] != 0) {
                g_MainMixer.FreeSlotIfSerial({int(m_dwSlots[i]), m_dwSerials[i]});
                m_dwSlots[i] = 0;
                m_dwSerials[i] = 0;
            }
        }
        m_nCurrent = 0;
        m_bCurrentFaded = false;
        m_bStop = true;
    }
    // With the lock released: a pass that is waiting for it sees the flag.
    m_Wake.Set();
    m_Thread.Join();
    m_bStop = false;
    return true;
}

bool CAudioPlaylistProgram::Pause(bool)
{
    std::scoped_lock lock(m_cs);
    return true;
}

bool CAudioPlaylistProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (!m_szCurrentTrack[0]) {
        out[0] = '\0';
        return false;
    }
    // The part below the folder, from its separating '/'. A folder given with
    // a trailing '/' already holds that separator.
    size_t at = std::strlen(m_Settings.szPath);
    if (at > 0 && m_Settings.szPath[at - 1] == '/') {
        --at;
    }
    if (at > std::strlen(m_szCurrentTrack)) {
        at = 0;
    }
    CopyText(out, kMaxPath, m_szCurrentTrack + at);
    return true;
}

bool CAudioPlaylistProgram::LoadSettings(const char* settingsFile)
{
    char def[kMaxPath];
    FormatText(def, sizeof def, "%sMusiques", g_szAppDir);
    ProfileReadString("AudioPlaylist", "Path", def, m_Settings.szPath, sizeof m_Settings.szPath,
                      settingsFile);
    m_Settings.bIncludeSubFolders =
        ProfileReadInt("AudioPlaylist", "IncludeSubFolders", 0, settingsFile) != 0;
    m_Settings.bRandom = ProfileReadInt("AudioPlaylist", "Random", 0, settingsFile) != 0;
    m_Settings.bFondus = ProfileReadInt("AudioPlaylist", "Fondus", 1, settingsFile) != 0;
    return true;
}

bool CAudioPlaylistProgram::SaveSettings(const char* settingsFile)
{
    char number[12];
    bool ok = ProfileWriteString("AudioPlaylist", "Path", m_Settings.szPath, settingsFile);
    std::snprintf(number, sizeof number, "%d", int(m_Settings.bIncludeSubFolders));
    ok = ProfileWriteString("AudioPlaylist", "IncludeSubFolders", number, settingsFile) && ok;
    std::snprintf(number, sizeof number, "%d", int(m_Settings.bRandom));
    ok = ProfileWriteString("AudioPlaylist", "Random", number, settingsFile) && ok;
    std::snprintf(number, sizeof number, "%d", int(m_Settings.bFondus));
    ok = ProfileWriteString("AudioPlaylist", "Fondus", number, settingsFile) && ok;
    if (!ok) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", settingsFile ? settingsFile : "");
    }
    return ok;
}

bool CAudioPlaylistProgram::Configure(HINSTANCE instance, HWND parent, bool)
{
    const intptr_t result =
        ProgrammeDialogs() ? ProgrammeDialogs()->RunPlaylist(instance, parent, &m_Settings) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}

bool CAudioPlaylistProgram::PlayNext()
{
    char path[kMaxPath];
    if (!m_List.GetNext(path, m_Settings.bRandom != 0)) {
        return false;
    }
    m_nCurrent = 1 - m_nCurrent;
    m_bCurrentFaded = false;
    uint32_t& slot = m_dwSlots[m_nCurrent];
    uint32_t& serial = m_dwSerials[m_nCurrent];
    if (slot != 0) {
        // It still holds a track that is fading out.
        g_MainMixer.FreeSlotIfSerial({int(slot), serial});
        slot = 0;
        serial = 0;
    }
    CopyText(m_szCurrentTrack, sizeof m_szCurrentTrack, path);
    g_Historique.Write("%s (Playlist)\n", path);
    PlayOptions options;
    options.group = kMusicGroup;
    const MixSlotRef played = g_MainMixer.PlayInGroup(path, options);
    slot = uint32_t(played.slot);
    serial = played.serial;
    return slot != 0;
}

void CAudioPlaylistProgram::Poll()
{
    if (m_Watch.IsValid() && m_Watch.IsSignalled()) {
        m_List.Clear();
        m_Watch.Rearm();
    }
    // The current slot as this pass found it: a track started during the pass
    // waits for the next poll, so that each track plays at least one poll.
    const int current = m_nCurrent;
    for (int i = 0; i < 2; ++i) {
        const uint32_t s = m_dwSlots[i];
        const uint32_t serial = m_dwSerials[i];
        uint32_t remaining = 0;
        // A slot that holds another serial answers as an ended one.
        const bool known = g_MainMixer.GetSlotTimesIfSerial({int(s), serial}, nullptr, &remaining);
        if (!known) {
            remaining = 0;
        }
        if (i == current) {
            if (m_Settings.bFondus) {
                if (remaining < kCrossfadeMs) {
                    // Fade once: a draw that fails (rescan) retries at the
                    // next poll without starting the fade over.
                    if (!m_bCurrentFaded) {
                        g_MainMixer.StopWithFadeIfSerial({int(s), serial}, kCrossfadeMs);
                        m_bCurrentFaded = true;
                    }
                    PlayNext();
                }
            } else if (!known) {
                PlayNext();
            }
        }
        // Freed by serial: when s was freed behind our back, the track that
        // PlayNext has just started may have taken the same number.
        if (s != 0 && remaining == 0 && m_dwSlots[i] == s && m_dwSerials[i] == serial) {
            g_MainMixer.FreeSlotIfSerial({int(s), serial});
            m_dwSlots[i] = 0;
            m_dwSerials[i] = 0;
        }
    }
}

void CAudioPlaylistProgram::PlaylistThread()
{
    SeedRandom(); // the random draws happen on this thread
    // The first pass follows the rule of every pass: it tries the lock and
    // skips when it is busy or when Stop has come.
    {
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (lock.owns_lock() && !m_bStop) {
            PlayNext();
        }
    }
    while (!m_bStop) {
        m_Wake.Wait(kPollMs);
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (m_bStop) {
            break;
        }
        Poll();
    }
}
