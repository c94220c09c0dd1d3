#pragma once
#include "core/TextStyle.h" // COLORREF

#include <QImage>
#include <QSize>

#include <cstdint>

class CVideoOut;
class QPainter;
class QWidget;

// Stateless drawing of whole pictures and texts. Every call opens its file
// again and keeps nothing. A "window" here is the surface it is drawn on: the
// painter of a widget's paint event, or a QImage of the window's size that a
// worker renders and posts to the window (no worker paints a widget). Safe
// from any thread: each call works on its own painter and image.

// Converts 0x00BBGGRR to an opaque colour.
QRgb ColorRefToRgb(COLORREF colour);

// Clears the client area (0, 0, client) to the background, then draws the
// image turned upright by its EXIF orientation and fitted by its own shape:
// a landscape or square picture takes the whole width, a portrait one the
// whole height, centred, the excess cut off. A file that does not load leaves
// the area cleared. Always true.
bool DrawImageFile(const char* path, QPainter& painter, QSize client, COLORREF background);
bool DrawImageFile(const char* path, QImage& target, COLORREF background, bool* loaded = nullptr);
// Into the video window: rendered at the window's client size on the calling
// thread and posted to it (null window: nothing).
bool DrawImageFile(const char* path, CVideoOut* window, COLORREF background, bool* loaded = nullptr);

// Where DrawImageFile puts a picture of width x height (after its rotation)
// in the client area; false when the picture has no area.
struct ImageFit
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
bool FitImage(int imageWidth, int imageHeight, QSize client, ImageFit* fit);

// Larger than any photo or logo a screen shows; a bigger file is not read.
constexpr uint64_t kMaxImageFileBytes = 128ull * 1024 * 1024;

// The picture of an image file as stored (no rotation), read through the
// regular-file opener and decoded from its bytes; null when it is not a
// regular file, is larger than kMaxImageFileBytes or does not decode. With
// exifOrientation, also the file's EXIF orientation (0 when none).
QImage LoadImageFile(const char* path, int* exifOrientation = nullptr);

// Loads a picture as stored (no automatic rotation) and turns it upright by
// its EXIF orientation (6, 3 and 8; mirrored orientations are left as stored).
// A null image when it does not load.
QImage LoadOrientedImage(const char* path);

// Draws the text of a file centred over what is already there, in opaque blue,
// sized so that the block fills about 70% of the client area in its limiting
// dimension. Nothing is drawn for an empty or unreadable file. Always true.
bool DrawTextFile(const char* path, QPainter& painter, QSize client, const char* fontFamily);
bool DrawTextFile(const char* path, QImage& target, const char* fontFamily);
// Over the video window's latest picture.
bool DrawTextFile(const char* path, CVideoOut* window, const char* fontFamily);

// Fills the client area with the colour. Always true.
bool ClearWindow(QPainter& painter, QSize client, COLORREF colour);
bool ClearWindow(QImage& target, COLORREF colour);
bool ClearWindow(CVideoOut* window, COLORREF colour);

// The size in points DrawTextFile chooses for a text that measures
// measuredWidth x measuredHeight pixels at 16 points; 0 draws nothing.
int TextFitPoints(double measuredWidth, double measuredHeight, QSize client);

// An off-screen surface the size of a window (its width and height, wherever
// the window stands), transparent, at 96 DPI.
struct MemDC
{
    QWidget* window = nullptr;
    QImage surface;
};
bool CreateMemDC(MemDC* memDC, QWidget* window);
bool CreateMemDC(MemDC* memDC, QWidget* window, QSize size);
bool ReleaseMemDC(MemDC* memDC);

// A picture surface of the given size at the 96 DPI that point sizes assume.
QImage MakeSurface(QSize size, QImage::Format format = QImage::Format_RGB32);
