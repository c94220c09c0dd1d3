#include "visual/CVideoMngr.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "visual/CLayerWindow.h"
#include "visual/CVideoProgram.h"
#include "visual/Direct3D.h"
#include "visual/Drawing.h"

#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int64_t MonotonicSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The receiver "VIDEOMNGR": the video window's reports arrive here as posted
// messages carrying the manager. User-interface thread.
class VideoMngrWindow : public QObject
{
public:
    VideoMngrWindow() : m_hWnd(RegisterMessageReceiver(this)) {}
    ~VideoMngrWindow() override { UnregisterMessageReceiver(m_hWnd); }
    HWND Handle() const { return m_hWnd; }

protected:
    bool event(QEvent* e) override
    {
        WindowMessage msg;
        if (!GetWindowMessage(e, &msg)) {
            return QObject::event(e);
        }
        if (auto* mngr = reinterpret_cast<CVideoMngr*>(msg.lParam)) {
            mngr->OnWindowMessage(msg.message);
        }
        return true;
    }

private:
    HWND m_hWnd;
};

CVideoMngr::CVideoMngr()
{
    m_pMsgWindow = std::make_unique<VideoMngrWindow>();
    m_hMsgWnd = m_pMsgWindow->Handle();
    m_pMessagePlayer = std::make_unique<DShowPlayer>();
}

CVideoMngr::~CVideoMngr()
{
    // Normally the programme control has closed us; make sure nothing runs.
    m_bStop = true;
    m_ImageThread.Join();
    m_pMsgWindow.reset();
    m_hMsgWnd = kNoWindow;
    if (m_pProgram) {
        m_pProgram->Stop();
        m_pProgram.reset();
    }
    CloseMessageVideo();
}

bool CVideoMngr::Init(HINSTANCE instance, const RECT* rect, bool fullScreen, int rendererKind)
{
    std::scoped_lock lock(m_cs);
    m_hInstance = instance;
    m_nRendererKind = rendererKind;
    (void)m_VideoOut.Create(instance, rect, m_hMsgWnd, this);
    char device[32];
    std::snprintf(device, sizeof device, "\\\\.\\DISPLAY%d", g_Appcfg.Monitor);
    m_VideoOut.SelectMonitor(device);
    // The check is made on the monitor the window really uses: a number
    // without a monitor plays on the first one, and video messages are
    // scheduled as that monitor allows.
    m_bDirect3D = ProbeDirect3D(m_VideoOut.GetMonitorNumber());
    if (fullScreen) {
        m_VideoOut.SetFullScreen(true);
    }
    if (g_Appcfg.EnableLogo) {
        LogoCreate();
    }
    BandCreate();
    m_bStop = false;
    if (!m_ImageThread.IsStarted() &&
        !m_ImageThread.Start("image-message", [this] { ImageMessageThread(); })) {
        Trace(true, "CVideoMngr::Init : pas de thread, un message image ne finit pas seul\n");
    }
    return true;
}

bool CVideoMngr::Close()
{
    std::scoped_lock lock(m_cs);
    // The image thread only tries the lock, so it ends while we hold it.
    m_bStop = true;
    m_ImageThread.Join();
    // The message player plays into the window: it goes before the window.
    CloseMessageVideo();
    BandDestroy();
    LogoDestroy();
    m_VideoOut.Destroy();
    return true;
}

bool CVideoMngr::StartProgram()
{
    std::scoped_lock lock(m_cs);
    if (m_bProgramRunning) {
        return true;
    }
    // A programme left by a failed start goes before the next one is made.
    if (m_pProgram) {
        m_pProgram->Stop();
        m_pProgram.reset();
    }
    CVideoProgramFactory* factory = GetVideoProgramFactory();
    if (factory) {
        m_pProgram = factory->CreateVideoProgram(g_Appcfg.PgmVideoCourant, g_Appcfg.IniPath, &m_VideoOut);
    }
    if (!m_pProgram) {
        g_Historique.Write("*** Aucun programme vidéo\n");
        m_VideoOut.FillBlack();
        return true;
    }
    if (m_pProgram->Start()) {
        m_bProgramRunning = 1;
        // A message on screen keeps it: the programme starts paused and is
        // resumed with the end of the series of messages.
        if (m_bImageShowing.load() || IsMessageVideoOpen()) {
            m_pProgram->Pause(true);
            // Its first picture went over the message: put the message back.
            if (m_bImageShowing.load()) {
                DrawImageFile(m_szImagePath, &m_VideoOut, g_Appcfg.FondCoul);
            }
        }
    }
    return true;
}

