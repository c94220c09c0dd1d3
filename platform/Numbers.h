#pragma once
#include <cstddef>

// Numbers in the C locale whatever the user's locale ("-12.0", never "-12,0").
double ParseDouble(const char* text);       // strtod semantics, C locale
long ParseLong(const char* text);           // strtol(text, nullptr, 10) semantics
unsigned long ParseULong(const char* text); // strtoul(text, nullptr, 10) semantics
// printf with the C locale's decimal point, bounded; answers the length written.
size_t FormatC(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
