#include "visual/Drawing.h"

#include "platform/TextFile.h"
#include "visual/CVideoOut.h"
#include "visual/CExifReader.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDotsPerMeter96 = 3780; // 96 DPI

QString PathToQString(const char* path)
{
    return QString::fromLocal8Bit(path ? path : "");
}

// The whole file as bytes, with CR LF turned into LF; false when it cannot
// be opened or read.
bool ReadTextFile(const char* path, std::string* text)
{
    if (!path) {
        return false;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    *text = FromCrLf(bytes.data(), bytes.size());
    return true;
}

} // namespace

QRgb ColorRefToRgb(COLORREF colour)
{
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

QImage MakeSurface(QSize size, QImage::Format format)
{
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
    return fit->width > 0 && fit->height > 0;
}

QImage LoadOrientedImage(const char* path)
{
    if (!path || !*path) {
        return {};
    }
    const int orientation = ReadExifOrientation(path);
    QImageReader reader(PathToQString(path));
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return image;
    }
    int degrees = 0;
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
    window->PostPicture(std::move(picture));
    return true;
}

bool DrawTextFile(const char* path, CVideoOut* window, const char* fontFamily)
{
    if (!window) {
        return true;
    }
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
    const int hs = int(std::trunc(measuredHeight / 0.7));
    const int ws = int(std::trunc(measuredWidth / 0.7));
    if (hs <= 0 || ws <= 0) {
        return 0;
    }
    const int byHeight = client.height() * 16 / hs;
    const int byWidth = client.width() * 16 / ws;
    return std::min(byHeight, byWidth);
}

bool DrawTextFile(const char* path, QPainter& painter, QSize client, const char* fontFamily)
{
    std::string bytes;
    if (!ReadTextFile(path, &bytes)) {
        return true;
    }
    const QString text = QString::fromUtf8(DecodeUserText(bytes));
    if (text.isEmpty() || client.isEmpty()) {
        return true;
    }
    const QString family = QString::fromLocal8Bit(fontFamily ? fontFamily : "");
    QPaintDevice* device = painter.device();

    QFont probe(family);
    probe.setPointSizeF(16.0);
    const QRectF measured = QFontMetricsF(probe, device).boundingRect(QRectF(), Qt::AlignHCenter, text);
    const int points = TextFitPoints(measured.width(), measured.height(), client);
    if (points <= 0) {
        return true;
    }
    QFont font(family);
    font.setPointSizeF(points);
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
    memDC->surface.fill(Qt::transparent);
    return true;
}

bool ReleaseMemDC(MemDC* memDC)
{
    if (!memDC) {
        return false;
    }
    *memDC = MemDC{};
    return true;
}
