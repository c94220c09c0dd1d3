#pragma once
#include "platform/Rect.h"

#include <QImage>

#include <cstdint>
#include <functional>

class QWidget;

// The video window's own picture, under the players' surfaces: a worker or
// an item renders a whole picture of the window's size and posts it; the
// window keeps and paints only the newest. Both calls from any thread.
class IPictureWindow
{
public:
    virtual ~IPictureWindow() = default;
    virtual QImage MakePicture() const = 0;
    virtual void PostPicture(QImage picture) = 0;
    // The latest posted picture, what the window shows (null before any).
    virtual QImage GetPicture() const = 0;
};

// A new picture of the window's current size holding what it shows now, to
// draw over: black where it shows nothing (before its first picture, or
// where it has grown since). Any thread.
QImage PictureToDrawOver(const IPictureWindow& window);

// A guarded name for a native window that video players draw into. The user
// interface registers the window once it is shown natively; the registration
// follows its size and ends when the widget is destroyed, after which every
// query answers false, so a player or an item that still holds the name never
// reaches a window that has gone.
using VideoWindowId = uintptr_t;
constexpr VideoWindowId kNoVideoWindow = 0;

// UI thread. Makes the widget native and remembers its X window and size,
// and the picture interface of the window when it has one (it must outlive
// the registration).
VideoWindowId RegisterVideoWindow(QWidget* window, IPictureWindow* pictures = nullptr);
// UI thread. Ends a registration early (the widget's destruction does it too).
void UnregisterVideoWindow(VideoWindowId id);

// Any thread: the native window and its client rectangle in it (the whole
// widget, or inside the frame of a full-screen video window); false when the
// window has gone.
bool QueryVideoWindow(VideoWindowId id, uint32_t* nativeWindow, RECT* client);

// Any thread: renders through draw into a fresh picture of the window and
// posts it. The drawing runs without any lock held; false when the window has
// gone (before or during the drawing) or has no picture interface.
bool DrawVideoWindowPicture(VideoWindowId id, const std::function<void(QImage&)>& draw);
// The same, with draw given what the window shows now (PictureToDrawOver).
bool DrawOverVideoWindowPicture(VideoWindowId id, const std::function<void(QImage&)>& draw);

// A player's own native window inside a video window follows the video
// window's native window, told on the UI thread: with 0 before that window
// goes or is replaced (it must leave it, so that a sink never draws into a
// destroyed window, and wait hidden), then with the new native window when
// one replaces it (it moves into it and shows again as it was). The call runs
// under the registry's lock, the innermost of all: it may only make X
// requests. Any thread adds and removes; the key names the watcher.
bool WatchVideoWindow(VideoWindowId id, void* key, std::function<void(uint32_t parent)> onParent);
void UnwatchVideoWindow(VideoWindowId id, void* key);

// UI thread, around a change of the widget that makes Qt replace its native
// window (a change of the stay-on-top flag does, at the next show): the
// players' windows leave the old one before and move into the new one after.
void BeginVideoWindowChange(VideoWindowId id);
void EndVideoWindowChange(VideoWindowId id, QWidget* window);
