/*
 * Covers the conversion of file filters into Qt's form, the folder browser's rule for its OK
 * button, and the two modal pickers, ChooseFile and BrowseForFolder. A picker blocks until its
 * dialog closes, so each one that opens is answered by a ModalDriver set up just before the call,
 * in a scope of its own. The last test turns on the driver itself and leaves it with dialogs it
 * cannot answer.
 */
#include "ui/FilePickers.h"

#include "support/TempAppFolder.h"
#include "UiTestHelpers.h"
#include "ui/CDialog.h"
#include "ui/CFolderBrowser.h"

#include <QFileDialog>
#include <QPushButton>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

TEST(FileFilter, ConvertsPairsSoQtFilters)
{
    struct Case
    {
        const char* filter;
        QStringList expected;
    };
    // The separator may be | or #. The label's own pattern list gives way to one built from the
    // pair's pattern, so "Images", which has none, gains "(*.png *.jpg)". A pattern of *.* becomes
    // *, which also matches names without a dot. A pair with an empty pattern is dropped, and
    // empty or null input gives an empty list.
    const Case cases[] = {
        {"Fichiers image (*.png;*.jpg)|*.png;*.jpg|", {"Fichiers image (*.png *.jpg)"}},
        {"Images#*.png;*.jpg#Tout#*.*#", {"Images (*.png *.jpg)", "Tout (*)"}},
        {"Tous (*.*)|*.*|Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|"
         "Fichiers image (*.jpg;*.jpeg;*.bmp;*.png)|*.jpg;*.jpeg;*.bmp;*.png|",
         {"Tous (*)", "Fichiers audio (*.mp3 *.mp2 *.wav)", "Fichiers image (*.jpg *.jpeg *.bmp *.png)"}},
        {"Sans motif||", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertFileFilter(c.filter), c.expected) << (c.filter ? c.filter : "null");
    }
}

TEST(FolderBrowser, OkOnlyForRealFolders)
{
    TempAppFolder dir;
    std::filesystem::create_directory(dir.File("Musiques"));
    // The link leads to a real folder, so a check that merely followed links would accept it; the
    // refusal has to come from looking at the link itself.
    std::filesystem::create_directory_symlink(dir.File("Musiques"), dir.File("Raccourci"));
    EXPECT_TRUE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Musiques"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Raccourci"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Absent"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString()));

    CFolderBrowser browser(nullptr, "Répertoire des fichiers son", QString(),
                           QString::fromStdString(dir.File("Musiques")), false);
    EXPECT_TRUE(browser.IsOkEnabled());
    // Selecting the link succeeds, yet OK goes off: what can be selected is wider than what can be
    // accepted.
    ASSERT_TRUE(browser.Select(QString::fromStdString(dir.File("Raccourci"))));
    EXPECT_FALSE(browser.IsOkEnabled());
}

TEST(FolderBrowser, RefusesAShortBuffer)
{
    char out[300] = "x";
    // The array holds 300 bytes, so the refusal comes from the size passed, 259, one short of the
    // 260 used elsewhere here. No driver is waiting, so a dialog opened by mistake would block the
    // test.
    EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "t", out, 259, false), 0);
    EXPECT_EQ(out[0], 'x'); // nothing opened, nothing touched
    EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "t", nullptr, 260, false), 0);
}

TEST(FilePickers, ChosenFileFolderBecomesTheBrowsersStart)
{
    TempAppFolder dir;
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const auto previous = std::filesystem::current_path();
    // The extension is in capitals while the filter lists *.mp3; the path must come back with its
    // case kept.
    ASSERT_TRUE(dir.Write("Habillages/jingle.MP3", "x"));
    ASSERT_TRUE(dir.Write("Habillages/notes.txt", "x"));
    const QString folder = QString::fromStdString(dir.File("Habillages"));

    char out[260] = "avant";
    QStringList shownFilters;
    {
        ModalDriver driver(UntilClosed<QFileDialog>([&](QFileDialog* d) {
            shownFilters = d->nameFilters();
            d->reject();
        }));
        EXPECT_FALSE(ChooseFile(nullptr, out, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                                "Choisir le fichier virgule", 0, folder.toLocal8Bit().constData()));
    }
    EXPECT_STREQ(out, "avant"); // a cancel leaves out alone
    EXPECT_EQ(shownFilters, QStringList{"Fichiers audio (*.mp3 *.mp2 *.wav)"});

    {
        ModalDriver driver(PickFile(folder + "/jingle.MP3"));
        ASSERT_TRUE(ChooseFile(nullptr, out, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                               "Choisir le fichier virgule", 0, folder.toLocal8Bit().constData()));
    }
    EXPECT_EQ(QString::fromLocal8Bit(out), folder + "/jingle.MP3");

    QString startedOn;
    {
        ModalDriver driver(UntilClosed<CFolderBrowser>([&](CFolderBrowser* b) {
            startedOn = b->SelectedPath();
            b->OkButton()->click();
        }));
        char folderOut[260];
        // No argument names the folder of the file chosen above, so finding it as the start shows
        // that the earlier choice carried over.
        EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "Répertoire des textes", folderOut, 260, false), 1);
        EXPECT_EQ(QString::fromLocal8Bit(folderOut), folder);
    }
    EXPECT_EQ(startedOn, folder);
    std::filesystem::current_path(previous);
}

namespace {

// What a driver does with a dialog it cannot answer: the test fails after the
// driver's deadline and the dialog closes, so the modal call returns.
void RunUnansweredDialog()
{
    QDialog dialog;
    // The step never reports success, so the 300 ms deadline is what ends the dialog.
    ModalDriver driver([] { return false; }, 300);
    EXPECT_EQ(RunModal(&dialog), QDialog::Rejected);
}

// The chooser refuses a missing file with a box of its own, inside the
// driver's step: both close at the deadline.
void PickAMissingFile()
{
    TempAppFolder dir;
    const auto previous = std::filesystem::current_path();
    char out[260] = "avant";
    {
        ModalDriver driver(PickFile(QString::fromStdString(dir.File("absent.mp3"))), 300);
        EXPECT_FALSE(ChooseFile(nullptr, out, "Tous|*.*|", "Choisir", 0, dir.Path().c_str()));
    }
    EXPECT_STREQ(out, "avant");
    std::filesystem::current_path(previous);
}

} // namespace

TEST(ModalDriver, ADialogItCannotAnswerFailsTheTestInsteadOfHangingIt)
{
    // The macro wants exactly one non-fatal failure containing this text, so the expectations
    // inside the helpers must hold as well: a second failure would break the count.
    EXPECT_NONFATAL_FAILURE(RunUnansweredDialog(), "was not answered within 300 ms");
    EXPECT_NONFATAL_FAILURE(PickAMissingFile(), "was not answered within 300 ms");
    // A dialog left open here could be taken by a later test's driver for its own.
    EXPECT_EQ(FindTopLevel<QDialog>(), nullptr);
}
