/*
 * Keeps the broadcast rules in memory behind a lock and mirrors them in an ini file, one numbered
 * section per rule. Load fixes the path that Save later writes to, so it has to run first. Both
 * reading and replacing build the new rules aside and take the lock just to install them, and Save
 * formats under the lock but writes after releasing it. Other threads therefore never wait for the
 * disk.
 */
#include "schedule/CGrille.h"

#include "platform/Numbers.h"
#include "platform/Profile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kRulesFileName = "Regles.ini";

void AppendKey(std::string& text, const char* key, const char* value)
{
    text += key;
    text += '=';
    text += ProfileValueText(value);
    text += '\n';
}

void AppendInt(std::string& text, const char* key, int value)
{
    // Room for the longest int, "-2147483648": 11 characters and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d", value);
    AppendKey(text, key, buf);
}

void AppendUInt(std::string& text, const char* key, uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u", value);
    AppendKey(text, key, buf);
}

// The key names here and in Save are the same pairs and have to change together. make_unique
// value-initialises the record, so a field that is not read stays 0.
std::unique_ptr<Regle> ReadRule(const char* section, const char* rulePath, const char* file)
{
    auto rule = std::make_unique<Regle>();
    CopyText(rule->Path, sizeof(rule->Path), rulePath);
    rule->Folder = ProfileReadInt(section, "Folder", 0, file) != 0 ? 1 : 0;
    if (rule->Folder) {
        // Whatever is not 0 becomes 1, so a stored 2 comes back as 1. For a single file the key is
        // not read and the mode stays 0.
        rule->DirSelectMode = ProfileReadInt(section, "DirSelectMode", 0, file) != 0 ? 1 : 0;
    }
    // The defaults from here on make a section holding just a Path a working rule: enabled, every
    // 15 minutes from 00:00 to 23:59, on all seven days (127 sets bits 0 to 6), without date
    // limits.
    rule->Enabled = ProfileReadInt(section, "Enabled", 1, file) != 0 ? 1 : 0;
    rule->TimeMode = static_cast<uint32_t>(ProfileReadInt(section, "TimeMode", 0, file));
    rule->TimeFrequency = static_cast<uint32_t>(ProfileReadInt(section, "TimeFrequency", 15, file));
    rule->TimeUnit = static_cast<uint32_t>(ProfileReadInt(section, "TimeUnit", 0, file));
    rule->TimeBegin = static_cast<uint32_t>(ProfileReadInt(section, "TimeBegin", 0, file));
    rule->TimeEnd = static_cast<uint32_t>(ProfileReadInt(section, "TimeEnd", 2359, file));
    rule->TimeDaysMask = static_cast<uint32_t>(ProfileReadInt(section, "TimeDaysMask", 127, file));
    rule->ValidityMode = static_cast<uint32_t>(ProfileReadInt(section, "ValidityMode", 0, file));
    rule->ValidityBegin = static_cast<uint32_t>(ProfileReadInt(section, "ValidityBegin", 0, file));
    rule->ValidityEnd = static_cast<uint32_t>(ProfileReadInt(section, "ValidityEnd", 0, file));
    ProfileReadString(section, "Description", "", rule->Description, sizeof(rule->Description), file);
    return rule;
}

} // namespace

bool CGrille::Load(const char* folder)
{
    // The two parts are joined as they are, so the folder has to bring its trailing '/'. A null
    // folder leaves the bare file name.
    FormatText(m_szPath, sizeof(m_szPath), "%s%s", folder ? folder : "", kRulesFileName);
    // What a save killed half-way left beside the file.
    (void)ProfileRemoveStaleTemporaries(m_szPath);
    // False tells the caller that there was no file, not whether the default rules could be saved.
    if (!FileExists(m_szPath)) {
        CreateDefault(folder);
        return false;
    }

    // Holidays: numbers separated by commas, tabs or line feeds; kept, never
    // used, and dropped by the next save.
    char holidays[kMaxPath];
    ProfileReadString("Calendrier", "JoursFeries", "", holidays, sizeof(holidays), m_szPath);
    std::vector<int32_t> days;
    // strtok_r writes into the local buffer and skips runs of separators: "1,,2" gives 1 and 2,
    // with no empty entry between.
    for (char *save = nullptr, *tok = strtok_r(holidays, ",\t\n", &save); tok;
         tok = strtok_r(nullptr, ",\t\n", &save)) {
        days.push_back(static_cast<int32_t>(ParseLong(tok)));
    }

    // Rule_1, Rule_2 ... up to the first section without a Path: a gap in the
    // numbering ends the list.
    std::vector<std::unique_ptr<Regle>> rules;
    for (;;) {
        char section[32];
        // The number follows from the rules read so far: with two in the vector the next section
        // is Rule_3.
        std::snprintf(section, sizeof(section), "Rule_%zu", rules.size() + 1);
        char rulePath[kMaxPath];
        ProfileReadString(section, "Path", "", rulePath, sizeof(rulePath), m_szPath);
        if (rulePath[0] == '\0') {
            break;
        }
        rules.push_back(ReadRule(section, rulePath, m_szPath));
    }

    // All file reading is finished by now, so the lock covers two moves and a reader sees either
    // the old rules or the new ones.
    std::scoped_lock lock(m_cs);
    m_Holidays = std::move(days);
    m_Rules = std::move(rules);
    return true;
}

