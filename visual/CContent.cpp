/*
 * Shows one item on a video window as a still picture, a video or a text screen, and lets the
 * owner poll for its end. The path is copied at construction; Start treats an empty one as nothing
 * to show, yet still answers true. A picture ends when the countdown begun by Start expires, a
 * video when its player is no longer open, and a text screen when a timer begun by the constructor
 * fires.
 */
#include "visual/CContent.h"

#include "core/Trace.h"
#include "platform/Paths.h"
#include "visual/Drawing.h"

#include <QTimer>

CContentImage::CContentImage(VideoWindowId output, const char* path, uint32_t durationMs, COLORREF background)
    : m_hOutput(output), m_dwDuration(durationMs), m_crBackground(background)
{
    // A null path is stored as an empty string, the one form of "no file" that Start tests for.
    CopyText(m_szPath, sizeof m_szPath, path ? path : "");
}

void CContentImage::Draw()
{
    DrawVideoWindowPicture(m_hOutput, [this](QImage& picture) { DrawImageFile(m_szPath, picture, m_crBackground); });
}

bool CContentImage::Start()
{
    if (m_szPath[0] != '\0') {
        Draw();
    }
    // The countdown begins even with an empty path, so an item without a picture still takes its
    // full duration.
    m_Chrono.Start(m_dwDuration);
    return true;
}

bool CContentImage::Stop()
{
    m_Chrono.Stop();
    return true;
}

bool CContentImage::Pause(bool)
{
    return true;
}

bool CContentImage::IsFinished()
{
    return m_Chrono.IsExpired();
}

bool CContentImage::Redraw()
{
    Draw();
    return true;
}

bool CContentImage::OnResize(RECT*)
{
    return true;
}

bool CContentImage::OnDisplayChange()
{
    return true;
}

CContentVideo::CContentVideo(VideoWindowId output, const char* path, float levelDb, int renderer)
    : m_hOutput(output), m_nRenderer(renderer), m_fLevel(levelDb)
{
    CopyText(m_szPath, sizeof m_szPath, path ? path : "");
}

bool CContentVideo::Start()
{
    if (m_szPath[0] == '\0') {
        return true;
    }
    if (m_Player.Open(m_szPath, m_fLevel, m_hOutput, m_nRenderer)) {
        m_Player.Play();
        // Under the video's own window the picture is black, as around the
        // video: once the video has gone nothing earlier shows through.
        DrawVideoWindowPicture(m_hOutput, [](QImage& picture) { picture.fill(Qt::black); });
    } else {
        // An open failure is only traced: the result stays true, so the caller cannot tell it from
        // success here.
        Trace(true, "DShowPlayer.Open failed for %s\n", m_szPath);
    }
    return true;
}

bool CContentVideo::Stop()
{
    m_Player.Stop();
    m_Player.Close();
    return true;
}

bool CContentVideo::Pause(bool pause)
{
    m_Player.SetPause(pause);
    return true;
}

bool CContentVideo::IsFinished()
{
    return !m_Player.IsOpen();
}

bool CContentVideo::Redraw()
{
    return true;
}

bool CContentVideo::OnResize(RECT* client)
{
    RECT r{};
    // A null client is replaced by an all-zero rectangle, so the player receives a valid pointer
    // either way.
    m_Player.FitVideoToWindow(client ? client : &r);
    return true;
}

bool CContentVideo::OnDisplayChange()
{
    m_Player.DisplayModeChanged();
    return true;
}

CContentEcran::CContentEcran(VideoWindowId output, const char* path, uint32_t durationMs)
    : m_hOutput(output), m_dwDuration(durationMs)
{
    CopyText(m_szPath, sizeof m_szPath, path ? path : "");
    // The time runs from the construction; the timer keeps firing until the
    // item goes.
    m_pTimer = std::make_unique<QTimer>();
    m_pTimer->setObjectName("CONTENTECRAN");
    // Start does not reset this flag: an item of 10000 ms built 3 s before its Start has about 7 s
    // left.
    QObject::connect(m_pTimer.get(), &QTimer::timeout, [this] { m_bFinished = true; });
    // QTimer takes a signed int, so longer durations are capped at 2147483647 ms, about 24 days,
    // instead of turning negative in the cast.
    m_pTimer->start(static_cast<int>(std::min<uint32_t>(durationMs, 0x7FFFFFFF)));
}

CContentEcran::~CContentEcran()
{
    // The timeout handler holds this, so the timer must not outlive the item.
    m_pTimer->stop();
}

void CContentEcran::Draw()
{
    // Over what the window shows: the text is laid on the picture already
    // there, and a text that draws nothing leaves it as it was.
    DrawOverVideoWindowPicture(m_hOutput,
                               [this](QImage& picture) { DrawTextFile(m_szPath, picture, "Segoe Script"); });
}

bool CContentEcran::Start()
{
    if (m_szPath[0] != '\0') {
        Draw();
    }
    return true;
}

bool CContentEcran::Stop()
{
    return true;
}

bool CContentEcran::Pause(bool)
{
    return true;
}

bool CContentEcran::IsFinished()
{
    return m_bFinished;
}

bool CContentEcran::Redraw()
{
    Draw();
    return true;
}

bool CContentEcran::OnResize(RECT*)
{
    return true;
}

bool CContentEcran::OnDisplayChange()
{
    return true;
}
