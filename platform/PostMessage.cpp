/*
 * Sends window-style messages to Qt objects through numeric handles. A receiver registers for a
 * handle, PostMessage looks it up and queues an event on the object, and the receiving side
 * unpacks that event with GetWindowMessage. One mutex guards the table and the handle counter.
 */
#include "platform/PostMessage.h"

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
    static QEvent::Type Type()
    {
        // Registered once, on first use, so that sender and receiver compare the same number.
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    WindowMessage msg;
};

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
    // Held through the post, so none can follow once UnregisterMessageReceiver has returned.
    // postEvent only queues, so no handler runs under the lock.
    std::scoped_lock lock(s_lock);
    auto it = s_receivers.find(handle);
    if (it == s_receivers.end() || it->second.isNull()) {
        return false;
    }
    // postEvent is thread-safe; the receiver's deletion removes pending events.
    QCoreApplication::postEvent(it->second.data(), new WindowMessageEvent({message, wParam, lParam}));
    return true;
}

int WindowMessageEventType()
{
    return WindowMessageEvent::Type();
}

bool GetWindowMessage(const void* qevent, WindowMessage* out)
{
    auto* e = static_cast<const QEvent*>(qevent);
    // The type check must come before the downcast below, which is unchecked.
    if (!e || e->type() != WindowMessageEvent::Type()) {
        return false;
    }
    if (out) {
        *out = static_cast<const WindowMessageEvent*>(e)->msg;
    }
    return true;
}