bool CGrille::CreateDefault(const char* folder)
{
    const char* base = folder ? folder : "";
    // Zeroed records already mean a single file, minutes as unit and permanent validity; the loop
    // sets just what differs from 0.
    std::vector<Regle> rules(2, Regle{});
    FormatText(rules[0].Path, sizeof(rules[0].Path), "%sDemo/Quorvel.mp3", base);
    FormatText(rules[1].Path, sizeof(rules[1].Path), "%sDemo/Quorvel.wmv", base);
    for (size_t i = 0; i < rules.size(); ++i) {
        Regle& r = rules[i];
        r.Enabled = 1;
        r.TimeMode = TimeModeEvery;
        // A period of 2 with starts at 0 and 1 gives 00:00, 00:02 up to 23:58 for the first rule
        // and 00:01, 00:03 up to 23:59 for the second.
        r.TimeFrequency = 2;
        r.TimeBegin = static_cast<uint32_t>(i); // audio at even minutes, video at odd ones
        r.TimeEnd = 2359;
        r.TimeDaysMask = 127;
    }
    ReplaceRules(rules);
    return Save();
}

bool CGrille::Save()
{
    std::string text;
    text += "[General]\n";
    AppendInt(text, "Version", m_nVersion);
    {
        std::scoped_lock lock(m_cs);
        for (size_t i = 0; i < m_Rules.size(); ++i) {
            const Regle& r = *m_Rules[i];
            char section[40];
            // Numbered anew from 1 by position, without gaps, because Load stops at the first
            // missing number. Deleting a rule thus shifts the sections after it.
            std::snprintf(section, sizeof(section), "[Rule_%zu]\n", i + 1);
            text += section;
            AppendKey(text, "Path", r.Path);
            AppendInt(text, "Folder", r.Folder);
            if (r.Folder) {
                AppendInt(text, "DirSelectMode", r.DirSelectMode);
            }
            AppendInt(text, "Enabled", r.Enabled);
            AppendInt(text, "TimeMode", static_cast<int>(r.TimeMode));
            AppendUInt(text, "TimeFrequency", r.TimeFrequency);
            AppendInt(text, "TimeUnit", static_cast<int>(r.TimeUnit));
            AppendUInt(text, "TimeBegin", r.TimeBegin);
            AppendUInt(text, "TimeEnd", r.TimeEnd);
            AppendUInt(text, "TimeDaysMask", r.TimeDaysMask);
            AppendInt(text, "ValidityMode", static_cast<int>(r.ValidityMode));
            AppendUInt(text, "ValidityBegin", r.ValidityBegin);
            AppendUInt(text, "ValidityEnd", r.ValidityEnd);
            AppendKey(text, "Description", r.Description);
        }
    }
    // One complete new file replaces the old one, so a crash or a full disk
    // never leaves the rules half written.
    return ProfileReplaceFile(m_szPath, text.c_str());
}

// Whole records are copied, so the caller can work through them without the lock while the rules
// are being replaced.
std::vector<Regle> CGrille::CopyRules() const
{
    std::scoped_lock lock(m_cs);
    std::vector<Regle> copy;
    copy.reserve(m_Rules.size());
    for (const auto& r : m_Rules) {
        copy.push_back(*r);
    }
    return copy;
}

void CGrille::ReplaceRules(const std::vector<Regle>& rules)
{
    // The copies are made before the lock is taken; if memory runs out on the way, the current
    // rules stay in place.
    std::vector<std::unique_ptr<Regle>> fresh;
    fresh.reserve(rules.size());
    for (const Regle& r : rules) {
        fresh.push_back(std::make_unique<Regle>(r));
        // The strings come from a caller's buffers: keep them terminated.
        fresh.back()->Path[sizeof(r.Path) - 1] = '\0';
        fresh.back()->Description[sizeof(r.Description) - 1] = '\0';
    }
    std::scoped_lock lock(m_cs);
    m_Rules = std::move(fresh);
}

size_t CGrille::GetCount() const
{
    std::scoped_lock lock(m_cs);
    return m_Rules.size();
}

std::vector<int32_t> CGrille::GetHolidays() const
{
    std::scoped_lock lock(m_cs);
    return m_Holidays;
}