bool CVideoMngr::StopProgram()
{
    std::scoped_lock lock(m_cs);
    if (m_pProgram) {
        m_pProgram->Stop();
        m_pProgram.reset();
    }
    m_bProgramRunning = 0;
    return true;
}

bool CVideoMngr::PauseProgram(bool pause)
{
    std::scoped_lock lock(m_cs);
    m_bMessagePause = pause;
    ApplyPause();
    return true;
}

bool CVideoMngr::PauseProgramManual(bool pause)
{
    std::scoped_lock lock(m_cs);
    m_bManualPause = pause;
    ApplyPause();
    return true;
}

void CVideoMngr::ApplyPause()
{
    if (m_bProgramRunning && m_pProgram) {
        m_pProgram->Pause(m_bMessagePause || m_bManualPause);
    }
}

bool CVideoMngr::GetProgramDescription(char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    out[0] = '\0';
    if (m_bProgramRunning && m_pProgram) {
        m_pProgram->GetDescription(out);
    }
    return true;
}

bool CVideoMngr::Redraw()
{
    std::scoped_lock lock(m_cs);
    if (m_bImageShowing.load()) {
        DrawImageFile(m_szImagePath, &m_VideoOut, g_Appcfg.FondCoul);
    } else if (m_pMessagePlayer->HasGraph()) {
        // The message video is on screen: the paused programme stays behind.
    } else if (m_bManualPause) {
        // The operator's panel holds the window (its picture, its video or
        // the black screen): the paused programme stays behind it.
    } else if (m_pProgram) {
        m_pProgram->Redraw();
    }
    return true;
}

bool CVideoMngr::OnResize(const RECT* client)
{
    if (m_pProgram) {
        m_pProgram->OnResize(client);
    }
    return true;
}

bool CVideoMngr::OnDisplayChange()
{
    if (m_pProgram) {
        m_pProgram->OnDisplayChange();
    }
    return true;
}

void CVideoMngr::OnWindowMessage(unsigned message)
{
    switch (message) {
    case WMU_VIDEO_MOVING:
        if (g_Appcfg.Enable) {
            BandEnable(false);
        }
        LogoShow(false);
        break;
    case WMU_VIDEO_SETTLED:
        Redraw();
        BandRecreate();
        // A band the autofade hid for a message stays hidden until the
        // message series ends (switched on again, so that the end of the
        // series finds it enabled and shows it).
        if (g_Appcfg.Enable) {
            BandEnable(true);
            if (m_Ticker.bHiddenByMessage.load()) {
                m_Ticker.Show(false);
            }
        }
        if (g_Appcfg.EnableLogo) {
            LogoRecreate();
            LogoShow(true);
        }
        break;
    case WM_SIZE: {
        const QRect r = m_VideoOut.GetClientRect();
        const RECT client{0, 0, r.width(), r.height()};
        FitMessageVideo();
        OnResize(&client);
        break;
    }
    case WM_PAINT:
        // A paint-time test: no poll of the watchdog.
        if (m_pMessagePlayer->HasGraph()) {
            RepaintMessageVideo();
        }
        break;
    case WM_DISPLAYCHANGE:
        MessageVideoDisplayChanged();
        OnDisplayChange();
        break;
    default:
        break;
    }
}

