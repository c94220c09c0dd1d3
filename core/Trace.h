#pragma once
#include "platform/Sync.h"

// The trace log, the system's technical diary ("Quorvel.log"). Off unless the
// settings enable it. One set of process-wide state.
//
// The lock lives for the whole process, so a Trace that comes from a worker
// before TraceInit or after TraceClose finds a valid lock and a closed file
// and writes nothing. It is the innermost lock of the system: callers may hold
// their own locks when they trace.
extern CriticalSection g_TraceLock;

// path = folder + fileName; no lock (called once before any worker exists).
void TraceInit(const char* folder, const char* fileName, bool enabled);
// Opens the file for appending and writes the "Nouvelle session" banner. True
// only when this call opened the file.
bool TraceOpen();
// Writes the "Fin session" banner and closes the file; the enabled flag stays.
void TraceClose();
// Any thread. With stamp, the line begins with "MM/DD/YY-HH:MM:SS : ". Each
// "\n" is written as CR LF; the stream is flushed at every call.
void Trace(bool stamp, const char* format, ...) __attribute__((format(printf, 2, 3)));
