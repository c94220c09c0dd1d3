#pragma once
#include <atomic>

#include "platform/Paths.h"
#include "platform/Sync.h"

// The broadcast history ("Historique.txt"): one line "MM/DD/YY HH:MM:SS - text"
// per item that went on air. The file is opened and closed for every line, so
// it can be read, moved or removed while the system runs.
class CHistorique
{
public:
    CHistorique() = default;
    virtual ~CHistorique() = default;
    CHistorique(const CHistorique&) = delete;
    CHistorique& operator=(const CHistorique&) = delete;

    // Before any worker exists. A folder too long for the path leaves the log
    // without a file (its lines are lost, as for a file that cannot be opened).
    void SetFolder(const char* folder);
    void Enable(bool on);
    bool IsEnabled() const { return m_bEnabled; }
    const char* GetPath() const { return m_szPath; }

    // Any thread; callers end their format with "\n". A text longer than 1023
    // bytes is cut at a character boundary.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    CriticalSection m_cs;
    // guarded by m_cs
    char m_szText[1024] = {};
    std::atomic<bool> m_bEnabled{false};
    // fixed after SetFolder()
    char m_szPath[kMaxPath] = {};
};

extern CHistorique g_Historique;
