#pragma once
#include <cstdint>

// A file's media type from its extension.
using MediaType = uint32_t;
constexpr MediaType kMediaNone = 0;
constexpr MediaType kMediaAudio = 1;
constexpr MediaType kMediaVideo = 2;
constexpr MediaType kMediaImage = 3;

// Type of path's extension (last dot of the last component, case-insensitive);
// 0 when the table does not hold it, needsVideo then untouched. A bare
// extension (".mp3") is accepted. Thread-safe.
MediaType GetFileMediaType(const char* path, uint8_t* needsVideo = nullptr);
// Whether the file needs the video output (false when not in the table);
// isVideo receives whether its type is video.
bool FileNeedsVideo(const char* path, uint8_t* isVideo = nullptr);
