/*
 * Loads picture and text files and paints them, scaled and centred, into a painter, an image or a
 * window. The window overloads obtain a QImage, hand it to the image overloads and post the
 * result, and those open a QPainter for the shared drawing code. Drawing functions return true
 * even when nothing could be drawn; for pictures, the loaded flag tells the difference. The MemDC
 * functions manage an offscreen surface tied to a widget.
 */
#include "visual/Drawing.h"

#include "core/Helpers.h"
#include "platform/Paths.h"
#include "visual/CExifReader.h"
#include "visual/CVideoOut.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kDotsPerMeter96 = 3780; // 96 DPI

} // namespace

QRgb ColorRefToRgb(COLORREF colour)
{
    // Red sits in the lowest byte of a COLORREF, so 0x00FF0000 is blue; qRgb makes the result
    // opaque.
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

QImage MakeSurface(QSize size, QImage::Format format)
{
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on.
    // The pixels are uninitialised until the caller fills them.
    QImage image(size.expandedTo(QSize(1, 1)), format);
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    return image;
}

bool FitImage(int imageWidth, int imageHeight, QSize client, ImageFit* fit)
{
    *fit = ImageFit{};
    if (imageWidth <= 0 || imageHeight <= 0 || client.width() <= 0 || client.height() <= 0) {
        return false;
    }
    // Single precision, truncating toward zero, as the fit has always been.
    const float w = float(imageWidth);
    const float h = float(imageHeight);
    // The image's shape alone picks the side that fills the client. 1920x1080 in 1000x1000 gives
    // 1080 / 1.92 = 562 high at y 219. The other side may overshoot: 400x300 in 800x400 gives 600
    // high at y -100, which DrawImage clips.
    if (h <= w) {
        fit->width = client.width();
        fit->height = int(std::trunc(h / (w / float(client.width()))));
        fit->x = 0;
        fit->y = (client.height() - fit->height) / 2;
    } else {
        fit->height = client.height();
        fit->width = int(std::trunc(w / (h / float(client.height()))));
        fit->y = 0;
        fit->x = (client.width() - fit->width) / 2;
    }
    // A very thin image can truncate to nothing: 3000x1 in a client 100 wide gets height 0 and
    // counts as no fit.
    return fit->width > 0 && fit->height > 0;
}

QImage LoadImageFile(const char* path, int* exifOrientation)
{
    if (exifOrientation) {
        *exifOrientation = 0;
    }
    std::string bytes;
    if (!path || !*path || ReadRegularFile(path, kMaxImageFileBytes, &bytes) != ReadFileResult::Ok) {
        return {};
    }
    if (exifOrientation) {
        *exifOrientation = ReadExifOrientation(bytes.data(), bytes.size());
    }
    // Decoded from the bytes, by their content: Qt never sees the name, so a
    // name that is not UTF-8 cannot turn into another file's.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    // The byte array only refers to the string's memory, so bytes must stay alive and unchanged
    // until the reader has decoded the image.
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    // LoadOrientedImage does the turning itself; with Qt's automatic transform on, a picture could
    // be turned twice.
    reader.setAutoTransform(false);
    return reader.read();
}

QImage LoadOrientedImage(const char* path)
{
    int orientation = 0;
    QImage image = LoadImageFile(path, &orientation);
    if (image.isNull()) {
        return image;
    }
    int degrees = 0;
    // Clockwise turns; any other value leaves the picture as stored. The turn comes before
    // fitting, so a 4000x3000 picture with orientation 6 is fitted as 3000x4000.
    switch (orientation) {
    case 6:
        degrees = 90;
        break;
    case 3:
        degrees = 180;
        break;
    case 8:
        degrees = 270;
        break;
    default:
        break;
    }
    if (degrees != 0) {
        image = image.transformed(QTransform().rotate(degrees));
    }
    return image;
}

namespace {
void DrawImage(const char* path, QPainter& painter, QSize client, COLORREF background, bool* loaded);
}

bool DrawImageFile(const char* path, QPainter& painter, QSize client, COLORREF background)
{
    DrawImage(path, painter, client, background, nullptr);
    return true;
}

namespace {

// The drawing of DrawImageFile, telling whether the picture loaded.
void DrawImage(const char* path, QPainter& painter, QSize client, COLORREF background, bool* loaded)
{
    const QImage image = LoadOrientedImage(path);
    painter.fillRect(QRect(QPoint(0, 0), client), QColor(ColorRefToRgb(background)));
    // An image that did not load has no size: the area stays cleared (the fit
    // would otherwise divide zero by zero).
    ImageFit fit;
    const bool ok = !image.isNull() && FitImage(image.width(), image.height(), client, &fit);
    if (loaded) {
        *loaded = ok;
    }
    if (!ok) {
        return;
    }
    // The clip and the smoothing hint are undone afterwards, as the painter may belong to the
    // caller.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(QRect(QPoint(0, 0), client));
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), image);
    painter.restore();
}

} // namespace

