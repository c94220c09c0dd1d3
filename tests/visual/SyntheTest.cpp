#include "visual/CHabillage.h"
#include "visual/CLayerWindow.h"
#include "visual/CSynthe.h"
#include "visual/GdiFont.h"

#include "core/CAppcfg.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "support/Fifo.h"
#include "support/TempAppFolder.h"
#include "support/BandSettings.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// A parent standing in for the video window: a client of w x h pixels.
struct Parent
{
    QWidget widget;
    Parent(int w, int h)
    {
        widget.setWindowFlags(Qt::FramelessWindowHint);
        widget.setGeometry(0, 0, w, h);
    }
};

void Pump()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

// Passes on a clock of the test's own, one step's worth apart, until done()
// or the limit of passes.
template <class Done> int StepUntil(CSynthe& band, double& nowMs, Done done, int limit = 200000)
{
    int passes = 0;
    while (!done() && passes < limit) {
        nowMs += band.MsPerPixel();
        band.ScrollPass(std::ceil(nowMs));
        ++passes;
    }
    return passes;
}

} // namespace

TEST(SyntheGeometry, BandRectangleAlphaAndFontFollowTheirFormulas)
{
    const SyntheConfig c = TickerSettings();
    struct Case
    {
        int cw, ch;
        BandGeometry want;
    } cases[] = {{1920, 1080, {1728, 64, 153, 939}}, {1280, 720, {1152, 43, 102, 626}}, {0, 0, {0, 0, 0, 0}}};
    for (const Case& k : cases) {
        const BandGeometry g = ComputeBandGeometry(k.cw, k.ch, c);
        EXPECT_EQ(g.width, k.want.width) << k.cw;
        EXPECT_EQ(g.height, k.want.height) << k.cw;
        EXPECT_EQ(g.left, k.want.left) << k.cw;
        EXPECT_EQ(g.top, k.want.top) << k.cw;
    }
    // Opacity kept to 0..100: 101 % no longer wraps to an invisible strip.
    const std::pair<int, int> alphas[] = {{0, 0}, {60, 152}, {100, 254}, {101, 254}, {1000, 254}, {-5, 0}};
    for (auto [pct, alpha] : alphas) {
        EXPECT_EQ(StripAlpha(pct), alpha) << pct;
    }
    EXPECT_EQ(SyntheFontHeight(64, 16), 51);
    EXPECT_EQ(SyntheFontHeight(43, 16), 34);
    EXPECT_EQ(SyntheFontHeight(64, 0), 0);
    EXPECT_NEAR(SyntheMsPerPixel(7, 1728), 4.05, 0.01);
}

TEST(SyntheGeometry, TheRealFaceGivesTheCellTheBandAsksFor)
{
    // "Arial" is drawn as Liberation Sans: the probe's cell is 16 and the
    // band's font a 51-pixel cell, 80 % of the 64-pixel band.
    EXPECT_EQ(FontCellHeight(MakeCellFont("Arial", 16, false)), 16);
    Parent parent(1920, 1080);
    CSynthe band;
    const SyntheConfig c = TickerSettings();
    ASSERT_TRUE(band.Create(&parent.widget, &c));
    EXPECT_NEAR(band.FontCellHeight(), 51, 1);
    EXPECT_EQ(band.ScreenRect(), QRect(153, 939, 1728, 64));
    EXPECT_FALSE(band.IsEnabled());
    Pump();
    ASSERT_NE(band.BandWindow(), nullptr);
    const QImage strip = band.BandWindow()->Picture();
    ASSERT_EQ(strip.size(), QSize(1728, 64));
    EXPECT_EQ(qAlpha(strip.pixel(10, 10)), 152);
}

TEST(SyntheGeometry, ABandOfNoWidthOrHeightIsNotMade)
{
    Parent parent(1920, 1080);
    for (auto [w, h] : {std::pair{0, 6}, std::pair{90, 0}}) {
        SyntheConfig c = TickerSettings();
        c.PctLarg = w;
        c.PctHaut = h;
        CSynthe band;
        EXPECT_FALSE(band.Create(&parent.widget, &c));
        EXPECT_FALSE(band.LoadTexts("Bonjour", nullptr));
        band.Enable(true);
        EXPECT_FALSE(band.IsScrollThreadRunning());
    }
}

