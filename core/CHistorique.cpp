#include "core/CHistorique.h"

#include "platform/Clock.h"
#include "platform/TextFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

void CHistorique::SetFolder(const char* folder)
{
    std::scoped_lock lock(m_cs);
    const char* dir = folder ? folder : "";
    // sizeof counts the terminator, so the length test below needs no extra 1.
    static constexpr char kFileName[] = "Historique.txt";
    // A cut path would name another file; without a path every line is lost.
    if (std::strlen(dir) + sizeof kFileName <= sizeof m_szPath) {
        std::snprintf(m_szPath, sizeof m_szPath, "%s%s", dir, kFileName);
    } else {
        m_szPath[0] = '\0';
    }
}

void CHistorique::Enable(bool on)
{
    m_bEnabled = on;
}

void CHistorique::Write(const char* format, ...)
{
    if (!m_bEnabled) {
        return;
    }
    std::scoped_lock lock(m_cs);
    char date[9];
    char time[9];
    FormatDateTimeStamp(date, time);

    va_list args;
    va_start(args, format);
    char formatted[sizeof m_szText + 8];
    const int needed = std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    // Bounded: a longer text is cut at a character boundary.
    CopyText(m_szText, sizeof m_szText, needed < 0 ? "" : formatted);

    if (!m_szPath[0]) {
        return;
    }
    // One line per call: a control byte before the final line end came from
    // a file or station name and is shown escaped, so no name forges a line
    // of the broadcast record. The file is never opened through a symlink.
    std::string line = date;
    line += ' ';
    line += time;
    line += " - ";
    line += EscapeControlBytes(m_szText, true);
    (void)AppendToFile(m_szPath, line.data(), line.size(), true);
}
