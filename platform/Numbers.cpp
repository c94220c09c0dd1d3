#include "platform/Numbers.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// One C locale object for the process, made on first use (thread-safe static).
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

double ParseDouble(const char* text)
{
    return text ? strtod_l(text, nullptr, CLocale()) : 0.0;
}

long ParseLong(const char* text)
{
    return text ? strtol_l(text, nullptr, 10, CLocale()) : 0;
}

unsigned long ParseULong(const char* text)
{
    return text ? strtoul_l(text, nullptr, 10, CLocale()) : 0;
}

size_t FormatC(char* out, size_t size, const char* format, ...)
{
    if (!out || size == 0) {
        return 0;
    }
    // uselocale changes the calling thread's locale only, so other threads
    // formatting at the same time keep theirs.
    locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    int len = std::vsnprintf(out, size, format, args);
    va_end(args);
    uselocale(previous);
    if (len < 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(len) < size ? static_cast<size_t>(len) : size - 1;
}
