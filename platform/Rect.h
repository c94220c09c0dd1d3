#pragma once
#include <cstdint>

// A rectangle as left, top, right and bottom edges (right and bottom are one
// past the last pixel).
struct RECT
{
    int32_t left, top, right, bottom;
};
