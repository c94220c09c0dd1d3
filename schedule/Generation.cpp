// The generation of the day programme from the broadcast rules. Runs once on
// a thread of its own while the engine is suspended; takes the day
// programme's lock for each operation on the list and no other lock.
#include "schedule/CJournee.h"

#include "core/CAppcfg.h"
#include "core/Helpers.h"
#include "platform/Clock.h"
#include "schedule/CContentListMngr.h"
#include "schedule/CGrille.h"
#include "schedule/Dates.h"

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Occurrence = std::pair<uint16_t, uint16_t>; // hour, minute

// The times of day at which a rule plays. Nothing at hour 24 or later; an end
// of 2400 or more acts as 2359.
std::vector<Occurrence> RuleOccurrences(const Regle& rule)
{
    std::vector<Occurrence> out;
    uint32_t h = rule.TimeBegin / 100;
    uint32_t m = rule.TimeBegin % 100;
    if (rule.TimeMode == TimeModeFixed) {
        if (h < 24) {
            out.emplace_back(static_cast<uint16_t>(h), static_cast<uint16_t>(m));
        }
        return out;
    }
    if (rule.TimeMode != TimeModeEvery) {
        return out;
    }
    const uint32_t period = rule.TimeFrequency & 0xFFFFu;
    const uint32_t end = rule.TimeEnd >= 2400 ? 2359 : rule.TimeEnd;
    while (h < 24) {
        out.emplace_back(static_cast<uint16_t>(h), static_cast<uint16_t>(m));
        if (period == 0) {
            break;
        }
        m += period;
        if (m >= 60) {
            h += m / 60;
            m %= 60;
        }
        if (h * 100 + m > end) {
            break;
        }
    }
    return out;
}

bool AppliesOn(const Regle& rule, const SYSTEMTIME& today)
{
    if (rule.ValidityMode == ValidityDateRange) {
        SYSTEMTIME begin;
        SYSTEMTIME end;
        DateFromYmd(rule.ValidityBegin, &begin);
        DateFromYmd(rule.ValidityEnd, &end);
        if (CompareDate(&today, &begin) < 0 || CompareDate(&today, &end) > 0) {
            return false;
        }
    }
    return ((rule.TimeDaysMask >> today.wDayOfWeek) & 1u) != 0;
}

} // namespace

bool CJournee::AddMessage(uint16_t hour, uint16_t minute, const char* path)
{
    CEventFile* file = CEventFile::Create(path);
    if (!file) {
        return true;
    }
    const bool added = AddMessage(hour, minute, file, nullptr, nullptr);
    file->Release();
    return added;
}

bool CJournee::AddMessage(uint16_t hour, uint16_t minute, CEventFile* file, CEventFile* virguleBefore,
                          CEventFile* virguleBetween)
{
    std::scoped_lock lock(m_cs);
    const uint32_t type = file ? file->MediaType() : 0;
    if (type == 0) {
        return true;
    }
    const uint16_t n = CountEventsAt(hour, minute);
    if (n == 0 && g_Appcfg.VirguleAvant) {
        if (CEvent* v = AddEvent(EventVirgule, hour, minute, 0)) {
            if (virguleBefore) {
                v->SetSharedFile(virguleBefore);
            } else {
                v->SetFile(g_Appcfg.PathVirguleAvant);
            }
        }
    } else if (n != 0 && g_Appcfg.VirguleEntre) {
        if (CEvent* v = AddEvent(EventVirgule, hour, minute, n)) {
            if (virguleBetween) {
                v->SetSharedFile(virguleBetween);
            } else {
                v->SetFile(g_Appcfg.PathVirguleEntre);
            }
        }
    }
    const uint16_t k = CountEventsAt(hour, minute);
    if (CEvent* ev = AddEvent(type, hour, minute, k)) {
        ev->SetSharedFile(file);
    }
    return true;
}

namespace {

// The files of one generation, each made once whatever the number of its
// occurrences, with whether it can go on the air.
class FileTable
{
public:
    explicit FileTable(CJournee* day) : m_pDay(day) {}
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    ~FileTable()
    {
        for (auto& entry : m_Files) {
            entry.second.file->Release();
        }
    }
    // Null when the file cannot be made.
    CEventFile* Get(const char* path, bool* usable)
    {
        auto it = m_Files.find(path);
        if (it == m_Files.end()) {
            CEventFile* file = CEventFile::Create(path);
            if (!file) {
                return nullptr;
            }
            it = m_Files.emplace(path, Entry{file, m_pDay->IsFileUsable(path)}).first;
        }
        if (usable) {
            *usable = it->second.usable;
        }
        return it->second.file;
    }

private:
    struct Entry
    {
        CEventFile* file;
        bool usable;
    };
    CJournee* m_pDay;
    std::unordered_map<std::string, Entry> m_Files;
};

// A rule firing every minute makes 1440 occurrences; the generation gives the
// processor away now and then while it adds them so that it never starves
// the other threads. On Linux a yield is a system call of about a
// microsecond, so once per occurrence would double the generation's time.
void YieldNow(unsigned& count)
{
    constexpr unsigned kOccurrencesPerYield = 64;
    if (++count % kOccurrencesPerYield == 0) {
        std::this_thread::yield();
    }
}

} // namespace