bool DrawImageFile(const char* path, QImage& target, COLORREF background, bool* loaded)
{
    if (loaded) {
        *loaded = false;
    }
    if (target.isNull()) {
        return true;
    }
    QPainter painter(&target);
    DrawImage(path, painter, target.size(), background, loaded);
    return true;
}

bool DrawImageFile(const char* path, CVideoOut* window, COLORREF background, bool* loaded)
{
    if (loaded) {
        *loaded = false;
    }
    if (!window) {
        return true;
    }
    QImage picture = window->MakePicture();
    DrawImageFile(path, picture, background, loaded);
    // Posted even when the file did not load, so the window then gets the plain background.
    window->PostPicture(std::move(picture));
    return true;
}

bool DrawTextFile(const char* path, CVideoOut* window, const char* fontFamily)
{
    if (!window) {
        return true;
    }
    // Nothing is filled before the text is drawn, so what this picture already holds stays visible
    // around the letters.
    QImage picture = PictureToDrawOver(*window);
    DrawTextFile(path, picture, fontFamily);
    window->PostPicture(std::move(picture));
    return true;
}

bool ClearWindow(CVideoOut* window, COLORREF colour)
{
    if (window) {
        QImage picture = window->MakePicture();
        ClearWindow(picture, colour);
        window->PostPicture(std::move(picture));
    }
    return true;
}

int TextFitPoints(double measuredWidth, double measuredHeight, QSize client)
{
    // Scales text measured at 16 points to about 70% of the client. For 150x30 in 800x600: ws is
    // 214 and hs 42, giving 12800 / 214 = 59 by width and 9600 / 42 = 228 by height; the smaller,
    // 59, fits both ways.
    const int hs = int(std::trunc(measuredHeight / 0.7));
    const int ws = int(std::trunc(measuredWidth / 0.7));
    // Sizes under 0.7 truncate to 0 and would divide by zero below.
    if (hs <= 0 || ws <= 0) {
        return 0;
    }
    const int byHeight = client.height() * 16 / hs;
    const int byWidth = client.width() * 16 / ws;
    return std::min(byHeight, byWidth);
}

bool DrawTextFile(const char* path, QPainter& painter, QSize client, const char* fontFamily)
{
    std::string decoded;
    if (!ReadUserText(path, &decoded)) {
        return true;
    }
    const QString text = QString::fromUtf8(decoded);
    if (text.isEmpty() || client.isEmpty()) {
        return true;
    }
    const QString family = QString::fromLocal8Bit(fontFamily ? fontFamily : "");
    QPaintDevice* device = painter.device();

    QFont probe(family);
    // Must match the factor 16 in TextFitPoints.
    probe.setPointSizeF(16.0);
    // Measuring against the painter's own device applies its resolution, so the sizes agree with
    // what is drawn.
    const QRectF measured = QFontMetricsF(probe, device).boundingRect(QRectF(), Qt::AlignHCenter, text);
    const int points = TextFitPoints(measured.width(), measured.height(), client);
    // A client too small for even one point gets no text, and the font never receives a size of 0.
    if (points <= 0) {
        return true;
    }
    QFont font(family);
    font.setPointSizeF(points);
    // Measured again at the final size, because glyph metrics need not grow in exact proportion;
    // this height centres the block vertically.
    const QRectF second = QFontMetricsF(font, device).boundingRect(QRectF(), Qt::AlignHCenter, text);

    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 255));
    const int x = client.width() / 2;
    const int y = (client.height() - int(second.height())) / 2;
    // A zero-width layout box on the middle line: each line is centred on it.
    painter.drawText(QRectF(x, y, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();
    return true;
}

bool DrawTextFile(const char* path, QImage& target, const char* fontFamily)
{
    if (target.isNull()) {
        return true;
    }
    QPainter painter(&target);
    return DrawTextFile(path, painter, target.size(), fontFamily);
}

bool ClearWindow(QPainter& painter, QSize client, COLORREF colour)
{
    painter.fillRect(QRect(QPoint(0, 0), client), QColor(ColorRefToRgb(colour)));
    return true;
}

bool ClearWindow(QImage& target, COLORREF colour)
{
    if (!target.isNull()) {
        target.fill(QColor(ColorRefToRgb(colour)));
    }
    return true;
}

bool CreateMemDC(MemDC* memDC, QWidget* window)
{
    if (!memDC) {
        return false;
    }
    // Without a window the size is invalid, and MakeSurface raises it to 1x1.
    return CreateMemDC(memDC, window, window ? window->size() : QSize());
}

bool CreateMemDC(MemDC* memDC, QWidget* window, QSize size)
{
    if (!memDC) {
        return false;
    }
    *memDC = MemDC{};
    memDC->window = window;
    memDC->surface = MakeSurface(size, QImage::Format_ARGB32_Premultiplied);
    // Needed because a new surface holds arbitrary pixels; drawing starts from full transparency.
    memDC->surface.fill(Qt::transparent);
    return true;
}

bool ReleaseMemDC(MemDC* memDC)
{
    if (!memDC) {
        return false;
    }
    *memDC = MemDC{};
    // Overwriting with a fresh MemDC lets go of the surface; the widget itself is left alone.
    return true;
}
