/*
 * Cuts a path after its last slash, so "/a/b.ini" gives "/a/" and a file name can follow directly.
 */
#include "programme/AppFolder.h"

#include "platform/Paths.h"

#include <cstring>
#include <string>

void SettingsFolder(const char* settingsFile, char* out, size_t size)
{
    if (!out || size == 0) {
        return;
    }
    // Both early returns below leave this empty text.
    out[0] = '\0';
    if (!settingsFile) {
        return;
    }
    const char* slash = std::strrchr(settingsFile, '/');
    if (!slash) {
        return;
    }
    const std::string folder(settingsFile, size_t(slash - settingsFile) + 1);
    CopyText(out, size, folder.c_str());
}
