#pragma once
#include <cstdint>

// A local-time source for the scheduling tests: a date and time of day that,
// once set, runs on at the steady clock's pace (or stands still), crossing
// midnight into the next date. Installed for the whole process while set.
namespace TestClock {

// weekday is derived from the date.
void Set(int year, int month, int day, int hour, int minute, int second, int ms = 0, bool running = false);
// Keeps the date, moves the time of day.
void SetTime(int hour, int minute, int second, int ms = 0);
void SetRunning(bool running);
// The system clock again.
void Reset();
// Steady-clock milliseconds (GetTickCount64) at which the clock shows the
// given time of its current base date (running clocks only).
int64_t SteadyMsAt(int hour, int minute, int second);

} // namespace TestClock
