#pragma once
#include <chrono>
#include <functional>
#include <thread>

// Asks done() until it holds or timeout has passed, running between() between
// two looks, and answers done() as it stands at the end: a wait for a state,
// never a sleep that hopes the state has come. done() is asked once more after
// the deadline, so a state reached during the last step still counts. Callers
// give generous bounds (the sanitizer runs are slow and run side by side);
// each wait ends as soon as its state holds. For a wait on the calling
// thread's events, see Pump.h.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      const std::function<void()>& between)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= end;
        if (done()) {
            return true;
        }
        if (late) {
            return false;
        }
        between();
    }
}

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& between)
{
    return WaitUntil(done, std::chrono::milliseconds(timeoutMs), between);
}

// Sleeps pollMs between two looks.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 5)
{
    return WaitUntil(done, std::chrono::milliseconds(timeoutMs),
                     [pollMs] { std::this_thread::sleep_for(std::chrono::milliseconds(pollMs)); });
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return WaitUntil(done, timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}
