#include "platform/Profile.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// One lock for every profile call of the process: a write's read-modify-write
// must not interleave with another's, and it guards the parse cache below.
std::recursive_mutex s_profileLock;

CProfileReport* s_pReport = nullptr; // guarded by s_profileLock

void Report(const std::string& text)
{
    if (s_pReport) {
        s_pReport->Report(text.c_str());
    }
}

// The folder of path, with its final '/' ("./" for a bare name).
std::string FolderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
}

// How long a write waits for another process's write of the same folder.
constexpr auto kFolderLockWait = std::chrono::milliseconds(500);
constexpr auto kFolderLockRetry = std::chrono::milliseconds(5);

// Writers of other processes (a second instance) are kept out by an advisory
// lock on a private file of the profile's folder: the profile itself is
// replaced by a rename on each write, so a lock on it would not survive the
// write it guards, and a lock on the folder could be held by any user who can
// read it. The lock file is made 0600, never through a symlink, and removed
// by its holder when the write is done; a taker checks that the file it
// locked is still the one of that name (a holder may have just removed it).
//
// The lock is only tried, never waited on: after kFolderLockWait the write
// goes on without it, and says so. Two instances writing at that very moment
// is a smaller harm than a player that hangs on another user's lock.
class FolderLock
{
public:
    explicit FolderLock(const char* path) : m_lockPath(FolderOf(path) + kProfileLockFileName)
    {
        const auto deadline = std::chrono::steady_clock::now() + kFolderLockWait;
        int lastError = 0;
        for (;;) {
            lastError = TryTake();
            if (m_fd >= 0) {
                return;
            }
            if (lastError != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(kFolderLockRetry);
        }
        // A folder that is missing or cannot be written fails at the write
        // itself; only a lock that others hold or own is worth a line.
        if (lastError != ENOENT && lastError != EROFS && lastError != EACCES) {
            Report("Verrou des réglages " + m_lockPath + " indisponible (" + std::strerror(lastError) +
                   "), écriture sans verrou");
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            // Removed while still held: a taker that opened it meanwhile sees
            // that the name no longer leads to the file it locked.
            ::unlink(m_lockPath.c_str());
            ::close(m_fd); // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    // One attempt: 0 when held, else the errno that stopped it (EWOULDBLOCK:
    // another holds it, or held it until just now).
    int TryTake()
    {
        const int fd =
            ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            // A lock file that exists but is not ours to open: someone else's.
            return error == EACCES && ::access(m_lockPath.c_str(), F_OK) == 0 ? EPERM : error;
        }
        struct stat held{};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            ::close(fd);
            return EPERM;
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? EWOULDBLOCK : error;
        }
        struct stat named{};
        if (::lstat(m_lockPath.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino) {
            ::close(fd);
            return EWOULDBLOCK; // removed by its holder after we opened it: take the new one
        }
        m_fd = fd;
        return 0;
    }

    std::string m_lockPath;
    int m_fd = -1;
};

// A value, key or section name holding a line end would write lines of its
// own into the file: keys or sections that no one asked for at the next read.
bool OneLine(const char* text)
{
    return !text || std::strpbrk(text, "\r\n") == nullptr;
}

bool WriteIsOneLine(const char* section, const char* key, const char* value, const char* path)
{
    if (OneLine(section) && OneLine(key) && OneLine(value)) {
        return true;
    }
    Report(std::string("Réglage refusé (retour à la ligne) : [") + (section ? section : "") + "] " +
           (key ? key : "") + " dans " + path);
    return false;
}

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

// A parse of one file: its lines (without their line ends) and, for the first
// section of each name, where it lies and where the first key of each name is.
// Names are indexed in lower case (ASCII letters only): they match without
// regard to case.
struct SectionIndex
{
    long header = -1;                           // line of "[name]"
    long end = -1;                              // first line after the section
    long lastEntry = -1;                        // last key or other non-comment text
    std::unordered_map<std::string, long> keys; // first line of each key name
};

struct IniLines
{
    std::vector<std::string> lines;
    std::unordered_map<std::string, SectionIndex> sections;
};

std::string LowerName(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

void SplitLines(const std::string& data, IniLines* ini)
{
    ini->lines.clear();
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
}

// Indexes the lines: only the first section of a name counts, and in it only
// the first key of a name; a later section of the same name is ignored.
void BuildIndex(IniLines* ini)
{
    ini->sections.clear();
    SectionIndex* current = nullptr;
    const long count = static_cast<long>(ini->lines.size());
    for (long i = 0; i < count; ++i) {
        const std::string& line = ini->lines[static_cast<size_t>(i)];
        std::string_view name;
        if (SectionLine(line, &name)) {
            if (current) {
                current->end = i;
            }
            auto [it, inserted] = ini->sections.try_emplace(LowerName(name));
            current = inserted ? &it->second : nullptr;
            if (current) {
                current->header = i;
            }
            continue;
        }
        if (!current) {
            continue;
        }
        std::string_view k;
        std::string_view v;
        if (KeyLine(line, &k, &v)) {
            current->lastEntry = i;
            current->keys.try_emplace(LowerName(k), i);
        } else {
            std::string_view t = Trim(line);
            if (!t.empty() && t[0] != ';' && t[0] != '#') {
                current->lastEntry = i;
            }
        }
    }
    if (current) {
        current->end = count;
    }
}

// --- parse cache -------------------------------------------------------------
//
// Every call must see the file as it is on disk now, including what another
// process wrote. Parsing the whole file on each call made a rules file of 500
// sections take seconds to load, so the last few parses are kept, each with
// the bytes it was made from and the identity of the file they were read from
// (device, inode, size, modification and change times in nanoseconds).
//
// A call opens the file and takes its identity from that same descriptor.
// When the identity equals the cached one and the entry is trusted, the parse
// is used as it is. Otherwise the file is read, and the cached parse is kept
// only if the bytes are the same. An entry becomes trusted only when the
// file's times were older than the read by more than the clock's granularity:
// the kernel stamps files from a coarse clock, so a change made in the same
// tick as the read could leave every field of the identity as it was. Our own
// writers always replace the file by a rename (a new inode); writers that
// change the file in place are caught by its times and size.

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

int64_t Nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = Nanoseconds(st.st_mtim);
    id.ctimeNs = Nanoseconds(st.st_ctim);
    return id;
}

// Whether a change made after readNs would surely show in the file's times.
// File systems that store whole seconds (both times without nanoseconds) get
// a margin of two seconds; the others one of 50 ms, well above a kernel tick.
bool OldEnough(const FileIdentity& id, int64_t readNs)
{
    const bool wholeSeconds = id.mtimeNs % 1000000000 == 0 && id.ctimeNs % 1000000000 == 0;
    const int64_t marginNs = wholeSeconds ? 2000000000 : 50000000;
    return std::max(id.mtimeNs, id.ctimeNs) + marginNs < readNs;
}

struct CacheEntry
{
    std::string path;
    FileIdentity identity; // of the file the bytes came from; size -1: unknown
    bool trusted = false;  // identity alone proves the bytes unchanged
    std::string bytes;     // the file's content
    std::shared_ptr<const IniLines> ini;
};

constexpr size_t kCacheEntries = 4;
std::vector<CacheEntry> s_cache; // guarded by s_profileLock; most recent first

CacheEntry* FindEntry(const char* path)
{
    for (size_t i = 0; i < s_cache.size(); ++i) {
        if (s_cache[i].path == path) {
            if (i > 0) {
                std::rotate(s_cache.begin(), s_cache.begin() + static_cast<long>(i),
                            s_cache.begin() + static_cast<long>(i) + 1);
            }
            return &s_cache.front();
        }
    }
    return nullptr;
}

void DropEntry(const char* path)
{
    std::erase_if(s_cache, [path](const CacheEntry& e) { return e.path == path; });
}

CacheEntry* NewEntry(const char* path)
{
    if (s_cache.size() >= kCacheEntries) {
        s_cache.pop_back();
    }
    s_cache.insert(s_cache.begin(), CacheEntry{});
    s_cache.front().path = path;
    return &s_cache.front();
}

std::shared_ptr<const IniLines> Parse(const std::string& bytes)
{
    auto ini = std::make_shared<IniLines>();
    SplitLines(bytes, ini.get());
    BuildIndex(ini.get());
    return ini;
}

int64_t RealTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool ReadAll(int fd, std::string* data)
{
    data->clear();
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        data->append(buffer, static_cast<size_t>(n));
    }
}

enum class LoadResult
{
    Ok,
    Missing,
    Failed
};

// The parse of the file as it is now. Caller holds s_profileLock.
LoadResult Load(const char* path, std::shared_ptr<const IniLines>* out)
{
    out->reset();
    int fd = OpenRegularFile(path, nullptr);
    if (fd < 0) {
        const bool missing = errno == ENOENT;
        DropEntry(path);
        return missing ? LoadResult::Missing : LoadResult::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        DropEntry(path);
        return LoadResult::Failed;
    }
    const FileIdentity identity = IdentityOf(st);
    CacheEntry* entry = FindEntry(path);
    if (entry && entry->trusted && entry->identity == identity) {
        ::close(fd);
        *out = entry->ini;
        return LoadResult::Ok;
    }
    // Taken before the read: a change after it must show in the times.
    const int64_t readNs = RealTimeNs();
    std::string data;
    const bool read = ReadAll(fd, &data);
    ::close(fd);
    if (!read) {
        DropEntry(path);
        return LoadResult::Failed;
    }
    if (!entry) {
        entry = NewEntry(path);
    }
    if (!entry->ini || entry->bytes != data) {
        entry->ini = Parse(data);
        entry->bytes = std::move(data);
    }
    entry->identity = identity;
    entry->trusted = OldEnough(identity, readNs);
    *out = entry->ini;
    return LoadResult::Ok;
}

// After our own write: the parse of what was written, checked against the
// file's identity at the next call (unknown until then).
void Remember(const char* path, std::string bytes, std::shared_ptr<const IniLines> ini)
{
    CacheEntry* entry = FindEntry(path);
    if (!entry) {
        entry = NewEntry(path);
    }
    entry->identity = FileIdentity{};
    entry->trusted = false;
    entry->bytes = std::move(bytes);
    entry->ini = std::move(ini);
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
    auto s = ini.sections.find(LowerName(section));
    if (s == ini.sections.end()) {
        return loc;
    }
    loc.section = s->second.header;
    loc.sectionEnd = s->second.end;
    loc.lastEntry = s->second.lastEntry;
    if (!key) {
        return loc;
    }
    auto k = s->second.keys.find(LowerName(Trim(key)));
    if (k != s->second.keys.end()) {
        loc.key = k->second;
        KeyLine(ini.lines[static_cast<size_t>(loc.key)], &loc.keyName, &loc.value);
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

// Writes the lines as the whole new file and, on success, keeps their parse.
bool Store(const char* path, std::vector<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    if (!WriteFileAtomic(path, text.data(), text.size())) {
        return false;
    }
    auto ini = std::make_shared<IniLines>();
    ini->lines = std::move(lines);
    BuildIndex(ini.get());
    Remember(path, std::move(text), std::move(ini));
    return true;
}

// One write (a null value deletes the key, a null key the section) applied
// to a copy of the lines of ini. False when there was nothing to delete.
bool EditLines(const IniLines& ini, const char* section, const char* key, const char* value,
               std::vector<std::string>* out)
{
    std::vector<std::string>& lines = *out;
    std::string_view sectionName = Trim(section);
    Location loc = Locate(ini, sectionName, key);
    auto at = [&lines](long line) { return lines.begin() + line; };
    if (!key) {
        if (loc.section < 0) {
            return false;
        }
        lines.erase(at(loc.section), at(loc.sectionEnd));
    } else if (!value) {
        if (loc.key < 0) {
            return false;
        }
        lines.erase(at(loc.key));
    } else if (loc.key >= 0) {
        // The key keeps the spelling it has in the file.
        std::string line(loc.keyName);
        line += '=';
        line += ProfileValueText(value);
        lines[static_cast<size_t>(loc.key)] = std::move(line);
    } else {
        std::string line(Trim(key));
        line += '=';
        line += ProfileValueText(value);
        if (loc.section >= 0) {
            long after = loc.lastEntry >= 0 ? loc.lastEntry : loc.section;
            lines.insert(at(after + 1), std::move(line));
        } else {
            lines.push_back("[" + std::string(sectionName) + "]");
            lines.push_back(std::move(line));
        }
    }
    return true;
}

} // namespace

void InstallProfileReport(CProfileReport* report)
{
    std::scoped_lock lock(s_profileLock);
    s_pReport = report;
}

std::string ProfileValueText(std::string_view value)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted || (!value.empty() && (blank(value.front()) || blank(value.back())))) {
        std::string text;
        text.reserve(value.size() + 2);
        text += '"';
        text += value;
        text += '"';
        return text;
    }
    return std::string(value);
}

