/*
 * Supplies wall-clock time, monotonic counters and log stamps. The formatters take their time from
 * GetLocalTime, which calls the installed source or else the system clock, so a replaced source
 * shows in the stamps too. The tick and performance counters read steady_clock and ignore that
 * source.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

std::atomic<LocalTimeSource> s_localTimeSource{nullptr};

void SystemLocalTime(SYSTEMTIME* out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    out->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out->wDay = static_cast<uint16_t>(local.tm_mday);
    out->wHour = static_cast<uint16_t>(local.tm_hour);
    out->wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second (60) is shown as 59.
    out->wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

} // namespace

void GetLocalTime(SYSTEMTIME* out)
{
    if (!out) {
        return;
    }
    // Loaded once, so a source removed by another thread between the test and the call cannot
    // become a null call.
    LocalTimeSource source = s_localTimeSource.load();
    if (source) {
        source(out);
    } else {
        SystemLocalTime(out);
    }
}

void SetLocalTimeSource(LocalTimeSource source)
{
    s_localTimeSource.store(source);
}

uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount()
{
    // Keeps the low 32 bits; unsigned subtraction of two readings stays right across one wrap.
    return static_cast<uint32_t>(GetTickCount64());
}

int64_t QueryPerformanceCounter()
{
    using namespace std::chrono;
    return static_cast<int64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t QueryPerformanceFrequency()
{
    // Must match the nanoseconds that QueryPerformanceCounter returns.
    return 1000000000;
}

void Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

void FormatDate(const SYSTEMTIME& t, char out[9])
{
    // The % 100 holds each field to two digits, so the text is 8 characters plus the terminator
    // whatever the source supplies; 2024 prints as "24".
    std::snprintf(out, 9, "%02u/%02u/%02u", t.wMonth % 100u, t.wDay % 100u, t.wYear % 100u);
}

void FormatTime(const SYSTEMTIME& t, char out[9])
{
    std::snprintf(out, 9, "%02u:%02u:%02u", t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
}

} // namespace

void FormatDateMDY(char out[9])
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FormatDate(t, out);
}

void FormatTimeHMS(char out[9])
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FormatTime(t, out);
}

void FormatDateTimeStamp(char date[9], char time[9])
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FormatDate(t, date);
    FormatTime(t, time);
}
