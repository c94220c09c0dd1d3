/*
 * Classifies a file by its extension alone, without opening it. Both public functions search one
 * constant table through FindRow and share no mutable state. They differ on an unknown extension:
 * GetFileMediaType leaves its output alone, while FileNeedsVideo still writes 0.
 */
#include "core/MediaType.h"

#include "platform/Paths.h"

namespace {

// The type and the need for video output are separate, since images need that output without being
// video.
struct MediaTypeRow
{
    const char* szExtension;
    MediaType dwType;
    bool bNeedsVideo;
};

// Searched in this order; the first equal extension wins.
constexpr MediaTypeRow kMediaTable[] = {
    {".mp3", kMediaAudio, false}, {".mp2", kMediaAudio, false}, {".wav", kMediaAudio, false},
    {".wmv", kMediaVideo, true},  {".mpg", kMediaVideo, true},  {".avi", kMediaVideo, true},
    {".mp4", kMediaVideo, true},  {".mts", kMediaVideo, true},  {".m2t", kMediaVideo, true},
    {".m2ts", kMediaVideo, true}, {".ts", kMediaVideo, true},   {".mkv", kMediaVideo, true},
    {".mov", kMediaVideo, true},  {".vob", kMediaVideo, true},  {".3gp", kMediaVideo, true},
    {".jpg", kMediaImage, true},  {".jpeg", kMediaImage, true}, {".bmp", kMediaImage, true},
    {".png", kMediaImage, true},
};

const MediaTypeRow* FindRow(const char* path)
{
    if (!path) {
        return nullptr;
    }
    const char* extension = PathExtension(path);
    // A name without a dot yields an empty extension and stops here.
    if (!extension || !*extension) {
        return nullptr;
    }
    for (const MediaTypeRow& row : kMediaTable) {
        if (EqualsNoCase(extension, row.szExtension)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

MediaType GetFileMediaType(const char* path, uint8_t* needsVideo)
{
    const MediaTypeRow* row = FindRow(path);
    if (!row) {
        return kMediaNone;
    }
    if (needsVideo) {
        *needsVideo = row->bNeedsVideo ? 1 : 0;
    }
    return row->dwType;
}

bool FileNeedsVideo(const char* path, uint8_t* isVideo)
{
    const MediaTypeRow* row = FindRow(path);
    // "a.jpg" stores 0 here yet returns true; "a.mp3" stores 0 and returns false.
    if (isVideo) {
        *isVideo = (row && row->dwType == kMediaVideo) ? 1 : 0;
    }
    return row && row->bNeedsVideo;
}
