/*
 * Turns inotify events into one changed-or-not answer for a folder or a folder tree. Open places
 * the watches, IsSignalled polls the queue without reading it, and Rearm empties it, so a change
 * stays reported until Rearm runs. inotify is not recursive, so a subtree needs a watch per
 * folder: AddTree places them for folders already there, Rearm for those that appear later.
 * m_Folders gives the path behind a descriptor, since an event carries just the descriptor and a
 * name.
 */
#include "platform/CFolderWatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Names of files and folders, their size and their last write.
constexpr uint32_t kChangeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

CFolderWatch::~CFolderWatch()
{
    Close();
}

bool CFolderWatch::Open(const char* folder, bool subtree)
{
    Close();
    struct stat st
    {
    };
    if (!folder || !folder[0] || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    m_fd.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_fd.IsValid()) {
        return false;
    }
    m_bSubtree = subtree;
    // Watched before AddTree lists it, so a sub-folder made in between still raises an event.
    const int wd = inotify_add_watch(m_fd.Get(), folder, kChangeMask | IN_ONLYDIR);
    if (wd < 0) {
        Close();
        return false;
    }
    m_Folders[wd] = folder;
    if (subtree) {
        AddTree(folder);
    }
    return true;
}

void CFolderWatch::Close()
{
    m_fd.Reset();
    m_Folders.clear();
}

void CFolderWatch::AddTree(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue; // ".", ".." and the hidden folders the scan skips too
        }
        std::string path = folder;
        if (path.back() != '/') {
            path += '/';
        }
        path += entry->d_name;
        struct stat st
        {
        };
        // lstat does not follow links, so a link back to a parent cannot make the recursion
        // endless.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        const int wd = inotify_add_watch(m_fd.Get(), path.c_str(), kChangeMask | IN_ONLYDIR);
        if (wd >= 0) {
            m_Folders[wd] = path;
            AddTree(path);
        }
    }
    closedir(dir);
}

bool CFolderWatch::IsSignalled()
{
    if (!m_fd.IsValid()) {
        return false;
    }
    pollfd p{m_fd.Get(), POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void CFolderWatch::Rearm()
{
    if (!m_fd.IsValid()) {
        return;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_fd.Get(), buffer, sizeof buffer);
        if (n <= 0) {
            break; // EAGAIN: drained
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: the name follows the header, and len counts its padding.
            // With a 16-byte header and len 16, the next record starts 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + e->len);
            // The kernel has dropped this watch, for example because the folder was deleted, so
            // its descriptor no longer stands for a path.
            if (e->mask & IN_IGNORED) {
                m_Folders.erase(e->wd);
                continue;
            }
            // A folder made or moved in below a subtree watch is watched too.
            if (m_bSubtree && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0 &&
                e->name[0] != '.') {
                auto it = m_Folders.find(e->wd);
                if (it != m_Folders.end()) {
                    std::string path = it->second;
                    if (path.back() != '/') {
                        path += '/';
                    }
                    path += e->name;
                    const int wd = inotify_add_watch(m_fd.Get(), path.c_str(), kChangeMask | IN_ONLYDIR);
                    if (wd >= 0) {
                        m_Folders[wd] = path;
                        // Sub-folders made before the new watch was in place raised no event on
                        // it; listing the folder finds them.
                        AddTree(path);
                    }
                }
            }
        }
    }
}
