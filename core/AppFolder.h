#pragma once
#include "platform/Paths.h"

// The application folder: the current directory at start-up followed by one
// '/'. Every file of the system named relative to the application folder is
// formed from it (the settings, the logs, the rules, the default media
// folders). Set once by the program entry, before any other thread exists;
// read-only afterwards.
extern char g_szAppDir[kMaxPath];

// Fills g_szAppDir from the current directory; false (nothing set) when the
// directory cannot be read or is too long to take the '/' within kMaxPath
// bytes, terminator included.
[[nodiscard]] bool SetAppDirFromCurrentDirectory();
