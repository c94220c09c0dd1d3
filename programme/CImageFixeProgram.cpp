#include "programme/CImageFixeProgram.h"

#include "core/CHistorique.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "core/AppFolder.h"
#include "programme/ProgrammeDialogs.h"
#include "visual/Drawing.h"

CImageFixeProgram::CImageFixeProgram(const char* settingsFile, COLORREF background)
    : m_crBackground(background)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
    }
}

void CImageFixeProgram::Draw()
{
    DrawImageFile(m_szImage, m_pOutput, m_crBackground);
}

bool CImageFixeProgram::Start()
{
    g_Historique.Write("*** Start Programme Image fixe (%s)\n", m_szImage);
    Draw();
    return true;
}

bool CImageFixeProgram::Stop()
{
    return true;
}

bool CImageFixeProgram::Pause(bool paused)
{
    // Paused, the message is drawn over the image; resumed, the image comes
    // back over the last message.
    if (!paused) {
        Draw();
    }
    return true;
}

bool CImageFixeProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    CopyText(out, kMaxPath, PathFileName(m_szImage));
    return true;
}

bool CImageFixeProgram::Redraw()
{
    Draw();
    return true;
}

bool CImageFixeProgram::OnResize(const RECT*)
{
    return true;
}

bool CImageFixeProgram::OnDisplayChange()
{
    return true;
}

bool CImageFixeProgram::LoadSettings(const char* settingsFile)
{
    char def[kMaxPath];
    FormatText(def, sizeof def, "%s%s", g_szAppDir, "Demo/dravik.jpg");
    ProfileReadString("ImageFixe", "Path", def, m_szImage, sizeof m_szImage, settingsFile);
    return true;
}

bool CImageFixeProgram::SaveSettings(const char* settingsFile)
{
    if (!ProfileWriteString("ImageFixe", "Path", m_szImage, settingsFile)) {
        Trace(true, "Ecriture du fichier de configuration %s impossible\n", settingsFile ? settingsFile : "");
        return false;
    }
    return true;
}

bool CImageFixeProgram::Configure(HINSTANCE instance, HWND parent, COLORREF background)
{
    const intptr_t result =
        ProgrammeDialogs() ? ProgrammeDialogs()->RunImageFixe(instance, parent, m_szImage, background) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}
