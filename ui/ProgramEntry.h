#pragma once
#include "platform/Paths.h"

// The application folder: the current directory at start-up followed by one
// '/'. Every file of the system named relative to the application folder is
// formed from it. Set once by ProgramEntry, before any other thread exists.
extern char g_szAppDir[kMaxPath];

// Fills g_szAppDir from the current directory; false (nothing set) when the
// directory cannot be read or is too long to take the '/' within kMaxPath
// bytes, terminator included.
[[nodiscard]] bool SetAppDirFromCurrentDirectory();

// The program entry: fixes the application folder (the current directory),
// loads the settings, asks for the agreement on a first start, keeps a single
// instance and runs the main window until it closes. Answers the process's
// exit code: 1 after a normal run, 0 when start-up stopped early.
int ProgramEntry(int argc, char** argv);
