#pragma once
#include "support/Wait.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

// Runs the calling thread's events until done() holds or timeoutMs has
// passed, and answers done() then (see Wait.h); the events run before each
// look at done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return done();
        },
        timeoutMs, 5);
}

// Runs the events for a while: for what must NOT happen within that time.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}
