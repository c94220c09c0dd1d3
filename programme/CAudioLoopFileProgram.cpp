/*
 * Plays one file as a loop and runs a watch thread that plays it again when its sound has died.
 * Start plays the file, then launches the watch; Stop ends the watch before it frees the slot, so
 * no retry can bring the sound back. The slot globals and both flags change under m_cs, and a slot
 * number is acted on only together with its serial.
 */
#include "programme/CAudioLoopFileProgram.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"

#include <chrono>
#include <cstring>

namespace {
// Atomic because SetRetryInterval takes no lock while a watch thread may be reading the value.
std::atomic<uint32_t> s_dwRetryMs{CAudioLoopFileProgram::kRetryMs};
} // namespace

void CAudioLoopFileProgram::SetRetryInterval(uint32_t ms)
{
    // A wait already under way keeps its old length; the next one uses the new value.
    s_dwRetryMs = ms;
}

CAudioLoopFileProgram::CAudioLoopFileProgram(const char* settingsFile)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
    }
}

CAudioLoopFileProgram::~CAudioLoopFileProgram()
{
    // The watch thread works on this object's members, so it must be joined before they are
    // destroyed.
    EndWatch();
}

bool CAudioLoopFileProgram::PlayFile()
{
    PlayOptions options;
    options.group = kMusicGroup;
    options.loop = true;
    const MixSlotRef played = g_MainMixer.PlayInGroup(m_szFile, options);
    g_LoopFileSlot = uint32_t(played.slot);
    // After a failed play both globals are 0, so no old serial stays behind.
    g_LoopFileSerial = played.slot != 0 ? played.serial : 0;
    return g_LoopFileSlot != 0;
}

bool CAudioLoopFileProgram::Start()
{
    g_Historique.Write("*** Start Programme PAD audio (%s)\n", m_szFile);
    // Must come before the lock: EndWatch takes m_cs itself, and a running watch needs it to
    // finish.
    EndWatch();
    std::scoped_lock lock(m_cs);
    // A file that cannot be played here gets no watch; retries happen only after a first success.
    if (!PlayFile()) {
        return false;
    }
    // EndWatch left this flag true; unless it is cleared before m_cs is released, the new thread's
    // loop ends at once.
    m_bStop = false;
    m_bFailureTraced = false;
    if (!m_Watch.Start("loopfile-watch", [this] { WatchThread(); })) {
        Trace(true, "PAD audio : [%s] joué sans surveillance (pas de thread)\n", m_szFile);
    }
    return true;
}

bool CAudioLoopFileProgram::Stop()
{
    EndWatch();
    std::scoped_lock lock(m_cs);
    if (g_LoopFileSlot != 0) {
        g_MainMixer.FreeSlotIfSerial({int(g_LoopFileSlot), g_LoopFileSerial});
        g_LoopFileSlot = 0;
        g_LoopFileSerial = 0;
    }
    return true;
}

void CAudioLoopFileProgram::EndWatch()
{
    {
        // Setting the flag under m_cs keeps the watch from missing the wake-up between testing the
        // flag and going to sleep.
        std::scoped_lock lock(m_cs);
        m_bStop = true;
    }
    m_Wake.notify_all();
    // Joined with m_cs released, because the watch must take it again to leave its wait.
    m_Watch.Join();
}

void CAudioLoopFileProgram::WatchThread()
{
    std::unique_lock lock(m_cs);
    while (!m_bStop) {
        // The wait releases m_cs while it sleeps and comes before the first look, so a new sound
        // has one full interval before it is checked.
        m_Wake.wait_for(lock, std::chrono::milliseconds(s_dwRetryMs.load()), [this] { return m_bStop; });
        if (!m_bStop) {
            WatchPass();
        }
    }
}

void CAudioLoopFileProgram::WatchPass()
{
    const uint32_t slot = g_LoopFileSlot;
    const uint32_t serial = g_LoopFileSerial;
    if (slot != 0) {
        // A sound that someone else freed is not the watch's to bring back.
        if (g_MainMixer.GetSlotSerial(int(slot)) != serial) {
            g_LoopFileSlot = 0;
            g_LoopFileSerial = 0;
            // Ends the watch from inside: WatchThread sees the flag and returns, and a later
            // EndWatch joins it.
            m_bStop = true;
            return;
        }
        // Still playing: its times can be read. A loop that could not open
        // its file again stays in its slot, silent, with no source to time.
        if (g_MainMixer.GetSlotTimesIfSerial({int(slot), serial}, nullptr, nullptr)) {
            return;
        }
        g_MainMixer.FreeSlotIfSerial({int(slot), serial});
        g_LoopFileSlot = 0;
        g_LoopFileSerial = 0;
    }
    if (PlayFile()) {
        if (m_bFailureTraced) {
            Trace(true, "PAD audio : [%s] rejoué\n", m_szFile);
        }
        m_bFailureTraced = false;
    } else if (!m_bFailureTraced) {
        // The interval is rounded up to whole seconds: 5000 ms shows 5, 1500 ms shows 2 and 200 ms
        // shows 1 rather than 0.
        Trace(true, "PAD audio : [%s] ne peut etre rejoué, nouvel essai toutes les %u s\n", m_szFile,
              (s_dwRetryMs.load() + 999) / 1000);
        m_bFailureTraced = true;
    }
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
