/*
 * Two styles are equal when colours, opacity and font face match, case included.
 */
#include "core/TextStyle.h"

#include <cstring>

bool operator==(const TextStyle& a, const TextStyle& b)
{
    return a.FondCoul == b.FondCoul && a.TextCoul == b.TextCoul && a.PctAlpha == b.PctAlpha &&
           std::strncmp(a.FontName, b.FontName, sizeof a.FontName) == 0;
}
