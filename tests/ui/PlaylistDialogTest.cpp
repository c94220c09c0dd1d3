/*
 * Drives the playlist settings dialog as an operator would and checks what it hands back. The
 * parameterised cases open it on a fixed sample record, apply one edit, close it by its close box
 * and compare both the result code and the fields of the record. A separate test goes through the
 * folder browser. The last one calls Configure on a programme object, which opens the same dialog
 * modally, and reads the ini file to see what was saved. Item ids are used as plain numbers: 1002
 * is the folder edit, 1001 the subfolders box, 1005 random, 1000 fondus.
 */
#include "ui/PlaylistDialog.h"

#include "platform/Profile.h"
#include "programme/CAudioPlaylistProgram.h"
#include "ui/CFolderBrowser.h"
#include "ui/ProgrammeDialog.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/TempAppFolder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The starting record of the dialog tests. The three flags are not all equal, so a dialog that
// mixed up the subfolders box with another would fail the initial checks.
PlaylistSettings Sample()
{
    PlaylistSettings s;
    std::strcpy(s.szPath, "/srv/musique");
    s.bIncludeSubFolders = 0;
    s.bRandom = 1;
    s.bFondus = 1;
    return s;
}

// One edit and what closing must give: result is 1 when the record changed and 0 when it did not,
// and expected is the complete record afterwards, so fields the edit did not touch are checked
// too.
struct EditCase
{
    const char* name;
    void (*edit)(CDialog* dlg);
    intptr_t result;
    PlaylistSettings expected;
};

class PlaylistDialog : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(PlaylistDialog, CloseBoxAppliesWhatChanged)
{
    // The dialog gets the address of this record as an integer and writes to it on closing, so the
    // record must be declared before the dialog and outlive it.
    PlaylistSettings settings = Sample();
    CDialog dlg(kPlaylistDialogTemplate, PlaylistDialogProc, nullptr, reinterpret_cast<intptr_t>(&settings));
    dlg.show();
    EXPECT_EQ(dlg.ItemAs<QLineEdit>(1002)->text(), "/srv/musique");
    EXPECT_FALSE(IsDlgButtonChecked(&dlg, 1001));
    EXPECT_TRUE(IsDlgButtonChecked(&dlg, 1005));
    EXPECT_TRUE(IsDlgButtonChecked(&dlg, 1000));

    GetParam().edit(&dlg);
    // Enter and Escape do nothing in this dialog.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_FALSE(dlg.IsEnded());
    // The record is compared only after this close, which is what applies the controls to it.
    dlg.close();
    ASSERT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.Result(), GetParam().result);
    EXPECT_STREQ(settings.szPath, GetParam().expected.szPath);
    EXPECT_EQ(settings.bIncludeSubFolders, GetParam().expected.bIncludeSubFolders);
    EXPECT_EQ(settings.bRandom, GetParam().expected.bRandom);
    EXPECT_EQ(settings.bFondus, GetParam().expected.bFondus);
}

// Takes a plain function pointer, so the lambdas passed to it cannot capture anything.
PlaylistSettings With(void (*change)(PlaylistSettings&))
{
    PlaylistSettings s = Sample();
    change(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PlaylistDialog,
    ::testing::Values(EditCase{"Nothing", [](CDialog*) {}, 0, Sample()},
                      EditCase{"Folder", [](CDialog* d) { SetDlgItemText(d, 1002, "/srv/autre"); }, 1,
                               With([](PlaylistSettings& s) { std::strcpy(s.szPath, "/srv/autre"); })},
                      EditCase{"SubFolders", [](CDialog* d) { ClickItem(d, 1001); }, 1,
                               With([](PlaylistSettings& s) { s.bIncludeSubFolders = 1; })},
                      EditCase{"RandomAndFondus",
                               [](CDialog* d) {
                                   // Both boxes start checked in the sample, so one click on each
                                   // clears it.
                                   ClickItem(d, 1005);
                                   ClickItem(d, 1000);
                               },
                               1, With([](PlaylistSettings& s) { s.bRandom = s.bFondus = 0; })},
                      EditCase{"CheckedTwice",
                               [](CDialog* d) {
                                   // The box goes from 0 to 1 and back to 0, and the expected
                                   // result is 0: a change is judged by the final values, not by
                                   // the clicks.
                                   ClickItem(d, 1001);
                                   ClickItem(d, 1001);
                               },
                               0, Sample()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaylistDialogBrowse, ChosenFolderReplacesTheEdit)
{
    TempAppFolder dir;
    std::filesystem::create_directories(dir.File("Sons"));
    const QString folder = QString::fromLocal8Bit(dir.File("Sons").c_str());
    PlaylistSettings settings = Sample();
    CDialog dlg(kPlaylistDialogTemplate, PlaylistDialogProc, nullptr, reinterpret_cast<intptr_t>(&settings));
    dlg.show();
    QString title;
    // Must exist before the click below, which returns only once the browser has been answered.
    ModalDriver driver(PickFolder(folder, &title));
    ClickItem(&dlg, 1003);
    EXPECT_EQ(title, "Répertoire des fichiers son");
    EXPECT_EQ(dlg.ItemAs<QLineEdit>(1002)->text(), folder);
    dlg.close();
    EXPECT_EQ(dlg.Result(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(settings.szPath), folder);
}

TEST(PlaylistConfigure, SavesTheSectionEvenWithoutChange)
{
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    CAudioPlaylistProgram playlist(ini.c_str());
    {
        // Answers false until the dialog is up, so that it is tried again. The block ends this
        // driver before the next one is made.
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Playlist audio");
            if (d) {
                d->close();
            }
            return d != nullptr;
        });
        EXPECT_FALSE(playlist.Configure(nullptr, kNoWindow, true));
    }
    // The default of -1 tells a missing key from a stored 0, so these lines prove that the section
    // was written although Configure answered false.
    EXPECT_EQ(ProfileReadInt("AudioPlaylist", "Fondus", -1, ini.c_str()), 1);
    EXPECT_EQ(ProfileReadInt("AudioPlaylist", "Random", -1, ini.c_str()), 0);
    {
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Playlist audio");
            if (d) {
                // Random was saved as 0 above, so this click turns it to 1 and Configure must
                // answer true.
                ClickItem(d, 1005);
                d->close();
            }
            return d != nullptr;
        });
        EXPECT_TRUE(playlist.Configure(nullptr, kNoWindow, false));
    }
    EXPECT_EQ(ProfileReadInt("AudioPlaylist", "Random", -1, ini.c_str()), 1);
}

} // namespace
