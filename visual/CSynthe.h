#pragma once
#include "core/TextStyle.h"
#include "platform/CFolderWatch.h"
#include "platform/Paths.h"
#include "platform/Sync.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;
class QFontMetricsF;
class CLayerWindow;
class LayerLink;
class CSynthe;

// 3 scrolling ticker, 0 static text centred; any other value: static text at
// the band's left edge.
using SyntheMode = int32_t;
constexpr SyntheMode kSyntheTicker = 3;
constexpr SyntheMode kSyntheCaption = 0;

// What a band is made from; copied by CSynthe::Create.
struct SyntheConfig
{
    SyntheMode Mode = 0;
    int32_t PctLarg = 0; // width, % of the parent's client width
    int32_t PctHaut = 0; // height, % of the client height
    int32_t PctPosX = 0; // left, % of the client width
    int32_t PctPosY = 0; // top, % of the client height
    TextStyle Style;
    int32_t Vitesse = 0;   // seconds a text takes to cross the band (ticker)
    bool PerfsMax = false; // ticker: pace each step to the millisecond
};

struct SyntheTextFile
{
    char szPath[kMaxPath];
    bool bFailureTraced; // its failure to read was traced; cleared when it reads again
};

// The band's rectangle inside the parent's client area, from the percentages
// in signed integer arithmetic truncating toward zero.
struct BandGeometry
{
    int width, height, left, top;
};
// The client area of a window the overlays lie over, in its own coordinates:
// its "quorvelClientRect" property when it has one, else the widget less the
// inset of its "quorvelClientInset" property (the full-screen video window's
// drawn one-pixel frame), else the whole widget.
QRect ClientRectOf(const QWidget* window);
BandGeometry ComputeBandGeometry(int clientWidth, int clientHeight, const SyntheConfig& config);
// The strip's alpha for an opacity in percent, kept to 0..100 first.
int StripAlpha(int32_t opacityPct);
// The font's cell height that makes it 80 % of the band's height, from the
// cell height a 16-pixel probe of the face gave (0 when the probe gave 0).
int SyntheFontHeight(int bandHeight, int probeCellHeight);
// Milliseconds per pixel of a ticker: speed in seconds over the band width.
double SyntheMsPerPixel(int speedSeconds, int bandWidth);

// The texts editor, which lives in the user interface above this library:
// the interface installs it once at start-up. Run shows it modally on parent
// with the band and answers the dialog's end code.
class ISyntheTextsEditor
{
public:
    virtual ~ISyntheTextsEditor() = default;
    virtual intptr_t Run(QWidget* parent, CSynthe* band) = 0;
};
void InstallSyntheTextsEditor(ISyntheTextsEditor* editor);

// A band of text over a parent window: a translucent strip ("LayerBandeauSynthe")
// and a line of text on it ("LayerTexteSynthe", colour-keyed on the strip's
// colour), laid over a rectangle of the parent's client area given in percent.
// Mode 3 scrolls the texts of a folder or file from right to left on a thread
// of its own; mode 0 shows one caption centred.
//
// Threads: Create, Destroy and Recreate on the UI thread (they make and
// destroy the layer windows). Enable, Show and LoadTexts from any thread
// under the band's lock (the layers are reached only through posted
// requests); the scroll thread only ever tries the lock.
class CSynthe
{
public:
    CSynthe();
    virtual ~CSynthe();
    CSynthe(const CSynthe&) = delete;
    CSynthe& operator=(const CSynthe&) = delete;

    // The parent's client area: see ClientRectOf.
    bool Create(QWidget* parent, const SyntheConfig* config);
    bool Destroy();
    bool Recreate();
    bool Enable(bool enable);
    bool IsEnabled() const { return m_bEnabled.load(); }
    bool Show(bool show);
    bool DrawBand();
    bool RenderText();

    bool LoadTexts(const char* text, const char* path);
    bool LoadTextFile(const char* path);
    bool NextText();
    bool ClearTextFiles();
    // Runs the installed texts editor on this band; true when it changed the
    // texts or their folder. UI thread.
    bool EditTexts(QWidget* parent);

    // The band was hidden for a scheduled message (set by the autofade).
    std::atomic<bool> bHiddenByMessage{false};

    // Fields the texts editor reaches, under Lock().
    std::recursive_mutex& Lock() { return m_cs; }
    const char* SourcePath() const { return m_szSourcePath; } // under Lock()
    void SetSourcePath(const char* path);                      // under Lock()
    void SetTextsChanged() { m_bTextsChanged = true; }
    bool TextsChanged() const { return m_bTextsChanged.load(); }

