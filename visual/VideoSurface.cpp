#include "visual/VideoSurface.h"

#include <QEvent>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Entry
{
    uint32_t nativeWindow;
    int width;
    int height;
    int inset; // the frame inside the widget that is not client area
    IPictureWindow* pictures;
    std::map<void*, std::function<void(uint32_t)>> watchers;
};

std::mutex s_lock;
std::map<VideoWindowId, Entry> s_windows; // guarded by s_lock
VideoWindowId s_nextId = 1;               // guarded by s_lock

// The X window of a widget as it is now: Qt may replace the native window of
// a QWindow without the widget's own cached id following.
uint32_t NativeWindowOf(QWidget* w)
{
    QWindow* handle = w->windowHandle();
    return static_cast<uint32_t>(handle ? handle->winId() : w->winId());
}

// The full-screen video window draws a frame of this many pixels inside its
// edges, outside its client area.
int InsetOf(const QWidget* w)
{
    return std::max(0, w->property("quorvelClientInset").toInt());
}

// Follows the widget's size on the UI thread and ends the registration with it.
class SizeWatch : public QObject
{
public:
    SizeWatch(QWidget* window, VideoWindowId id) : QObject(window), m_id(id)
    {
        window->installEventFilter(this);
    }
    ~SizeWatch() override { UnregisterVideoWindow(m_id); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::WinIdChange) {
            auto* w = static_cast<QWidget*>(watched);
            std::scoped_lock lock(s_lock);
            auto it = s_windows.find(m_id);
            if (it != s_windows.end()) {
                it->second.width = w->width();
                it->second.height = w->height();
                it->second.inset = InsetOf(w);
                it->second.nativeWindow = NativeWindowOf(w);
            }
        }
        return false;
    }

private:
    VideoWindowId m_id;
};

} // namespace

VideoWindowId RegisterVideoWindow(QWidget* window, IPictureWindow* pictures)
{
    if (!window) {
        return kNoVideoWindow;
    }
    window->setAttribute(Qt::WA_NativeWindow);
    window->winId();
    const uint32_t nativeWindow = NativeWindowOf(window);
    VideoWindowId id;
    {
        std::scoped_lock lock(s_lock);
        id = s_nextId++;
        s_windows[id] = Entry{nativeWindow, window->width(), window->height(), InsetOf(window), pictures, {}};
    }
    new SizeWatch(window, id);
    return id;
}

void UnregisterVideoWindow(VideoWindowId id)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end()) {
        return;
    }
    for (auto& [key, onParent] : it->second.watchers) {
        onParent(0);
    }
    s_windows.erase(it);
}

bool WatchVideoWindow(VideoWindowId id, void* key, std::function<void(uint32_t)> onParent)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end()) {
        return false;
    }
    it->second.watchers[key] = std::move(onParent);
    return true;
}

void UnwatchVideoWindow(VideoWindowId id, void* key)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it != s_windows.end()) {
        it->second.watchers.erase(key);
    }
}

void BeginVideoWindowChange(VideoWindowId id)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end()) {
        return;
    }
    for (auto& [key, onParent] : it->second.watchers) {
        onParent(0);
    }
}

void EndVideoWindowChange(VideoWindowId id, QWidget* window)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end() || !window) {
        return;
    }
    it->second.nativeWindow = NativeWindowOf(window);
    it->second.width = window->width();
    it->second.height = window->height();
    it->second.inset = InsetOf(window);
    for (auto& [key, onParent] : it->second.watchers) {
        onParent(it->second.nativeWindow);
    }
}

bool QueryVideoWindow(VideoWindowId id, uint32_t* nativeWindow, RECT* client)
{
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end()) {
        return false;
    }
    if (nativeWindow) {
        *nativeWindow = it->second.nativeWindow;
    }
    if (client) {
        const Entry& e = it->second;
        *client = RECT{e.inset, e.inset, std::max(e.inset, e.width - e.inset), std::max(e.inset, e.height - e.inset)};
    }
    return true;
}

namespace {

// A new picture of that surface's size holding shown, black where shown has
// nothing.
QImage Over(QImage surface, const QImage& shown)
{
    surface.fill(Qt::black);
    if (!shown.isNull()) {
        QPainter(&surface).drawImage(0, 0, shown);
    }
    return surface;
}

} // namespace

QImage PictureToDrawOver(const IPictureWindow& window)
{
    return Over(window.MakePicture(), window.GetPicture());
}

namespace {

bool DrawPicture(VideoWindowId id, bool over, const std::function<void(QImage&)>& draw)
{
    QImage picture;
    QImage shown;
    {
        std::scoped_lock lock(s_lock);
        auto it = s_windows.find(id);
        if (it == s_windows.end() || !it->second.pictures) {
            return false;
        }
        picture = it->second.pictures->MakePicture();
        if (over) {
            shown = it->second.pictures->GetPicture(); // shared, not copied
        }
    }
    if (over) {
        picture = Over(std::move(picture), shown);
    }
    draw(picture);
    std::scoped_lock lock(s_lock);
    auto it = s_windows.find(id);
    if (it == s_windows.end() || !it->second.pictures) {
        return false;
    }
    it->second.pictures->PostPicture(std::move(picture));
    return true;
}

} // namespace

bool DrawVideoWindowPicture(VideoWindowId id, const std::function<void(QImage&)>& draw)
{
    return DrawPicture(id, false, draw);
}

bool DrawOverVideoWindowPicture(VideoWindowId id, const std::function<void(QImage&)>& draw)
{
    return DrawPicture(id, true, draw);
}
