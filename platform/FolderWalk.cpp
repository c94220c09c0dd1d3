/*
 * Walks a folder tree depth first while the caller's visitor decides at each entry whether to go
 * on, enter or stop. WalkFolder checks the start folder and marks it as entered, then Walk calls
 * itself for sub-folders. One set of device and inode pairs serves all levels, which is what
 * breaks loops of links. A false result climbs back through the levels and ends the walk.
 */
#include "platform/FolderWalk.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

class CFolderWalker
{
public:
    CFolderWalker(const std::function<WalkStep(const FolderEntry&)>& visit, FolderWalkReport* report)
        : m_visit(visit), m_pReport(report)
    {
    }

    // Marks the folder as entered; false when it was already.
    bool Enter(const struct stat& st) { return m_Entered.emplace(st.st_dev, st.st_ino).second; }

    bool Walk(const std::string& folder, int depth)
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            return true;
        }
        // The names are read first so that no listing stays open while a
        // sub-folder is walked.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
        // The byte comparison settles names that differ in case alone, so the order does not
        // depend on the listing: "b", "a", "A" become "A", "a", "b".
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const int c = strcasecmp(a.c_str(), b.c_str());
            return c != 0 ? c < 0 : a < b;
        });

        std::string path;
        for (const std::string& name : names) {
            path = folder;
            if (path.empty() || path.back() != '/') {
                path += '/';
            }
            path += name;
            // The longest path accepted has 259 bytes, which leaves room for the terminator in a
            // buffer of kMaxPath.
            if (path.size() >= kMaxPath) {
                continue; // too long for a path buffer: neither given nor entered
            }
            struct stat st
            {
            };
            // stat follows links: a link to a folder counts as a folder, and a dangling one fails
            // here.
            if (::stat(path.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
                continue;
            }
            const bool isFolder = S_ISDIR(st.st_mode);
            const WalkStep step = m_visit(FolderEntry{path.c_str(), name.c_str(), isFolder, depth});
            if (step == WalkStep::Stop) {
                return false;
            }
            if (step != WalkStep::Enter || !isFolder) {
                continue;
            }
            // A folder met at depth 32 is still given to the visitor but not entered, as its
            // entries would be at 33. Testing this before Enter leaves it unmarked, so a shorter
            // route can still enter it.
            if (depth + 1 > kMaxFolderDepth) {
                Skipped(path, &FolderWalkReport::tooDeep);
                continue;
            }
            if (!Enter(st)) {
                Skipped(path, &FolderWalkReport::revisits);
                continue;
            }
            if (!Walk(path, depth + 1)) {
                return false;
            }
        }
        return true;
    }

private:
    void Skipped(const std::string& path, int FolderWalkReport::*counter)
    {
        if (!m_pReport) {
            return;
        }
        // Must come before the increment: both counters at zero mean that nothing was skipped yet.
        if (m_pReport->revisits == 0 && m_pReport->tooDeep == 0) {
            m_pReport->firstSkipped = path;
        }
        ++(m_pReport->*counter);
    }

    const std::function<WalkStep(const FolderEntry&)>& m_visit;
    FolderWalkReport* m_pReport;
    std::set<std::pair<dev_t, ino_t>> m_Entered;
};

} // namespace

bool WalkFolder(const char* folder, const std::function<WalkStep(const FolderEntry&)>& visit,
                FolderWalkReport* report)
{
    if (report) {
        *report = FolderWalkReport{};
    }
    struct stat st
    {
    };
    if (!folder || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // A missing start folder counts as a finished walk; false is kept for a visitor's Stop.
        return true;
    }
    CFolderWalker walker(visit, report);
    walker.Enter(st);
    return walker.Walk(folder, 0);
}
