/*
 * Splits and compares path texts, copies and formats text into fixed buffers, and opens and reads
 * regular files. FormatText leaves the cutting to CopyText, so both shorten text by the same rule.
 * ReadRegularFile relies on OpenRegularFile to refuse folders, FIFOs and devices, then reads up to
 * the caller's bound. The splitting functions return pointers into the caller's path, which must
 * outlive them.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* PathFileName(const char* path)
{
    if (!path) {
        return "";
    }
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

const char* PathExtension(const char* path)
{
    const char* name = PathFileName(path);
    const char* dot = std::strrchr(name, '.');
    // Searching the name alone keeps a dot in a folder out of it: "a.b/c" gives "". A name such as
    // ".cfg" is all extension.
    return dot ? dot : name + std::strlen(name);
}

bool EqualsNoCase(const char* a, const char* b)
{
    if (!a || !b) {
        // Two nulls are equal, but null and "" are not.
        return a == b;
    }
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') {
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        }
        if (ca != cb) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
}

size_t CopyText(char* dst, size_t dstSize, const char* src)
{
    if (!dst || dstSize == 0) {
        return 0;
    }
    if (!src) {
        src = "";
    }
    // A result of dstSize means there is no room for the terminator. With dstSize 3 and "aé" (3
    // bytes), n starts at 2, the second byte of "é", and backs off to 1, so "a" is copied.
    size_t n = strnlen(src, dstSize);
    if (n >= dstSize) {
        // Cut: back off to the start of the character that does not fit.
        n = dstSize - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

size_t FormatText(char* dst, size_t dstSize, const char* format, ...)
{
    if (!dst || dstSize == 0) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass for text of 512 bytes or more needs its
    // own copy.
    va_copy(copy, args);
    char small[512];
    int len = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    size_t written;
    if (len < 0) {
        dst[0] = '\0';
        written = 0;
    } else if (static_cast<size_t>(len) < sizeof small) {
        written = CopyText(dst, dstSize, small);
    } else {
        std::string big(static_cast<size_t>(len) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        written = CopyText(dst, dstSize, big.c_str());
    }
    va_end(copy);
    return written;
}

bool FileExists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRegularFile(const char* path, uint64_t* size)
{
    // Never blocking in open(): a FIFO or a device under a media name would
    // wait there for a writer. Checked as a regular file, then read blocking.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Kept in a variable because close may overwrite errno.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (size) {
        *size = static_cast<uint64_t>(st.st_size);
    }
    return fd;
}

ReadFileResult ReadRegularFile(const char* path, uint64_t maxBytes, std::string* bytes, uint64_t* fileSize)
{
    bytes->clear();
    uint64_t size = 0;
    const int fd = path ? OpenRegularFile(path, &size) : -1;
    // Set before the checks below, so a caller also learns the size of a file refused as too
    // large; it is 0 when the open failed.
    if (fileSize) {
        *fileSize = size;
    }
    if (fd < 0) {
        return ReadFileResult::CannotOpen;
    }
    if (size > maxBytes) {
        ::close(fd);
        return ReadFileResult::TooLarge;
    }
    // The size is a hint: a file that grows while it is read is cut at the
    // bound, one that shrinks ends where it ends.
    bytes->resize(static_cast<size_t>(size));
    size_t done = 0;
    bool failed = false;
    for (;;) {
        if (done == bytes->size()) {
            // At the bound the loop ends without looking for more, so a file that has grown past
            // maxBytes still gives Ok with its first maxBytes bytes.
            if (bytes->size() >= maxBytes) {
                break;
            }
            // A full buffer does not prove the end of the file; only a read of 0 does. For 100
            // bytes and a bound of 1000, the buffer grows to 1000, the next read gives 0 and the
            // final resize returns to 100.
            bytes->resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, bytes->size() + 4096)));
        }
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail. After a ReadError, bytes still holds what was read before the
    // failure.
    bytes->resize(done);
    return failed ? ReadFileResult::ReadError : ReadFileResult::Ok;
}

