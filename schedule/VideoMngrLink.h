#pragma once
#include <atomic>

// The scheduling's view of the video output. The video manager lives above
// this library (visual/): it implements this interface and publishes itself
// in g_pVideoMngr once it is ready. While the pointer is null the image and
// video messages play nothing and end at their first poll.
class CVideoMngrLink
{
public:
    virtual ~CVideoMngrLink() = default;

    // Event engine thread, under the calendar's lock.
    virtual bool PauseProgram(bool pause) = 0;
    // The operator's own pause (user-interface thread), held apart from the
    // messages' so that the end of one never resumes the programme under the
    // other. An output without the distinction treats both alike.
    virtual bool PauseProgramManual(bool pause) { return PauseProgram(pause); }
    // True once the message is really on screen; false when it could not be
    // shown (the event then writes a trace line instead of the history line).
    virtual bool ShowImageMessage(const char* path, unsigned durationMs) = 0;
    virtual bool IsImageMessageDone() = 0;
    virtual bool PlayVideoMessage(const char* path, float volumeDb) = 0;
    virtual bool IsVideoMessageDone() = 0;
    // Generation thread, without the calendar's lock.
    virtual bool IsDirect3DOk() = 0;
    // The scrolling-text band: enabled switch, shown state and the flag that
    // says the autofade hid it for a message.
    virtual bool SyntheIsEnabled() = 0;
    virtual bool SyntheShow(bool show) = 0;
    virtual bool SyntheGetHiddenByMessage() = 0;
    virtual void SyntheSetHiddenByMessage(bool hidden) = 0;
};

// The one video manager, null while video is off. Published (stored) by the
// user-interface thread once the manager is fully made; the engine and the
// generation load it. To remove it: take g_Calendrier's lock
// (CCalendrier::GetLock), wait for a running generation
// (CJournee::WaitGeneration), clear the pointer, release, then delete.
extern std::atomic<CVideoMngrLink*> g_pVideoMngr;

inline CVideoMngrLink* GetVideoLink()
{
    return g_pVideoMngr.load(std::memory_order_acquire);
}
