/*
 * Runs the slideshow in a real output window over a temporary folder of three plain images. A test
 * writes its ini keys first, because the programme reads them when it is made, then starts it and
 * pumps events until an awaited state appears. Results are observed from outside, through the
 * current image, the caption and the history file. The history object is global and is pointed at
 * the temporary folder for each test.
 */
#include "programme/CDiaporamaProgram.h"

#include "core/AppFolder.h"
#include "core/CHistorique.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "support/Fifo.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "visual/CVideoOut.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An upper limit for a slow machine, not a fixed delay: pumping ends as soon as the condition
// holds.
constexpr int kWaitMs = 60000;

void SaveImage(const std::string& path, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    // An ASSERT in a helper ends only the helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

// A file that cannot be opened gives an empty string, so a caller may poll for one that does not
// exist yet.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DiaporamaThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = dir.Path() + "images";
        // Written first because it also creates the images folder, which QImage::save would not
        // do. It then stays there as a file the slideshow has to pass over.
        ASSERT_TRUE(dir.Write("images/notes.md", "not an image"));
        SaveImage(folder + "/a.png", Qt::red);
        SaveImage(folder + "/b.png", Qt::green);
        SaveImage(folder + "/c.png", Qt::blue);
        ini = dir.File("Quorvel.ini");
        g_Historique.SetFolder(dir.Path().c_str());
        g_Historique.Enable(true);
        // The window is 320 by 240 (370 - 50 and 290 - 50), the same 4:3 shape as the 64 by 48
        // images.
        const RECT place{50, 50, 370, 290};
        ASSERT_TRUE(out.Create(nullptr, &place, kNoWindow, nullptr));
    }
    // Runs after the test body has returned, so the programme, a local there, is gone before the
    // window it was given is destroyed.
    void TearDown() override
    {
        out.Destroy();
        g_Historique.Enable(false);
    }
    // Values are given as ini text. Call this before Make, since a programme already made has read
    // its settings.
    void Write(const char* key, const char* value) { ASSERT_TRUE(ProfileWriteString("Diaporama", key, value, ini.c_str())); }
    std::unique_ptr<CDiaporamaProgram> Make()
    {
        auto p = std::make_unique<CDiaporamaProgram>(ini.c_str(), 0x00000000);
        // The programme gets only a pointer; the fixture keeps ownership of the window.
        p->SetOutput(&out);
        return p;
    }
    // The base names of the images the programme shows, in order, until n.
    std::vector<std::string> Sequence(CDiaporamaProgram& p, size_t n)
    {
        std::vector<std::string> seen;
        PumpUntil(
            [&] {
                const std::string now = p.CurrentImage();
                if (!now.empty() && (seen.empty() || seen.back() != PathFileName(now.c_str()))) {
                    seen.push_back(PathFileName(now.c_str()));
                }
                return seen.size() >= n;
            },
            kWaitMs);
        return seen;
    }

    TempAppFolder dir;
    std::string folder, ini;
    CVideoOut out;
};

} // namespace

TEST(DescriptionFile, NameFollowsTheImageAndKeepsAllButTheLastDot)
{
    // Only the last extension is replaced, whatever its case. In "/m.d/noext" the one dot belongs
    // to the folder, so ".dsc" is appended and the path is not cut there.
    const std::pair<const char*, const char*> cases[] = {
        {"/m/a.b.png", "/m/a.b.dsc"}, {"/m/2021/x.JPG", "/m/2021/x.dsc"}, {"/m.d/noext", "/m.d/noext.dsc"}};
    for (auto [image, dsc] : cases) {
        EXPECT_EQ(DescriptionFilePath(image), dsc);
    }
}