    // One pass of the scroll loop at nowMs, without its sleep: the folder
    // watch and at most one step. The scroll thread calls it; tests call it
    // on a clock of their own. Tries the lock; false when it was busy.
    bool ScrollPass(double nowMs);
    // Restarts the step clock at nowMs (done when the scroll thread starts).
    void ResetScrollClock(double nowMs);
    // The scroll thread's clock (whole milliseconds); tests install their own
    // before Show. Null restores the performance counter.
    using NowMsSource = double (*)();
    void SetClock(NowMsSource source);

    // Snapshots, under the lock.
    bool IsCreated() const;
    std::string VisibleText() const; // UTF-8
    std::string Text() const;        // UTF-8, the whole current text
    int ScrollPosition() const;
    uint32_t FirstIndex() const;
    BandGeometry Geometry() const;
    QRect ScreenRect() const; // where both layers stand
    int FontCellHeight() const;
    bool IsScrollThreadRunning() const;
    double MsPerPixel() const;
    // The layers' links (null while not created), for tests and benchmarks.
    std::shared_ptr<LayerLink> BandLayer() const;
    std::shared_ptr<LayerLink> TextLayer() const;
    CLayerWindow* TextWindow() const;
    CLayerWindow* BandWindow() const;

private:
    void ScrollThread(bool paced);
    void StopScrollThread();
    void ResetVisibleText();
    // The visible text changes only when a character enters or leaves, so
    // its measurements and shaped glyphs are kept for the last few strings.
    struct Shaped
    {
        std::u32string text;
        int width = 0;
        bool hasRuns = false;
        QList<QGlyphRun> runs;
    };
    const Shaped& Shape(const std::u32string& text, bool withRuns) const;
    int Measure(const std::u32string& text) const;

    mutable std::recursive_mutex m_cs;

    // guarded by m_cs
    int m_nScrollPos = 0;
    bool m_bFolderSource = false;
    char m_szSourcePath[kMaxPath] = {};
    std::atomic<bool> m_bTextsChanged{false};
    QPointer<QWidget> m_pParent;
    SyntheConfig m_Config;
    QRect m_ParentRect;
    bool m_bCreated = false;
    std::atomic<bool> m_bEnabled{false};
    std::string m_szText;    // UTF-8
    std::u32string m_Text32; // the same, as code points
    bool m_bHasText = false;
    float m_fTextWidth = 0, m_fTextHeight = 0;
    std::unique_ptr<CLayerWindow> m_pBandLayer;
    std::unique_ptr<CLayerWindow> m_pTextLayer;
    std::shared_ptr<LayerLink> m_pBandLink, m_pTextLink;
    QFont m_Font;
    std::unique_ptr<QFontMetricsF> m_pMetrics;
    bool m_bFont = false;
    // The text layer cannot blend (no compositor): its pictures are opaque.
    bool m_bOpaqueText = false;
    int m_nBorderX = 0, m_nBorderY = 0;
    BandGeometry m_Band{0, 0, 0, 0};
    QPoint m_Dest; // screen position of the layers
    CThread m_ScrollThread;
    std::atomic<bool> m_bStop{false};
    std::u32string m_szVisible; // at most 199 code points
    uint32_t m_dwFirstIndex = 0;
    int m_nStep = 1;
    std::vector<SyntheTextFile> m_TextFiles;
    uint32_t m_dwNextFile = 0;
    CFolderWatch m_FolderWatch;
    double m_dMsPerPixel = 0;
    double m_dLastStepMs = 0;
    std::atomic<NowMsSource> m_pfnNow{nullptr};
    bool m_bTracedNoBand = false;
    mutable std::vector<Shaped> m_Shaped; // guarded by m_cs; cleared with the font
    mutable size_t m_nNextShaped = 0;
    // The visible text drawn whole on the key colour, kTextMargin pixels in
    // from its left edge, at the band's height: each scroll step copies the
    // part the band shows. Guarded by m_cs; made again when any of what it
    // was drawn from changes, and dropped with the font.
    struct TextPicture
    {
        QImage picture;
        std::u32string text;
        QRgb key = 0, colour = 0;
        int top = 0;
    };
    TextPicture m_TextPicture;
};

// The video manager's ticker band, for the main window's switch and texts
// command: the video output sets it when it makes its band and clears it
// before deleting it. UI thread.
void SetVideoTickerBand(CSynthe* band);
CSynthe* GetVideoTickerBand();
