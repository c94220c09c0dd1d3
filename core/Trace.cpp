#include "core/Trace.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// fixed after TraceInit()
char s_szTracePath[kMaxPath] = {};
std::atomic<bool> s_bTraceEnabled{false};
// guarded by g_TraceLock
FILE* s_pTraceFile = nullptr;

// Writes text in text mode: each LF becomes CR LF. Caller holds g_TraceLock.
void WriteCrLf(FILE* file, const char* text, size_t length)
{
    const char* end = text + length;
    while (text < end) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        if (!lf) {
            std::fwrite(text, 1, static_cast<size_t>(end - text), file);
            return;
        }
        std::fwrite(text, 1, static_cast<size_t>(lf - text), file);
        std::fwrite("\r\n", 1, 2, file);
        text = lf + 1;
    }
}

void TraceV(bool stamp, const char* format, va_list args)
{
    if (!s_bTraceEnabled.load(std::memory_order_acquire)) {
        return;
    }
    std::scoped_lock lock(g_TraceLock);
    if (!s_pTraceFile) {
        return;
    }
    if (stamp) {
        char date[9];
        char time[9];
        FormatDateTimeStamp(date, time);
        std::fprintf(s_pTraceFile, "%s-%s : ", date, time);
    }
    // Most texts fit the stack buffer; a longer one is formatted whole on the
    // heap rather than cut, since every trace call flushes a complete text.
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (needed > 0) {
        // The texts of the code end with their one line end; a control byte
        // anywhere else came from a name and is shown escaped.
        std::string text;
        if (static_cast<size_t>(needed) < sizeof buffer) {
            text = EscapeControlBytes(std::string_view(buffer, static_cast<size_t>(needed)), true);
        } else {
            std::string whole(static_cast<size_t>(needed) + 1, '\0');
            std::vsnprintf(whole.data(), whole.size(), format, args);
            whole.resize(static_cast<size_t>(needed));
            text = EscapeControlBytes(whole, true);
        }
        WriteCrLf(s_pTraceFile, text.data(), text.size());
    }
    std::fflush(s_pTraceFile);
}

} // namespace

void TraceInit(const char* folder, const char* fileName, bool enabled)
{
    std::scoped_lock lock(g_TraceLock);
    const char* dir = folder ? folder : "";
    const char* name = fileName ? fileName : "";
    // A path that does not fit would name another file: leave it empty so the
    // open fails and the log stays closed.
    if (std::strlen(dir) + std::strlen(name) < sizeof s_szTracePath) {
        std::snprintf(s_szTracePath, sizeof s_szTracePath, "%s%s", dir, name);
    } else {
        s_szTracePath[0] = '\0';
    }
    s_bTraceEnabled.store(enabled, std::memory_order_release);
}

bool TraceOpen()
{
    if (!s_bTraceEnabled.load(std::memory_order_acquire)) {
        return false;
    }
    std::scoped_lock lock(g_TraceLock);
    if (s_pTraceFile || !s_szTracePath[0]) {
        return false;
    }
    // Never through a symlink another user may have left in the folder.
    const int fd = OpenAppendFile(s_szTracePath);
    s_pTraceFile = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
    if (!s_pTraceFile) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    Trace(false, "\n");
    Trace(true, "*************** Nouvelle session *******************\n");
    return true;
}

void TraceClose()
{
    if (!s_bTraceEnabled.load(std::memory_order_acquire)) {
        return;
    }
    std::scoped_lock lock(g_TraceLock);
    if (!s_pTraceFile) {
        return;
    }
    Trace(true, "*************** Fin session *******************\n");
    Trace(false, "\n");
    std::fclose(s_pTraceFile);
    s_pTraceFile = nullptr;
}

void Trace(bool stamp, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(stamp, format, args);
    va_end(args);
}
