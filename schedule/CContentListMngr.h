#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Sync.h"

// One file of a content list.
struct ContentItem
{
    char path[kMaxPath];
    uint32_t playCount;
};

// The media files of one folder that are of the accepted types, found by a
// scan on a thread of its own and drawn in folder order or at random by
// rounds (every item once before any item a second time).
//
// Threads: the owner's thread(s) and the scan thread. Every operation takes
// the list's re-entrant lock; the scan holds it for one folder entry at a
// time, so draws see the items found so far. An owner's own lock is taken
// before the list's, never after.
class CContentListMngr
{
public:
    CContentListMngr() = default;
    // Stops a running scan at its next entry and waits for its thread.
    virtual ~CContentListMngr();
    CContentListMngr(const CContentListMngr&) = delete;
    CContentListMngr& operator=(const CContentListMngr&) = delete;

    void SetSource(const char* folder, bool includeSubFolders, int count, const int* mediaTypes);
    // Empties the list and starts a scan; false while one runs.
    bool StartScan();
    bool IsScanned();
    // Waits (without spinning) until no scan runs. Not with the lock held.
    void WaitScan();
    int GetCount();
    // Draws the next item into out (260 bytes). On an empty list starts a
    // scan and answers false.
    bool GetNext(char* out, bool random);
    bool GetCurrent(char* out);
    bool GetItem(unsigned index, char* out);
    bool Clear();
    // Takes the items a scan of the same source found in another list (not
    // scanning, not drawn from yet: play counts 0), instead of a scan of its
    // own. False while either list scans.
    bool CopyScanFrom(CContentListMngr& scanned);

    // Test access: the play count of an item, 0 outside the list.
    uint32_t GetPlayCount(unsigned index);

private:
    friend void ContentListScanThread(CContentListMngr* list);
    bool ScanFolder(const char* folder);

    std::recursive_mutex m_cs;
    std::condition_variable_any m_cvScan; // signalled when a scan ends
    std::vector<int> m_Types;             // guarded by m_cs
    int m_nCursor = 0;                    // guarded by m_cs
    uint32_t m_dwHighestPlayCount = 0;    // guarded by m_cs
    std::atomic<bool> m_bStop{false};
    std::vector<std::unique_ptr<ContentItem>> m_Items; // guarded by m_cs
    char m_szFolder[kMaxPath] = {};                    // guarded by m_cs
    bool m_bSubFolders = false;                        // guarded by m_cs
    int m_nScanState = 0;                              // 0 none yet, 1 running, 2 ended; guarded by m_cs
    CThread m_ScanThread;                              // started under m_cs; joined by the destructor
    // The folder whose loops were last traced: an empty list rescans at each
    // draw, and the same loops are traced once. Scan thread only (one at a time).
    std::string m_LoopsTracedFor;
};

void ContentListScanThread(CContentListMngr* list);
