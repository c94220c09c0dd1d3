#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/PostMessage.h"
#include "platform/Sync.h"
#include "schedule/CJournee.h"

// The calendar: the day programme, the event engine (a thread waking every
// 200 ms that starts the first pending event when its minute has come and
// polls it until it has ended), the messages switch, the status text and the
// suspension handshake with the main window:
//   SetSuspended(true, WMU_GENERATE_DAY, mode) -> the engine lets a started
//   event end, suspends itself and posts WMU_GENERATE_DAY(mode) -> the main
//   window stamps the date and calls CJournee::StartGeneration -> the
//   generation posts WMU_DAY_GENERATED -> the main window calls
//   SetSuspended(false).
//
// Lock order: the calendar's lock, then the day programme's; the engine holds
// both for a whole tick, so the mixer, the video manager, the history and the
// trace are locked inside them. The user-interface thread takes the
// calendar's lock in GetStatusText, SetSuspended and EnableMessages.
class CCalendrier
{
public:
    CCalendrier() = default;
    // Stops the engine and waits for a generation still running.
    virtual ~CCalendrier();
    CCalendrier(const CCalendrier&) = delete;
    CCalendrier& operator=(const CCalendrier&) = delete;

    // UI thread. Starting does not resume a suspended engine.
    bool StartEngine();
    // UI thread. Ends the engine thread and waits for a running generation,
    // so neither outlives what it uses. Does not hold the lock while waiting.
    void StopEngine();
    void SetSuspended(bool suspend, uint32_t message, uint32_t wParam);
    // Switching on first marks done the events whose time has passed.
    void EnableMessages(bool on);
    // out holds at least 256 bytes.
    void GetStatusText(char* out);

    CJournee* GetJournee() { return &m_Journee; }
    // The calendar's lock: whoever deletes what the engine calls (the video
    // manager) holds it meanwhile.
    std::recursive_mutex& GetLock() { return m_cs; }

    bool IsRunning() const { return m_bRunning.load(); }
    bool IsSuspended();
    bool AreMessagesEnabled();

    // One pass of the engine (what the engine thread does every 200 ms).
    // Public for the benchmark; do not call it while the engine runs.
    void Tick();

    // Set by the main window before it starts the engine.
    HWND hNotifyWnd = kNoWindow;
    uint32_t uTickMsg = 0;

private:
    void EngineLoop();
    // The restore of a series whose last started event ended with
    // bFinASAEOF 0 and whose successor was then not started.
    void SettleOwedRestore(bool successorStarted);

    CJournee m_Journee;

    std::recursive_mutex m_cs;
    // guarded by m_cs
    uint32_t m_dwSuspendMessage = 0;
    uint32_t m_dwSuspendWParam = 0;
    bool m_bMessagesEnabled = false;
    bool m_bSuspendRequest = false;
    bool m_bSuspended = false;
    char m_szStatus[256] = {};
    CEvent* m_pOwedRestore = nullptr; // valid until the next purge, which needs a grant first

    // UI thread (StartEngine, StopEngine)
    CThread m_Engine;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_wakeLock; // wakes the engine's pause at a stop request
    std::condition_variable m_wake;
};

// "1 h 2 mn 5 s"; "" for 0. Nothing when out is null.
void FormatDuration(uint32_t seconds, char* out);

extern CCalendrier g_Calendrier;
