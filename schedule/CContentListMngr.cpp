/*
 * Fills a list of media files from a folder on a scan thread and hands them out in order or at
 * random. StartScan empties the list and sets state 1; the thread appends matching files one by
 * one, then sets state 2 and wakes the waiters. One lock guards the list, cursor, play counts and
 * state, and methods holding it call others that take it again. The walk itself runs without it,
 * so readers can already get the files found so far.
 */
#include "schedule/CContentListMngr.h"

#include "core/Helpers.h"
#include "core/MediaType.h"
#include "core/Trace.h"
#include "platform/FolderWalk.h"

#include <algorithm>
#include <cstring>
#include <string>

CContentListMngr::~CContentListMngr()
{
    // The flag ends the walk at its next entry. The lock must not be held during the join, since
    // the thread needs it to finish.
    m_bStop.store(true);
    m_ScanThread.Join();
    m_bStop.store(false);
}

void CContentListMngr::SetSource(const char* folder, bool includeSubFolders, int count, const int* mediaTypes)
{
    std::scoped_lock lock(m_cs);
    CopyText(m_szFolder, sizeof(m_szFolder), folder ? folder : "");
    m_bSubFolders = includeSubFolders;
    m_Types.clear();
    if (mediaTypes) {
        // A negative count is taken as 0, which leaves no type accepted and so an empty list.
        m_Types.assign(mediaTypes, mediaTypes + std::max(count, 0));
    }
}

bool CContentListMngr::StartScan()
{
    std::scoped_lock lock(m_cs);
    if (m_nScanState == 1) {
        return false;
    }
    Clear();
    m_nScanState = 1;
    m_bStop.store(false);
    // The previous scan thread has finished its work (state 2) and needs the
    // lock no more: let it return before the next one starts.
    m_ScanThread.Join();
    if (!m_ScanThread.Start("folder-scan", [this] { ContentListScanThread(this); })) {
        // Without a thread nobody else would leave state 1, and WaitScan would block for good. The
        // list then counts as scanned, but is empty.
        m_nScanState = 2;
        m_cvScan.notify_all();
        return false;
    }
    return true;
}

bool CContentListMngr::IsScanned()
{
    std::scoped_lock lock(m_cs);
    return m_nScanState == 2;
}

void CContentListMngr::WaitScan()
{
    std::unique_lock lock(m_cs);
    m_cvScan.wait(lock, [this] { return m_nScanState != 1; });
}

int CContentListMngr::GetCount()
{
    std::scoped_lock lock(m_cs);
    return static_cast<int>(m_Items.size());
}

bool CContentListMngr::GetNext(char* out, bool random)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    const int n = static_cast<int>(m_Items.size());
    if (n == 0) {
        // An empty list asks for a new scan and gives nothing this time; the caller has to try
        // again later. While a scan runs, the request changes nothing.
        StartScan();
        return false;
    }
    int taken = m_nCursor;
    if (random) {
        const int r = RandomUpTo(n - 1);
        taken = r;
        // Starting at the drawn index, takes the first item played less often than the highest
        // count, so that no file repeats before the others have caught up. With counts 1, 0, 1 and
        // a draw of 2, it tries 2, 0, then 1 and takes 1. When all counts are equal the drawn item
        // stands, and its play opens a new round.
        for (int k = 0; k < n; ++k) {
            const int i = (r + k) % n;
            if (m_Items[static_cast<size_t>(i)]->playCount < m_dwHighestPlayCount) {
                taken = i;
                break;
            }
        }
        m_nCursor = taken;
    }
    ContentItem& item = *m_Items[static_cast<size_t>(taken)];
    CopyText(out, kMaxPath, item.path);
    if (++item.playCount > m_dwHighestPlayCount) {
        m_dwHighestPlayCount = item.playCount;
    }
    if (!random) {
        // In order, the cursor moves on to the item to come, wrapping from the last to 0; a random
        // pick leaves it on the item just given. GetCurrent answers accordingly.
        m_nCursor = (m_nCursor + 1) % n;
    }
    return true;
}