TEST(SyntheGeometry, LogoRectangles)
{
    EXPECT_EQ(ComputeLogoRect(1920, 1080, 400, 200, 12, 2, 84), QRect(38, 907, 259, 129));
    EXPECT_EQ(ComputeLogoRect(1920, 1080, 100, 300, 12, 2, 84).size(), QSize(43, 129));
    EXPECT_TRUE(ComputeLogoRect(1920, 1080, 400, 200, 0, 2, 84).isEmpty());

    // The full-screen video window: 1922 x 1082 with a one-pixel drawn border.
    TempAppFolder dir;
    QImage logo(400, 200, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("logo.png"))));
    std::snprintf(g_Appcfg.PathLogo, sizeof g_Appcfg.PathLogo, "%s", dir.File("logo.png").c_str());
    g_Appcfg.PctSizeLogo = 12;
    g_Appcfg.PctPosXLogo = 2;
    g_Appcfg.PctPosYLogo = 84;
    Parent parent(1922, 1082);
    parent.widget.setProperty("quorvelClientRect", QRect(1, 1, 1920, 1080));
    CHabillage habillage;
    EXPECT_TRUE(habillage.Create(&parent.widget));
    EXPECT_EQ(habillage.LogoRectInLayer(), QRect(39, 908, 259, 129));
    Pump();
    const QImage picture = habillage.Layer()->Picture();
    ASSERT_EQ(picture.size(), QSize(1922, 1082));
    EXPECT_EQ(qAlpha(picture.pixel(100, 950)), 128);
    EXPECT_EQ(qAlpha(picture.pixel(10, 10)), 0);
    EXPECT_TRUE(habillage.Layer()->windowFlags() & Qt::WindowTransparentForInput);

    // A missing file: the layer exists and carries nothing.
    std::snprintf(g_Appcfg.PathLogo, sizeof g_Appcfg.PathLogo, "%s", dir.File("absent.png").c_str());
    habillage.Recreate();
    EXPECT_TRUE(habillage.LogoRectInLayer().isEmpty());
    ASSERT_NE(habillage.Layer(), nullptr);
}

class SyntheTexts : public ::testing::Test
{
protected:
    // A client of clientWidth x 200 with a band a quarter of its height.
    void Make(int clientWidth, SyntheMode mode = kSyntheTicker)
    {
        parent = std::make_unique<Parent>(clientWidth, 200);
        SyntheConfig c = TickerSettings();
        c.Mode = mode;
        c.PctHaut = 25;
        ASSERT_TRUE(band.Create(&parent->widget, &c));
        band.ResetScrollClock(nowMs);
    }
    // The texts seen at the start of each cycle, n cycles.
    std::vector<std::string> Cycles(int n)
    {
        std::vector<std::string> seen{band.Text()};
        for (int i = 1; i < n; ++i) {
            const std::string before = band.Text();
            uint32_t lastFirst = 0;
            bool restarted = false;
            StepUntil(band, nowMs, [&] {
                const uint32_t first = band.FirstIndex();
                restarted = restarted || first < lastFirst;
                lastFirst = first;
                return restarted;
            });
            seen.push_back(band.Text());
        }
        return seen;
    }

    TempAppFolder dir;
    std::unique_ptr<Parent> parent;
    CSynthe band;
    double nowMs = 1000;
};

