#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/WarningLink.h"
#include "programme/CCocktailVisuelProgram.h"
#include "programme/CFilmProgram.h"
#include "programme/VideoProgramFactory.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "support/TestDisplay.h"
#include "support/TestMedia.h"
#include "visual/CVideoOut.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The bound of every wait for the player: generous, since the sanitizer runs
// are slow and run side by side; each wait ends as soon as its state holds.
constexpr int kWaitMs = 60000;

class Warnings : public IWarningSink
{
public:
    Warnings() { InstallWarningSink(this); }
    ~Warnings() override { InstallWarningSink(nullptr); }
    bool SetText(const char*) override
    {
        std::scoped_lock lock(m_lock);
        ++m_n;
        return true;
    }
    int Count()
    {
        std::scoped_lock lock(m_lock);
        return m_n;
    }

private:
    std::mutex m_lock;
    int m_n = 0;
};

class FilmProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestDisplayRunning()) {
            GTEST_SKIP() << "no Xvfb";
        }
        m_saved = g_Appcfg;
        g_Appcfg.MessageVideo = -110.0f;
        g_Appcfg.Renderer = 1;
        g_Historique.SetFolder(m_dir.Path().c_str());
        g_Historique.Enable(true);
        const RECT place{60, 60, 380, 300};
        ASSERT_TRUE(m_out.Create(nullptr, &place, kNoWindow, nullptr));
        ASSERT_TRUE(PumpUntil(
            [&] {
                QWindow* w = m_out.GetWidget()->windowHandle();
                return w && w->isExposed();
            },
            kWaitMs))
            << "the video window is not shown";
    }
    void TearDown() override
    {
        if (!TestDisplayRunning()) {
            return;
        }
        m_out.Destroy();
        g_Historique.Enable(false);
        g_Appcfg = m_saved;
    }

    std::unique_ptr<CVideoProgram> Make(const std::string& path, int muet)
    {
        m_dir.Write("Quorvel.ini", "[Film]\nPath=" + path + "\nMuet=" + std::to_string(muet) + "\n");
        return CreateVideoProgram(kVideoProgramFilm, m_dir.File("Quorvel.ini").c_str(), &m_out);
    }

    QColor Shown()
    {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(m_out.GetWidget()->winId()).toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    std::vector<std::string> History()
    {
        std::vector<std::string> lines;
        const std::string text = m_dir.Read("Historique.txt");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const size_t dash = line.find(" - ");
            lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        return lines;
    }

    CAppcfg m_saved;
    TempAppFolder m_dir;
    CVideoOut m_out;
};

// The 2 s clip plays, ends and starts again from its start for as long as
// the programme runs; only the start is in the history.
TEST_F(FilmProgram, LoopsItsFileWithOneHistoryLine)
{
    auto film = Make(TestMediaPath("green-2s.mp4"), 1);
    ASSERT_NE(film, nullptr);
    auto& player = static_cast<CFilmProgram*>(film.get())->Player();
    ASSERT_TRUE(film->Start());
    EXPECT_TRUE(PumpUntil([&] { return player.Generation() >= 3; }, kWaitMs))
        << "opened " << player.Generation() << " times";
    EXPECT_TRUE(PumpUntil(
        [&] {
            const QColor c = Shown();
            return c.green() > 150 && c.red() < 100;
        },
        kWaitMs))
        << Shown().name().toStdString();
    char description[kMaxPath];
    EXPECT_TRUE(film->GetDescription(description));
    EXPECT_STREQ(description, "green-2s.mp4");
    film->Stop();
    EXPECT_FALSE(player.HasGraph());
    EXPECT_EQ(History(), std::vector<std::string>{"*** Start Programme PAD vidéo (" + TestMediaPath("green-2s.mp4") + ")"});
}

// Paused, the video stops on its frame and its window steps aside; resumed,
// it goes on from there.
TEST_F(FilmProgram, PauseKeepsThePlaceAndResumeGoesOn)
{
    auto film = Make(TestMediaPath("yellow-long.mp4"), 1);
    auto& player = static_cast<CFilmProgram*>(film.get())->Player();
    film->Start();
    unsigned pos = 0;
    ASSERT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > 800; }, kWaitMs))
        << "at " << pos << " ms";
    film->Pause(true);
    unsigned paused = 0;
    player.GetTimes(&paused, nullptr);
    PumpFor(600);
    unsigned still = 0;
    player.GetTimes(&still, nullptr);
    EXPECT_EQ(still, paused);
    film->Pause(false);
    EXPECT_TRUE(PumpUntil([&] { return player.GetTimes(&pos, nullptr) >= 0 && pos > paused; }, kWaitMs))
        << "still at " << pos << " ms";
    EXPECT_LT(pos, paused + 3000);
    film->Stop();
}

