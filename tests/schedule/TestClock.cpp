/*
 * Keeps a fake time as a base in milliseconds plus, when running, the GetTickCount64 time passed
 * since that base was taken. Source turns it into a SYSTEMTIME, and Set installs Source as the
 * local time. Each change of base also takes a new tick reading under s_lock, so the two stay a
 * pair.
 */
#include "TestClock.h"

#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

std::mutex s_lock;
int64_t s_baseMs = 0;       // guarded by s_lock: ms since the epoch (UTC arithmetic)
int64_t s_steadyAtBase = 0; // guarded by s_lock
bool s_bRunning = false;    // guarded by s_lock

int64_t EpochMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, so no time zone or summer time shifts them; gmtime_r in
    // Source reverses it.
    return static_cast<int64_t>(timegm(&t)) * 1000 + ms;
}

// The caller must hold s_lock, which is not recursive and so cannot be taken again here.
int64_t NowMsLocked()
{
    int64_t now = s_baseMs;
    if (s_bRunning) {
        now += static_cast<int64_t>(GetTickCount64()) - s_steadyAtBase;
    }
    return now;
}

void Source(SYSTEMTIME* out)
{
    int64_t now;
    {
        std::scoped_lock lock(s_lock);
        now = NowMsLocked();
    }
    std::time_t secs = static_cast<std::time_t>(now / 1000);
    std::tm t{};
    gmtime_r(&secs, &t);
    out->wYear = static_cast<uint16_t>(t.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    out->wDay = static_cast<uint16_t>(t.tm_mday);
    out->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out->wHour = static_cast<uint16_t>(t.tm_hour);
    out->wMinute = static_cast<uint16_t>(t.tm_min);
    out->wSecond = static_cast<uint16_t>(t.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(now % 1000);
}

} // namespace

namespace TestClock {

void Set(int year, int month, int day, int hour, int minute, int second, int ms, bool running)
{
    {
        std::scoped_lock lock(s_lock);
        s_baseMs = EpochMs(year, month, day, hour, minute, second, ms);
        s_steadyAtBase = static_cast<int64_t>(GetTickCount64());
        s_bRunning = running;
    }
    // Installed last, so a reader never meets a base that has not been set.
    SetLocalTimeSource(&Source);
}

void SetTime(int hour, int minute, int second, int ms)
{
    std::scoped_lock lock(s_lock);
    const int64_t now = NowMsLocked();
    // UTC days all last 86400000 ms here, so the remainder is the time of day.
    const int64_t midnight = now - (now % 86400000);
    s_baseMs = midnight + ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
    s_steadyAtBase = static_cast<int64_t>(GetTickCount64());
}

void SetRunning(bool running)
{
    std::scoped_lock lock(s_lock);
    // Read before s_steadyAtBase and s_bRunning change, or the time run so far would be lost.
    s_baseMs = NowMsLocked();
    s_steadyAtBase = static_cast<int64_t>(GetTickCount64());
    s_bRunning = running;
}

void Reset()
{
    SetLocalTimeSource(nullptr);
}

int64_t SteadyMsAt(int hour, int minute, int second)
{
    std::scoped_lock lock(s_lock);
    const int64_t midnight = s_baseMs - (s_baseMs % 86400000);
    const int64_t target = midnight + ((hour * 60 + minute) * 60 + second) * 1000LL;
    // With a base of 23:59:58 taken at tick 5000, 23:59:59 gives 6000 and hour 24, the next
    // midnight, gives 7000.
    return s_steadyAtBase + (target - s_baseMs);
}

} // namespace TestClock
