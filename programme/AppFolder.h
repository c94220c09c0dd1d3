#pragma once
#include <cstddef>

// The application folder of a settings file: everything up to and including
// its last '/' (the main settings file lives in the application folder). An
// empty text when the path has no folder part.
void SettingsFolder(const char* settingsFile, char* out, size_t size);
