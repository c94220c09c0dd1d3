#pragma once
#include <cstdint>
#include <string>

// A debug console independent of the trace log: a window with the last 40
// lines written (newest at the top) and optionally a text file "<name>.TXT".
// Nothing in the system opens it.
constexpr uint32_t kDebugConsoleWindow = 0x1;  // show the window
constexpr uint32_t kDebugConsoleFile = 0x2;    // write the file
constexpr uint32_t kDebugConsolePerLine = 0x4; // with the file: open and close it per line
constexpr uint32_t kDebugConsoleTime = 0x8;    // begin every line with "HH:MM:SS "

// Open, Clear and Close on the user-interface thread (the window needs the Qt
// application object); Write from any thread.
void DebugConsoleOpen(uint32_t flags, const char* name);
void DebugConsoleWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugConsoleClear();
void DebugConsoleClose();

// The text of the ring row that lies back rows before the current one (0 is
// the newest, the one painted at the top); "" when closed. For tests.
std::string DebugConsoleRow(int back);
