/*
 * Publishes itself through g_pVideoMngr for as long as it exists and logs each call in members
 * that a test reads or presets.
 */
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

bool FakeVideo::ShowImageMessage(const char* path, unsigned durationMs)
{
    shown.emplace_back(path);
    imageDurationsMs.push_back(durationMs);
    // A refused message is done at once; an accepted one stays pending.
    imageDone = !canShow;
    return canShow;
}

bool FakeVideo::PlayVideoMessage(const char* path, float volumeDb)
{
    shown.emplace_back(path);
    videoLevelsDb.push_back(volumeDb);
    videoDone = !canShow;
    return canShow;
}
