#pragma once
#include <cstdint>

// Local time as the schedule sees it: weekday 0 is Sunday.
struct SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// The local time of the system clock, or of the clock a test installed.
void GetLocalTime(SYSTEMTIME* out);

// Milliseconds of the monotonic clock (steady_clock). The 32-bit form wraps
// after 49.7 days like a tick count; use the 64-bit one for durations.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// High-resolution counter: ticks and ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

void Sleep(uint32_t ms);

// Test seam: replaces the local-time source for the whole process (null
// restores the system clock). The function must be callable from any thread.
using LocalTimeSource = void (*)(SYSTEMTIME* out);
void SetLocalTimeSource(LocalTimeSource source);

// "MM/DD/YY" and "HH:MM:SS" of the current local time, for log stamps.
void FormatDateMDY(char out[9]);
void FormatTimeHMS(char out[9]);
// Both from one reading of the clock, so that a stamp taken at midnight never
// pairs one day's date with the other day's time.
void FormatDateTimeStamp(char date[9], char time[9]);
