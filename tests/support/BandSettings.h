#pragma once
#include "core/CAppcfg.h"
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

// Puts a band's place, style, speed and quality into the [Synthe] settings
// the video manager builds its band from; the switch and the texts' folder
// stay the caller's.
inline void SetBandSettings(CAppcfg& cfg, const SyntheConfig& band)
{
    cfg.PctLarg = band.PctLarg;
    cfg.PctHaut = band.PctHaut;
    cfg.PctPosX = band.PctPosX;
    cfg.PctPosY = band.PctPosY;
    cfg.SyntheStyle = band.Style;
    cfg.Vitesse = band.Vitesse;
    cfg.PerfsMax = band.PerfsMax;
}
