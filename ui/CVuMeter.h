#pragma once
#include "core/TextStyle.h"
#include "platform/Rect.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QWidget;

// The level of a bar that nothing feeds: the main window shows it when the
// mixer plays nothing, and bars beyond the mixer's channel count start there.
constexpr float kVuSilenceDb = -110.0f;

// One level bar drawn into a rectangle of a window (in practice a static
// control): a background, a bar whose length follows a level in dB, the
// bar in the over colour when the peak reaches 0 dB, and a black line at the
// bar's end. The meter keeps its state and paints it when its window paints;
// a new level asks for a repaint of its rectangle only when the level or the
// peak changed. UI thread only.
class CVuMeter : public QObject
{
public:
    CVuMeter();
    ~CVuMeter() override;

    // The window is drawn on from now on; the over colour keeps its default.
    bool Init(QWidget* window, const RECT& rect, COLORREF normalColour, COLORREF backgroundColour,
              int orientation);
    bool Detach();
    // False (nothing repainted) when the bar would be drawn as it is: the
    // same length in pixels and the same colour (peak at 0 dB or above, or
    // not). The values are kept in either case.
    bool SetLevel(float levelDb, float peakDb);
    // False when detached.
    bool Draw(float levelDb, float peakDb);

    float LastLevelDb() const { return m_fLastLevel; }
    float LastPeakDb() const { return m_fLastPeak; }
    // The bar's extent for the last drawing, in pixels along the bar (0 when
    // empty); what Paint draws.
    int BarLengthPixels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Paint(QWidget* window) const;
    int BarLengthFor(float levelDb) const;

    QPointer<QWidget> m_pWindow;
    RECT m_rect{0, 0, 0, 0};
    COLORREF m_normalColour;
    COLORREF m_overColour;
    COLORREF m_backgroundColour;
    int m_nOrientation = 1;
    float m_fLastLevel = 0.0f;
    float m_fLastPeak = 0.0f;
    // The first SetLevel always draws, whatever the starting values; nothing
    // is shown before the first drawing.
    bool m_bHasLast = false;
    bool m_bDrawn = false;
};

// The main window's layout of n bars stacked from the top in a client area of
// width x height pixels: bar height h = (height - n - 1) / n, bar i from
// (1, (h + 1) i + 1) to (width - 2, (h + 1) i + h). False (no rectangle) for
// n below 1 or i outside 0..n-1.
bool StackedBarRect(int width, int height, int n, int i, RECT* out);

// Creates the n stacked meters of an area (none for n below 1), each set up
// with Init and fed kVuSilenceDb once, so that every bar shows silence until
// the mixer gives it a level.
std::vector<std::unique_ptr<CVuMeter>> CreateStackedVuMeters(QWidget* area, int n, COLORREF barColour,
                                                             COLORREF backgroundColour);