int ProfileReadInt(const char* section, const char* key, int defaultValue, const char* path)
{
    if (!section || !key || !path) {
        return defaultValue;
    }
    std::scoped_lock lock(s_profileLock);
    std::shared_ptr<const IniLines> ini;
    if (Load(path, &ini) != LoadResult::Ok) {
        return defaultValue;
    }
    Location loc = Locate(*ini, Trim(section), key);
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
    std::shared_ptr<const IniLines> ini;
    if (Load(path, &ini) != LoadResult::Ok) {
        return static_cast<uint32_t>(CopyText(out, size, fallback));
    }
    Location loc = Locate(*ini, Trim(section), key);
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
    if (!WriteIsOneLine(section, key, value, path)) {
        return false;
    }
    FolderLock folderLock(path);
    std::shared_ptr<const IniLines> parsed;
    // A file that exists but cannot be read is not rewritten: that would
    // replace its settings with the one key.
    const LoadResult loaded = Load(path, &parsed);
    if (loaded == LoadResult::Failed) {
        return false;
    }
    static const IniLines kEmpty;
    const IniLines& ini = parsed ? *parsed : kEmpty;
    std::vector<std::string> lines = ini.lines;
    if (!EditLines(ini, section, key, value, &lines)) {
        return true; // nothing to delete
    }
    return Store(path, std::move(lines));
}

