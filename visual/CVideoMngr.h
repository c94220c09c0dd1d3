#pragma once
#include "platform/Paths.h"
#include "platform/PostMessage.h"
#include "platform/Rect.h"
#include "platform/Sync.h"
#include "schedule/VideoMngrLink.h"
#include "visual/CHabillage.h"
#include "visual/CSynthe.h"
#include "visual/CVideoOut.h"
#include "visual/DShowPlayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CVideoProgram;
class VideoMngrWindow;

// The video output: the video window on the chosen monitor, the current
// visual programme, the image messages (and the video messages, the logo and
// the scrolling-text band where those exist), and the receiver "VIDEOMNGR"
// to which the window reports, which keeps all of them in step with it.
//
// Threads: construction, Init, Close, destruction, the programme's start and
// stop, the description and the receiver run on the user-interface thread;
// PauseProgram and the message operations on the event engine thread, which
// holds the calendar's lock; IsDirect3DOk on the generation thread; the image
// thread inside. Lock order: calendar -> m_cs -> the programme's own lock or
// the message player's. Nothing called under m_cs takes the calendar's lock.
class CVideoMngr final : public CVideoMngrLink
{
public:
    CVideoMngr();
    ~CVideoMngr() override;
    CVideoMngr(const CVideoMngr&) = delete;
    CVideoMngr& operator=(const CVideoMngr&) = delete;

    // Makes the window at rect (null: the default place), on [Video] Monitor
    // (the first monitor when there is no such monitor), full screen when
    // asked, the overlays, checks the GPU of the monitor the window uses and
    // starts the image thread.
    bool Init(HINSTANCE instance, const RECT* rect, bool fullScreen, int rendererKind);
    // Ends the image thread, closes the message player, the overlays and the
    // window. The programme is stopped before (StopProgram).
    bool Close();

    bool StartProgram();
    bool StopProgram();
    // The programme is paused while a message or the operator's panel
    // holds it; each of the two calls sets its own reason only.
    bool PauseProgram(bool pause) override;
    bool PauseProgramManual(bool pause) override;
    bool GetProgramDescription(char* out);
    bool Redraw();
    bool OnResize(const RECT* client);
    bool OnDisplayChange();
    bool IsDirect3DOk() override { return m_bDirect3D.load(); }

    // Image messages: the picture stays for the duration counted in whole
    // seconds of the monotonic clock. True when the image was drawn (a file
    // that does not load shows the plain background and answers false).
    bool ShowImageMessage(const char* path, unsigned durationMs) override;
    bool IsImageMessageDone() override { return m_bImageShowing.load() == 0; }
    // Video messages: false when the message cannot be played.
    bool PlayVideoMessage(const char* path, float volumeDb) override;
    bool IsVideoMessageDone() override;

    bool SyntheIsEnabled() override;
    bool SyntheShow(bool show) override;
    bool SyntheGetHiddenByMessage() override { return m_Ticker.bHiddenByMessage.load(); }
    void SyntheSetHiddenByMessage(bool hidden) override { m_Ticker.bHiddenByMessage = hidden; }

    CVideoOut& GetVideoOut() { return m_VideoOut; }
    CSynthe& GetTicker() { return m_Ticker; }
    CHabillage& GetLogo() { return m_Logo; }
    HWND GetMessageWindow() const { return m_hMsgWnd; }
    bool IsProgramRunning() const { return m_bProgramRunning != 0; }
    // The player of the video messages (tests).
    DShowPlayer& GetMessagePlayer() { return *m_pMessagePlayer; }
    // The programme, for tests (user-interface thread).
    CVideoProgram* GetProgram() const { return m_pProgram.get(); }

    // The receiver's handling of one report of the video window.
    void OnWindowMessage(unsigned message);

private:
    void ImageMessageThread();
    void ApplyPause(); // under m_cs

    // Video messages, played by the message player; one that cannot be
    // opened is done at once.
    bool OpenMessageVideo(const char* path, float volumeDb);
    bool IsMessageVideoOpen();
    void CloseMessageVideo();
    void FitMessageVideo();
    void RepaintMessageVideo();
    void MessageVideoDisplayChanged();

    // The logo and the scrolling-text band over the window.
    void LogoCreate();
    void LogoDestroy();
    void LogoShow(bool show);
    void LogoRecreate();
    void BandCreate();
    void BandDestroy();
    void BandEnable(bool on);
    void BandRecreate();

    CVideoOut m_VideoOut;
    CHabillage m_Logo;
    CSynthe m_Ticker; // the ticker band (mode 3)
    HINSTANCE m_hInstance = nullptr;

    // guarded by m_cs
    std::unique_ptr<CVideoProgram> m_pProgram;
    uint8_t m_bProgramRunning = 0;
    bool m_bMessagePause = false;
    bool m_bManualPause = false;
    char m_szImagePath[kMaxPath] = {};
    uint32_t m_dwImageDurationMs = 0;
    int64_t m_nImageStartSec = 0; // whole seconds of the monotonic clock

    std::atomic<uint8_t> m_bImageShowing{0}; // written under m_cs, read without
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDirect3D{false};
    std::recursive_mutex m_cs;
    CThread m_ImageThread;
    std::unique_ptr<VideoMngrWindow> m_pMsgWindow;
    HWND m_hMsgWnd = kNoWindow;
    int m_nRendererKind = 0;
    // Made with the manager on the UI thread; its own lock is taken inside m_cs.
    std::unique_ptr<DShowPlayer> m_pMessagePlayer;
};

// The video manager, null while the video output does not exist
// (user-interface thread; other threads go through GetVideoLink()).
inline CVideoMngr* VideoMngr()
{
    return static_cast<CVideoMngr*>(GetVideoLink());
}
