#pragma once
#include <cstdint>

// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;

// The look of a text band: strip colour (also the text layer's colour key),
// text colour, strip opacity in percent and font face. Copied as one value.
struct TextStyle
{
    COLORREF FondCoul = 0;
    COLORREF TextCoul = 0;
    int32_t PctAlpha = 0;
    char FontName[128] = {};
};

// Field by field: the bytes after the face's terminator carry no meaning.
bool operator==(const TextStyle& a, const TextStyle& b);
inline bool operator!=(const TextStyle& a, const TextStyle& b)
{
    return !(a == b);
}
