#pragma once
#include <cstdint>

#include "platform/Clock.h"

// Dates as the rules carry them: year*10000 + month*100 + day.

// Year, then month, then day: -1 when a is earlier, 1 when later, 0 when equal.
int CompareDate(const SYSTEMTIME* a, const SYSTEMTIME* b);
// Every field of out to 0, then year, month and day from ymd (no range test).
bool DateFromYmd(uint32_t ymd, SYSTEMTIME* out);
// 0 for a null date.
int32_t YmdFromDate(const SYSTEMTIME* date);
