#include "platform/Profile.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// One lock for every profile call of the process: each call parses the file
// anew, so a write's read-modify-write must not interleave with another's.
std::recursive_mutex s_profileLock;

// Writers of other processes (a second instance) are kept out by an advisory
// lock on the file's folder: the file itself is replaced by a rename on each
// write, so a lock on it would not survive the write it guards.
class FolderLock
{
public:
    explicit FolderLock(const char* path)
    {
        std::string_view p(path);
        size_t slash = p.rfind('/');
        std::string folder =
            slash == std::string_view::npos ? std::string(".") : std::string(p.substr(0, slash + 1));
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd); // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::string_view Trim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) {
        --e;
    }
    return s.substr(b, e - b);
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'A' && ca <= 'Z') {
            ca = static_cast<char>(ca - 'A' + 'a');
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb = static_cast<char>(cb - 'A' + 'a');
        }
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

// "[name]" (blanks allowed around and inside the brackets).
bool SectionLine(std::string_view line, std::string_view* name)
{
    std::string_view t = Trim(line);
    if (t.empty() || t[0] != '[') {
        return false;
    }
    size_t close = t.find(']');
    *name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// "key=value"; comments (';' or '#') and lines without '=' are not keys.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value)
{
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') {
        return false;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
}

struct IniLines
{
    std::vector<std::string> lines; // without their line ends
};

enum class LoadResult
{
    Ok,
    Missing,
    Failed
};

LoadResult Load(const char* path, IniLines* ini)
{
    ini->lines.clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    }
    std::string data;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return LoadResult::Failed;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) {
            end = data.size();
        }
        size_t stop = end;
        if (stop > start && data[stop - 1] == '\r') {
            --stop;
        }
        ini->lines.emplace_back(data, start, stop - start);
        start = end + 1;
    }
    return LoadResult::Ok;
}

struct Location
{
    long section = -1;    // line of the section's header
    long sectionEnd = -1; // first line after the section
    long key = -1;        // line of the key
    long lastEntry = -1;  // last key (or other non-comment text) of the section
    std::string_view keyName;
    std::string_view value;
};

// The first section of that name and, in it, the first key of that name.
Location Locate(const IniLines& ini, std::string_view section, const char* key)
{
    Location loc;
    std::string_view wanted = key ? Trim(key) : std::string_view();
    long count = static_cast<long>(ini.lines.size());
    for (long i = 0; i < count; ++i) {
        const std::string& line = ini.lines[static_cast<size_t>(i)];
        std::string_view name;
        if (SectionLine(line, &name)) {
            if (loc.section >= 0) {
                loc.sectionEnd = i;
                break;
            }
            if (SameName(name, section)) {
                loc.section = i;
            }
            continue;
        }
        if (loc.section < 0) {
            continue;
        }
        std::string_view k;
        std::string_view v;
        if (KeyLine(line, &k, &v)) {
            loc.lastEntry = i;
            if (key && loc.key < 0 && SameName(k, wanted)) {
                loc.key = i;
                loc.keyName = k;
                loc.value = v;
            }
        } else {
            std::string_view t = Trim(line);
            if (!t.empty() && t[0] != ';' && t[0] != '#') {
                loc.lastEntry = i;
            }
        }
    }
    if (loc.section >= 0 && loc.sectionEnd < 0) {
        loc.sectionEnd = count;
    }
    return loc;
}

std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// The platform's integer reading: optional sign, then "0x" and hex digits or
// decimal digits, as far as they go; the result wraps to 32 bits.
int ParseProfileInt(std::string_view s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        for (i += 2; i < s.size() && hexDigit(s[i]) >= 0; ++i) {
            value = value * 16u + static_cast<uint32_t>(hexDigit(s[i]));
        }
    } else {
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            value = value * 10u + static_cast<uint32_t>(s[i] - '0');
        }
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int>(value);
}

bool Store(const char* path, const IniLines& ini)
{
    std::string text;
    for (const std::string& line : ini.lines) {
        text += line;
        text += "\r\n";
    }
    return WriteFileAtomic(path, text.data(), text.size());
}

} // namespace

int ProfileReadInt(const char* section, const char* key, int defaultValue, const char* path)
{
    if (!section || !key || !path) {
        return defaultValue;
    }
    std::scoped_lock lock(s_profileLock);
    IniLines ini;
    if (Load(path, &ini) != LoadResult::Ok) {
        return defaultValue;
    }
    Location loc = Locate(ini, Trim(section), key);
    if (loc.key < 0) {
        return defaultValue;
    }
    std::string_view value = Unquote(loc.value);
    // An empty value reads as the default, as a missing one does.
    if (value.empty()) {
        return defaultValue;
    }
    return ParseProfileInt(value);
}

uint32_t ProfileReadString(const char* section, const char* key, const char* defaultValue, char* out,
                           uint32_t size, const char* path)
{
    if (!out || size == 0) {
        return 0;
    }
    const char* fallback = defaultValue ? defaultValue : "";
    if (!section || !key || !path) {
        return static_cast<uint32_t>(CopyText(out, size, fallback));
    }
    std::scoped_lock lock(s_profileLock);
    IniLines ini;
    if (Load(path, &ini) != LoadResult::Ok) {
        return static_cast<uint32_t>(CopyText(out, size, fallback));
    }
    Location loc = Locate(ini, Trim(section), key);
    if (loc.key < 0) {
        return static_cast<uint32_t>(CopyText(out, size, fallback));
    }
    std::string value(Unquote(loc.value));
    return static_cast<uint32_t>(CopyText(out, size, value.c_str()));
}

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path)
{
    if (!section || !path || !*path) {
        return false;
    }
    std::scoped_lock lock(s_profileLock);
    FolderLock folderLock(path);
    if (!folderLock.Held()) {
        return false;
    }
    IniLines ini;
    // A file that exists but cannot be read is not rewritten: that would
    // replace its settings with the one key.
    if (Load(path, &ini) == LoadResult::Failed) {
        return false;
    }
    std::string_view sectionName = Trim(section);
    Location loc = Locate(ini, sectionName, key);
    auto at = [&ini](long line) { return ini.lines.begin() + line; };
    if (!key) {
        if (loc.section < 0) {
            return true;
        }
        ini.lines.erase(at(loc.section), at(loc.sectionEnd));
    } else if (!value) {
        if (loc.key < 0) {
            return true;
        }
        ini.lines.erase(at(loc.key));
    } else if (loc.key >= 0) {
        // The key keeps the spelling it has in the file.
        std::string line(loc.keyName);
        line += '=';
        line += value;
        ini.lines[static_cast<size_t>(loc.key)] = std::move(line);
    } else {
        std::string line(Trim(key));
        line += '=';
        line += value;
        if (loc.section >= 0) {
            long after = loc.lastEntry >= 0 ? loc.lastEntry : loc.section;
            ini.lines.insert(at(after + 1), std::move(line));
        } else {
            ini.lines.push_back("[" + std::string(sectionName) + "]");
            ini.lines.push_back(std::move(line));
        }
    }
    return Store(path, ini);
}

bool ProfileReplaceFile(const char* path, const char* text)
{
    if (!path || !*path || !text) {
        return false;
    }
    std::scoped_lock lock(s_profileLock);
    FolderLock folderLock(path);
    if (!folderLock.Held()) {
        return false;
    }
    std::string data = ToCrLf(text);
    return WriteFileAtomic(path, data.data(), data.size());
}