TEST_F(DiaporamaThreads, FolderOrderDescriptionAndHistory)
{
    Write("Path", folder.c_str());
    // Replaces the default of 10000 so that two rounds fit easily into the wait.
    Write("Timer", "0");
    // Its name says image but its content is text, so it is found and then cannot be drawn.
    ASSERT_TRUE(dir.Write("images/bad.png", "not an image"));
    auto p = Make();
    ASSERT_TRUE(p->Start());
    // The history's lines, one per image that reached the screen, in order.
    const auto shown = [&] {
        std::vector<std::string> lines;
        const std::string history = ReadAll(dir.File("Historique.txt"));
        // Each match runs from the folder name to the next marker, so "<folder>/a.png (Diaporama)"
        // yields "<folder>/a.png". A last line without its marker yet is skipped and picked up by
        // a later poll.
        for (size_t at = history.find(folder); at != std::string::npos; at = history.find(folder, at + 1)) {
            const size_t end = history.find(" (Diaporama)", at);
            if (end != std::string::npos) {
                lines.push_back(history.substr(at, end - at));
            }
        }
        return lines;
    };
    ASSERT_TRUE(PumpUntil([&] { return shown().size() >= 6; }, kWaitMs));
    p->Stop();
    // Read again after Stop, as more images may have been shown since the wait ended.
    const std::vector<std::string> seen = shown();
    // Folder order, round after round: a, b and c, then the same again.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
    // The folder's order need not be alphabetical, so only the period is checked: entry 3 equals
    // entry 0, entry 4 equals entry 1. The undrawable file must not stretch the period to 4.
    for (size_t i = 3; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[i - 3]) << i;
    }
    char description[kMaxPath];
    EXPECT_TRUE(p->GetDescription(description));
    // The description is the full path of an image and is still available after Stop.
    EXPECT_EQ(description[0], '/');
    const std::string history = ReadAll(dir.File("Historique.txt"));
    EXPECT_NE(history.find("*** Start Programme Diaporama"), std::string::npos);
    EXPECT_NE(history.find("a.png (Diaporama)"), std::string::npos);
    // An image that could not be drawn is not written as broadcast.
    EXPECT_EQ(history.find("bad.png (Diaporama)"), std::string::npos);
}

TEST_F(DiaporamaThreads, CaptionFollowsTheImagesAndSurvivesTwoPauses)
{
    Write("Path", folder.c_str());
    Write("Timer", "0");
    Write("EnableComments", "1");
    for (const char* name : {"a", "b", "c"}) {
        const std::string dsc = folder + "/" + name + ".dsc";
        ASSERT_TRUE(ProfileWriteString("General", "Description", (std::string("Légende ") + name).c_str(), dsc.c_str()));
    }
    auto p = Make();
    ASSERT_TRUE(p->Start());
    ASSERT_TRUE(PumpUntil([&] { return p->IsCaptionShown(); }, kWaitMs));
    EXPECT_TRUE(p->Caption().IsEnabled());
    // rfind with position 0 tests the start of the text only; the letter after it depends on which
    // image is up.
    EXPECT_EQ(p->Caption().VisibleText().rfind("Légende ", 0), 0u);
    // Two image messages in a row, then one resume: the caption comes back.
    p->Pause(true);
    p->Pause(true);
    EXPECT_FALSE(p->Caption().IsEnabled());
    // A redraw while paused keeps it hidden over the message.
    p->Redraw();
    EXPECT_FALSE(p->Caption().IsEnabled());
    // Pausing is a state, not a count: a counter would still stand at 1 here and keep the caption
    // hidden.
    p->Pause(false);
    EXPECT_TRUE(p->Caption().IsEnabled());
    // An image without a description hides the caption.
    std::remove((folder + "/b.dsc").c_str());
    // The file went away while the show was running, so descriptions must be read again at each
    // showing. The caption may change a moment after the image, hence two separate waits.
    ASSERT_TRUE(PumpUntil([&] { return PathFileName(p->CurrentImage().c_str()) == std::string("b.png"); }, kWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return !p->Caption().IsEnabled(); }, kWaitMs));
    p->Stop();
    // Stop destroys the caption; it does not merely hide it.
    EXPECT_FALSE(p->Caption().IsCreated());
}

