#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Re-entrant critical section (enter, try-enter, leave).
using CriticalSection = std::recursive_mutex;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// An event with the manual-reset or auto-reset semantics of a kernel event.
class CEventObject
{
public:
    explicit CEventObject(bool manualReset = false, bool initialState = false);
    void Set();
    void Reset();
    // True when signalled within timeoutMs (kInfinite waits for ever).
    bool Wait(uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bManualReset;
    bool m_bSignalled;
};

// A worker thread whose end its owner can poll (the exit-code test) or join:
// the one way the tree runs a thread of its own. It carries a name, which the
// system shows in its thread lists (top -H, gdb, perf).
class CThread
{
public:
    CThread() = default;
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts fn on a new thread named name (its first 15 bytes); false when
    // one is still running or the thread could not be made.
    bool Start(const char* name, std::function<void()> fn, bool aboveNormalPriority = false);
    // The same, named "quorvel".
    bool Start(std::function<void()> fn, bool aboveNormalPriority = false);
    // True while the thread's function has not returned.
    bool IsRunning() const;
    // True from Start until Join, also after the function has returned.
    bool IsStarted() const { return m_thread.joinable(); }
    // Waits for the end of the thread (no-op when none was started).
    void Join();

private:
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
};

// Best effort: raises the calling thread's priority; failure is ignored.
void SetCurrentThreadAboveNormal();
