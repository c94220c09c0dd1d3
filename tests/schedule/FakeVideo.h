#pragma once
#include <string>
#include <vector>

#include "schedule/VideoMngrLink.h"

// A stand-in for the video manager that the image and video events, the
// autofade and the generation reach through g_pVideoMngr. It records the
// calls with their figures and lets the test say when a message has ended. Published for the
// lifetime of the object (engine thread and test thread both read it, under
// the calendar's lock or while the engine is stopped).
class FakeVideo : public CVideoMngrLink
{
public:
    FakeVideo();
    ~FakeVideo() override;
    FakeVideo(const FakeVideo&) = delete;
    FakeVideo& operator=(const FakeVideo&) = delete;

    bool PauseProgram(bool pause) override;
    bool ShowImageMessage(const char* path, unsigned durationMs) override;
    bool IsImageMessageDone() override { return imageDone; }
    bool PlayVideoMessage(const char* path, float volumeDb) override;
    bool IsVideoMessageDone() override { return videoDone; }
    bool IsDirect3DOk() override { return direct3DOk; }
    bool SyntheIsEnabled() override { return syntheEnabled; }
    bool SyntheShow(bool show) override
    {
        syntheShown = show;
        return true;
    }
    bool SyntheGetHiddenByMessage() override { return hiddenByMessage; }
    void SyntheSetHiddenByMessage(bool hidden) override { hiddenByMessage = hidden; }

    bool direct3DOk = true;
    bool syntheEnabled = true;
    bool syntheShown = true;
    bool hiddenByMessage = false;
    bool imageDone = true; // set false by ShowImageMessage
    bool videoDone = true; // set false by PlayVideoMessage
    bool canShow = true;   // false: the message cannot be shown or played
    bool paused = false;
    int pauseCalls = 0;
    int resumeCalls = 0;
    std::vector<std::string> shown;         // image and video messages, in order
    std::vector<unsigned> imageDurationsMs; // as given to ShowImageMessage, in order
    std::vector<float> videoLevelsDb;       // as given to PlayVideoMessage, in order
};
