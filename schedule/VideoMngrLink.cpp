/*
 * Holds the installed operations table in an atomic and pairs it with the manager pointer on
 * request.
 */
#include "schedule/VideoMngrLink.h"

#include <atomic>

namespace {
std::atomic<const VideoMngrOps*> s_pOps{nullptr};
}

void SetVideoMngrOps(const VideoMngrOps* ops)
{
    s_pOps.store(ops);
}

const VideoMngrOps* GetVideoMngrOps()
{
    return s_pOps.load();
}

VideoLink GetVideoLink()
{
    return VideoLink{g_pVideoMngr, s_pOps.load()};
}
