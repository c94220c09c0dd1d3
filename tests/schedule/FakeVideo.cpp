/*
 * Answers the video manager's calls from a FakeVideo: the object is handed out as an opaque
 * CVideoMngr pointer, and each function of the table casts it back before it touches the fields.
 */
#include "FakeVideo.h"

namespace {

FakeVideo* Self(CVideoMngr* mngr)
{
    return reinterpret_cast<FakeVideo*>(mngr);
}

// The entries fill VideoMngrOps by position, so they must keep the order of its members.
const VideoMngrOps kFakeOps = {
    [](CVideoMngr* m, bool pause) {
        Self(m)->paused = pause;
        ++(pause ? Self(m)->pauseCalls : Self(m)->resumeCalls);
        return true;
    },
    [](CVideoMngr* m, const char* path, unsigned) {
        Self(m)->shown.emplace_back(path);
        Self(m)->imageDone = false;
        return true;
    },
    [](CVideoMngr* m) { return Self(m)->imageDone; },
    [](CVideoMngr* m, const char* path, float) {
        Self(m)->shown.emplace_back(path);
        Self(m)->videoDone = false;
        return true;
    },
    [](CVideoMngr* m) { return Self(m)->videoDone; },
    [](CVideoMngr* m) { return Self(m)->direct3DOk; },
    [](CVideoMngr* m) { return Self(m)->syntheEnabled; },
    [](CVideoMngr* m, bool show) {
        Self(m)->syntheShown = show;
        return true;
    },
    [](CVideoMngr* m) { return Self(m)->hiddenByMessage; },
    [](CVideoMngr* m, bool hidden) { Self(m)->hiddenByMessage = hidden; },
};

} // namespace

FakeVideo::FakeVideo()
{
    SetVideoMngrOps(&kFakeOps);
    g_pVideoMngr = reinterpret_cast<CVideoMngr*>(this);
}

FakeVideo::~FakeVideo()
{
    // The pointer goes before the table, the reverse of the constructor, so a non-null
    // g_pVideoMngr has these functions behind it.
    g_pVideoMngr = nullptr;
    SetVideoMngrOps(nullptr);
}
