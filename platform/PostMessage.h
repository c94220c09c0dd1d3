#pragma once
#include <cstdint>

class QObject;

// Posted notifications between workers and the user-interface thread. A
// receiver (a QObject living on the UI thread) registers itself and gets a
// handle; PostMessage from any thread queues (message, wParam, lParam) to it as
// a WindowMessageEvent. A message posted to a handle whose receiver has gone is
// dropped, and PostMessage answers false.
using HWND = uintptr_t;
constexpr HWND kNoWindow = 0;

HWND RegisterMessageReceiver(QObject* receiver);
// A receiver unregisters in its own destructor, before the QObject part goes:
// a post from another thread that has already found it may otherwise reach an
// object being deleted. Once this returns no post can reach it.
void UnregisterMessageReceiver(HWND handle);
// The receiver of a handle, null when it has gone (UI thread only).
QObject* MessageReceiver(HWND handle);

// Safe from any thread.
bool PostMessage(HWND handle, unsigned message, uintptr_t wParam, intptr_t lParam);

// The event a receiver's event() sees; its type is WindowMessageEvent::Type().
struct WindowMessage
{
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};
int WindowMessageEventType();
// Extracts the message from an event of that type; false for any other event.
bool GetWindowMessage(const void* qevent, WindowMessage* out);
