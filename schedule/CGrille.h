#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Paths.h"
#include "schedule/Dates.h"

// Coded values of a rule's fields.
enum RuleTimeMode : uint32_t
{
    TimeModeEvery = 0, // at TimeBegin, then every TimeFrequency minutes up to TimeEnd
    TimeModeFixed = 1, // once at TimeBegin
};
enum RuleTimeUnit : uint32_t
{
    TimeUnitMinutes = 0,
    TimeUnitHours = 1, // label only: the period stays in minutes
};
enum RuleValidityMode : uint32_t
{
    ValidityPermanent = 0,
    ValidityDateRange = 1,
};
enum RuleDirSelectMode : uint8_t
{
    DirSelectRandom = 0,
    DirSelectInTurn = 1, // label only; the generation skips such a rule
    DirSelectAll = 2,    // label only; never read back as 2
};

// One broadcast rule. A plain record: value-initialised (Regle{}) every field
// is zero.
struct Regle
{
    char Path[kMaxPath];    // a message file, or a folder when Folder is 1
    uint8_t Folder;         // 1 = Path names a folder
    uint8_t Enabled;        // 1 = the rule takes part in the day programme
    uint8_t DirSelectMode;  // RuleDirSelectMode; 0 unless Folder is 1
    uint32_t TimeMode;      // RuleTimeMode
    uint32_t TimeFrequency; // minutes between two occurrences
    uint32_t TimeUnit;      // RuleTimeUnit, read by the rules editor's label only
    uint32_t TimeBegin;     // hour*100+minute
    uint32_t TimeEnd;       // hour*100+minute, inclusive
    uint32_t TimeDaysMask;  // bit 0 Sunday ... bit 6 Saturday
    uint32_t ValidityMode;  // RuleValidityMode
    uint32_t ValidityBegin; // year*10000+month*100+day, inclusive
    uint32_t ValidityEnd;   // year*10000+month*100+day, inclusive
    char Description[128];
};

// The broadcast rules of Regles.ini.
//
// Threads: the user-interface thread loads, replaces and saves the rules; the
// generation thread reads them through CopyRules. The rules array is guarded
// by a lock, so a replacement never overlaps a generation's copy.
class CGrille
{
public:
    CGrille() = default;
    virtual ~CGrille() = default;
    CGrille(const CGrille&) = delete;
    CGrille& operator=(const CGrille&) = delete;

    // folder is the application folder with its trailing '/'. Without a rules
    // file, installs and saves the two demonstration rules and answers false.
    bool Load(const char* folder);
    // Replaces the rules by the two demonstration rules and saves them.
    bool CreateDefault(const char* folder);
    // Writes the whole file anew: a complete new file replaces the old one at
    // once, so a failure leaves the previous rules on disk. False on failure.
    [[nodiscard]] bool Save();

    // A copy of the rules, in file order (any thread).
    std::vector<Regle> CopyRules() const;
    // Replaces every rule (the rules editor's "Appliquer").
    void ReplaceRules(const std::vector<Regle>& rules);
    size_t GetCount() const;

    const char* GetPath() const { return m_szPath; }
    std::vector<int32_t> GetHolidays() const;

private:
    char m_szPath[kMaxPath] = {}; // UI thread
    int32_t m_nVersion = 100;     // UI thread

    mutable std::recursive_mutex m_cs;
    std::vector<int32_t> m_Holidays;             // guarded by m_cs
    std::vector<std::unique_ptr<Regle>> m_Rules; // guarded by m_cs
};

extern CGrille g_Grille;
