/*
 * Converts dates to and from the rules' packed numbers and compares two dates by day alone,
 * ignoring the time of day.
 */
#include "schedule/Dates.h"

#include <cstring>

int CompareDate(const SYSTEMTIME* a, const SYSTEMTIME* b)
{
    if (a->wYear != b->wYear) {
        return a->wYear < b->wYear ? -1 : 1;
    }
    if (a->wMonth != b->wMonth) {
        return a->wMonth < b->wMonth ? -1 : 1;
    }
    if (a->wDay != b->wDay) {
        return a->wDay < b->wDay ? -1 : 1;
    }
    return 0;
}

bool DateFromYmd(uint32_t ymd, SYSTEMTIME* out)
{
    if (!out) {
        return false;
    }
    std::memset(out, 0, sizeof(*out));
    // 20240315 gives 20240315 / 10000 = 2024, 315 / 100 = 3 and 20240315 % 100 = 15.
    out->wYear = static_cast<uint16_t>(ymd / 10000);
    out->wMonth = static_cast<uint16_t>((ymd % 10000) / 100);
    out->wDay = static_cast<uint16_t>(ymd % 100);
    return true;
}

int32_t YmdFromDate(const SYSTEMTIME* date)
{
    if (!date) {
        return 0;
    }
    return (static_cast<int32_t>(date->wYear) * 100 + date->wMonth) * 100 + date->wDay;
}
