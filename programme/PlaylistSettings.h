#pragma once
#include "platform/Paths.h"

#include <cstdint>

// The playlist's settings block, edited in place by its dialog.
struct PlaylistSettings
{
    char szPath[kMaxPath] = {};     // music folder, key Path
    uint8_t bIncludeSubFolders = 0; // key IncludeSubFolders
    uint8_t bRandom = 0;            // key Random
    uint8_t bFondus = 0;            // key Fondus (crossfades)
};
