#include "visual/Drawing.h"

#include "platform/Paths.h"
#include "support/Fifo.h"
#include "support/TempAppFolder.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr COLORREF kBackground = 0x00FF0000; // blue as 0x00BBGGRR
const QColor kMark(0, 200, 0);               // first quarter of the picture
const QColor kBody(220, 0, 0);               // the rest

bool Near(QRgb a, const QColor& b, int tolerance = 24)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A picture whose first quarter (rows when alongRows, else columns) is the mark.
QImage Banded(int width, int height, bool alongRows)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBody);
    QPainter p(&image);
    if (alongRows) {
        p.fillRect(0, 0, width, height / 4, kMark);
    } else {
        p.fillRect(0, 0, width / 4, height, kMark);
    }
    return image;
}

// The same JPEG with an EXIF block holding the orientation put after its
// start-of-image marker.
QByteArray JpegWithOrientation(const QImage& image, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    const char tiff[] = {'E', 'x',  'i',  'f', 0,
                         0,   'I',  'I',  42,  0,
                         8,   0,    0,    0,   1,
                         0,   0x12, 0x01, 3,   0,
                         1,   0,    0,    0,   static_cast<char>(orientation),
                         0,   0,    0,    0,   0,
                         0,   0};
    QByteArray app1("\xFF\xE1", 2);
    const int length = int(sizeof tiff) + 2;
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(tiff, sizeof tiff);
    jpeg.insert(2, app1);
    return jpeg;
}

QImage Client(int width, int height)
{
    QImage target = MakeSurface(QSize(width, height));
    target.fill(Qt::white);
    return target;
}

} // namespace

TEST(Drawing, FitTablePlacesPicturesWhereTheyBelong)
{
    struct Case
    {
        int w, h, cw, ch;
        ImageFit expected;
    };
    const Case cases[] = {
        {4000, 3000, 1920, 1080, {0, -180, 1920, 1440}},
        {3000, 4000, 1920, 1080, {555, 0, 810, 1080}},
        {1000, 1000, 1920, 1080, {0, -420, 1920, 1920}},
        {640, 480, 720, 470, {0, -35, 720, 540}},
    };
    TempAppFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch);
        ImageFit fit;
        ASSERT_TRUE(FitImage(c.w, c.h, QSize(c.cw, c.ch), &fit));
        EXPECT_EQ(fit.x, c.expected.x);
        EXPECT_EQ(fit.y, c.expected.y);
        EXPECT_EQ(fit.width, c.expected.width);
        EXPECT_EQ(fit.height, c.expected.height);

        // Drawn: a landscape or square picture's mark is its top quarter,
        // a portrait one's its left quarter; the background shows beside.
        const bool portrait = c.h > c.w;
        const std::string path = dir.File("p.png");
        ASSERT_TRUE(Banded(c.w, c.h, !portrait).save(QString::fromStdString(path)));
        QImage target = Client(c.cw, c.ch);
        EXPECT_TRUE(DrawImageFile(path.c_str(), target, kBackground));
        const QColor bg(0, 0, 255);
        if (portrait) {
            const int y = c.ch / 2;
            const int markEnd = fit.x + fit.width / 4;
            EXPECT_TRUE(Near(target.pixel(fit.x - 2, y), bg));
            EXPECT_TRUE(Near(target.pixel(fit.x + 2, y), kMark));
            EXPECT_TRUE(Near(target.pixel(markEnd - 2, y), kMark));
            EXPECT_TRUE(Near(target.pixel(markEnd + 2, y), kBody));
            EXPECT_TRUE(Near(target.pixel(fit.x + fit.width - 2, y), kBody));
            EXPECT_TRUE(Near(target.pixel(fit.x + fit.width + 1, y), bg));
        } else {
            const int x = c.cw / 2;
            const int markEnd = fit.y + fit.height / 4;
            EXPECT_TRUE(Near(target.pixel(x, markEnd - 2), kMark));
            EXPECT_TRUE(Near(target.pixel(x, markEnd + 2), kBody));
            EXPECT_TRUE(Near(target.pixel(x, c.ch - 1), kBody)); // runs over the bottom
            EXPECT_TRUE(Near(target.pixel(0, c.ch / 2), kBody));
            EXPECT_TRUE(Near(target.pixel(c.cw - 1, c.ch / 2), kBody));
        }
    }
}

