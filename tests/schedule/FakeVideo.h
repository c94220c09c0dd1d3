#pragma once
#include <string>
#include <vector>

#include "schedule/VideoMngrLink.h"

// A stand-in for the video manager that the image and video events, the
// autofade and the generation reach through g_pVideoMngr. It records the
// calls and lets the test say when a message has ended. Installed for the
// lifetime of the object (engine thread and test thread both read it, under
// the calendar's lock or while the engine is stopped).
class FakeVideo
{
public:
    FakeVideo();
    ~FakeVideo();
    FakeVideo(const FakeVideo&) = delete;
    FakeVideo& operator=(const FakeVideo&) = delete;

    bool direct3DOk = true;
    bool syntheEnabled = true;
    bool syntheShown = true;
    bool hiddenByMessage = false;
    bool imageDone = true; // set false by ShowImageMessage
    bool videoDone = true; // set false by PlayVideoMessage
    bool paused = false;
    int pauseCalls = 0;
    int resumeCalls = 0;
    std::vector<std::string> shown; // image and video messages, in order
};
