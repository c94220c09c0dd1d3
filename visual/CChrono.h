#pragma once
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>

// A one-shot countdown in whole seconds with a polling thread of its own.
// The time is counted on the monotonic clock in whole seconds from the second
// in which the thread started, the fraction of the duration dropped: 5000 ms
// expire between 4 and 5 s after the start, anything below 1000 ms at the
// first pass. Start, Stop and IsExpired run on the owner's thread.
class CChrono
{
public:
    CChrono() = default;
    virtual ~CChrono();
    CChrono(const CChrono&) = delete;
    CChrono& operator=(const CChrono&) = delete;

    // Starts the countdown once; the expired flag is never cleared.
    bool Start(uint32_t durationMs);
    // Without the lock.
    bool IsExpired() const { return m_bExpired.load(); }
    // Ends the thread and waits for it; with no thread only the flag is set.
    void Stop();

private:
    void ThreadLoop();

    CriticalSection m_cs;
    uint32_t m_dwDuration = 0;          // guarded by m_cs
    std::atomic<bool> m_bExpired{false}; // written by the thread
    std::atomic<bool> m_bStop{false};
    CThread m_thread; // started and joined under m_cs
};
