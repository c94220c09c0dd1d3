#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kMaxPath = 260;

// Path splitting as the C library's splitter does it, for '/' and '\\'
// separators: the last component (file name with extension) and the extension
// from the last dot of that component, dot included ("" when there is none).
const char* PathFileName(const char* path);
const char* PathExtension(const char* path);

// Case-insensitive comparison of two ASCII texts (extensions, INI names).
bool EqualsNoCase(const char* a, const char* b);

// Copies src into dst of dstSize bytes, cut at a UTF-8 character boundary and
// always terminated. Answers the number of bytes copied.
size_t CopyText(char* dst, size_t dstSize, const char* src);

// Bounded snprintf that never cuts inside a UTF-8 character.
size_t FormatText(char* dst, size_t dstSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool FileExists(const char* path);
bool DirectoryExists(const char* path);

// Opens a regular file read-only and gives its size in bytes. Answers the
// descriptor, or -1 when the path cannot be opened or is not a regular file
// (a folder opens on Linux, but cannot be read as media). A FIFO or a device
// never makes it wait. On failure errno tells why (EINVAL: not a regular file).
int OpenRegularFile(const char* path, uint64_t* size);

enum class ReadFileResult
{
    Ok,
    CannotOpen, // missing, unreadable, or not a regular file
    TooLarge,   // larger than the bound given: nothing was read
    ReadError,
};

// The whole content of a regular file opened with OpenRegularFile, refused
// without reading when it holds more than maxBytes. bytes is cleared first;
// fileSize, when given, receives the size the file had when it was opened.
[[nodiscard]] ReadFileResult ReadRegularFile(const char* path, uint64_t maxBytes, std::string* bytes,
                                             uint64_t* fileSize = nullptr);

