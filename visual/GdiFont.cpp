#include "visual/GdiFont.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kReferenceEmPx = 100;

} // namespace

QFont MakeCellFont(const char* face, int cellHeightPx, bool antialias)
{
    QFont font(QString::fromUtf8(face ? face : ""));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::PreferDefault);
    // Cell height grows linearly with the em size: measure it once at a large
    // size and scale.
    font.setPixelSize(kReferenceEmPx);
    const double cellAtReference = QFontMetricsF(font).height();
    int em = cellHeightPx;
    if (cellAtReference > 0.0) {
        em = int(std::lround(double(cellHeightPx) * kReferenceEmPx / cellAtReference));
    }
    font.setPixelSize(std::max(1, em));
    return font;
}

int FontCellHeight(const QFont& font)
{
    return int(std::lround(QFontMetricsF(font).height()));
}
