#include "ui/CVuMeter.h"

#include "ui/DialogLook.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class VuMeter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        area.resize(120, 40);
        area.setAutoFillBackground(true);
        // White differs from the meter's colours, so paint outside the rectangle would show.
        QPalette pal = area.palette();
        pal.setColor(QPalette::Window, Qt::white);
        area.setPalette(pal);
    }
    QImage Shot() { return area.grab().toImage(); }

    QWidget area;
};

// The first two are UI_COLOR_VUMETER and UI_COLOR_BACKGROUND as QColor; kOver replaces the bar
// colour once the peak reaches 0 dB.
const QColor kBar(96, 103, 175), kBack(255, 187, 17), kOver(255, 0, 0);

} // namespace

TEST_F(VuMeter, HorizontalBarFollowsTheLevel)
{
    CVuMeter meter;
    // x from 1, 100 pixels wide.
    meter.Init(&area, RECT{1, 2, 101, 12}, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND, 1);
    struct Case
    {
        float levelDb, peakDb;
        int length;
        QColor colour;
    };
    // The length is 100 * 10^(dB / 20): -6.0206 dB is a factor of 0.5 and gives 50, -110 dB gives
    // 0, and 3 dB would give 141 but stops at 100. The peak changes the colour, not the length.
    const Case cases[] = {
        {0.0f, -1.0f, 100, kBar},    // full
        {3.0f, -1.0f, 100, kBar},    // limited to full
        {-6.0206f, -6.0f, 50, kBar}, // about half
        {-110.0f, -110.0f, 0, kBar}, // nothing but the background
        {-6.0206f, 0.0f, 50, kOver}, // peak at 0 dB: the over colour
        {-6.0206f, -0.01f, 50, kBar},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(meter.Draw(c.levelDb, c.peakDb));
        EXPECT_EQ(meter.BarLengthPixels(), c.length) << c.levelDb;
        const QImage img = Shot();
        EXPECT_EQ(img.pixelColor(1, 5), c.length ? c.colour : kBack) << c.levelDb;
        // Only the half bar has columns after it to look at: a full one ends at x 100, the last
        // column of the rectangle.
        if (c.length == 50) {
            EXPECT_EQ(img.pixelColor(50, 5), c.colour);          // the bar ends at x 50
            EXPECT_EQ(img.pixelColor(51, 5), QColor(Qt::black)); // the line just after
            EXPECT_EQ(img.pixelColor(52, 5), kBack);
        }
        if (c.length == 0) {
            EXPECT_EQ(img.pixelColor(1, 2), kBack);
            EXPECT_EQ(img.pixelColor(100, 11), kBack);
        }
        EXPECT_EQ(img.pixelColor(1, 12), QColor(Qt::white)); // bottom excluded
        EXPECT_EQ(img.pixelColor(0, 5), QColor(Qt::white));
    }
}

TEST_F(VuMeter, VerticalBarGrowsUpward)
{
    CVuMeter meter;
    meter.Init(&area, RECT{10, 0, 20, 40}, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND, 0);
    // Half of 40 rows is 20, so the bar covers rows 20 to 39.
    meter.Draw(-6.0206f, -20.0f);
    const QImage img = Shot();
    EXPECT_EQ(img.pixelColor(10, 19), kBack);
    EXPECT_EQ(img.pixelColor(10, 20), QColor(Qt::black)); // the top row of the bar
    EXPECT_EQ(img.pixelColor(18, 30), kBar);
    EXPECT_EQ(img.pixelColor(19, 30), kBack); // right edge at right - 1
}

