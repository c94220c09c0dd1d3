#pragma once
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// Runs the calling thread's events until done() holds or timeoutMs has
// passed, and answers done() then: a wait for a state, never a sleep that
// hopes the state has come. Callers give generous bounds (the sanitizer runs
// are slow and run side by side); each wait ends as soon as its state holds.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Runs the events for a while: for what must NOT happen within that time.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}