bool CVideoMngr::ShowImageMessage(const char* path, unsigned durationMs)
{
    std::scoped_lock lock(m_cs);
    m_dwImageDurationMs = durationMs;
    CopyText(m_szImagePath, sizeof m_szImagePath, path ? path : "");
    Trace(true, "Play Fichier %s\n", m_szImagePath);
    bool loaded = false;
    DrawImageFile(m_szImagePath, &m_VideoOut, g_Appcfg.FondCoul, &loaded);
    m_nImageStartSec = MonotonicSeconds();
    m_bImageShowing = 1;
    return loaded;
}

void CVideoMngr::ImageMessageThread()
{
    while (!m_bStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (m_bImageShowing.load()) {
            const int64_t elapsed = MonotonicSeconds() - m_nImageStartSec;
            if (elapsed >= int64_t(m_dwImageDurationMs / 1000)) {
                m_bImageShowing = 0;
            }
        }
    }
}

bool CVideoMngr::PlayVideoMessage(const char* path, float volumeDb)
{
    std::scoped_lock lock(m_cs);
    return OpenMessageVideo(path, volumeDb);
}

bool CVideoMngr::IsVideoMessageDone()
{
    return !IsMessageVideoOpen();
}

bool CVideoMngr::SyntheIsEnabled()
{
    return m_Ticker.IsEnabled();
}

bool CVideoMngr::SyntheShow(bool show)
{
    return m_Ticker.Show(show);
}

// --- video messages ---

// The event engine builds and starts the graph here; a second message
// replaces a first that still plays (the player tears it down first). The
// message's own window is made last, so it lies over a paused programme's.
bool CVideoMngr::OpenMessageVideo(const char* path, float volumeDb)
{
    if (!path || !m_pMessagePlayer->Open(path, volumeDb, m_VideoOut.GetVideoWindowId(), m_nRendererKind)) {
        return false;
    }
    m_pMessagePlayer->Play();
    return true;
}

// The event's poll, also the player's stall watchdog.
bool CVideoMngr::IsMessageVideoOpen()
{
    return m_pMessagePlayer->IsOpen();
}

void CVideoMngr::CloseMessageVideo()
{
    m_pMessagePlayer->Stop();
    m_pMessagePlayer->Close();
}

void CVideoMngr::FitMessageVideo()
{
    RECT r{};
    m_pMessagePlayer->FitVideoToWindow(&r);
}

void CVideoMngr::RepaintMessageVideo()
{
    m_pMessagePlayer->Repaint();
}

void CVideoMngr::MessageVideoDisplayChanged()
{
    m_pMessagePlayer->DisplayModeChanged();
}

// --- logo and band ---

void CVideoMngr::LogoCreate()
{
    m_Logo.Create(m_VideoOut.GetWidget());
}

void CVideoMngr::LogoDestroy()
{
    m_Logo.Destroy();
}

void CVideoMngr::LogoShow(bool show)
{
    m_Logo.Show(show);
}

void CVideoMngr::LogoRecreate()
{
    m_Logo.Recreate();
}

void CVideoMngr::BandCreate()
{
    SyntheConfig config;
    config.Mode = kSyntheTicker;
    config.PctLarg = g_Appcfg.PctLarg;
    config.PctHaut = g_Appcfg.PctHaut;
    config.PctPosX = g_Appcfg.PctPosX;
    config.PctPosY = g_Appcfg.PctPosY;
    config.Style = g_Appcfg.SyntheStyle;
    config.Vitesse = g_Appcfg.Vitesse;
    config.PerfsMax = g_Appcfg.PerfsMax;
    m_Ticker.Create(m_VideoOut.GetWidget(), &config);
    m_Ticker.LoadTexts(nullptr, g_Appcfg.Path);
    m_Ticker.Enable(g_Appcfg.Enable);
    SetVideoTickerBand(&m_Ticker);
}

void CVideoMngr::BandDestroy()
{
    if (GetVideoTickerBand() == &m_Ticker) {
        SetVideoTickerBand(nullptr);
    }
    m_Ticker.Destroy();
}

void CVideoMngr::BandEnable(bool on)
{
    m_Ticker.Enable(on);
}

void CVideoMngr::BandRecreate()
{
    m_Ticker.Recreate();
}
