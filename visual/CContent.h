#pragma once
#include "core/TextStyle.h" // COLORREF
#include "platform/Rect.h"
#include "visual/CChrono.h"
#include "visual/DShowPlayer.h"
#include "visual/VideoSurface.h"

#include <memory>

class QTimer;

// One picture, video or text screen shown on the video window for a while,
// behind one interface: its owner starts it, polls whether it is over,
// pauses it, forwards the window's changes and deletes it. Items are made,
// started, polled, stopped and deleted on the user-interface thread; Pause
// may also come from the event engine (around messages). The output is a
// guarded window name: an item whose window has gone draws nothing.
class CContent
{
public:
    virtual ~CContent() = default;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool Pause(bool pause) = 0;
    virtual bool IsFinished() = 0;
};

class CContentVisual : public CContent
{
public:
    virtual bool Redraw() = 0;
    virtual bool OnResize(RECT* client) = 0;
    virtual bool OnDisplayChange() = 0;
};

// An image file drawn for a duration counted in whole seconds from its start;
// pausing does not extend it.
class CContentImage : public CContentVisual
{
public:
    CContentImage(VideoWindowId output, const char* path, uint32_t durationMs, COLORREF background);
    bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool IsFinished() override;
    bool Redraw() override;
    bool OnResize(RECT* client) override;
    bool OnDisplayChange() override;

private:
    void Draw();

    VideoWindowId m_hOutput;
    char m_szPath[260] = {};
    uint32_t m_dwDuration;
    COLORREF m_crBackground;
    CChrono m_Chrono;
};

// A video file played to its end (or its failure, or a stall).
class CContentVideo : public CContentVisual
{
public:
    CContentVideo(VideoWindowId output, const char* path, float levelDb, int renderer);
    bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool IsFinished() override;
    bool Redraw() override;
    bool OnResize(RECT* client) override;
    bool OnDisplayChange() override;

    DShowPlayer& Player() { return m_Player; }

private:
    VideoWindowId m_hOutput;
    int m_nRenderer;
    char m_szPath[260] = {};
    float m_fLevel;
    DShowPlayer m_Player;
};

// A text file drawn over the window for a duration counted from the item's
// construction. No media type leads to it.
class CContentEcran : public CContentVisual
{
public:
    CContentEcran(VideoWindowId output, const char* path, uint32_t durationMs);
    ~CContentEcran() override;
    bool Start() override;
    bool Stop() override;
    bool Pause(bool pause) override;
    bool IsFinished() override;
    bool Redraw() override;
    bool OnResize(RECT* client) override;
    bool OnDisplayChange() override;

private:
    void Draw();

    bool m_bFinished = false;
    VideoWindowId m_hOutput;
    char m_szPath[260] = {};
    uint32_t m_dwDuration;
    std::unique_ptr<QTimer> m_pTimer;
};
