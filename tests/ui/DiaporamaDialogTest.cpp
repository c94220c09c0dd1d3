/*
 * Runs the slide show dialog on a temporary folder of three images, one in a sub-folder, and
 * checks the caption files it writes and the settings it changes. The folder is scanned in the
 * background, so the tests pump events until the list is enabled again before they use its rows.
 * Rows are turned into file paths through the global g_DiaporamaDialogList, which must match what
 * the list widget shows.
 */
#include "ui/DiaporamaDialog.h"

#include "platform/Profile.h"
#include "programme/CDiaporamaProgram.h"
#include "ui/MessageBox.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers message boxes for as long as it lives and records their captions. The destructor
// installs no hook rather than the previous one, so two must not be nested.
struct Boxes final : CMessageBoxHook
{
    std::vector<std::string> captions;
    int answer = IDYES;
    Boxes() { InstallMessageBoxHook(this); }
    ~Boxes() override { InstallMessageBoxHook(nullptr); }
    int Answer(QWidget*, const char*, const char* caption, unsigned) override
    {
        captions.emplace_back(caption);
        return answer;
    }
};

constexpr int kWaitMs = 20000;

std::string Description(const std::string& dsc)
{
    char text[1024] = {};
    // The default tells a missing file or key from a caption that was saved empty.
    ProfileReadString("General", "Description", "<none>", text, sizeof text, dsc.c_str());
    return text;
}

class DiaporamaDialogThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"a.png", "b.png", "sous/c.png"}) {
            // Creates the file first because QImage::save makes no folders: "sous" must exist
            // before the image is written over it.
            ASSERT_TRUE(dir.Write(std::string("img/") + name, ""));
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(Qt::gray);
            ASSERT_TRUE(image.save(QString::fromStdString(dir.File(std::string("img/") + name))));
        }
        CopyText(settings.Path, sizeof settings.Path, dir.File("img").c_str());
        settings.IncludeSubFolders = 1;
        settings.Timer = 10000;
        settings.Caption.PctLarg = 80;
        dlg = std::make_unique<CDialog>(kDiaporamaDialogTemplate, DiaporamaDialogProc, nullptr,
                                        reinterpret_cast<intptr_t>(&settings));
        dlg->show();
        // Both conditions matter: the list must hold all three images and have been released by
        // the scan.
        ASSERT_TRUE(PumpUntil([&] { return List()->count() == 3 && List()->isEnabled(); }, kWaitMs));
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsEnded()) {
            dlg->close();
        }
        // The list is global and does not go away with the fixture, so it is dropped here.
        g_DiaporamaDialogList.reset();
    }
    QListWidget* List() const { return dlg->ItemAs<QListWidget>(1008); }
    std::string Dsc(int row)
    {
        char image[kMaxPath] = {};
        g_DiaporamaDialogList->GetItem(unsigned(row), image);
        return DescriptionFilePath(image);
    }

    TempAppFolder dir;
    DiaporamaSettings settings;
    // Declared last, so destroyed first: the dialog was given a pointer to settings, which must
    // outlive it.
    std::unique_ptr<CDialog> dlg;
};

} // namespace

TEST_F(DiaporamaDialogThreads, SauverWritesTheCaptionOfEachSelectedImageBesideIt)
{
    Boxes boxes;
    // One image: written without asking.
    List()->clearSelection();
    List()->setCurrentRow(0);
    List()->item(0)->setSelected(true);
    dlg->ItemAs<QLineEdit>(1011)->setText("Une");
    dlg->ItemAs<QPushButton>(1009)->click();
    EXPECT_TRUE(boxes.captions.empty());
    EXPECT_EQ(Description(Dsc(0)), "Une");
    EXPECT_EQ(Description(Dsc(1)), "<none>");

    // Three images: asked once, then written, the sub-folder's beside its image.
    List()->selectAll();
    dlg->ItemAs<QLineEdit>(1011)->setText("Toutes");
    dlg->ItemAs<QPushButton>(1009)->click();
    // A single caption for three images: the question is put once for the whole selection, and
    // Boxes answers yes.
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Plusieurs images sont sélectionnées"});
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Description(Dsc(row)), "Toutes") << row;
    }
    EXPECT_EQ(Description(dir.File("img/sous/c.dsc")), "Toutes");
    dlg->close();
    // Captions go to their own files, so saving them does not count as a change to the settings.
    EXPECT_EQ(dlg->Result(), 0);
}

TEST_F(DiaporamaDialogThreads, ARescanFreezesTheOldNamesUntilTheListIsRefilled)
{
    // Unticking the sub-folders rescans: the old rows may not be saved into.
    ClickItem(dlg.get(), 1001);
    // Checked straight after the click with no wait, so the freeze must not depend on the scan
    // having progressed.
    EXPECT_FALSE(List()->isEnabled());
    EXPECT_FALSE(dlg->Item(1009)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return List()->isEnabled(); }, kWaitMs));
    // Only a.png and b.png remain; sous/c.png has left the list.
    EXPECT_EQ(List()->count(), 2);
    EXPECT_TRUE(dlg->Item(1009)->isEnabled());
    // Closing applies what changed.
    SetDlgItemText(dlg.get(), 1006, "");
    dlg->close();
    EXPECT_EQ(dlg->Result(), 1);
    EXPECT_EQ(settings.IncludeSubFolders, 0);
    // The emptied field is read as 0 and replaces the 10000 set at the start.
    EXPECT_EQ(settings.Timer, 0u);
}