TEST(Drawing, ExifOrientationTurnsTheStoredPicture)
{
    TempAppFolder dir;
    // Stored 400x300 with its left quarter marked. Orientation 6 turns it a
    // quarter clockwise: a 300x400 portrait whose top quarter is marked,
    // fitted as 810x1080 at x 555. Mirrored orientations are drawn as stored.
    struct Case
    {
        int orientation;
        bool turned;
    };
    for (const Case c :
         {Case{6, true}, Case{1, false}, Case{2, false}, Case{4, false}, Case{5, false}, Case{7, false}}) {
        SCOPED_TRACE(c.orientation);
        ASSERT_TRUE(
            dir.Write("o.jpg", JpegWithOrientation(Banded(400, 300, false), c.orientation).toStdString()));
        QImage target = Client(1920, 1080);
        DrawImageFile(dir.File("o.jpg").c_str(), target, kBackground);
        if (c.turned) {
            EXPECT_TRUE(Near(target.pixel(552, 540), QColor(0, 0, 255)));
            EXPECT_TRUE(Near(target.pixel(960, 262), kMark));
            EXPECT_TRUE(Near(target.pixel(960, 278), kBody));
            EXPECT_TRUE(Near(target.pixel(1368, 540), QColor(0, 0, 255)));
        } else {
            EXPECT_TRUE(Near(target.pixel(470, 540), kMark));
            EXPECT_TRUE(Near(target.pixel(490, 540), kBody));
            EXPECT_TRUE(Near(target.pixel(1919, 0), kBody));
        }
    }
    // 3 and 8: half and three quarters of a turn.
    ASSERT_TRUE(dir.Write("o.jpg", JpegWithOrientation(Banded(400, 300, false), 3).toStdString()));
    QImage half = Client(1920, 1080);
    DrawImageFile(dir.File("o.jpg").c_str(), half, kBackground);
    EXPECT_TRUE(Near(half.pixel(1919 - 470, 540), kMark));
    EXPECT_TRUE(Near(half.pixel(470, 540), kBody));
    ASSERT_TRUE(dir.Write("o.jpg", JpegWithOrientation(Banded(400, 300, false), 8).toStdString()));
    QImage three = Client(1920, 1080);
    DrawImageFile(dir.File("o.jpg").c_str(), three, kBackground);
    EXPECT_TRUE(Near(three.pixel(960, 1079 - 262), kMark));
    EXPECT_TRUE(Near(three.pixel(960, 262), kBody));
}

TEST(Drawing, PicturesThatDoNotLoadLeaveTheBackground)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("broken.png", "\x89PNG\r\n\x1a\n garbage"));
    ASSERT_TRUE(dir.Write("empty.jpg", ""));
    for (const std::string& path : {dir.File("missing.png"), dir.File("broken.png"), dir.File("empty.jpg"),
                                    dir.Path(), std::string()}) {
        SCOPED_TRACE(path);
        QImage target = Client(64, 48);
        EXPECT_TRUE(DrawImageFile(path.c_str(), target, 0x0000FF00));
        for (QPoint p : {QPoint(0, 0), QPoint(32, 24), QPoint(63, 47)}) {
            EXPECT_EQ(target.pixel(p), qRgb(0, 255, 0));
        }
    }
    QImage cleared = Client(10, 10);
    EXPECT_TRUE(ClearWindow(cleared, 0x00112233));
    EXPECT_EQ(cleared.pixel(9, 9), qRgb(0x33, 0x22, 0x11));
}

// Names and files as users' folders hold them: a Latin-1 name (not UTF-8)
// loads with its EXIF turn; a FIFO under an image or text name and a text
// far too long to be one draw nothing, and never make the drawer wait.
TEST(Drawing, FilesAreReadByTheirOwnNameAndNeverWaitedFor)
{
    TempAppFolder dir;
    const std::string latin = dir.File("caf\xE9 \xE0 la cr\xE8me.jpg");
    const QByteArray jpeg = JpegWithOrientation(Banded(400, 300, false), 6);
    ASSERT_TRUE(dir.Write(PathFileName(latin.c_str()), jpeg.toStdString()));
    QImage turned = Client(1920, 1080);
    bool loaded = false;
    DrawImageFile(latin.c_str(), turned, kBackground, &loaded);
    EXPECT_TRUE(loaded) << "a name that is not UTF-8 did not load";
    EXPECT_TRUE(Near(turned.pixel(960, 262), kMark));
    EXPECT_TRUE(Near(turned.pixel(552, 540), QColor(0, 0, 255)));

    const std::string fifoImage = dir.File("b.jpg");
    const std::string fifoText = dir.File("t.txt");
    ASSERT_TRUE(MakeFifo(fifoImage));
    ASSERT_TRUE(MakeFifo(fifoText));
    ASSERT_TRUE(dir.Write("long.txt", std::string(2 * 1024 * 1024, 'W')));
    QImage picture = Client(64, 48);
    QImage text = Client(100, 100);
    ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(5), {fifoImage, fifoText}, [&] {
        DrawImageFile(fifoImage.c_str(), picture, 0x0000FF00, &loaded);
        DrawTextFile(fifoText.c_str(), text, "Arial");
        DrawTextFile(dir.File("long.txt").c_str(), text, "Arial");
    })) << "a FIFO made the drawing wait";
    EXPECT_FALSE(loaded);
    EXPECT_EQ(picture.pixel(32, 24), qRgb(0, 255, 0));
    EXPECT_EQ(text, Client(100, 100));
}

