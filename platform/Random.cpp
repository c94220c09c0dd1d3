#include "platform/Random.h"

namespace {

// Linear congruential generator with the C library's constants; its state is
// per thread so that each worker's sequence depends on its own seed only.
thread_local uint32_t t_randState = 1;

} // namespace

int CrtRand()
{
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFFu);
}

void CrtSrand(uint32_t seed)
{
    t_randState = seed;
}
