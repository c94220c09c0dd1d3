#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text mode as the system's files use it: a write turns each LF into CR LF, a
// read turns CR LF back into LF (bare LF files read the same).
std::string ToCrLf(const char* text);
std::string FromCrLf(const char* data, size_t size);

// Writes bytes to path atomically: a temporary file in the same folder, flushed
// to disk, then renamed over the target. False (target untouched) on failure.
[[nodiscard]] bool WriteFileAtomic(const char* path, const char* data, size_t size);

// Removes the temporary files WriteFileAtomic leaves beside path when the
// process is killed during a write (".name.XXXXXX"). Only for a caller that
// knows no write of path is running. Answers how many were removed.
int RemoveAtomicTemporaries(const char* path);

// Appends bytes to path (created when missing), in text mode when crlf is set.
bool AppendToFile(const char* path, const char* data, size_t size, bool crlf = false);

// Text files that users bring: valid UTF-8 is kept, anything else is read as
// CP1252 and converted to UTF-8.
std::string DecodeUserText(const std::string& bytes);

// Outside text (a file or station name) made safe for a log line: each
// control byte (below 0x20, and 0x7F) is written as "\r", "\n", "\t" or
// "\xHH", so a name cannot end a line and forge the next one. With
// keepFinalLineEnd, a LF that ends the text stays a line end.
std::string EscapeControlBytes(std::string_view text, bool keepFinalLineEnd = false);

// Opens path for appending (created 0666 less the umask when missing) as a
// log is: never through a symlink, never waiting on a FIFO, regular files
// only. Answers the descriptor, or -1.
int OpenAppendFile(const char* path);
