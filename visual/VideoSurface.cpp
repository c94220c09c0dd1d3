#include "visual/VideoSurface.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <map>
#include <mutex>

namespace {

struct Entry
{
    uint32_t nativeWindow;
    int width;
    int height;
};

std::mutex s_lock;
std::map<VideoWindowId, Entry> s_windows; // guarded by s_lock
VideoWindowId s_nextId = 1;               // guarded by s_lock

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
                it->second.nativeWindow = static_cast<uint32_t>(w->internalWinId());
            }
        }
        return false;
    }

private:
    VideoWindowId m_id;
};

} // namespace

VideoWindowId RegisterVideoWindow(QWidget* window)
{
    if (!window) {
        return kNoVideoWindow;
    }
    window->setAttribute(Qt::WA_NativeWindow);
    const auto nativeWindow = static_cast<uint32_t>(window->winId());
    VideoWindowId id;
    {
        std::scoped_lock lock(s_lock);
        id = s_nextId++;
        s_windows[id] = Entry{nativeWindow, window->width(), window->height()};
    }
    new SizeWatch(window, id);
    return id;
}

void UnregisterVideoWindow(VideoWindowId id)
{
    std::scoped_lock lock(s_lock);
    s_windows.erase(id);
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
        *client = RECT{0, 0, it->second.width, it->second.height};
    }
    return true;
}