void GenerationThread(CJournee* day)
{
    SeedRandom();
    const bool newDay = day->m_dwGenerationMode == GenNewDay;
    if (newDay) {
        // Only what was held at the change of date moves on: after a clock
        // step of hours or days, the events the old day never reached are
        // not played in a burst on the new one.
        const uint32_t endedAt = day->m_dwDayEndedAt;
        day->MarkDoneOutside(endedAt > CJournee::kCarrySeconds ? endedAt - CJournee::kCarrySeconds : 0, endedAt);
    }
    day->PurgeEvents(newDay);
    if (newDay) {
        day->RenumberKeptEvents();
    }
    day->bInaccessible.store(0);

    // The date is taken once, so a generation that crosses midnight works on
    // one day only.
    SYSTEMTIME today;
    GetLocalTime(&today);

    // A copy of the rules, so the rules editor may replace them meanwhile.
    const std::vector<Regle> rules = g_Grille.CopyRules();
    FileTable files(day);
    unsigned yields = 0;
    std::unordered_map<std::string, std::unique_ptr<CContentListMngr>> scans;
    CEventFile* virguleBefore = files.Get(g_Appcfg.PathVirguleAvant, nullptr);
    CEventFile* virguleBetween = files.Get(g_Appcfg.PathVirguleEntre, nullptr);
    for (const Regle& rule : rules) {
        if (!rule.Enabled) {
            continue;
        }
        if (!FileExists(rule.Path) && !DirectoryExists(rule.Path)) {
            day->bInaccessible.store(1);
            continue;
        }
        if (!AppliesOn(rule, today)) {
            continue;
        }
        const std::vector<Occurrence> times = RuleOccurrences(rule);
        const bool every = rule.TimeMode == TimeModeEvery;
        if (rule.Folder) {
            if (rule.DirSelectMode != DirSelectRandom) {
                continue;
            }
            // One scan per folder and generation: the rules that draw from
            // the same folder each draw from a list of their own, made from
            // that scan.
            CContentListMngr list;
            const int types[] = {3, 2, 1};
            list.SetSource(rule.Path, false, 3, types);
            auto scanned = scans.find(rule.Path);
            if (scanned == scans.end() || !list.CopyScanFrom(*scanned->second)) {
                auto fresh = std::make_unique<CContentListMngr>();
                fresh->SetSource(rule.Path, false, 3, types);
                if (!fresh->StartScan()) {
                    continue;
                }
                fresh->WaitScan();
                if (!list.CopyScanFrom(*fresh)) {
                    continue;
                }
                scans[rule.Path] = std::move(fresh);
            }
            if (list.GetCount() == 0) {
                continue; // nothing to draw (a draw would only rescan the folder)
            }
            for (const Occurrence& t : times) {
                char path[kMaxPath];
                bool usable = false;
                if (list.GetNext(path, true)) {
                    CEventFile* file = files.Get(path, &usable);
                    if (file && usable) {
                        day->AddMessage(t.first, t.second, file, virguleBefore, virguleBetween);
                    }
                }
                if (every) {
                    YieldNow(yields);
                }
            }
        } else {
            bool usable = false;
            CEventFile* file = files.Get(rule.Path, &usable);
            for (const Occurrence& t : times) {
                if (file && usable) {
                    day->AddMessage(t.first, t.second, file, virguleBefore, virguleBetween);
                }
                if (every) {
                    YieldNow(yields);
                }
            }
        }
    }

    day->SortEvents();
    if (!newDay) {
        day->MarkPastEventsDone();
    } else {
        // A new date seen after midnight (a clock set forward): the day's
        // events due more than kCarrySeconds before that moment are past. The
        // last kCarrySeconds stay due, as the old day's carry does: the change
        // is always seen a little late (the check's period, a busy machine),
        // and the message due at 00:00 must not be lost to that delay.
        const uint32_t seenAt = day->m_dwNewDaySeenAt;
        day->MarkFreshEventsDoneBefore(seenAt > CJournee::kCarrySeconds ? seenAt - CJournee::kCarrySeconds : 0);
    }
    const HWND notify = day->m_hNotify;
    const uint32_t message = day->m_dwDoneMessage;
    day->m_bGenerating.store(false);
    if (notify != kNoWindow && message != 0) {
        PostMessage(notify, message, 0, 0);
    }
}