TEST(Drawing, TextSizeFillsSeventyPercentOfTheLimitingSide)
{
    struct Case
    {
        double w, h;
        int cw, ch;
        int points;
    };
    const Case cases[] = {
        {400, 100, 800, 600, 22}, // 67 by height, 22 by width
        {100, 400, 800, 600, 16}, // 16 by height, 89 by width
        {0, 20, 800, 600, 0},     // nothing measured: nothing drawn
        {0.5, 0.5, 800, 600, 0},  {4000, 4000, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(TextFitPoints(c.w, c.h, QSize(c.cw, c.ch)), c.points);
    }
}

TEST(Drawing, TextFileLinesAreCentredAndEmptyFilesDrawNothing)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("t.txt", "I\r\nWWWWWWWW\r\n"));
    QImage target = Client(800, 600);
    EXPECT_TRUE(DrawTextFile(dir.File("t.txt").c_str(), target, "Arial"));

    // Blue rows, and for each line the span of its blue pixels.
    auto isText = [&](int x, int y) {
        const QRgb p = target.pixel(x, y);
        return qBlue(p) > 200 && qRed(p) < 120 && qGreen(p) < 120;
    };
    int top = -1, bottom = -1;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            if (isText(x, y)) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    ASSERT_GE(top, 0) << "no text drawn";
    // The block is centred vertically, and fills a good part of the height
    // or width (the limiting side is the width here, the long line).
    EXPECT_NEAR((top + bottom) / 2.0, 300.0, 60.0);
    auto span = [&](int y, int* left, int* right) {
        *left = -1;
        for (int x = 0; x < 800; ++x) {
            if (isText(x, y)) {
                *left = *left < 0 ? x : *left;
                *right = x;
            }
        }
        return *left >= 0;
    };
    // The first line ("I") and the second (the long one) each centred on 400.
    const int firstRow = top + (bottom - top) / 4;
    const int secondRow = top + 3 * (bottom - top) / 4;
    int l1 = 0, r1 = 0, l2 = 0, r2 = 0;
    ASSERT_TRUE(span(firstRow, &l1, &r1));
    ASSERT_TRUE(span(secondRow, &l2, &r2));
    EXPECT_NEAR((l1 + r1) / 2.0, 400.0, 6.0);
    EXPECT_NEAR((l2 + r2) / 2.0, 400.0, 6.0);
    EXPECT_LT(r1 - l1, 60);
    EXPECT_GT(r2 - l2, 400); // about 70% of 800
    EXPECT_LT(r2 - l2, 640);

    // An empty file, and a missing one, leave what was there.
    ASSERT_TRUE(dir.Write("empty.txt", ""));
    QImage untouched = Client(100, 100);
    DrawTextFile(dir.File("empty.txt").c_str(), untouched, "Arial");
    DrawTextFile(dir.File("missing.txt").c_str(), untouched, "Arial");
    EXPECT_EQ(untouched, Client(100, 100));
}

TEST(Drawing, MemorySurfaceTakesTheWindowSize)
{
    MemDC dc;
    EXPECT_FALSE(CreateMemDC(nullptr, nullptr));
    EXPECT_TRUE(CreateMemDC(&dc, nullptr, QSize(300, 40)));
    EXPECT_EQ(dc.surface.size(), QSize(300, 40));
    EXPECT_EQ(qAlpha(dc.surface.pixel(0, 0)), 0);
    EXPECT_TRUE(ReleaseMemDC(&dc));
    EXPECT_TRUE(dc.surface.isNull());
    EXPECT_FALSE(ReleaseMemDC(nullptr));
}
