// Drives the rules file over arbitrary bytes: load, save, load again (the
// rules must come back the same and the second save write the same file),
// then a day programme generated from them, with each rule pointed at a file
// or folder that exists so that the generation has something to place.
#include "core/CAppcfg.h"
#include "schedule/CGrille.h"
#include "schedule/CJournee.h"
#include "schedule/ScheduleMessages.h"

#include "FuzzSupport.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool SameRule(const Regle& a, const Regle& b)
{
    return std::strcmp(a.Path, b.Path) == 0 && std::strcmp(a.Description, b.Description) == 0 &&
           a.Folder == b.Folder && a.Enabled == b.Enabled && a.DirSelectMode == b.DirSelectMode &&
           a.TimeMode == b.TimeMode && a.TimeFrequency == b.TimeFrequency && a.TimeUnit == b.TimeUnit &&
           a.TimeBegin == b.TimeBegin && a.TimeEnd == b.TimeEnd && a.TimeDaysMask == b.TimeDaysMask &&
           a.ValidityMode == b.ValidityMode && a.ValidityBegin == b.ValidityBegin &&
           a.ValidityEnd == b.ValidityEnd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = fuzz::Folder();
    const std::string path = fuzz::WriteFile("Regles.ini", data, size);

    CGrille first;
    (void)first.Load(folder.c_str());
    const std::vector<Regle> loaded = first.CopyRules();
    (void)first.GetHolidays();
    fuzz::Check(first.Save());
    const std::string saved = fuzz::ReadFile(path);

    CGrille second;
    fuzz::Check(second.Load(folder.c_str()));
    const std::vector<Regle> reloaded = second.CopyRules();
    fuzz::Check(reloaded.size() == loaded.size());
    for (size_t i = 0; i < loaded.size() && i < reloaded.size(); ++i) {
        fuzz::Check(SameRule(loaded[i], reloaded[i]));
    }
    fuzz::Check(second.Save());
    fuzz::Check(fuzz::ReadFile(path) == saved);

    // The generation, on at most a few rules whose paths exist.
    static const bool made = [&] {
        std::filesystem::create_directories(folder + "dossier");
        const uint8_t x = 'x';
        fuzz::WriteFile("message.mp3", &x, 1);
        fuzz::WriteFile("dossier/un.mp3", &x, 1);
        fuzz::WriteFile("dossier/deux.wav", &x, 1);
        CopyText(g_Appcfg.PathVirguleAvant, kMaxPath, (folder + "message.mp3").c_str());
        CopyText(g_Appcfg.PathVirguleEntre, kMaxPath, (folder + "message.mp3").c_str());
        return true;
    }();
    (void)made;
    std::vector<Regle> rules(loaded.begin(), loaded.begin() + std::min<size_t>(loaded.size(), 6));
    for (Regle& r : rules) {
        CopyText(r.Path, sizeof r.Path, (folder + (r.Folder ? "dossier" : "message.mp3")).c_str());
    }
    g_Appcfg.VirguleAvant = size % 2 == 0;
    g_Appcfg.VirguleEntre = size % 3 == 0;
    g_Grille.ReplaceRules(rules);
    CJournee day;
    day.m_wYear = 2024;
    day.m_wMonth = 1;
    day.m_wDay = 3;
    day.m_wDayOfWeek = 3;
    for (uint32_t mode : {uint32_t(GenRegenerateToday), uint32_t(GenNewDay)}) {
        (void)day.StartGeneration(kNoWindow, 0, mode);
        day.WaitGeneration();
    }
    uint32_t index = 0;
    uint32_t row = 0;
    (void)day.FindFirstPending(true, &index, &row);
    for (int i = 0; i < day.GetCount(); ++i) {
        fuzz::Check(day.GetEventAt(i) != nullptr);
    }
    g_Grille.ReplaceRules({});
    return 0;
}
