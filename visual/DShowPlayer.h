#pragma once
#include "platform/PostMessage.h"
#include "platform/Rect.h"
#include "platform/Sync.h"
#include "visual/HResult.h"
#include "visual/VideoSurface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
class CVideoRenderer;
class PlayerMessageWindow;

// Messages of the player's own message window; wParam is the generation of
// the pipeline they speak of, so that a late one never touches the next file.
constexpr unsigned WMA_GRAPH_EVENT = 0x8001;
constexpr unsigned WMA_PLAYBACK_END = 0x8002;

// The state of a player's pipeline.
enum PlaybackState : int
{
    STATE_NO_GRAPH = 0,
    STATE_RUNNING = 1,
    STATE_PAUSED = 2,
    STATE_STOPPED = 3, // built and prerolled, not running
};

// The volume of a playback in hundredths of a decibel, as the settings give
// it: -60 dB and below is -10000, silence; the rest is truncated toward zero.
int VolumeHundredths(float volumeDb);
// The linear gain of that volume: 10^(dB/20), 0 at -60 dB and below.
double VolumeGain(float volumeDb);

// Plays one video file at a time, picture and sound, into a native window of
// its own inside a video window that belongs to someone else. The pipeline is
// a playbin with one of the renderers' sinks; the sound goes to the default
// audio sink. The end of every playback (end of file, error, stall) is carried
// out on the user-interface thread by the player's message window.
//
// Threads: construct and destroy on the UI thread. Open, Play and IsOpen run
// on the owner's thread (event engine, looped-video worker or UI thread); the
// rest on any thread. Every public operation takes the player's lock except
// the playing-flag tests at the start of Play and Stop. Lock order: the
// owner's lock, then the player's; the player never takes an owner's lock and
// the streaming threads never take the player's.
class DShowPlayer
{
public:
    DShowPlayer();
    ~DShowPlayer();
    DShowPlayer(const DShowPlayer&) = delete;
    DShowPlayer& operator=(const DShowPlayer&) = delete;

    // Builds the pipeline and prerolls it (10 s at most); false when the file
    // cannot be played, with the "Codec vidéo absent" warning when its video
    // has no decoder. A pipeline still held is torn down first.
    bool Open(const char* path, float volumeDb, VideoWindowId videoWindow, int rendererKind);
    bool Play();
    bool Stop();
    bool Close();
    // Whether the player was playing.
    bool SetPause(bool pause);
    // The owner's periodic poll: whether a pipeline exists, and the stall
    // watchdog. A poll that finds the position unchanged and not 0 while
    // running counts, at most one per 50 ms; once at least five such polls
    // span a second or more without progress the playback is ended. A
    // position that stays 0 for 10 s while running ends it too. Progress
    // resets both.
    bool IsOpen();
    // Whether a pipeline exists, without the watchdog (for paint-time tests).
    bool HasGraph();
    bool SetVolume(float volumeDb);
    // Makes the picture fill the video window's client area, whose
    // rectangle in the window is written to out; -1 for a null out, 0
    // without a renderer.
    HRESULT FitVideoToWindow(RECT* out);
    void Repaint();
    void DisplayModeChanged();
    bool HasVideo();
    HRESULT GetTimes(unsigned* positionMs, unsigned* durationMs);
    // Shows or hides the player's own window inside the video window, so the
    // video window's own picture can be seen while a paused player waits.
    void ShowSurface(bool show);

    // Observers for owners and tests.
    int State();
    bool IsPlaying() const { return m_bPlaying.load(); }
    unsigned Generation() const { return m_nGeneration.load(); }
    // The pipeline (a playbin), null without a graph; for tests that act on
    // it behind the player's back.
    GstElement* Pipeline();
    // The message window's handle (tests post late messages to it).
    HWND MessageWindow() const { return m_hMessageWindow; }

    // The message window's work, on the UI thread.
    void OnWindowMessage(unsigned message, uintptr_t wParam);

    // Off: an Open or a playback that fails again for the same file as the
    // last failed one traces and warns nothing (an owner that retries a file
    // reports it once until it plays again). On by default. A file fails when
    // it cannot be opened, or when its playback ends before its position has
    // moved; it plays again once its position moves.
    void SetReportRepeatedFailures(bool report);
    // Whether the last playback that ended by itself (end of file, error,
    // watchdog) had played nothing.
    bool LastPlaybackFailed() const { return m_bLastPlaybackFailed.load(); }

    // Replaces the clock of the watchdog (milliseconds, monotonic) for tests.
    void SetWatchdogClockForTest(uint64_t (*clock)());

private:
    struct Graph;
    HRESULT BuildGraph(const char* path, std::unique_ptr<Graph>* out);
    // Drops the pipeline; whether there was one. Lock held.
    bool TearDown();
    // Hands the heap's free pages back to the system. Without the lock.
    static void ReturnFreedPages();
    HRESULT RunGraph();
    HRESULT PauseGraph();
    HRESULT StopGraph();
    void HandleGraphEvents(unsigned generation);
    void PostEnd(unsigned generation);
    uint64_t Now() const;

    char m_szPath[260] = {};
    std::atomic<bool> m_bPlaying{false};
    CriticalSection m_cs;
    // One Open at a time: the preroll runs without m_cs, so that the UI
    // thread never waits for a file while a worker opens one.
    std::mutex m_openLock;

    // guarded by m_cs
    VideoWindowId m_hVideoWindow = kNoVideoWindow;
    int m_nRendererKind = 0;
    float m_fVolume = 0.0f;
    int m_nState = STATE_NO_GRAPH;
    unsigned m_dwLastPosition = 0;
    int m_nStallCount = 0;
    uint64_t m_qwStallSince = 0;  // first counted poll of the current stall
    uint64_t m_qwLastCounted = 0; // last poll that counted
    uint64_t m_qwZeroSince = 0;   // first poll at position 0 while running; 0 none
    bool m_bEndPosted = false;    // the watchdog has asked for the end of this pipeline
    std::unique_ptr<Graph> m_pGraph;
    uint64_t (*m_pClock)() = nullptr;
    bool m_bReportRepeats = true;
    bool m_bQuietOpen = false; // this Open repeats the last failure quietly; Open only
    char m_szLastFailed[260] = {}; // the file that failed last; "" once a file plays
    std::atomic<bool> m_bLastPlaybackFailed{false};
    char m_szMissingElement[64] = {}; // Open only: the element the last build could not make

    std::atomic<unsigned> m_nGeneration{0}; // of the pipeline built last

    // fixed from construction to destruction
    HWND m_hMessageWindow = kNoWindow;
    std::unique_ptr<PlayerMessageWindow> m_pMessageWindow;
};

// Initialises the media framework once; false when it cannot start. Any
// thread; every player calls it.
bool InitMediaFramework();
