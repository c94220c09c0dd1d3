#pragma once
#include "platform/UniqueFd.h"

#include <map>
#include <string>

// A change notification on a folder, optionally with its sub-folders: it
// becomes signalled when a file or folder is created, deleted, renamed or
// written below the folder, and stays so until Rearm. Owned and used under
// its owner's lock; not safe to share between threads without it.
class CFolderWatch
{
public:
    CFolderWatch() = default;
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // Replaces any previous watch. False, leaving the watch invalid, for a
    // folder that does not exist or cannot be watched.
    bool Open(const char* folder, bool subtree);
    void Close();
    bool IsValid() const { return m_fd.IsValid(); }
    // A wait of 0 ms: true when a change came since the last Rearm.
    bool IsSignalled();
    // Forgets the changes seen so far (and watches folders made since).
    void Rearm();

private:
    void AddTree(const std::string& folder);

    UniqueFd m_fd;
    bool m_bSubtree = false;
    std::map<int, std::string> m_Folders; // watch descriptor -> folder
};
