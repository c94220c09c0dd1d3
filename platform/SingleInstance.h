#pragma once

// The single-instance lock: a lock file named after the mutex, taken with
// flock() in a folder of the user's own: $XDG_RUNTIME_DIR when it is a folder
// the user owns, else ownFolder (the application folder). Never a shared
// folder such as /tmp, where another user could hold the name or own the
// file; the lock file is not followed through a symlink. True when this
// process now holds it, or when no lock file can be made (an unattended player
// runs rather than stays silent; the cause goes to the standard error); false
// when another process holds it. Released when the process ends.
bool AcquireSingleInstance(const char* name, const char* ownFolder);
void ReleaseSingleInstance();