TEST_F(SyntheTexts, LinesJoinAndCharactersEnterAndLeaveByCodePoint)
{
    Make(1920);
    ASSERT_TRUE(dir.Write("t/a.txt", "Bonjour\r\n\xC3\xA0 tous\r\n"));
    ASSERT_TRUE(band.LoadTexts(nullptr, dir.File("t").c_str()));
    EXPECT_EQ(band.Text(), "Bonjour\xC3\xA0 tous");
    EXPECT_EQ(band.VisibleText(), "B");
    EXPECT_EQ(band.ScrollPosition(), 1728);

    // No step before a whole step's time has passed; one per pass after.
    band.ScrollPass(nowMs + 4);
    EXPECT_EQ(band.ScrollPosition(), 1728);
    band.ScrollPass(nowMs + 5);
    EXPECT_EQ(band.ScrollPosition(), 1727);
    band.ScrollPass(nowMs + 5);
    EXPECT_EQ(band.ScrollPosition(), 1727);
    nowMs += 5;

    // The whole line enters: 13 code points, "à" one of them.
    StepUntil(band, nowMs, [&] { return band.VisibleText().size() == 14; }, 5000);
    EXPECT_EQ(band.VisibleText(), "Bonjour\xC3\xA0 tous");
    EXPECT_EQ(band.FirstIndex(), 0u);
    // Characters leave at the left edge one at a time.
    StepUntil(band, nowMs, [&] { return band.FirstIndex() == 8; }, 5000);
    EXPECT_EQ(band.VisibleText(), " tous");
    EXPECT_LT(band.ScrollPosition(), 20);
}

TEST_F(SyntheTexts, FolderRoundRobinReadsEachFileAnewAtItsTurn)
{
    Make(200);
    ASSERT_TRUE(dir.Write("t/a.txt", "AA"));
    ASSERT_TRUE(dir.Write("t/b.txt", "BB"));
    ASSERT_TRUE(band.LoadTexts("direct", dir.File("t").c_str()));
    const std::string first = band.Text();
    ASSERT_TRUE(first == "AA" || first == "BB") << first; // the first file replaced the direct text
    const std::string second = first == "AA" ? "BB" : "AA";
    std::vector<std::string> seen = Cycles(3);
    EXPECT_EQ(seen, (std::vector<std::string>{first, second, first}));
    // Written while the other file shows: its next turn shows the new text.
    EXPECT_EQ(Cycles(2).back(), second);
    ASSERT_TRUE(dir.Write(first == "AA" ? "t/a.txt" : "t/b.txt", "CC"));
    band.ScrollPass(std::ceil(nowMs)); // the watch restarts the folder: the first file again
    EXPECT_EQ(band.Text(), "CC");
    EXPECT_EQ(Cycles(3), (std::vector<std::string>{"CC", second, "CC"}));
}

TEST_F(SyntheTexts, AFileThatCannotBeReadGivesItsTurnAndKeepsTheText)
{
    Make(200);
    ASSERT_TRUE(dir.Write("one.TXT", "Un"));
    ASSERT_TRUE(band.LoadTexts(nullptr, dir.File("one.TXT").c_str()));
    EXPECT_EQ(band.Text(), "Un");
    std::remove(dir.File("one.TXT").c_str());
    const std::vector<std::string> seen = Cycles(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"Un", "Un", "Un"}));
}

// A FIFO named a.txt is not one of the folder's texts, and a text far too
// long to be one gives its turn: loading the folder never waits.
TEST_F(SyntheTexts, FifosAndOversizedTextsInTheFolderAreNotShown)
{
    Make(200);
    ASSERT_TRUE(dir.Write("t/c.txt", "CC"));
    ASSERT_TRUE(dir.Write("t/b.txt", std::string(2 * 1024 * 1024, 'B')));
    ASSERT_TRUE(MakeFifo(dir.File("t/a.txt")));
    TraceInit(dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    // On this thread, as the band's fonts want it.
    FifoReleaser releaser(std::chrono::seconds(5), {dir.File("t/a.txt")});
    ASSERT_TRUE(band.LoadTexts(nullptr, dir.File("t").c_str()));
    EXPECT_EQ(Cycles(4), (std::vector<std::string>{"CC", "CC", "CC", "CC"}));
    EXPECT_FALSE(releaser.Released()) << "a FIFO in the texts folder blocked the band";
    TraceClose();
    TraceInit("", "", false);
    // The long text is refused at each of its turns, and said once.
    const std::string log = dir.Read("Quorvel.log");
    const size_t first = log.find("b.txt");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("trop long"), std::string::npos) << log;
    const size_t second = log.find("b.txt", first + 1);
    ASSERT_NE(second, std::string::npos) << log; // "lecture impossible"
    EXPECT_EQ(log.find("b.txt", second + 1), std::string::npos) << log;
}

