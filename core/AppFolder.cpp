#include "core/AppFolder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

bool SetAppDirFromCurrentDirectory()
{
    // getcwd is asked with room to spare, so a path that does not fit can be
    // told from one that cannot be read.
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) {
            return false;
        }
        cwd.resize(cwd.size() * 2);
    }
    const size_t length = std::strlen(cwd.data());
    // The directory, the '/' and the terminator.
    if (length + 2 > kMaxPath) {
        return false;
    }
    std::memcpy(g_szAppDir, cwd.data(), length);
    g_szAppDir[length] = '/';
    g_szAppDir[length + 1] = '\0';
    return true;
}