bool ProfileWriteBatch(const char* path, const ProfileBatchWrite* writes, size_t count, bool* written)
{
    if (written) {
        *written = false;
    }
    if (!path || !*path || (count > 0 && !writes)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!writes[i].section) {
            return false;
        }
    }
    std::scoped_lock lock(s_profileLock);
    for (size_t i = 0; i < count; ++i) {
        if (!WriteIsOneLine(writes[i].section, writes[i].key, writes[i].value, path)) {
            return false;
        }
    }
    FolderLock folderLock(path);
    std::shared_ptr<const IniLines> parsed;
    const LoadResult loaded = Load(path, &parsed);
    if (loaded == LoadResult::Failed) {
        return false;
    }
    IniLines work;
    if (parsed) {
        work = *parsed;
    }
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> lines = work.lines;
        if (!EditLines(work, writes[i].section, writes[i].key, writes[i].value, &lines) ||
            lines == work.lines) {
            continue;
        }
        work.lines = std::move(lines);
        BuildIndex(&work);
        changed = true;
    }
    if (!changed) {
        return true;
    }
    if (!Store(path, std::move(work.lines))) {
        return false;
    }
    if (written) {
        *written = true;
    }
    return true;
}

int ProfileRemoveStaleTemporaries(const char* path)
{
    if (!path || !*path) {
        return 0;
    }
    // Every writer that holds both locks while its temporary exists is kept
    // out; without the folder's lock, another's write may be in progress.
    std::scoped_lock lock(s_profileLock);
    FolderLock folderLock(path);
    if (!folderLock.Held()) {
        return 0;
    }
    return RemoveAtomicTemporaries(path);
}

bool ProfileReplaceFile(const char* path, const char* text)
{
    if (!path || !*path || !text) {
        return false;
    }
    std::scoped_lock lock(s_profileLock);
    FolderLock folderLock(path);
    std::string data = ToCrLf(text);
    if (!WriteFileAtomic(path, data.data(), data.size())) {
        return false;
    }
    Remember(path, data, Parse(data));
    return true;
}
