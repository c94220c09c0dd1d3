#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex s_instanceLock;
int s_lockFd = -1; // guarded by s_instanceLock; the open lock file while held

} // namespace

bool AcquireSingleInstance(const char* name)
{
    if (!name || !*name || std::strchr(name, '/')) {
        return false;
    }
    std::scoped_lock lock(s_instanceLock);
    if (s_lockFd >= 0) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (runtime && *runtime) ? runtime : "/tmp";
    path += '/';
    path += name;
    path += ".lock";
    // The lock, not the file, says who runs: a file left by a crashed run is
    // taken over, since the kernel dropped that run's lock with the process.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Without a lock file nothing can tell a second instance; an
        // unattended player runs rather than stays silent.
        std::fprintf(stderr, "Lock file %s: %s\n", path.c_str(), std::strerror(errno));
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
