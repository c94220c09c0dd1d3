#pragma once

// Whether a GPU context can be made on monitor n (from 1): the check that
// decides whether video messages are scheduled. False for a monitor that does
// not exist and where no OpenGL is available (the offscreen platform).
// User-interface thread.
bool ProbeDirect3D(int monitor);