TEST_F(SyntheTexts, AChangeInTheFolderRestartsFromTheFirstFileAtTheRightEdge)
{
    Make(1920);
    ASSERT_TRUE(dir.Write("t/a.txt", "Premier texte assez long"));
    ASSERT_TRUE(band.LoadTexts(nullptr, dir.File("t").c_str()));
    StepUntil(band, nowMs, [&] { return band.VisibleText().size() > 5; });
    ASSERT_LT(band.ScrollPosition(), 1728);
    ASSERT_TRUE(dir.Write("t/b.txt", "Second"));
    // The watch fires at the next pass, on the same millisecond (no step).
    for (int i = 0; i < 100 && band.ScrollPosition() != 1728; ++i) {
        band.ScrollPass(std::ceil(nowMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(band.ScrollPosition(), 1728);
    EXPECT_EQ(band.VisibleText().size(), 1u);
    // Reloading from the band's own source path works on a copy of it.
    std::string source;
    {
        std::scoped_lock lock(band.Lock());
        source = band.SourcePath();
        EXPECT_TRUE(band.LoadTexts(nullptr, band.SourcePath()));
        EXPECT_EQ(std::string(band.SourcePath()), source);
    }
    // A folder without texts: false, the source kept.
    ASSERT_TRUE(dir.Write("empty/readme.md", "x"));
    EXPECT_FALSE(band.LoadTexts(nullptr, dir.File("empty").c_str()));
    EXPECT_FALSE(band.LoadTexts(nullptr, dir.File("missing").c_str()));
}

TEST_F(SyntheTexts, ACaptionShowsItsFirst199CharactersCentred)
{
    Make(1920, kSyntheCaption);
    const std::string long250(250, 'x');
    ASSERT_TRUE(band.LoadTexts(long250.c_str(), nullptr));
    EXPECT_EQ(band.VisibleText(), std::string(199, 'x'));
    ASSERT_TRUE(band.LoadTexts("Court", nullptr));
    Pump();
    const QImage text = band.TextWindow()->Picture();
    ASSERT_FALSE(text.isNull());
    int left = text.width(), right = -1;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            if (qAlpha(text.pixel(x, y)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left);
    // Centred within a few pixels (side bearings).
    EXPECT_NEAR((left + right) / 2.0, text.width() / 2.0, 6);
}

TEST(SyntheThreads, TheScrollThreadStepsWhileShownAndStopsWhenHidden)
{
    Parent parent(400, 200);
    SyntheConfig c = TickerSettings();
    c.Vitesse = 1; // 360 px: under 3 ms per pixel
    c.PctHaut = 25;
    CSynthe band;
    ASSERT_TRUE(band.Create(&parent.widget, &c));
    ASSERT_TRUE(band.LoadTexts("Texte qui défile", nullptr));
    band.Enable(true);
    EXPECT_TRUE(band.IsScrollThreadRunning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (band.ScrollPosition() > 300 && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(band.ScrollPosition(), 300);
    band.Show(false);
    EXPECT_FALSE(band.IsScrollThreadRunning());
    EXPECT_TRUE(band.IsEnabled());
    const int stopped = band.ScrollPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(band.ScrollPosition(), stopped);
    // Never more than one picture waiting for the UI thread.
    const auto link = band.TextLayer();
    ASSERT_TRUE(link);
    EXPECT_GT(link->FramesPosted(), 10u);
    band.Recreate();
    EXPECT_FALSE(band.IsEnabled());
    EXPECT_FALSE(band.IsScrollThreadRunning());
    EXPECT_EQ(band.VisibleText(), "");
}
