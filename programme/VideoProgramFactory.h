#pragma once
#include "visual/CVideoProgram.h"

// The visual programme of a VideoProgramType, constructed with settingsFile
// and the current [Video] FondCoul, its output set afterwards (so that no
// constructor draws); null without allocating for 0 and anything outside
// 1..4, and for the kinds not part of this build.
std::unique_ptr<CVideoProgram> CreateVideoProgram(int type, const char* settingsFile, CVideoOut* output);

// Installs the factory above for the video manager (idempotent).
void InstallVideoPrograms();
