#include "platform/PostMessage.h"

#include "platform/RaceAnnotations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <mutex>
#include <unordered_map>

namespace {

class WindowMessageEvent : public QEvent
{
public:
    explicit WindowMessageEvent(const WindowMessage& m) : QEvent(Type()), msg(m) {}
    // Deleted on the receiver's thread, or wherever Qt drops it unread.
    ~WindowMessageEvent() override { AnnotateTakeOver(this); }
    static QEvent::Type Type()
    {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    WindowMessage msg;
};

#if defined(__SANITIZE_THREAD__)
// Sees every event of the UI thread before any filter or receiver of ours
// reads it (application filters come first): where the hand-off of a posted
// message is taken over. Only in ThreadSanitizer builds.
class TakeOverFilter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        AnnotateTakeOver(e);
        return false;
    }
};

void InstallTakeOverFilter()
{
    static TakeOverFilter* s_filter = [] {
        auto* f = new TakeOverFilter;
        QCoreApplication::instance()->installEventFilter(f);
        return f;
    }();
    (void)s_filter;
}
#else
void InstallTakeOverFilter() {}
#endif

// Handles are never reused, so a late post to a closed receiver cannot reach
// a newer one.
std::mutex s_lock;
// QPointer turns null when its object is destroyed, so a receiver that never unregistered makes
// the post fail instead of leaving a dangling pointer.
std::unordered_map<HWND, QPointer<QObject>> s_receivers; // guarded by s_lock
HWND s_nextHandle = 1;                                   // guarded by s_lock

} // namespace

HWND RegisterMessageReceiver(QObject* receiver)
{
    if (!receiver) {
        return kNoWindow;
    }
    if (QCoreApplication::instance()) {
        InstallTakeOverFilter();
    }
    std::scoped_lock lock(s_lock);
    HWND h = s_nextHandle++;
    s_receivers[h] = receiver;
    return h;
}

void UnregisterMessageReceiver(HWND handle)
{
    std::scoped_lock lock(s_lock);
    s_receivers.erase(handle);
}

QObject* MessageReceiver(HWND handle)
{
    std::scoped_lock lock(s_lock);
    auto it = s_receivers.find(handle);
    return it == s_receivers.end() ? nullptr : it->second.data();
}

bool PostMessage(HWND handle, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::scoped_lock lock(s_lock);
    auto it = s_receivers.find(handle);
    if (it == s_receivers.end() || it->second.isNull()) {
        return false;
    }
    // postEvent is thread-safe; the receiver's deletion removes pending events.
    auto* event = new WindowMessageEvent({message, wParam, lParam});
    AnnotateHandOff(event);
    QCoreApplication::postEvent(it->second.data(), event);
    return true;
}

int WindowMessageEventType()
{
    return WindowMessageEvent::Type();
}

bool GetWindowMessage(const void* qevent, WindowMessage* out)
{
    auto* e = static_cast<const QEvent*>(qevent);
    if (e) {
        AnnotateTakeOver(e);
    }
    if (!e || e->type() != WindowMessageEvent::Type()) {
        return false;
    }
    if (out) {
        *out = static_cast<const WindowMessageEvent*>(e)->msg;
    }
    return true;
}