bool CContentListMngr::GetCurrent(char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (m_Items.empty()) {
        return false;
    }
    CopyText(out, kMaxPath, m_Items[static_cast<size_t>(m_nCursor)]->path);
    return true;
}

bool CContentListMngr::GetItem(unsigned index, char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (index >= m_Items.size()) {
        return false;
    }
    CopyText(out, kMaxPath, m_Items[index]->path);
    return true;
}

uint32_t CContentListMngr::GetPlayCount(unsigned index)
{
    std::scoped_lock lock(m_cs);
    return index < m_Items.size() ? m_Items[index]->playCount : 0;
}

bool CContentListMngr::Clear()
{
    std::scoped_lock lock(m_cs);
    m_Items.clear();
    m_nCursor = 0;
    m_dwHighestPlayCount = 0;
    return true;
}

bool CContentListMngr::CopyScanFrom(CContentListMngr& scanned)
{
    if (&scanned == this) {
        return false;
    }
    // Takes both locks together without deadlock, even if another thread copies the opposite way.
    std::scoped_lock lock(scanned.m_cs, m_cs);
    if (scanned.m_nScanState == 1 || m_nScanState == 1) {
        return false;
    }
    Clear();
    m_Items.reserve(scanned.m_Items.size());
    for (const auto& item : scanned.m_Items) {
        auto copy = std::make_unique<ContentItem>(*item);
        // Counts restart at 0 to agree with the highest count, which Clear has just reset.
        copy->playCount = 0;
        m_Items.push_back(std::move(copy));
    }
    m_nScanState = 2;
    return true;
}

void ContentListScanThread(CContentListMngr* list)
{
    char folder[kMaxPath];
    {
        std::scoped_lock lock(list->m_cs);
        CopyText(folder, sizeof(folder), list->m_szFolder);
    }
    if (folder[0] != '\0' && DirectoryExists(folder)) {
        list->ScanFolder(folder);
    }
    std::scoped_lock lock(list->m_cs);
    // Reached for an empty or missing folder too, so that waiters are always released.
    list->m_nScanState = 2;
    list->m_cvScan.notify_all();
}

bool CContentListMngr::ScanFolder(const char* folder)
{
    // Entries in name order, the order in which the usual Windows file system
    // lists them, since readdir's order means nothing to the operator.
    FolderWalkReport report;
    const bool finished = WalkFolder(
        folder,
        [this](const FolderEntry& entry) {
            if (m_bStop.load()) {
                return WalkStep::Stop;
            }
            if (entry.isFolder) {
                std::scoped_lock lock(m_cs);
                // Folders whose name starts with a dot are not entered, even with subfolders on.
                return m_bSubFolders && entry.name[0] != '.' ? WalkStep::Enter : WalkStep::Next;
            }
            std::scoped_lock lock(m_cs);
            const int type = static_cast<int>(GetFileMediaType(entry.name, nullptr));
            if (std::find(m_Types.begin(), m_Types.end(), type) != m_Types.end()) {
                auto item = std::make_unique<ContentItem>();
                CopyText(item->path, sizeof(item->path), entry.path);
                item->playCount = 0;
                m_Items.push_back(std::move(item));
            }
            return WalkStep::Next;
        },
        &report);
    // Remembers the folder last reported, so repeated scans of it do not fill the trace with the
    // same line.
    if (report.revisits + report.tooDeep > 0 && m_LoopsTracedFor != folder) {
        m_LoopsTracedFor = folder;
        Trace(true,
              "CContentListMngr::ScanFolder : %s : %d dossier(s) déjà vu(s) ou trop profond(s) non "
              "parcouru(s), dont %s\n",
              folder, report.revisits + report.tooDeep,
              report.firstSkipped.c_str());
    }
    return finished;
}
