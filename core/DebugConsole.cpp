#include "core/DebugConsole.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Sync.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kRows = 40;
constexpr int kColumns = 120;
constexpr int kRowHeightPx = 14;

class CDebugConsoleWindow;

// The lock lives for the whole process, so a Close without an Open, or a
// Write racing a Close, never meets a destroyed lock.
CriticalSection s_cs;
// guarded by s_cs
bool s_bOpened = false;
uint32_t s_dwFlags = 0;
char s_szFilePath[kMaxPath] = {};
FILE* s_pFile = nullptr;
CDebugConsoleWindow* s_pWindow = nullptr; // user-interface thread creates and deletes it
char s_aRing[kRows][kColumns + 1] = {};
int s_nRow = 0;
int s_nColumn = 0;

void ClearRing()
{
    std::memset(s_aRing, 0, sizeof s_aRing);
    s_nRow = 0;
    s_nColumn = 0;
}

void EndRow()
{
    s_aRing[s_nRow][s_nColumn] = '\0';
    s_nRow = (s_nRow + 1) % kRows;
    s_nColumn = 0;
    s_aRing[s_nRow][0] = '\0';
}

// Length of the UTF-8 sequence a lead byte begins (1 for ASCII and stray bytes).
int SequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) {
        return 4;
    }
    if (c >= 0xE0) {
        return c < 0xF0 ? 3 : 1;
    }
    if (c >= 0xC0) {
        return 2;
    }
    return 1;
}

void AddToRing(const char* text)
{
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            EndRow();
            continue;
        }
        // A character never straddles two rows.
        const bool lead = (c & 0xC0) != 0x80;
        if (lead && s_nColumn + SequenceLength(c) > kColumns) {
            EndRow();
        }
        if (s_nColumn < kColumns) {
            s_aRing[s_nRow][s_nColumn++] = *p;
            s_aRing[s_nRow][s_nColumn] = '\0';
        }
        if (s_nColumn == kColumns && (static_cast<unsigned char>(p[1]) & 0xC0) != 0x80) {
            EndRow();
        }
    }
}

void WriteFileCrLf(FILE* file, const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            std::fputc('\r', file);
        }
        std::fputc(*p, file);
    }
    std::fflush(file);
}

// Set by writers on worker threads; the window's timer repaints when it is set.
std::atomic<bool> s_bDirty{false};
// fixed after DebugConsoleOpen()
std::thread::id s_uiThread;

// User-interface thread only. Paints the ring with the newest row at the top.
// Writers on other threads never call into Qt: they mark the ring dirty and
// the window's timer repaints, which also folds a burst of lines into one
// repaint.
class CDebugConsoleWindow : public QRasterWindow
{
public:
    CDebugConsoleWindow()
    {
        m_timer.setInterval(kPollMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (s_bDirty.exchange(false)) {
                update();
            }
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(kRowHeightPx - 2);
        painter.setFont(font);
        std::scoped_lock lock(s_cs);
        const int shown = std::min(height() / kRowHeightPx, kRows);
        for (int i = 0; i < shown; ++i) {
            const int row = ((s_nRow - i) % kRows + kRows) % kRows;
            painter.drawText(QRect(0, kRowHeightPx * i, width(), kRowHeightPx), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLocal8Bit(s_aRing[row]));
        }
    }

private:
    static constexpr int kPollMs = 50;
    QTimer m_timer;
};

// Caller holds s_cs.
void PostRepaint()
{
    if (!s_pWindow) {
        return;
    }
    if (std::this_thread::get_id() == s_uiThread) {
        s_pWindow->update();
    } else {
        s_bDirty = true;
    }
}

void WriteLine(const char* line)
{
    const bool toFile = (s_dwFlags & kDebugConsoleFile) != 0;
    const bool perLine = toFile && (s_dwFlags & kDebugConsolePerLine) != 0;
    if (perLine && !s_pFile) {
        s_pFile = std::fopen(s_szFilePath, "ab");
    }
    if (s_pFile) {
        WriteFileCrLf(s_pFile, line);
    }
    if (perLine && s_pFile) {
        std::fclose(s_pFile);
        s_pFile = nullptr;
    }
    if (s_dwFlags & kDebugConsoleWindow) {
        AddToRing(line);
        PostRepaint();
    }
}

} // namespace

void DebugConsoleOpen(uint32_t flags, const char* name)
{
    std::scoped_lock lock(s_cs);
    if (s_bOpened) {
        return;
    }
    s_dwFlags = flags;
    FormatText(s_szFilePath, sizeof s_szFilePath, "%s.TXT", name ? name : "");
    if (flags & kDebugConsoleWindow) {
        ClearRing();
        if (QGuiApplication::instance()) {
            s_uiThread = std::this_thread::get_id();
            s_bDirty = false;
            s_pWindow = new CDebugConsoleWindow;
            s_pWindow->setTitle(QString::fromLocal8Bit(name ? name : ""));
            s_pWindow->setGeometry(0, 0, 800, 600);
            s_pWindow->show();
        }
    }
    if (flags & kDebugConsoleFile) {
        if (flags & kDebugConsolePerLine) {
            if (FILE* file = std::fopen(s_szFilePath, "ab")) {
                std::fclose(file);
            }
        } else {
            s_pFile = std::fopen(s_szFilePath, "wb");
        }
    }
    s_bOpened = true;
    if (flags & kDebugConsolePerLine) {
        DebugConsoleWrite("------------  Ouverture nouvelle session  ---------------\n");
    }
}

void DebugConsoleWrite(const char* format, ...)
{
    std::scoped_lock lock(s_cs);
    if (!s_bOpened) {
        return;
    }
    // Bounded: a longer line is cut at a character boundary.
    char line[2048];
    size_t used = 0;
    if (s_dwFlags & kDebugConsoleTime) {
        char time[9];
        FormatTimeHMS(time);
        used = static_cast<size_t>(std::snprintf(line, sizeof line, "%s ", time));
    }
    char text[sizeof line];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (needed < 0) {
        text[0] = '\0';
    }
    CopyText(line + used, sizeof line - used, text);
    WriteLine(line);
}

void DebugConsoleClear()
{
    std::scoped_lock lock(s_cs);
    if (!s_bOpened || !(s_dwFlags & kDebugConsoleWindow)) {
        return;
    }
    ClearRing();
    PostRepaint();
}

void DebugConsoleClose()
{
    std::scoped_lock lock(s_cs);
    if (!s_bOpened) {
        return;
    }
    if (s_pFile) {
        std::fclose(s_pFile);
        s_pFile = nullptr;
    }
    delete s_pWindow;
    s_pWindow = nullptr;
    s_bOpened = false;
}

std::string DebugConsoleRow(int back)
{
    std::scoped_lock lock(s_cs);
    if (!s_bOpened || back < 0 || back >= kRows) {
        return {};
    }
    return s_aRing[((s_nRow - back) % kRows + kRows) % kRows];
}