// A file without a decoder is tried at every pass but warned once.
TEST_F(FilmProgram, UnplayableFileIsReportedOnce)
{
    Warnings warnings;
    auto film = Make(TestMediaPath("promo.avi"), 0);
    auto& player = static_cast<CFilmProgram*>(film.get())->Player();
    film->Start();
    EXPECT_TRUE(PumpUntil([&] { return player.Generation() >= 3; }, kWaitMs))
        << "tried " << player.Generation() << " times";
    film->Stop();
    EXPECT_EQ(warnings.Count(), 1);
}

using CocktailProgram = FilmProgram;

// Red picture, a video that cannot play, a 2 s green clip and a yellow
// picture, DureeFixe 2000: red, green, yellow, red again; the broken video
// is skipped at once and leaves no history line.
TEST_F(CocktailProgram, ShowsItsItemsInTurnAndSkipsWhatFails)
{
    Warnings warnings;
    const std::string folder = m_dir.File("cocktail");
    std::filesystem::create_directories(folder);
    auto picture = [&](const char* name, Qt::GlobalColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(folder + "/" + name)));
    };
    picture("1-red.png", Qt::red);
    std::filesystem::copy_file(TestMediaPath("promo.avi"), folder + "/2-broken.avi");
    std::filesystem::copy_file(TestMediaPath("green-2s.mp4"), folder + "/3-green.mp4");
    picture("4-yellow.png", Qt::yellow);
    m_dir.Write("Quorvel.ini", "[CocktailVisuel]\nPath=" + folder + "\nDureeFixe=2000\nMuet=1\n");
    auto cocktail = CreateVideoProgram(kVideoProgramCocktail, m_dir.File("Quorvel.ini").c_str(), &m_out);
    ASSERT_NE(cocktail, nullptr);
    ASSERT_TRUE(cocktail->Start());

    auto name = [](const QColor& c) -> char {
        if (c.red() > 180 && c.green() < 80 && c.blue() < 80) return 'R';
        if (c.green() > 180 && c.red() < 80 && c.blue() < 80) return 'G';
        if (c.red() > 180 && c.green() > 180 && c.blue() < 80) return 'Y';
        return '-';
    };
    std::string seen;
    PumpUntil(
        [&] {
            const char c = name(Shown());
            if (c != '-' && (seen.empty() || seen.back() != c)) {
                seen += c;
            }
            return seen.size() >= 4;
        },
        kWaitMs);
    EXPECT_EQ(seen, "RGYR");
    char description[kMaxPath];
    EXPECT_TRUE(cocktail->GetDescription(description));
    EXPECT_STREQ(description, "/1-red.png");
    cocktail->Stop();
    const std::vector<std::string> history = History();
    ASSERT_GE(history.size(), 5u);
    EXPECT_EQ(history[0], "*** Start Programme Cocktail");
    EXPECT_EQ(history[1], folder + "/1-red.png (Cocktail)");
    EXPECT_EQ(history[2], folder + "/3-green.mp4 (Cocktail)");
    EXPECT_EQ(history[3], folder + "/4-yellow.png (Cocktail)");
    EXPECT_EQ(history[4], folder + "/1-red.png (Cocktail)");
    EXPECT_EQ(warnings.Count(), 1);
}

} // namespace

// The section is written with "%d", in the order it is read: a still
// duration above 2^31 - 1 ms is written negative and reads back whole.
TEST(CocktailSettings, WrittenWithPercentDAndReadBackWhole)
{
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    {
        CCocktailVisuelProgram program(nullptr, 0);
        CocktailVisuelSettings& s = program.Settings();
        std::strcpy(s.Path, "/srv/cocktail");
        s.IncludeSubFolders = 1;
        s.DureeFixe = 3000000000u;
        s.Random = 0;
        s.Muet = 1;
        ASSERT_TRUE(program.SaveSettings(ini.c_str()));
    }
    EXPECT_EQ(dir.Read("Quorvel.ini"), "[CocktailVisuel]\r\nPath=/srv/cocktail\r\nIncludeSubFolders=1\r\n"
                                       "DureeFixe=-1294967296\r\nRandom=0\r\nMuet=1\r\n");
    CCocktailVisuelProgram reread(ini.c_str(), 0);
    EXPECT_STREQ(reread.Settings().Path, "/srv/cocktail");
    EXPECT_EQ(reread.Settings().DureeFixe, 3000000000u);
    EXPECT_EQ(reread.Settings().IncludeSubFolders, 1);
    EXPECT_EQ(reread.Settings().Muet, 1);
}
