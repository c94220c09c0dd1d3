#pragma once
#include "platform/PostMessage.h"
#include "platform/Sync.h"
#include "streaming/CInternet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CMixout;

// Plays one web radio stream in a mixer slot and keeps it playing: a watch
// thread connects after a connectivity check, restarts a stream whose ring
// is nearly full and reconnects one that was lost (its ring empty once it
// had built its margin, or no decoded audio for kSilentStreamMs), every
// 500 ms. Failed attempts back off (1 s, 2 s, then every kMaxBackoffMs, so
// that a station that returns is tried again within 4.5 s), traced once per
// run of failures (and when its kind changes: lost, unreachable, a format
// that cannot be played); the end of a run is traced once the new
// connection holds. A stream lost within kHeldMs of its connection, or
// before it built its margin, counts as a failed attempt.
//
// Start and Stop belong to the user-interface thread and never wait for the
// network: Stop frees the slot at once and leaves the watch to end on its
// own, which then posts the stop notification when one is set. The watch
// holds no lock of this object while it checks or connects.
class CWebradio
{
public:
    static constexpr uint32_t kWatchPeriodMs = 500;
    static constexpr uint32_t kSilentStreamMs = 5000;
    static constexpr uint32_t kFirstBackoffMs = 1000;
    // With the 500 ms passes an attempt follows the last within 4.5 s.
    static constexpr uint32_t kMaxBackoffMs = 4000;
    static constexpr uint32_t kHeldMs = 5000;
    // A failed play after this much of the station's body is a format the
    // decoder cannot read, not a station that did not answer.
    static constexpr uint64_t kUnplayableProofBytes = 4096;

    CWebradio() = default;
    virtual ~CWebradio(); // ends the watches still running, without touching the mixer
    CWebradio(const CWebradio&) = delete;
    CWebradio& operator=(const CWebradio&) = delete;

    // Plays url in a slot of mixer, in group (null for none; in a group the
    // group's level is the gain) or at levelDb without one. False for a null
    // address or when the watch cannot be started; when already running
    // nothing changes.
    bool Start(const char* url, CMixout* mixer, const char* group, float levelDb = 0.0f);
    void Stop();
    // Where the end of a stopped watch is posted (wParam 0); kNoWindow for
    // none.
    void SetStopNotify(HWND window, unsigned message);
    // Waits until every stopped watch has ended (at most waitMs); true when
    // none runs. For the shutdown, while the mixer still exists.
    bool WaitStopped(uint32_t waitMs);

    // Momentary values for displays, read without waiting.
    int GetSlot() const;
    bool IsRunning() const;
    bool IsStreamAbsent() const;
    int32_t GetFillPercent() const;

private:
    struct Watch;
    static void WatchThread(const std::shared_ptr<Watch>& watch);
    // Joins the watches that have ended. m_cs held.
    void ReapEnded();

    mutable std::mutex m_cs; // guards the fields below, never held while waiting
    std::shared_ptr<Watch> m_pCurrent;
    struct Ending
    {
        std::shared_ptr<Watch> watch;
        std::unique_ptr<CThread> thread; // stays in place while it runs
    };
    std::vector<Ending> m_Watches; // the current one last
    HWND m_hNotifyWnd = kNoWindow;
    unsigned m_nNotifyMsg = 0;
};

extern CWebradio g_WebradioProgramme;
extern CWebradio g_WebradioTest;
