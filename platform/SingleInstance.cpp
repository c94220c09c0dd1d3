#include "platform/SingleInstance.h"

#include "platform/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex s_instanceLock;
int s_lockFd = -1; // guarded by s_instanceLock; the open lock file while held

// The runtime folder when it is one of the user's own, else ownFolder ("" for
// none), with a trailing '/'.
std::string LockFolder(const char* ownFolder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        std::string folder = runtime;
        if (folder.back() != '/') {
            folder += '/';
        }
        return folder;
    }
    std::string folder = ownFolder ? ownFolder : "";
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace

bool AcquireSingleInstance(const char* name, const char* ownFolder)
{
    if (!name || !*name || std::strchr(name, '/')) {
        return false;
    }
    std::scoped_lock lock(s_instanceLock);
    if (s_lockFd >= 0) {
        return true;
    }
    const std::string folder = LockFolder(ownFolder);
    if (folder.empty()) {
        std::fprintf(stderr, "Verrou d'instance : aucun dossier à soi (XDG_RUNTIME_DIR ni dossier de l'application)\n");
        return true;
    }
    const std::string path = folder + name + ".lock";
    // The lock, not the file, says who runs: a file left by a crashed run is
    // taken over, since the kernel dropped that run's lock with the process.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st{};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) {
        // Without a lock file nothing can tell a second instance; an
        // unattended player runs rather than stays silent.
        const int error = errno;
        std::fprintf(stderr, "Verrou d'instance %s : %s\n", EscapeControlBytes(path).c_str(), std::strerror(error));
        return true;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    s_lockFd = fd;
    return true;
}

void ReleaseSingleInstance()
{
    std::scoped_lock lock(s_instanceLock);
    if (s_lockFd >= 0) {
        ::close(s_lockFd);
        s_lockFd = -1;
    }
}
