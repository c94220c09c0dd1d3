/*
 * Tries out a one-based monitor number by making an OpenGL context current on that screen with an
 * offscreen surface, then lets go of both.
 */
#include "visual/Direct3D.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>

bool ProbeDirect3D(int monitor)
{
    // Screens exist only under a QGuiApplication; the cast also fails for a null instance.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (monitor < 1 || monitor > screens.size()) {
        return false;
    }
    QScreen* screen = screens[monitor - 1];
    QOffscreenSurface surface(screen);
    surface.create();
    if (!surface.isValid()) {
        return false;
    }
    QOpenGLContext context;
    context.setScreen(screen);
    if (!context.create()) {
        return false;
    }
    const bool ok = context.makeCurrent(&surface);
    if (ok) {
        context.doneCurrent();
    }
    return ok;
}
