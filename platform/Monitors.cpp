/*
 * Reports the number, size and position of the screens from Qt's list at the moment of each call,
 * with nothing cached. The size and rectangle queries look their screen up through Screen(), skip
 * null outputs and leave the others untouched when they return false.
 */
#include "platform/Monitors.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace {

// Screen n (from 1), null when there is none or no GUI application exists.
QScreen* Screen(int n)
{
    // The cast fails both without an application object and with a plain QCoreApplication, which
    // has no screens.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (n < 1 || n > screens.size()) {
        return nullptr;
    }
    return screens[n - 1];
}

} // namespace

int GetMonitorCount()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return 0;
    }
    return static_cast<int>(QGuiApplication::screens().size());
}

bool GetMonitorSize(int n, int* width, int* height)
{
    QScreen* screen = Screen(n);
    if (!screen) {
        return false;
    }
    QRect r = screen->geometry();
    if (width) {
        *width = r.width();
    }
    if (height) {
        *height = r.height();
    }
    return true;
}

bool GetMonitorRect(int n, int* left, int* top, int* right, int* bottom)
{
    QScreen* screen = Screen(n);
    if (!screen) {
        return false;
    }
    // Right and bottom are exclusive, as in a RECT.
    QRect r = screen->geometry();
    if (left) {
        *left = r.x();
    }
    if (top) {
        *top = r.y();
    }
    // A screen 1920 wide at x = 1920 gives left 1920 and right 3840.
    if (right) {
        *right = r.x() + r.width();
    }
    if (bottom) {
        *bottom = r.y() + r.height();
    }
    return true;
}
