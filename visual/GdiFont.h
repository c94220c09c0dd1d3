#pragma once
#include <QFont>

// Fonts asked for as the system's text code asks for them: by a cell height
// in pixels (ascent plus descent), where Qt's pixel size is the em size. The
// em size is derived from the face's own metrics, so a font asked for with a
// cell of 51 pixels draws lines about 51 pixels high whatever face fontconfig
// substitutes. Safe on any thread (QFont and QFontMetrics on QImage painting).

// The face at the em size whose cell height is closest to cellHeightPx (at
// least 1 pixel). antialias false asks for the default quality.
QFont MakeCellFont(const char* face, int cellHeightPx, bool antialias);

// The cell height, rounded to whole pixels, of a font (tmHeight).
int FontCellHeight(const QFont& font);
