#pragma once
#include <cstdint>

// A rectangle in a window's client coordinates: right and bottom are
// exclusive, so the width is right - left.
struct RECT
{
    int32_t left, top, right, bottom;
};
