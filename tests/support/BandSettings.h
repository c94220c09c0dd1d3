#pragma once
#include "visual/CSynthe.h"

#include <cstdio>

// The band of scrolling texts the tests look at: a ticker across 90 % of the
// width near the bottom, white Arial on a 60 % strip, at speed 7, drawn at
// the best quality.
inline SyntheConfig TickerSettings()
{
    SyntheConfig c;
    c.Mode = kSyntheTicker;
    c.PctLarg = 90;
    c.PctHaut = 6;
    c.PctPosX = 8;
    c.PctPosY = 87;
    c.Style.FondCoul = 0x00804020;
    c.Style.TextCoul = 0x00FFFFFF;
    c.Style.PctAlpha = 60;
    std::snprintf(c.Style.FontName, sizeof c.Style.FontName, "Arial");
    c.Vitesse = 7;
    c.PerfsMax = true;
    return c;
}
