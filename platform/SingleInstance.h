#pragma once

// The single-instance lock: a lock file named after the mutex, taken with
// flock() in $XDG_RUNTIME_DIR (else /tmp). True when this process now holds it;
// false when another process does. Released when the process ends.
bool AcquireSingleInstance(const char* name);
void ReleaseSingleInstance();
