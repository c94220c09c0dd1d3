/*
 * Runs a band of text laid over a parent window as two layer windows, a coloured strip and the
 * text above it. Create works out the rectangle and the font and posts the strip picture,
 * LoadTexts fills the text from a string, a file or a folder, and RenderText posts the text
 * picture. In ticker mode Show starts a thread whose ScrollPass moves the text one step, takes in
 * and drops characters at the ends and asks NextText for the following file. One recursive lock
 * guards this state, which lets the methods call one another while holding it; the scroll thread
 * must only try that lock, because Show(false) and Destroy join it with the lock held.
 */
#include "visual/CSynthe.h"

#include "core/CPerfCounter.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "visual/CLayerWindow.h"
#include "visual/GdiFont.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QThread>
#include <QVariant>
#include <QWidget>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Room left of the drawn text for a first glyph that reaches before its
// origin.
constexpr int kTextMargin = 2;

// Counted in code points. Static modes cut the text here; the ticker takes in no further character
// until one has left on the left.
constexpr size_t kMaxVisibleChars = 199;
// Has to stay equal to the 16.0 in SyntheFontHeight, which scales the cell height measured at this
// size.
constexpr int kProbeHeightPx = 16;
// The longest sleep of a paced ticker pass, so that a stop is seen quickly
// even when a step is far away.
constexpr int kMaxPacedSleepMs = 10;

ISyntheTextsEditor* s_pTextsEditor = nullptr; // installed once at start-up
CSynthe* s_pVideoTicker = nullptr;            // UI thread

// COLORREF keeps red in its low byte and blue in the third, the reverse of QRgb, so the bytes are
// picked one by one: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToColour(COLORREF c, int alpha = 255)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

// Line breaks and tabs go too and nothing replaces them, so "one", a line break and "two" come out
// as "onetwo". The unsigned cast keeps the bytes of multi-byte UTF-8 characters, which are
// negative where char is signed.
std::string WithoutControlBytes(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 32) {
            out.push_back(*p);
        }
    }
    return out;
}

