#pragma once
#include <cstdint>

// The C library's generator as the system uses it: per thread, values 0 to
// kRandMax, seeded explicitly.
constexpr int kRandMax = 32767;
int CrtRand();
void CrtSrand(uint32_t seed);
