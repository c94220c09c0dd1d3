#pragma once

// The scheduling's view of the video output. The video manager lives above
// this library (visual/), so the events and the generation reach it through
// the pointer below and a table of the few operations they call, which the
// video output installs when it exists. While g_pVideoMngr is null the image
// and video messages play nothing and end at their first poll.

class CVideoMngr;

// The one video manager, null while video is off. Created and deleted on the
// user-interface thread; the engine and the generation read it. It must be
// deleted only while the engine cannot be inside it: take g_Calendrier's lock
// (CCalendrier::GetLock) around the deletion and the clearing of the pointer.
extern CVideoMngr* g_pVideoMngr;

// Operations of CVideoMngr and of its scrolling-text band used by the events,
// the autofade and the generation. Every entry is called with g_pVideoMngr.
struct VideoMngrOps
{
    bool (*PauseProgram)(CVideoMngr* mngr, bool pause);
    bool (*ShowImageMessage)(CVideoMngr* mngr, const char* path, unsigned durationMs);
    bool (*IsImageMessageDone)(CVideoMngr* mngr);
    bool (*PlayVideoMessage)(CVideoMngr* mngr, const char* path, float volumeDb);
    bool (*IsVideoMessageDone)(CVideoMngr* mngr);
    bool (*IsDirect3DOk)(CVideoMngr* mngr);
    // The band (CSynthe): IsEnabled, Show and its bHiddenByMessage flag.
    bool (*SyntheIsEnabled)(CVideoMngr* mngr);
    bool (*SyntheShow)(CVideoMngr* mngr, bool show);
    bool (*SyntheGetHiddenByMessage)(CVideoMngr* mngr);
    void (*SyntheSetHiddenByMessage)(CVideoMngr* mngr, bool hidden);
};

// Installs the table (null removes it). The table must outlive its use; the
// video output installs a static one once, before it sets g_pVideoMngr.
void SetVideoMngrOps(const VideoMngrOps* ops);
// The installed table, or null. With a manager set and no table, the
// scheduling behaves as if there were no manager.
const VideoMngrOps* GetVideoMngrOps();

// The manager with its table, or null when either is missing.
struct VideoLink
{
    CVideoMngr* mngr;
    const VideoMngrOps* ops;
    explicit operator bool() const { return mngr && ops; }
};
VideoLink GetVideoLink();
