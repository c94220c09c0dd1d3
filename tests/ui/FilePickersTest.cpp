/*
 * Checks the file and folder choosers, from the filter text they are given to the path they hand
 * back. The filter conversion and the test for a selectable folder are called directly, while the
 * modal choosers really open and a ModalDriver callback answers them. The last test is one chain
 * whose blocks need their order: a cancelled choice, an accepted one, then a folder browser that
 * must open in the accepted file's folder.
 */
#include "ui/FilePickers.h"

#include "support/TempAppFolder.h"
#include "UiTestHelpers.h"
#include "ui/CFolderBrowser.h"

#include <QFileDialog>
#include <QPushButton>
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
    // Each pair gives one entry, and a pattern list already in the label is not repeated: "Tout"
    // with "*.*" becomes "Tout (*)". A pair with an empty pattern gives no entry.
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
    // The link leads to a folder that is itself selectable, so its refusal shows that the link is
    // judged and not its target.
    std::filesystem::create_directory_symlink(dir.File("Musiques"), dir.File("Raccourci"));
    EXPECT_TRUE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Musiques"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Raccourci"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString::fromStdString(dir.File("Absent"))));
    EXPECT_FALSE(CFolderBrowser::IsSelectableFolder(QString()));

    CFolderBrowser browser(nullptr, "Répertoire des fichiers son", QString(),
                           QString::fromStdString(dir.File("Musiques")), false);
    EXPECT_TRUE(browser.IsOkEnabled());
    // Select succeeds on the link although OK goes off: being selected and being acceptable are
    // separate.
    ASSERT_TRUE(browser.Select(QString::fromStdString(dir.File("Raccourci"))));
    EXPECT_FALSE(browser.IsOkEnabled());
}

TEST(FolderBrowser, RefusesAShortBuffer)
{
    char out[300] = "x";
    EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "t", out, 259, false), 0);
    EXPECT_EQ(out[0], 'x'); // nothing opened, nothing touched
    EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "t", nullptr, 260, false), 0);
}

TEST(FilePickers, ChosenFileFolderBecomesTheBrowsersStart)
{
    TempAppFolder dir;
    const auto previous = std::filesystem::current_path();
    ASSERT_TRUE(dir.Write("Habillages/jingle.MP3", "x"));
    ASSERT_TRUE(dir.Write("Habillages/notes.txt", "x"));
    const QString folder = QString::fromStdString(dir.File("Habillages"));

    char out[260] = "avant";
    QStringList shownFilters;
    {
        // ChooseFile blocks until its dialog closes, so the driver has to exist before the call.
        // The callback returns false while there is no dialog to answer.
        ModalDriver driver([&] {
            auto* d = FindTopLevel<QFileDialog>();
            if (!d) {
                return false;
            }
            shownFilters = d->nameFilters();
            d->reject();
            return true;
        });
        EXPECT_FALSE(ChooseFile(nullptr, out, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                                "Choisir le fichier virgule", 0, folder.toLocal8Bit().constData()));
    }
    EXPECT_STREQ(out, "avant"); // a cancel leaves out alone
    EXPECT_EQ(shownFilters, QStringList{"Fichiers audio (*.mp3 *.mp2 *.wav)"});

    {
        ModalDriver driver([&] {
            auto* d = FindTopLevel<QFileDialog>();
            if (!d) {
                return false;
            }
            d->selectFile(folder + "/jingle.MP3");
            // QFileDialog::accept is protected, so it is invoked by name. Queued, it runs only
            // after this callback has returned.
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(ChooseFile(nullptr, out, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                               "Choisir le fichier virgule", 0, folder.toLocal8Bit().constData()));
    }
    EXPECT_EQ(QString::fromLocal8Bit(out), folder + "/jingle.MP3");

    QString startedOn;
    {
        ModalDriver driver([&] {
            auto* b = FindTopLevel<CFolderBrowser>();
            if (!b) {
                return false;
            }
            startedOn = b->SelectedPath();
            b->OkButton()->click();
            return true;
        });
        char folderOut[260];
        // Nothing in this call names the folder, so the start can only come from the choice
        // accepted above.
        EXPECT_EQ(BrowseForFolder(nullptr, nullptr, -1, "Répertoire des textes", folderOut, 260, false), 1);
        EXPECT_EQ(QString::fromLocal8Bit(folderOut), folder);
    }
    EXPECT_EQ(startedOn, folder);
    std::filesystem::current_path(previous);
}
