#include "FakeVideo.h"

FakeVideo::FakeVideo()
{
    g_pVideoMngr.store(this);
}

FakeVideo::~FakeVideo()
{
    g_pVideoMngr.store(nullptr);
}

bool FakeVideo::PauseProgram(bool pause)
{
    paused = pause;
    ++(pause ? pauseCalls : resumeCalls);
    return true;
}

bool FakeVideo::ShowImageMessage(const char* path, unsigned)
{
    shown.emplace_back(path);
    imageDone = !canShow;
    return canShow;
}

bool FakeVideo::PlayVideoMessage(const char* path, float)
{
    shown.emplace_back(path);
    videoDone = !canShow;
    return canShow;
}
