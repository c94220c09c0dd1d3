#pragma once
#include "platform/Rect.h"

#include <cstdint>

class QWidget;

// A guarded name for a native window that video players draw into. The user
// interface registers the window once it is shown natively; the registration
// follows its size and ends when the widget is destroyed, after which every
// query answers false, so a player or an item that still holds the name never
// reaches a window that has gone.
using VideoWindowId = uintptr_t;
constexpr VideoWindowId kNoVideoWindow = 0;

// UI thread. Makes the widget native and remembers its X window and size.
VideoWindowId RegisterVideoWindow(QWidget* window);
// UI thread. Ends a registration early (the widget's destruction does it too).
void UnregisterVideoWindow(VideoWindowId id);

// Any thread: the native window and its client rectangle (0, 0, width,
// height); false when the window has gone.
bool QueryVideoWindow(VideoWindowId id, uint32_t* nativeWindow, RECT* client);
