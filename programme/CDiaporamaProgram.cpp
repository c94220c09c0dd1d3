#include "programme/CDiaporamaProgram.h"

#include "core/AppFolder.h"
#include "core/CHistorique.h"
#include "core/Helpers.h"
#include "core/MediaType.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"
#include "visual/CVideoOut.h"
#include "visual/Drawing.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kSection = "Diaporama";
constexpr uint32_t kPollMs = 100;

int64_t NowWholeSeconds()
{
    return int64_t(GetTickCount64() / 1000);
}

void WriteInt(const char* key, long long value, const char* file)
{
    char text[32];
    FormatText(text, sizeof text, "%lld", value);
    if (!ProfileWriteString(kSection, key, text, file)) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", file);
    }
}

COLORREF ReadColour(const char* key, const char* def, const char* file)
{
    char text[128];
    ProfileReadString(kSection, key, def, text, sizeof text, file);
    return COLORREF(std::strtol(text, nullptr, 10));
}

} // namespace

std::string DescriptionFilePath(const char* imagePath)
{
    std::string path = imagePath ? imagePath : "";
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (name == std::string::npos || dot > name)) {
        path.erase(dot);
    }
    return path + ".dsc";
}

bool ReadImageDescription(const char* imagePath, char* out, int size)
{
    if (!out || size <= 0) {
        return false;
    }
    const std::string file = DescriptionFilePath(imagePath);
    // Refused unread, like any text too long to be one.
    uint64_t bytes = 0;
    const int fd = OpenRegularFile(file.c_str(), &bytes);
    if (fd >= 0) {
        ::close(fd);
    }
    if (fd < 0 || !UserTextSizeOk(file.c_str(), bytes)) {
        out[0] = '\0';
        return true;
    }
    ProfileReadString("General", "Description", "", out, uint32_t(size), file.c_str());
    return true;
}

CDiaporamaProgram::CDiaporamaProgram(const char* settingsFile, COLORREF background) : m_crBackground(background)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
        const int types[] = {kMediaImage};
        m_List.SetSource(m_Settings.Path, m_Settings.IncludeSubFolders != 0, 1, types);
    }
}

CDiaporamaProgram::~CDiaporamaProgram()
{
    Stop();
    m_List.Clear();
    m_Caption.Destroy();
}

bool CDiaporamaProgram::LoadSettings(const char* file)
{
    DiaporamaSettings& s = m_Settings;
    char def[kMaxPath];
    FormatText(def, sizeof def, "%sDemo", g_szAppDir);
    ProfileReadString(kSection, "Path", def, s.Path, sizeof s.Path, file);
    s.IncludeSubFolders = ProfileReadInt(kSection, "IncludeSubFolders", 0, file) != 0;
    s.Timer = uint32_t(ProfileReadInt(kSection, "Timer", 10000, file));
    s.Random = ProfileReadInt(kSection, "Random", 0, file) != 0;
    s.EnableComments = ProfileReadInt(kSection, "EnableComments", 0, file) != 0;
    s.Caption.Mode = kSyntheCaption;
    s.Caption.PctPosX = ProfileReadInt(kSection, "PctPosX", 10, file);
    s.Caption.PctPosY = ProfileReadInt(kSection, "PctPosY", 5, file);
    s.Caption.PctLarg = ProfileReadInt(kSection, "PctLarg", 80, file);
    s.Caption.PctHaut = ProfileReadInt(kSection, "PctHaut", 15, file);
    s.Caption.Style.PctAlpha = ProfileReadInt(kSection, "PctAlpha", 60, file);
    std::memset(s.Caption.Style.FontName, 0, sizeof s.Caption.Style.FontName);
    ProfileReadString(kSection, "FontName", "Arial", s.Caption.Style.FontName, sizeof s.Caption.Style.FontName, file);
    s.Caption.Style.FondCoul = ReadColour("FondCoul", "16744576", file);
    s.Caption.Style.TextCoul = ReadColour("TextCoul", "16777215", file);
    s.Caption.Vitesse = 5;
    s.Caption.PerfsMax = true;
    return true;
}

bool CDiaporamaProgram::SaveSettings(const char* file)
{
    const DiaporamaSettings& s = m_Settings;
    if (!file || !*file) {
        return false;
    }
    if (!ProfileWriteString(kSection, "Path", s.Path, file)) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", file);
        return false;
    }
    WriteInt("IncludeSubFolders", s.IncludeSubFolders, file);
    WriteInt("Timer", s.Timer, file);
    WriteInt("Random", s.Random, file);
    WriteInt("EnableComments", s.EnableComments, file);
    WriteInt("PctPosX", s.Caption.PctPosX, file);
    WriteInt("PctPosY", s.Caption.PctPosY, file);
    WriteInt("PctLarg", s.Caption.PctLarg, file);
    WriteInt("PctHaut", s.Caption.PctHaut, file);
    WriteInt("PctAlpha", s.Caption.Style.PctAlpha, file);
    (void)ProfileWriteString(kSection, "FontName", s.Caption.Style.FontName, file);
    char colour[32];
    FormatText(colour, sizeof colour, "%lu", static_cast<unsigned long>(s.Caption.Style.FondCoul));
    (void)ProfileWriteString(kSection, "FondCoul", colour, file);
    FormatText(colour, sizeof colour, "%lu", static_cast<unsigned long>(s.Caption.Style.TextCoul));
    (void)ProfileWriteString(kSection, "TextCoul", colour, file);
    return true;
}

