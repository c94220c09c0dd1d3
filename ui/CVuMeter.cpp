/*
 * Paints a level bar on a widget it does not own, by filtering that widget's paint events.
 * SetLevel compares the new bar with the last one and calls Draw only when it would look
 * different; Draw stores the levels and schedules a repaint, and eventFilter does the painting
 * when that repaint arrives. Init has to attach a window before anything shows. The functions at
 * the end split one widget into several such bars.
 */
#include "ui/CVuMeter.h"

#include "audio/AudioFormat.h"
#include "ui/DialogLook.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

// Init replaces the normal and background colours; the red for peaks at or above 0 dB stays.
CVuMeter::CVuMeter()
    : m_normalColour(RGB(0, 255, 0)), m_overColour(RGB(255, 0, 0)), m_backgroundColour(RGB(198, 198, 198))
{
}

CVuMeter::~CVuMeter()
{
    Detach();
}

bool CVuMeter::Init(QWidget* window, const RECT& rect, COLORREF normalColour, COLORREF backgroundColour,
                    int orientation)
{
    // Comes before the new rectangle is stored, because Detach repaints the old one to erase its
    // bar.
    Detach();
    m_pWindow = window;
    m_rect = rect;
    m_normalColour = normalColour;
    m_backgroundColour = backgroundColour;
    m_nOrientation = orientation;
    if (window) {
        // Painted after the window's own background, before its paintEvent,
        // which for a static control draws only its frame at the border.
        window->installEventFilter(this);
    }
    return true;
}

bool CVuMeter::Detach()
{
    if (m_pWindow) {
        m_pWindow->removeEventFilter(this);
        // update only schedules the repaint; it comes after the filter is gone, so the widget
        // paints this area without the bar.
        m_pWindow->update(
            QRect(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top));
    }
    m_pWindow = nullptr;
    m_bDrawn = false;
    return true;
}

bool CVuMeter::SetLevel(float levelDb, float peakDb)
{
    // Only whole pixels and the side of 0 dB on which the peak lies count. On 200 pixels, gains of
    // 0.25 and 0.252 both give 50, so nothing is repainted.
    if (m_bHasLast && BarLengthFor(levelDb) == BarLengthFor(m_fLastLevel) &&
        (peakDb >= 0.0f) == (m_fLastPeak >= 0.0f)) {
        // The same bar in the same colour: kept, not repainted.
        m_fLastLevel = levelDb;
        m_fLastPeak = peakDb;
        return false;
    }
    Draw(levelDb, peakDb);
    return true;
}

bool CVuMeter::Draw(float levelDb, float peakDb)
{
    m_fLastLevel = levelDb;
    m_fLastPeak = peakDb;
    m_bHasLast = true;
    if (!m_pWindow) {
        // Without a window the levels are still stored, so BarLengthPixels keeps answering.
        return false;
    }
    m_bDrawn = true;
    m_pWindow->update(QRect(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top));
    return true;
}

int CVuMeter::BarLengthPixels() const
{
    return BarLengthFor(m_fLastLevel);
}

int CVuMeter::BarLengthFor(float levelDb) const
{
    // The clamp keeps a gain above 1 from making the bar longer than the rectangle.
    float ratio = std::clamp(DbToGain(levelDb) * 1000.0f, 0.0f, 1000.0f) / 1000.0f;
    const int extent = (m_nOrientation == 1) ? m_rect.right - m_rect.left : m_rect.bottom - m_rect.top;
    return int(float(extent) * ratio);
}

void CVuMeter::Paint(QWidget* window) const
{
    const QRect r(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    if (r.isEmpty()) {
        return;
    }
    QPainter p(window);
    // Clears the whole rectangle first, so a bar that shrinks leaves nothing behind.
    p.fillRect(r, ColorRefToQColor(m_backgroundColour));
    const QColor bar = ColorRefToQColor(m_fLastPeak >= 0.0f ? m_overColour : m_normalColour);
    const int length = BarLengthPixels();
    if (length == 0) {
        return;
    }
    if (m_nOrientation == 1) {
        const int x = m_rect.left + length;
        p.fillRect(QRect(m_rect.left, m_rect.top, x - m_rect.left, r.height()), bar);
        p.fillRect(QRect(x, m_rect.top, 1, r.height()), Qt::black);
    } else {
        // Vertical bars grow up from the bottom: with bottom 100 and length 50 the bar starts at
        // 50, and the black line covers its top row.
        const int y = m_rect.bottom - length;
        p.fillRect(QRect(m_rect.left, y, r.width() - 1, m_rect.bottom - y), bar);
        p.fillRect(QRect(m_rect.left, y, r.width() - 1, 1), Qt::black);
    }
}

bool CVuMeter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_pWindow && m_bDrawn) {
        Paint(m_pWindow);
    }
    // False lets the event go on to the widget's own paintEvent and to the filters of other meters
    // on the same widget.
    return false;
}

bool StackedBarRect(int width, int height, int n, int i, RECT* out)
{
    if (n < 1 || i < 0 || i >= n || !out) {
        return false;
    }
    // Leaves n + 1 pixels for spacing. Height 41 with 4 bars gives h = 9, so tops lie 10 apart: 1
    // to 9, then 11 to 19.
    const int h = (height - n - 1) / n;
    *out = RECT{1, (h + 1) * i + 1, width - 2, (h + 1) * i + h};
    return true;
}

std::vector<std::unique_ptr<CVuMeter>> CreateStackedVuMeters(QWidget* area, int n, COLORREF barColour,
                                                             COLORREF backgroundColour)
{
    std::vector<std::unique_ptr<CVuMeter>> meters;
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (!StackedBarRect(area ? area->width() : 0, area ? area->height() : 0, n, i, &r)) {
            break;
        }
        // Held by pointer because Init registers the meter's address as the filter, and it must
        // not change when the vector grows.
        auto meter = std::make_unique<CVuMeter>();
        if (area) {
            meter->Init(area, r, barColour, backgroundColour, 1);
            meter->SetLevel(kVuSilenceDb, kVuSilenceDb);
        }
        meters.push_back(std::move(meter));
    }
    return meters;
}
