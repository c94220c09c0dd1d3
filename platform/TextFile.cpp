/*
 * Replaces and appends files through raw descriptors, and converts text between line-end forms and
 * encodings. Both writers send their bytes through one loop that copes with short writes, and
 * report failure by their return value. The atomic writer builds a hidden sibling file and renames
 * it over the target; the clean-up function recognises such leftovers by the same name pattern, so
 * the two must change together. The text converters touch no files and return new strings. The
 * only state kept between calls is the cached mode for new files.
 */
#include "platform/TextFile.h"

#include <cerrno>
#include <dirent.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write() may take fewer bytes than asked, so the loop advances until nothing is left. A size of
// zero succeeds without a call; on failure, part of the data may already be in the file.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The mode a newly created file gets: 0666 less the process's umask, read from
// /proc so that the umask is never changed (umask() would race other threads
// creating files).
mode_t NewFileMode()
{
    // Worked out once, at the first call, and thread-safe as a local static; a later change of the
    // umask is not seen.
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned value;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(f);
        }
        // A umask of 027 gives 0640; the fallback 022, kept when /proc can't be read, gives 0644.
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

std::string ToCrLf(const char* text)
{
    std::string out;
    if (!text) {
        return out;
    }
    for (const char* p = text; *p; ++p) {
        // The CR is added whatever precedes the LF, so text that already holds CR LF comes out as
        // CR CR LF: pass LF text only.
        if (*p == '\n') {
            out += '\r';
        }
        out += *p;
    }
    return out;
}

std::string FromCrLf(const char* data, size_t size)
{
    std::string out;
    if (!data) {
        return out;
    }
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        // Only a CR directly before a LF is dropped; a lone CR, or one that is the last byte,
        // stays.
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            continue;
        }
        out += data[i];
    }
    return out;
}

namespace {

constexpr const char* kTemporarySuffix = ".XXXXXX";

// The folder (with its '/', or empty) and the file name of a path.
void SplitPath(std::string_view target, std::string* folder, std::string* name)
{
    // "/a/b.txt" gives "/a/" and "b.txt"; "b.txt" gives an empty folder, which callers open as
    // "."; "/a/" gives an empty name, which they refuse.
    const size_t slash = target.rfind('/');
    *folder = slash == std::string_view::npos ? std::string() : std::string(target.substr(0, slash + 1));
    *name = std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

} // namespace

int RemoveAtomicTemporaries(const char* path)
{
    if (!path || !*path) {
        return 0;
    }
    std::string folder;
    std::string name;
    SplitPath(path, &folder, &name);
    if (name.empty()) {
        return 0;
    }
    const std::string prefix = "." + name + ".";
    // The suffix less its dot is 6 characters. For "log.txt" the prefix ".log.txt." has 9, so only
    // names of exactly 15 can match.
    const size_t randomLength = std::strlen(kTemporarySuffix) - 1;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (candidate.size() != prefix.size() + randomLength || candidate.substr(0, prefix.size()) != prefix) {
            continue;
        }
        bool random = true;
        for (char c : candidate.substr(prefix.size())) {
            random = random && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        }
        const std::string full = folder + std::string(candidate);
        struct stat st;
        // lstat() does not follow links, so a symlink with a matching name is left alone.
        if (random && ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

bool WriteFileAtomic(const char* path, const char* data, size_t size)
{
    if (!path || !*path || (!data && size > 0)) {
        return false;
    }
    std::string folder;
    std::string name;
    SplitPath(path, &folder, &name);
    if (name.empty()) {
        return false;
    }
    // The temporary sits in the target's own folder because rename() cannot cross file systems.
    std::string temp = folder + "." + name + kTemporarySuffix;
    // mkostemp() replaces the X characters in place, so temp holds the real name from here on.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Keep the permissions of the file being replaced; a new file gets the
    // ordinary ones (mkstemp makes it 0600).
    struct stat st;
    mode_t mode = ::stat(path, &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    // The order matters: mode and data are complete and flushed before the rename, so the target's
    // name never leads to a half-written file.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path) == 0) {
        // Make the rename itself durable; failure here leaves a valid file.
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    // unlink() may overwrite errno, and the caller should see the cause of the failure.
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

std::string EscapeControlBytes(std::string_view text, bool keepFinalLineEnd)
{
    // Only one LF is spared: "a", LF, LF becomes "a\n" with the first LF escaped, then a real line
    // end.
    const bool finalLineEnd = keepFinalLineEnd && !text.empty() && text.back() == '\n';
    if (finalLineEnd) {
        text.remove_suffix(1);
    }
    std::string out;
    out.reserve(text.size() + 1);
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; as
        // unsigned they pass, which keeps UTF-8 intact.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // 0x1B is written as "\x1B": high half 1, low half 11.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (finalLineEnd) {
        out += '\n';
    }
    return out;
}

int OpenAppendFile(const char* path)
{
    if (!path) {
        return -1;
    }
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st{};
    const int flags = ::fcntl(fd, F_GETFL);
    // The checks use the descriptor, not the path, so they concern the very file that was opened.
    // O_NONBLOCK has then done its work and is cleared.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AppendToFile(const char* path, const char* data, size_t size, bool crlf)
{
    if (!path || (!data && size > 0)) {
        return false;
    }
    int fd = OpenAppendFile(path);
    if (fd < 0) {
        return false;
    }
    bool ok;
    if (crlf) {
        std::string text = ToCrLf(std::string(data, size).c_str());
        ok = WriteAll(fd, text.data(), text.size());
    } else {
        ok = WriteAll(fd, data, size);
    }
    return (::close(fd) == 0) && ok;
}

namespace {

// Length of the valid UTF-8 sequence at p (shortest form, no surrogates, at
// most U+10FFFF), 0 when the bytes are not one.
size_t Utf8SequenceLength(const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    if (c < 0x80) {
        return 1;
    }
    size_t len;
    uint32_t cp;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so
    // two-byte sequences need no range check later.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (left < len) {
        return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Refuses, for example, E0 80 80 (overlong) and ED A0 80 (surrogate 0xD800).
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// Writes at most three bytes, so cp must not exceed 0xFFFF; the 16-bit table and single bytes keep
// to that. 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// CP1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 control of
// the same value, as the system's converter does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// The choice covers the whole text: a single invalid sequence makes every byte be read as CP1252,
// including those that formed valid UTF-8. Empty text counts as valid.
std::string DecodeUserText(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size();
    bool valid = true;
    for (size_t i = 0; i < size;) {
        size_t len = Utf8SequenceLength(p + i, size - i);
        if (len == 0) {
            valid = false;
            break;
        }
        i += len;
    }
    if (valid) {
        return bytes;
    }
    std::string out;
    out.reserve(size + size / 4);
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = p[i];
        if (c >= 0x80 && c <= 0x9F) {
            AppendUtf8(out, kCp1252High[c - 0x80]);
        } else {
            // From 0xA0 up, as in ASCII, the CP1252 byte equals its code point, so no table is
            // needed.
            AppendUtf8(out, c);
        }
    }
    return out;
}