// One element per code point, so the ticker can index, append and erase single elements without
// cutting a UTF-8 sequence or a surrogate pair in two.
std::u32string ToCodePoints(const std::string& utf8)
{
    const QList<uint> ucs4 = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

QString ToQString(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// Also false when there is no application object, in which case DisposeLayer takes the deleteLater
// path.
bool OnUiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Windows are deleted on their own thread; from any other the deletion is
// handed to it.
void DisposeLayer(std::unique_ptr<CLayerWindow>& layer)
{
    if (!layer) {
        return;
    }
    if (OnUiThread()) {
        layer.reset();
    } else {
        // release() gives up ownership first; otherwise the unique_ptr would delete the window a
        // second time.
        layer.release()->deleteLater();
    }
}

} // namespace

QRect ClientRectOf(const QWidget* window)
{
    const QVariant client = window->property("quorvelClientRect");
    if (client.isValid()) {
        return client.toRect();
    }
    // A missing property reads as 0, which leaves the whole widget; a negative inset is raised to
    // 0 so that it cannot grow the rectangle.
    const int inset = std::max(0, window->property("quorvelClientInset").toInt());
    return window->rect().adjusted(inset, inset, -inset, -inset);
}

BandGeometry ComputeBandGeometry(int clientWidth, int clientHeight, const SyntheConfig& config)
{
    // The product comes before the division, so only the final result is truncated: 50 % of 1279
    // is 63950 / 100 = 639. The values follow the member order of BandGeometry: width, height,
    // left, top.
    return BandGeometry{config.PctLarg * clientWidth / 100, config.PctHaut * clientHeight / 100,
                        config.PctPosX * clientWidth / 100, config.PctPosY * clientHeight / 100};
}

int StripAlpha(int32_t opacityPct)
{
    // The scale ends at 254, so even 100 % stays just short of opaque; 50 % gives 127.
    const int32_t pct = std::clamp<int32_t>(opacityPct, 0, 100);
    return int(pct * 254 / 100);
}

int SyntheFontHeight(int bandHeight, int probeCellHeight)
{
    if (probeCellHeight == 0) {
        return 0;
    }
    // Example: a band of 50 pixels and a probe cell of 19 give 50 * 16 / 19 * 0.8 = 33.68,
    // truncated to 33.
    return int(double(float(bandHeight)) * 16.0 / double(float(probeCellHeight)) * 0.8);
}

double SyntheMsPerPixel(int speedSeconds, int bandWidth)
{
    // Example: 10 seconds over 800 pixels is 12.5 ms per pixel. A band without width gives 0
    // instead of a division by zero.
    return bandWidth > 0 ? double(speedSeconds) * 1000.0 / double(bandWidth) : 0.0;
}

void InstallSyntheTextsEditor(ISyntheTextsEditor* editor)
{
    s_pTextsEditor = editor;
}

void SetVideoTickerBand(CSynthe* band)
{
    s_pVideoTicker = band;
}

CSynthe* GetVideoTickerBand()
{
    return s_pVideoTicker;
}

CSynthe::CSynthe() = default;

// The lock is held throughout, so a running scroll thread cannot enter a pass while the texts are
// cleared; Destroy then joins it before the members go.
CSynthe::~CSynthe()
{
    std::scoped_lock lock(m_cs);
    m_szText.clear();
    m_Text32.clear();
    m_bHasText = false;
    ClearTextFiles();
    Destroy();
    m_FolderWatch.Close();
}

bool CSynthe::Create(QWidget* parent, const SyntheConfig* config)
{
    std::scoped_lock lock(m_cs);
    if (!parent || !config) {
        return false;
    }
    m_pParent = parent;
    m_Config = *config;

    // Window rectangle in screen coordinates and the client area inside it.
    const QRect client = ClientRectOf(parent);
    // A top-level window is measured with its decorations, a child widget by its own rectangle
    // moved to screen coordinates.
    const QRect frame = parent->isWindow() ? parent->frameGeometry()
                                           : QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    const int clientWidth = client.width();
    const int clientHeight = client.height();
    const QPoint clientOrigin = parent->mapToGlobal(client.topLeft());
    m_ParentRect = frame;
    // frame.x() cancels out, leaving half the difference of the widths: a frame of 816 around a
    // client area of 800 gives a border of 8.
    m_nBorderX = (frame.x() + frame.width() - clientWidth - frame.x()) / 2;
    m_nBorderY = clientOrigin.y() - frame.y(); // border plus the caption when there is one

    m_Band = ComputeBandGeometry(clientWidth, clientHeight, m_Config);
    if (m_Band.width <= 0 || m_Band.height <= 0) {
        // A band of no width would never step and one of no height asks for
        // a font of no size: no band at all.
        if (!m_bTracedNoBand) {
            m_bTracedNoBand = true;
            Trace(true, "CSynthe::Create : bandeau de taille nulle (%d x %d), pas de bandeau\n", m_Band.width,
                  m_Band.height);
        }
        return false;
    }
    m_Dest = clientOrigin + QPoint(m_Band.left, m_Band.top);

    m_pBandLayer = std::make_unique<CLayerWindow>(parent, "LayerBandeauSynthe", false, kStripLayerRank);
    m_pTextLayer = std::make_unique<CLayerWindow>(parent, "LayerTexteSynthe", false, kTextLayerRank);
    m_pBandLayer->SetTranslucent(true);
    m_pBandLink = m_pBandLayer->Link();
    m_pTextLink = m_pTextLayer->Link();
    // The window fixes this at creation, so one reading holds for every picture RenderText makes
    // until the next Create.
    m_bOpaqueText = m_pTextLayer->CutOutByMask();
    // Shared by all bands, so the message is traced once per process, unlike m_bTracedNoBand,
    // which belongs to one band.
    static bool s_bTracedOpaque = false;
    if (!HasCompositor() && !s_bTracedOpaque) {
        s_bTracedOpaque = true;
        Trace(true, "CSynthe::Create : pas de compositeur, bandeau opaque\n");
    }

    const int probe = ::FontCellHeight(MakeCellFont(m_Config.Style.FontName, kProbeHeightPx, false));
    if (probe == 0) {
        return false;
    }
    m_Font = MakeCellFont(m_Config.Style.FontName, SyntheFontHeight(m_Band.height, probe), true);
    m_pMetrics = std::make_unique<QFontMetricsF>(m_Font);
    // Kept widths, glyph runs and the drawn text were made with the previous font and would be
    // wrong for the new one.
    m_Shaped.clear();
    m_nNextShaped = 0;
    m_TextPicture = TextPicture{};
    m_bFont = true;

    // A new band starts hidden; the caller has to call Enable or Show. The strip picture is posted
    // now, so it is already pending when the layer is shown.
    Enable(false);
    DrawBand();
    if (m_Config.Mode == kSyntheTicker) {
        m_dwFirstIndex = 0;
        m_szVisible.clear();
        // The ticker starts with its text just past the right edge and enters from there.
        m_nScrollPos = m_Band.width;
        m_nStep = 1;
    }
    m_bCreated = true;
    return true;
}

// Hiding comes first because it joins the scroll thread, which uses the font, the caches and the
// links released below. The configuration, the texts and the visible text are kept so that
// Recreate can bring the band back.
bool CSynthe::Destroy()
{
    std::scoped_lock lock(m_cs);
    Enable(false);
    m_pMetrics.reset();
    m_Shaped.clear();
    m_nNextShaped = 0;
    m_TextPicture = TextPicture{};
    m_Font = QFont();
    m_bFont = false;
    m_pBandLink.reset();
    m_pTextLink.reset();
    DisposeLayer(m_pBandLayer);
    DisposeLayer(m_pTextLayer);
    m_pParent = nullptr;
    m_bCreated = false;
    return true;
}

// Parent and configuration are copied first, since Destroy clears the parent pointer. The band
// comes back hidden, as Create leaves it. A caption is drawn again from the kept text; a ticker
// has had its visible text cleared by Create, so RenderText has nothing to draw until the next
// step.
bool CSynthe::Recreate()
{
    std::scoped_lock lock(m_cs);
    QPointer<QWidget> parent = m_pParent;
    const SyntheConfig config = m_Config;
    Destroy();
    if (parent) {
        Create(parent, &config);
    }
    RenderText();
    return true;
}

// Records the wanted state as well as applying it. Show alone leaves that flag untouched, so a
// band can be hidden for a while and still count as enabled.
bool CSynthe::Enable(bool enable)
{
    std::scoped_lock lock(m_cs);
    m_bEnabled = enable;
    Show(enable);
    return true;
}

bool CSynthe::Show(bool show)
{
    std::scoped_lock lock(m_cs);
    if (show) {
        if (m_pBandLink) {
            m_pBandLink->Show(true);
        }
        if (m_pTextLink) {
            m_pTextLink->Show(true);
        }
        // A repeated Show(true) leaves a running thread and its scroll position alone. Static
        // modes need no thread.
        if (m_Config.Mode == kSyntheTicker && m_bCreated && !m_ScrollThread.IsStarted()) {
            m_bStop = false;
            // Glyph runs belong to the font engines of the thread that shaped
            // them, which are gone once it has ended: the new thread shapes
            // its own.
            for (Shaped& s : m_Shaped) {
                s.runs.clear();
                s.hasRuns = false;
            }
            m_TextPicture = TextPicture{};
            NowMsSource now = m_pfnNow.load();
            // The step clock must start from the same source the thread will read; otherwise the
            // first elapsed time would compare two unrelated clocks.
            ResetScrollClock(now ? now() : CPerfCounter::NowMs());
            // The pacing choice is copied into the thread here, so a new PerfsMax value takes
            // effect at the next start.
            if (!m_ScrollThread.Start("band-scroll",
                                      [this, paced = m_Config.PerfsMax] { ScrollThread(paced); })) {
                Trace(true, "CSynthe::Show : pas de thread, le bandeau ne défile pas\n");
            }
        }
    } else {
        if (m_pBandLink) {
            m_pBandLink->Show(false);
        }
        if (m_pTextLink) {
            m_pTextLink->Show(false);
        }
        StopScrollThread();
    }
    return true;
}

// Callers hold m_cs, so no other thread can start or join the scroll thread between the test and
// the join.
void CSynthe::StopScrollThread()
{
    // Under the lock: the thread only tries it, so it sees stop and ends.
    if (m_ScrollThread.IsStarted()) {
        m_bStop = true;
        m_ScrollThread.Join(); // never waits on the scroll thread itself
        m_bStop = false;
    }
}

bool CSynthe::DrawBand()
{
    std::scoped_lock lock(m_cs);
    if (!m_pBandLink) {
        return false;
    }
    QImage strip(m_Band.width, m_Band.height, QImage::Format_ARGB32_Premultiplied);
    strip.fill(ToColour(m_Config.Style.FondCoul, StripAlpha(m_Config.Style.PctAlpha)));
    m_pBandLink->Update(std::move(strip), m_Dest);
    return true;
}

// A ring of four entries, the oldest slot being overwritten first. One ticker step measures the
// visible text, the same without its first character, and perhaps with one more at the end, so
// four slots cover a step. The returned reference holds only until the next call, which may move
// or overwrite the entry.
const CSynthe::Shaped& CSynthe::Shape(const std::u32string& text, bool withRuns) const
{
    constexpr size_t kKept = 4;
    Shaped* found = nullptr;
    for (Shaped& s : m_Shaped) {
        if (s.text == text) {
            found = &s;
            break;
        }
    }
    if (!found) {
        if (m_Shaped.size() < kKept) {
            m_Shaped.emplace_back();
            found = &m_Shaped.back();
        } else {
            found = &m_Shaped[m_nNextShaped];
            m_nNextShaped = (m_nNextShaped + 1) % kKept;
        }
        *found = Shaped{};
        found->text = text;
        found->width = m_pMetrics && !text.empty()
                           ? int(std::ceil(m_pMetrics->horizontalAdvance(ToQString(text))))
                           : 0;
    }
    // Glyph runs are made on first demand: measuring needs the advance alone, and many measured
    // strings are not drawn.
    if (withRuns && !found->hasRuns) {
        QTextLayout layout(ToQString(text), m_Font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            // Only one line is created, so it is made far wider than any band to keep the text
            // from wrapping and losing its end.
            line.setLineWidth(1e6);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        found->runs = layout.glyphRuns();
        found->hasRuns = true;
    }
    return *found;
}

int CSynthe::Measure(const std::u32string& text) const
{
    if (!m_pMetrics || text.empty()) {
        return 0;
    }
    return Shape(text, false).width;
}

bool CSynthe::RenderText()
{
    std::scoped_lock lock(m_cs);
    // Nothing to draw counts as success, and the picture posted last stays on the layer.
    if (m_szVisible.empty() || !m_bFont || !m_pTextLink) {
        return true;
    }
    m_fTextWidth = float(Measure(m_szVisible));
    m_fTextHeight = float(std::ceil(m_pMetrics->height()));

    // The surface may be a used one still holding an older picture, so it has to be filled whole
    // before the text is copied in.
    QImage surface = m_pTextLink->TakeSpare(QSize(m_Band.width, m_Band.height),
                                            m_bOpaqueText ? QImage::Format_RGB32
                                                          : QImage::Format_ARGB32_Premultiplied);
    const QColor key = ToColour(m_Config.Style.FondCoul);
    float x = 0.0f;
    if (m_Config.Mode == kSyntheTicker) {
        x = float(m_nScrollPos);
    } else if (m_Config.Mode == kSyntheCaption) {
        // Example: a text of 300 in a band of 800 starts at 250. A text wider than the band starts
        // at 0 and loses its end.
        x = float(m_Band.width) > m_fTextWidth ? (float(m_Band.width) - m_fTextWidth) * 0.5f : 0.0f;
    }
    const float y = float(m_Band.height) > m_fTextHeight ? (float(m_Band.height) - m_fTextHeight) * 0.5f : 0.0f;
    // The clamps keep the rectangle inside the band while the text is partly out: with x = -30 and
    // a width of 200, left is 0 and right is 172.
    const int left = std::clamp(int(std::trunc(x)), 0, m_Band.width);
    const int right = std::clamp(int(std::ceil(x + m_fTextWidth)) + 2, 0, m_Band.width);
    const QRect textRect(left, 0, right - left, m_Band.height);
    const QColor colour = ToColour(m_Config.Style.TextCoul);
    const int top = int(std::trunc(y));
    const QImage::Format format = m_bOpaqueText ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    TextPicture& drawn = m_TextPicture;
    // At an ordinary scroll step none of these change, only x does, so the drawing is skipped. The
    // font is not compared, because a font change drops the whole TextPicture.
    if (drawn.picture.isNull() || drawn.text != m_szVisible || drawn.key != key.rgb() ||
        drawn.colour != colour.rgb() || drawn.top != top || drawn.picture.height() != m_Band.height ||
        drawn.picture.format() != format) {
        // Glyphs are laid once per text rather than at every step; the text
        // moves by whole pixels, so the copy is the very picture a drawing at
        // the new place would give.
        drawn.picture = QImage(int(m_fTextWidth) + 2 * kTextMargin + 3, m_Band.height, format);
        drawn.picture.fill(key);
        QPainter dc(&drawn.picture);
        dc.setFont(m_Font);
        dc.setPen(colour);
        dc.setClipRect(QRect(0, 0, drawn.picture.width(), m_Band.height - 1));
        // Shape's reference stays valid through the loop, as nothing inside it calls Shape again.
        for (const QGlyphRun& run : Shape(m_szVisible, true).runs) {
            dc.drawGlyphRun(QPointF(kTextMargin, top), run);
        }
        dc.end();
        drawn.text = m_szVisible;
        drawn.key = key.rgb();
        drawn.colour = colour.rgb();
        drawn.top = top;
    }
    // Where transparency would be cut out by a mask at every step (no
    // compositor), the text layer is the strip's opaque colour with the text
    // on it, as the strip under it shows: the same pixels, and a window of a
    // fixed shape. Otherwise only the text's own rectangle holds anything but
    // the transparent key.
    surface.fill(m_bOpaqueText ? key : QColor(Qt::transparent));
    // Surface column sx shows column sx - origin of the drawn text; the last
    // column and row of the band stay the key's.
    const int origin = int(std::trunc(x)) - kTextMargin;
    // Example with a transparent layer: band 800, x = 795, text width 300. The origin is 793 and
    // the drawn picture 307 wide, so from is 795 and to is 799: four columns are copied, starting
    // at picture column 2.
    const int from = std::max(m_bOpaqueText ? 0 : left, origin);
    const int to = std::min(std::min(m_bOpaqueText ? m_Band.width - 1 : right, m_Band.width - 1),
                            origin + drawn.picture.width());
    // The text's rectangle is filled with the key first, so that any part the copy does not reach
    // also turns transparent in ApplyColourKey.
    if (!m_bOpaqueText && textRect.width() > 0) {
        QPainter dc(&surface);
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.fillRect(textRect, key);
    }
    if (to > from) {
        // Both formats take 4 bytes per pixel and the drawn picture has the surface's format, so
        // rows can be copied without conversion.
        const size_t bytes = size_t(to - from) * 4;
        for (int row = 0; row < m_Band.height - 1; ++row) {
            std::memcpy(surface.scanLine(row) + size_t(from) * 4,
                        drawn.picture.constScanLine(row) + size_t(from - origin) * 4, bytes);
        }
    }
    // The colour key: every pixel of exactly the strip's colour is
    // transparent, the letters' blended edges stay opaque.
    if (!m_bOpaqueText) {
        ApplyColourKey(surface, key.rgb(), textRect);
    }
    m_pTextLink->Update(std::move(surface), m_Dest);
    return true;
}

// Stores the path without loading anything; null becomes an empty path.
void CSynthe::SetSourcePath(const char* path)
{
    std::scoped_lock lock(m_cs);
    CopyText(m_szSourcePath, sizeof m_szSourcePath, path ? path : "");
}

// Called with the lock held after the text has changed. A ticker restarts with one character at
// the right edge and ScrollPass adds the others as room appears.
void CSynthe::ResetVisibleText()
{
    m_dwFirstIndex = 0;
    if (m_Config.Mode == kSyntheTicker) {
        m_szVisible.clear();
        if (m_bHasText && !m_Text32.empty()) {
            m_szVisible.push_back(m_Text32[0]);
        }
        m_nScrollPos = m_Band.width;
    } else {
        m_szVisible = m_bHasText ? m_Text32.substr(0, kMaxVisibleChars) : std::u32string();
    }
}

// With a path, the text of the first readable file replaces the given text, which remains if none
// can be read. Any path whose extension is not .txt is taken as a folder. With neither text nor
// path the texts are cleared and the result is false.
bool CSynthe::LoadTexts(const char* text, const char* path)
{
    std::scoped_lock lock(m_cs);
    if (!m_bCreated) {
        return false;
    }
    // The path may be this band's own source path: work on a copy.
    const bool hasPath = path != nullptr;
    const std::string source = hasPath ? std::string(path) : std::string();

    m_FolderWatch.Close();
    m_szText.clear();
    m_Text32.clear();
    m_bHasText = false;
    if (!hasPath) {
        m_szSourcePath[0] = '\0';
        if (!text) {
            return false;
        }
    }
    if (text) {
        m_szText = text;
        m_Text32 = ToCodePoints(m_szText);
        m_bHasText = true;
    }
    if (hasPath) {
        struct stat st{};
        if (stat(source.c_str(), &st) != 0) {
            return false;
        }
        CopyText(m_szSourcePath, sizeof m_szSourcePath, source.c_str());
        ClearTextFiles();
        if (!EqualsNoCase(PathExtension(source.c_str()), ".txt")) {
            m_bFolderSource = true;
            // The watch is already open while the folder is listed, so a change made during the
            // listing falls within it.
            m_FolderWatch.Open(source.c_str(), false);
            if (DIR* dir = opendir(source.c_str())) {
                // readdir gives no sorted order, so the texts follow the order in which the file
                // system lists them.
                while (dirent* entry = readdir(dir)) {
                    if (!EqualsNoCase(PathExtension(entry->d_name), ".txt")) {
                        continue;
                    }
                    const std::string full = source + "/" + entry->d_name;
                    struct stat es{};
                    // The + 1 is for the terminating zero: a path too long for szPath is skipped
                    // rather than cut to another name. Folders whose name ends in .txt are skipped
                    // too.
                    if (full.size() + 1 > kMaxPath || stat(full.c_str(), &es) != 0 || !S_ISREG(es.st_mode)) {
                        continue;
                    }
                    SyntheTextFile file{};
                    CopyText(file.szPath, sizeof file.szPath, full.c_str());
                    m_TextFiles.push_back(file);
                }
                closedir(dir);
            }
            // The watch stays open for an empty folder, so a running ticker loads the first file
            // that arrives.
            if (m_TextFiles.empty()) {
                return false;
            }
        } else {
            m_bFolderSource = false;
            SyntheTextFile file{};
            CopyText(file.szPath, sizeof file.szPath, source.c_str());
            m_TextFiles.push_back(file);
        }
        m_dwNextFile = 0;
        NextText();
    }
    ResetVisibleText();
    RenderText();
    return true;
}

// Replaces the whole text but not the visible part; the caller has to restart that, as LoadTexts
// and ScrollPass do.
bool CSynthe::LoadTextFile(const char* path)
{
    std::scoped_lock lock(m_cs);
    char* raw = path ? ReadTextFile(path) : nullptr;
    if (!raw) {
        // The text shown so far stays: an unreadable file skips its turn.
        return false;
    }
    m_szText = WithoutControlBytes(raw);
    std::free(raw);
    m_Text32 = ToCodePoints(m_szText);
    m_bHasText = true;
    return true;
}

bool CSynthe::NextText()
{
    std::scoped_lock lock(m_cs);
    if (m_TextFiles.empty()) {
        return false;
    }
    // Each file is tried once per round; one that cannot be read gives its
    // turn to the next, and when none can be read the previous text stays.
    for (size_t tries = 0; tries < m_TextFiles.size(); ++tries) {
        const uint32_t index = m_dwNextFile < m_TextFiles.size() ? m_dwNextFile : 0;
        // Moved on before the read, so a file that fails is not tried again at once. With three
        // files, index 2 is followed by 0.
        m_dwNextFile = index + 1 >= m_TextFiles.size() ? 0 : index + 1;
        SyntheTextFile& file = m_TextFiles[index];
        if (LoadTextFile(file.szPath)) {
            file.bFailureTraced = false;
            return true;
        }
        // Once until it reads again: the band comes back to it at every round.
        if (!file.bFailureTraced) {
            file.bFailureTraced = true;
            Trace(true, "CSynthe::NextText : lecture impossible de %s\n", file.szPath);
        }
    }
    return false;
}

bool CSynthe::ClearTextFiles()
{
    std::scoped_lock lock(m_cs);
    m_TextFiles.clear();
    // The index belongs to the list, so it goes back to the start with it.
    m_dwNextFile = 0;
    return true;
}

bool CSynthe::EditTexts(QWidget* parent)
{
    // Cleared first so that an earlier change does not count for this run. The lock is not taken
    // here: the dialog may stay open for long, and the editor locks the band itself when it
    // touches its fields.
    m_bTextsChanged = false;
    const intptr_t result = s_pTextsEditor ? s_pTextsEditor->Run(parent, this) : 0;
    if (m_bTextsChanged) {
        m_bTextsChanged = false;
        return true;
    }
    return result != 0;
}

void CSynthe::ResetScrollClock(double nowMs)
{
    std::scoped_lock lock(m_cs);
    // The speed is worked out here and nowhere else, so a new Vitesse or band width counts from
    // the next reset.
    m_dMsPerPixel = SyntheMsPerPixel(m_Config.Vitesse, m_Band.width);
    m_dLastStepMs = nowMs;
}

void CSynthe::SetClock(NowMsSource source)
{
    m_pfnNow = source;
}

// True means the lock was obtained, not that the text moved: a pass that comes before the next
// step is due also returns true.
bool CSynthe::ScrollPass(double nowMs)
{
    std::unique_lock lock(m_cs, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    if (m_FolderWatch.IsValid() && m_FolderWatch.IsSignalled() && m_bFolderSource) {
        // Copied because LoadTexts writes to m_szSourcePath. The reload restarts the ticker at the
        // right edge.
        const std::string source = m_szSourcePath;
        LoadTexts(nullptr, source.c_str());
        m_FolderWatch.Rearm();
    }
    if (!m_bHasText || m_Config.Mode != kSyntheTicker || nowMs - m_dLastStepMs < m_dMsPerPixel) {
        return true;
    }
    m_nScrollPos -= m_nStep;
    // Set to the current time rather than advanced by m_dMsPerPixel, so a late pass is not made up
    // by a burst of steps. With 12.5 ms per pixel and a whole-millisecond clock, steps come 13 ms
    // apart at best.
    m_dLastStepMs = nowMs;
    if (!m_szVisible.empty()) {
        const int whole = Measure(m_szVisible);
        // The difference of the two widths is the room the first character takes within this text,
        // which can differ from its width alone because of kerning.
        const int rest = m_szVisible.size() > 1 ? Measure(m_szVisible.substr(1)) : 0;
        // Example: a first character 12 wide is dropped at position -13, and the position becomes
        // -1, so the remaining letters stay where they were on screen.
        if (m_nScrollPos + (whole - rest) < 0) {
            m_szVisible.erase(0, 1);
            ++m_dwFirstIndex;
            m_nScrollPos += whole - rest;
        }
    }
    const size_t next = m_dwFirstIndex + m_szVisible.size();
    // At most one character enters per step, once the end of the visible text lies left of the
    // band's right edge.
    if (m_nScrollPos + Measure(m_szVisible) < m_Band.width && next < m_Text32.size() &&
        m_szVisible.size() < kMaxVisibleChars) {
        m_szVisible.push_back(m_Text32[next]);
    }
    // Reached when the last character has left, or before the first one has entered. If no file
    // can be read, the same text runs again; if the new text is empty, the next step moves on to
    // the following file.
    if (m_szVisible.empty()) {
        NextText();
        if (m_bHasText && !m_Text32.empty()) {
            m_szVisible.push_back(m_Text32[0]);
        }
        m_nScrollPos = m_Band.width;
        m_dwFirstIndex = 0;
    }
    RenderText();
    return true;
}

void CSynthe::ScrollThread(bool paced)
{
    while (!m_bStop.load()) {
        NowMsSource source = m_pfnNow.load();
        // An installed clock cannot be compared with the performance counter used for the wait, so
        // it gets the plain 1 ms sleep.
        if (paced && !source) {
            // Paced: sleep until the millisecond of the next step instead of
            // spinning; the steps keep the whole-millisecond timing.
            double waitMs = 1.0;
            {
                // Only tried, since waiting here would deadlock with a StopScrollThread that joins
                // under the lock. When it is busy the 1 ms default applies.
                std::unique_lock lock(m_cs, std::try_to_lock);
                if (lock.owns_lock()) {
                    // Example: last step at 100 and 12.5 ms per pixel aim at 113; at 101 the wait
                    // of 12 is cut to 10, and the next round sleeps the remaining 2.
                    waitMs = std::ceil(m_dLastStepMs + m_dMsPerPixel) - CPerfCounter::NowMs();
                }
            }
            // The lower bound keeps an overdue step from giving a negative wait, which must not
            // reach the unsigned conversion, and keeps the loop from spinning.
            Sleep(uint32_t(std::clamp(waitMs, 1.0, double(kMaxPacedSleepMs))));
        } else {
            Sleep(1);
        }
        // The result is ignored: a pass that found the lock busy is simply tried again after the
        // next sleep.
        ScrollPass(source ? source() : CPerfCounter::NowMs());
    }
}

bool CSynthe::IsCreated() const
{
    std::scoped_lock lock(m_cs);
    return m_bCreated;
}

std::string CSynthe::VisibleText() const
{
    std::scoped_lock lock(m_cs);
    return ToQString(m_szVisible).toStdString();
}

std::string CSynthe::Text() const
{
    std::scoped_lock lock(m_cs);
    return m_bHasText ? m_szText : std::string();
}

// Left edge of the visible text in band pixels: the band's width at the start, negative while the
// first character is partly out.
int CSynthe::ScrollPosition() const
{
    std::scoped_lock lock(m_cs);
    return m_nScrollPos;
}

uint32_t CSynthe::FirstIndex() const
{
    std::scoped_lock lock(m_cs);
    return m_dwFirstIndex;
}

BandGeometry CSynthe::Geometry() const
{
    std::scoped_lock lock(m_cs);
    return m_Band;
}

QRect CSynthe::ScreenRect() const
{
    std::scoped_lock lock(m_cs);
    return QRect(m_Dest, QSize(m_Band.width, m_Band.height));
}

int CSynthe::FontCellHeight() const
{
    std::scoped_lock lock(m_cs);
    // The leading :: reaches the free function, which this method's own name hides.
    return m_bFont ? ::FontCellHeight(m_Font) : 0;
}

bool CSynthe::IsScrollThreadRunning() const
{
    std::scoped_lock lock(m_cs);
    return m_ScrollThread.IsStarted();
}

double CSynthe::MsPerPixel() const
{
    std::scoped_lock lock(m_cs);
    return m_dMsPerPixel;
}

// The shared pointer keeps the link itself alive for a caller even after Destroy has dropped the
// band's reference.
std::shared_ptr<LayerLink> CSynthe::BandLayer() const
{
    std::scoped_lock lock(m_cs);
    return m_pBandLink;
}

std::shared_ptr<LayerLink> CSynthe::TextLayer() const
{
    std::scoped_lock lock(m_cs);
    return m_pTextLink;
}

// The band keeps ownership, so the pointer must not be used after Destroy or Recreate.
CLayerWindow* CSynthe::TextWindow() const
{
    std::scoped_lock lock(m_cs);
    return m_pTextLayer.get();
}

CLayerWindow* CSynthe::BandWindow() const
{
    std::scoped_lock lock(m_cs);
    return m_pBandLayer.get();
}