TEST_F(VuMeter, RedrawsOnlyOnChangeAndNotWhenDetached)
{
    CVuMeter meter;
    meter.Init(&area, RECT{1, 1, 101, 10}, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND, 1);
    EXPECT_TRUE(meter.SetLevel(0.0f, 0.0f)); // the first one always draws
    EXPECT_FALSE(meter.SetLevel(0.0f, 0.0f));
    EXPECT_TRUE(meter.SetLevel(0.0f, -3.0f)); // the peak alone changed
    EXPECT_TRUE(meter.Detach());
    EXPECT_FALSE(meter.Draw(-3.0f, -3.0f));
    // The full bar drawn before Detach is gone from the grab as well.
    EXPECT_EQ(Shot().pixelColor(5, 5), QColor(Qt::white)); // nothing is drawn
}

// A level that moves the bar by less than a pixel repaints nothing; one that
// moves it, or a peak that changes the colour, repaints.
TEST_F(VuMeter, RepaintsOnlyWhenTheDrawnBarChanges)
{
    CVuMeter meter;
    meter.Init(&area, RECT{1, 1, 101, 10}, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND, 1); // 100 pixels
    EXPECT_TRUE(meter.SetLevel(-6.0f, -20.0f));                                      // 50 pixels
    EXPECT_EQ(meter.BarLengthPixels(), 50);
    EXPECT_FALSE(meter.SetLevel(-5.95f, -19.0f)); // still 50 pixels, still below 0 dB
    EXPECT_FLOAT_EQ(meter.LastLevelDb(), -5.95f);
    EXPECT_TRUE(meter.SetLevel(-5.8f, -19.0f)); // 51 pixels
    EXPECT_EQ(meter.BarLengthPixels(), 51);
    EXPECT_TRUE(meter.SetLevel(-5.8f, 0.0f)); // over: another colour
    EXPECT_FALSE(meter.SetLevel(-5.8f, 1.5f));
}

TEST(VuMeterLayout, StackedBars)
{
    struct Case
    {
        int width, height, n, i;
        bool ok;
        RECT r;
    };
    // Two bars in 28 rows have their tops 13 apart, at 1 and 14, and each is 11 rows high since
    // bottom is excluded. The index must be below n, and n at least 1.
    const Case cases[] = {
        {273, 28, 2, 0, true, {1, 1, 271, 12}},
        {273, 28, 2, 1, true, {1, 14, 271, 25}},
        {273, 28, 1, 0, true, {1, 1, 271, 26}},
        {273, 28, 0, 0, false, {}},
        {273, 28, -1, 0, false, {}},
        {273, 28, 2, 2, false, {}},
    };
    for (const Case& c : cases) {
        RECT r{};
        EXPECT_EQ(StackedBarRect(c.width, c.height, c.n, c.i, &r), c.ok) << c.n << " " << c.i;
        if (c.ok) {
            EXPECT_EQ(r.top, c.r.top);
            EXPECT_EQ(r.bottom, c.r.bottom);
            EXPECT_EQ(r.left, c.r.left);
            EXPECT_EQ(r.right, c.r.right);
        }
    }
}

TEST(VuMeterLayout, CreatedMetersStartSilent)
{
    QWidget area;
    area.resize(273, 28);
    EXPECT_TRUE(CreateStackedVuMeters(&area, 0, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND).empty());
    // Declared after area, so the meters are destroyed while the widget they draw on still exists.
    auto meters = CreateStackedVuMeters(&area, 4, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND);
    ASSERT_EQ(meters.size(), 4u);
    for (auto& m : meters) {
        EXPECT_EQ(m->LastLevelDb(), kVuSilenceDb);
        EXPECT_EQ(m->LastPeakDb(), kVuSilenceDb);
        // Already drawn at silence, so unlike the first level of a fresh meter this is no change.
        EXPECT_FALSE(m->SetLevel(kVuSilenceDb, kVuSilenceDb));
    }
    const QImage img = area.grab().toImage();
    EXPECT_EQ(img.pixelColor(1, 1), kBack);
    // Four bars, h = 5: the last spans rows 19 to 22 (bottom 23 excluded).
    EXPECT_EQ(img.pixelColor(100, 22), kBack);
    EXPECT_NE(img.pixelColor(100, 23), kBack);
}
