#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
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

// A file that cannot play is tried again after 1 s, 2 s, 4 s ..., not at
// every pass, and traced once for the whole run of failures.
TEST_F(FilmProgram, FailingFileIsRetriedLessAndLessOftenAndTracedOnce)
{
    const std::string broken = m_dir.File("broken.mp4");
    ASSERT_TRUE(WriteBrokenMp4(broken));
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    TraceOpen();
    Warnings warnings;
    auto film = Make(broken, 1);
    auto& player = static_cast<CFilmProgram*>(film.get())->Player();
    film->Start();
    QTest::qWait(8000);
    film->Stop();
    TraceClose();
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", false);
    // Attempts at about 0.1, 1.1, 3.1 and 7.1 s.
    EXPECT_GE(player.Generation(), 3u);
    EXPECT_LE(player.Generation(), 5u);
    const std::string log = m_dir.Read("Quorvel.log");
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("PAD vidéo : " + broken + " ne se lit pas"), 1) << log;
    EXPECT_EQ(count("Erreur vidéo"), 1) << log;
    EXPECT_EQ(count("Play Fichier"), 0) << log;
}

// Paused from its start (a message is on screen), the programme opens no
// file and the message's picture stays; resumed, the video comes, or black
// when the file cannot play: the ended message never shows again.
struct PauseCase
{
    const char* file; // "" for the broken MP4 written by the test
    bool plays;
};

class FilmPause : public FilmProgram, public ::testing::WithParamInterface<PauseCase>
{
};

TEST_P(FilmPause, NoLoopStartsWhilePausedAndTheEndedMessageNeverReturns)
{
    std::string file = GetParam().file;
    if (file.empty()) {
        file = m_dir.File("broken.mp4");
        ASSERT_TRUE(WriteBrokenMp4(file));
    } else {
        file = TestMediaPath(GetParam().file);
    }
    auto film = Make(file, 1);
    auto& player = static_cast<CFilmProgram*>(film.get())->Player();
    ASSERT_TRUE(film->Start());
    film->Pause(true);
    QImage message = m_out.MakePicture();
    message.fill(Qt::red);
    m_out.PostPicture(message);
    auto red = [](const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
    auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 100; };
    // Longer than the 2 s clip: a loop started under the message would show.
    int notRed = 0;
    for (int i = 0; i < 30; ++i) {
        QTest::qWait(100);
        notRed += red(Shown()) ? 0 : 1;
    }
    EXPECT_EQ(notRed, 0) << "the message was covered";
    EXPECT_EQ(player.Generation(), 0u) << "a file was opened while paused";

    film->Pause(false);
    QTest::qWait(300);
    int redAgain = 0;
    bool video = false;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(100);
        const QColor c = Shown();
        redAgain += red(c) ? 1 : 0;
        video = video || green(c);
    }
    EXPECT_EQ(redAgain, 0) << "the ended message came back";
    EXPECT_EQ(video, GetParam().plays);
    film->Stop();
}

INSTANTIATE_TEST_SUITE_P(Files, FilmPause,
                         ::testing::Values(PauseCase{"green-2s.mp4", true}, PauseCase{"", false},
                                           PauseCase{"promo.avi", false}));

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

// Resumed after a message, the cocktail shows its current image again, or
// black when none of its files can be shown: the message's picture never
// stays.
TEST_F(CocktailProgram, EndedMessageNeverStays)
{
    struct Case
    {
        const char* file;
        bool green;
    };
    for (const Case& c : {Case{"picture.png", true}, Case{"broken.mp4", false}}) {
        SCOPED_TRACE(c.file);
        const std::string folder = m_dir.File(std::string("cocktail-") + c.file);
        std::filesystem::create_directories(folder);
        if (c.green) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::green);
            ASSERT_TRUE(image.save(QString::fromStdString(folder + "/" + c.file)));
        } else {
            ASSERT_TRUE(WriteBrokenMp4(folder + "/" + c.file));
        }
        m_dir.Write("Quorvel.ini", "[CocktailVisuel]\nPath=" + folder + "\nDureeFixe=30000\nMuet=1\n");
        auto cocktail = CreateVideoProgram(kVideoProgramCocktail, m_dir.File("Quorvel.ini").c_str(), &m_out);
        ASSERT_NE(cocktail, nullptr);
        ASSERT_TRUE(cocktail->Start());
        QTest::qWait(1000);
        cocktail->Pause(true);
        QImage message = m_out.MakePicture();
        message.fill(Qt::red);
        m_out.PostPicture(message);
        QTest::qWait(500);
        cocktail->Pause(false);
        QTest::qWait(500);
        const QColor shown = Shown();
        EXPECT_FALSE(shown.red() > 180 && shown.green() < 80) << "the message stayed";
        EXPECT_EQ(shown.green() > 150 && shown.red() < 100, c.green) << shown.name().toStdString();
        cocktail->Stop();
    }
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
