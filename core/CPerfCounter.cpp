/*
 * Turns raw counter ticks into milliseconds, counted from Start or from the counter's origin.
 */
#include "core/CPerfCounter.h"

#include "platform/Clock.h"

bool CPerfCounter::Start()
{
    m_llStart = QueryPerformanceCounter();
    m_llFrequency = QueryPerformanceFrequency();
    return true;
}

double CPerfCounter::ElapsedMs() const
{
    if (m_llFrequency <= 0) {
        return 0.0;
    }
    // At 10000000 ticks per second, 25000 ticks give 2.5.
    return static_cast<double>(QueryPerformanceCounter() - m_llStart) /
           (static_cast<double>(m_llFrequency) / 1000.0);
}

int64_t CPerfCounter::GetFrequency()
{
    return QueryPerformanceFrequency();
}

double CPerfCounter::NowMs()
{
    // Below 1000 ticks per second this is 0 and must not divide.
    const int64_t ticksPerMs = QueryPerformanceFrequency() / 1000;
    if (ticksPerMs <= 0) {
        return 0.0;
    }
    return static_cast<double>(QueryPerformanceCounter() / ticksPerMs);
}
