/*
 * Chooses the source class for a name: GetMediaKind turns the name into a kind, and CreateMedia
 * turns the kind into an unopened source.
 */
#include "audio/CMedia.h"

#include "audio/CMpegFile.h"
#include "audio/CWaveFile.h"
#include "audio/CWaveRAM.h"

CMedia::~CMedia() = default;

MediaKind GetMediaKind(const char* name)
{
    if (!name) {
        return kMediaMpeg;
    }
    // Tested before the extension, because what follows the '@' may be an address rather than
    // text.
    if (name[0] == '@') {
        return kMediaRam;
    }
    if (EqualsNoCase(PathExtension(name), ".wav")) {
        return kMediaWave;
    }
    return kMediaMpeg;
}

std::unique_ptr<CMedia> CreateMedia(int32_t kind)
{
    std::unique_ptr<CMedia> media;
    switch (kind) {
    case kMediaWave:
        media = std::make_unique<CWaveFile>();
        break;
    case kMediaMpeg:
        media = std::make_unique<CMpegFile>();
        break;
    case kMediaRam:
        media = std::make_unique<CWaveRAM>();
        break;
    default:
        return nullptr;
    }
    media->m_nKind = static_cast<MediaKind>(kind);
    return media;
}