TEST_F(DiaporamaThreads, SettingsRoundTripWithTheirDefaults)
{
    // No key has been written yet, so every value below is a default.
    auto p = Make();
    const DiaporamaSettings& s = p->Settings();
    EXPECT_EQ(std::string(s.Path), std::string(g_szAppDir) + "Demo");
    EXPECT_EQ(s.Timer, 10000u);
    EXPECT_EQ(s.Caption.PctPosX, 10);
    EXPECT_EQ(s.Caption.PctPosY, 5);
    EXPECT_EQ(s.Caption.PctLarg, 80);
    EXPECT_EQ(s.Caption.PctHaut, 15);
    EXPECT_EQ(s.Caption.Style.PctAlpha, 60);
    EXPECT_EQ(s.Caption.Style.FondCoul, 16744576u);
    EXPECT_EQ(s.Caption.Style.TextCoul, 16777215u);
    EXPECT_STREQ(s.Caption.Style.FontName, "Arial");
    p->Settings().Timer = 3000;
    ASSERT_TRUE(p->SaveSettings(ini.c_str()));
    char text[32];
    // Colours are stored as decimal text.
    ProfileReadString("Diaporama", "FondCoul", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "16744576");
    // A second programme made from the same file proves that the change was really saved.
    EXPECT_EQ(Make()->Settings().Timer, 3000u);
    // Stopped right after its start, it ends without waiting for a draw.
    p->Start();
    p->Stop();
}

// FIFOs under an image's and a caption's name, and a caption far too long to
// be one: the slideshow shows the real images, shows no caption for either,
// and never blocks the thread that asks it what it shows.
TEST_F(DiaporamaThreads, FifosAndOversizedCaptionsAreNeitherShownNorWaitedFor)
{
    Write("Path", folder.c_str());
    Write("Timer", "0");
    Write("EnableComments", "1");
    // Opening a FIFO for reading normally waits until something opens it for writing, so a plain
    // open of either name would hang.
    ASSERT_TRUE(MakeFifo(folder + "/b2.jpg"));
    ASSERT_TRUE(MakeFifo(folder + "/a.dsc"));
    ASSERT_TRUE(
        dir.Write("images/c.dsc", "[General]\nDescription=" + std::string(2 * 1024 * 1024, 'c') + "\n"));
    ASSERT_TRUE(ProfileWriteString("General", "Description", "Légende b", (folder + "/b.dsc").c_str()));
    // Frees a blocked open after 10 seconds so the test can end. The wait below lasts up to 20
    // seconds, which leaves time for that to happen and be reported.
    FifoReleaser releaser(std::chrono::seconds(10), {folder + "/b2.jpg", folder + "/a.dsc"});
    auto p = Make();
    ASSERT_TRUE(p->Start());
    std::vector<std::string> captions;
    std::vector<std::string> seen;
    PumpUntil(
        [&] {
            const std::string now = PathFileName(p->CurrentImage().c_str());
            // The caption is sampled at the moment a new name is first seen, so both lists keep
            // the same length and index.
            if (!now.empty() && (seen.empty() || seen.back() != now)) {
                seen.push_back(now);
                captions.push_back(p->IsCaptionShown() ? p->Caption().Text() : "");
            }
            // With three images, seven entries make two rounds and one more when no change is
            // missed between polls.
            return seen.size() >= 7;
        },
        20000);
    p->Stop();
    EXPECT_FALSE(releaser.Released()) << "a FIFO blocked the slideshow";
    ASSERT_GE(seen.size(), 7u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], "b2.jpg");
        // The captions of a.png (a FIFO) and c.png (2 MiB of text) must stay empty; b.png has a
        // normal one.
        if (seen[i] == "a.png" || seen[i] == "c.png") {
            EXPECT_EQ(captions[i], "") << seen[i];
        }
    }
}
