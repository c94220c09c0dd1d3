#pragma once
#include "platform/PostMessage.h"
#include "platform/Rect.h"
#include "platform/WindowMessages.h"
#include "visual/VideoSurface.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CVideoMngr;
class QWidget;
class VideoWindow;

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// Reports of the video window to the video manager's message receiver, all
// with wParam 0 and lParam the owner. WM_MOVE, WM_SIZE, WM_PAINT and
// WM_DISPLAYCHANGE carry nothing of what caused them.
constexpr unsigned WMU_VIDEO_MOVING = WM_USER + 1;
constexpr unsigned WMU_VIDEO_SETTLED = WM_USER + 2;

// The system's one output window "Vidéo". It places itself on the chosen
// monitor, switches between a framed window and a borderless full-screen
// window one pixel larger than the monitor on every side (the one-pixel
// black frame stands for the border, so a 1920x1080 monitor gives a
// 1920x1080 client area), hides the mouse cursor after 2 s of rest, and
// posts its moves, sizes, paints and display changes to its notify receiver.
//
// It shows the latest picture posted to it (PostPicture, from any thread)
// in its client area; a player draws into a native child surface of its own
// placed over the client area instead. The window and its operations belong
// to the user-interface thread, except the ones marked "any thread".
class CVideoOut : public IPictureWindow
{
public:
    CVideoOut();
    ~CVideoOut() override;
    CVideoOut(const CVideoOut&) = delete;
    CVideoOut& operator=(const CVideoOut&) = delete;

    // Makes and shows the window at rect (window rectangle, screen
    // coordinates), or at (100, 100, 720, 470) when rect is null. False when
    // no window could be made (no GUI application).
    bool Create(HINSTANCE instance, const RECT* rect, HWND notify, CVideoMngr* owner);
    bool Destroy();
    // "\\.\DISPLAYn" selects monitor n; any other name, the first monitor.
    void SelectMonitor(const char* deviceName);
    // The monitor (from 1) the window uses: the one SelectMonitor found, or
    // the first one it fell back to; 0 when there is none.
    int GetMonitorNumber() const { return m_Monitor.found; }
    void SetFullScreen(bool on);
    void ToggleFullScreen();
    void GetWindowedRect(RECT* out) const;
    // Shows a black client area (any thread).
    void FillBlack();
    bool IsFullScreen() const { return m_bFullScreen != 0; }

    // The size of monitor "\\.\DISPLAYn"; false when there is no such monitor.
    static bool GetMonitorSize(const char* deviceName, int* width, int* height);

    // Any thread: the client area's size as the window last had it, the
    // surface a worker renders a picture into, and the post that puts it on
    // screen (kept as the one latest picture; only the newest is painted).
    QSize GetClientSize() const;
    QImage MakePicture() const override;
    void PostPicture(QImage picture) override;
    // The latest posted picture (tests and overlays; any thread).
    QImage GetPicture() const override;
    // Number of pictures posted since creation (benchmarks; any thread).
    uint64_t GetPictureCount() const;

    // User-interface thread: the window (null when none) and its client
    // area inside it (full screen leaves the one-pixel frame out), for the
    // native surfaces of the players and the overlays.
    QWidget* GetWidget() const;
    QRect GetClientRect() const;
    // The guarded name under which the players draw into the window
    // (kNoVideoWindow when none; any thread).
    VideoWindowId GetVideoWindowId() const { return m_hVideoWindow.load(); }
    // The window's receiver handle (kNoWindow when none).
    HWND GetHandle() const { return m_hWnd.load(); }

private:
    friend class VideoWindow;
    void OnMoveOrSize(unsigned message);
    void OnSettleTimer();
    void Post(unsigned message) const;
    void StoreWindowedRect();
    void UpdateClientSize();
    void PlaceWindowed(const RECT& r);
    bool FitFrame();

    // user-interface thread only
    VideoWindow* m_pWindow = nullptr;
    std::atomic<HWND> m_hWnd{kNoWindow}; // read by posting threads
    std::atomic<VideoWindowId> m_hVideoWindow{kNoVideoWindow};
    int32_t m_bFullScreen = 0;
    int64_t m_nLastMoveMs = 0; // 0: no move or resize in progress
    HINSTANCE m_hInstance = nullptr;
    RECT m_rcWindowed = {100, 100, 720, 470};
    // The outer rectangle the last windowed placement asked for, while the
    // window manager's frame around it may still be unknown (set by
    // PlaceWindowed, checked once at the next settle).
    bool m_bFitFrame = false;
    RECT m_rcPlaced = {};
    struct MonitorSearch
    {
        uint8_t takeFirst = 0;
        char device[32] = {};
        int found = 0; // monitor number, 0 when none
    } m_Monitor;
    HWND m_hNotify = kNoWindow;
    CVideoMngr* m_pOwner = nullptr;

    // guarded by m_picLock (any thread)
    mutable std::mutex m_picLock;
    QImage m_Picture;
    QSize m_ClientSize;
    uint64_t m_nPictures = 0;
};

// The one video window, set while it exists (user-interface thread).
extern CVideoOut* g_pVideoOut;