bool CDiaporamaProgram::Start()
{
    std::scoped_lock lock(m_cs);
    g_Historique.Write("*** Start Programme Diaporama\n");
    m_szCurrent[0] = '\0';
    m_FolderWatch.Open(m_Settings.Path, m_Settings.IncludeSubFolders != 0);
    m_bPaused = 0;
    if (m_Settings.EnableComments && m_pOutput) {
        m_Caption.Create(m_pOutput->GetWidget(), &m_Settings.Caption);
    }
    m_bStop = false;
    if (!m_Worker.IsRunning() && !m_Worker.Start("slideshow", [this] { Thread(); })) {
        Trace(true, "Diaporama : pas de thread, aucune image ne sera montrée\n");
    }
    return true;
}

bool CDiaporamaProgram::Stop()
{
    std::scoped_lock lock(m_cs);
    m_FolderWatch.Close();
    m_Caption.Destroy();
    if (m_Worker.IsStarted()) {
        m_bStop = true;
        m_Worker.Join(); // the worker only tries the lock, so it ends within a pass
    }
    m_bStop = false;
    return true;
}

bool CDiaporamaProgram::Pause(bool paused)
{
    std::scoped_lock lock(m_cs);
    if (m_Settings.EnableComments) {
        if (paused) {
            // Only the first of several pauses records the caption's state:
            // the second would find it disabled by the first.
            if (!m_bPaused) {
                m_bCaptionShown = m_Caption.IsEnabled();
                m_Caption.Enable(false);
            }
        } else if (m_bCaptionShown) {
            m_Caption.Enable(true);
        }
    }
    m_bPaused = paused;
    return true;
}

bool CDiaporamaProgram::GetDescription(char* out)
{
    std::scoped_lock lock(m_cs);
    if (!out) {
        return false;
    }
    if (!m_szCurrent[0]) {
        out[0] = '\0';
        return false;
    }
    const size_t folder = std::strlen(m_Settings.Path);
    CopyText(out, kMaxPath, std::strlen(m_szCurrent) >= folder ? m_szCurrent + folder : m_szCurrent);
    return true;
}

bool CDiaporamaProgram::Redraw()
{
    std::scoped_lock lock(m_cs);
    if (!m_bImageShown) {
        return true;
    }
    DrawImageFile(m_szCurrent, m_pOutput, m_crBackground);
    if (m_Settings.EnableComments) {
        m_Caption.Recreate();
        // While a message is on screen the caption comes back at the resume.
        if (m_bCaptionShown && !m_bPaused) {
            m_Caption.Enable(true);
        }
    }
    return true;
}

bool CDiaporamaProgram::OnResize(const RECT*)
{
    std::scoped_lock lock(m_cs);
    return true;
}

bool CDiaporamaProgram::OnDisplayChange()
{
    std::scoped_lock lock(m_cs);
    return true;
}

bool CDiaporamaProgram::Configure(HINSTANCE instance, HWND parent, COLORREF background)
{
    const intptr_t result =
        ProgrammeDialogs() ? ProgrammeDialogs()->RunDiaporama(instance, parent, &m_Settings, background) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}

bool CDiaporamaProgram::ShowNext()
{
    std::scoped_lock lock(m_cs);
    char path[kMaxPath] = {};
    if (!m_List.GetNext(path, m_Settings.Random != 0)) {
        return true;
    }
    CopyText(m_szCurrent, sizeof m_szCurrent, path);
    bool loaded = false;
    DrawImageFile(path, m_pOutput, m_crBackground, &loaded);
    // Only an image that reached the screen is written as broadcast.
    if (loaded) {
        g_Historique.Write("%s (Diaporama)\n", path);
    } else {
        Trace(true, "Diaporama : image %s illisible\n", path);
    }
    UpdateComment(path);
    m_bImageShown = 1;
    return true;
}

bool CDiaporamaProgram::UpdateComment(const char* imagePath)
{
    if (!m_Settings.EnableComments) {
        return true;
    }
    ReadImageDescription(imagePath, m_szCaption, sizeof m_szCaption);
    m_Caption.LoadTexts(m_szCaption, nullptr);
    const bool shown = m_szCaption[0] != '\0';
    m_Caption.Enable(shown);
    m_bCaptionShown = shown;
    return true;
}

void CDiaporamaProgram::Thread()
{
    m_nLastDrawSec = NowWholeSeconds();
    SeedRandom();
    bool firstDone = false;
    {
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (lock.owns_lock()) {
            ShowNext();
            firstDone = true;
        }
    }
    (void)firstDone;
    while (!m_bStop.load()) {
        Sleep(kPollMs);
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (m_FolderWatch.IsValid() && m_FolderWatch.IsSignalled()) {
            m_List.Clear();
            m_FolderWatch.Rearm();
        }
        const int64_t now = NowWholeSeconds();
        if (!m_bPaused) {
            if (m_bImageShown && now - m_nLastDrawSec < int64_t(m_Settings.Timer / 1000)) {
                continue;
            }
            ShowNext();
            m_nLastDrawSec = now;
        }
    }
}

bool CDiaporamaProgram::IsCaptionShown()
{
    std::scoped_lock lock(m_cs);
    return m_bCaptionShown != 0;
}

std::string CDiaporamaProgram::CurrentImage()
{
    std::scoped_lock lock(m_cs);
    return m_szCurrent;
}
