#pragma once

// Monitors as the system numbers them: monitor n (from 1) is the n-th screen
// Qt reports. Needs the Qt application object.
int GetMonitorCount();
// Size of monitor n in pixels; false when there is no such monitor.
bool GetMonitorSize(int n, int* width, int* height);
// Geometry of monitor n (left, top, right, bottom in screen coordinates).
bool GetMonitorRect(int n, int* left, int* top, int* right, int* bottom);
