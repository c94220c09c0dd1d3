/*
 * Drives the loop-file dialog alone and through CAudioLoopFileProgram::Configure(), checking that
 * its test button plays on a mixer separate from the programme's. Closing has to end a running
 * test, report whether the file changed and leave the path in the settings file. Modal dialogs
 * block their caller, so a ModalDriver is set up before Configure() and works on the dialog from
 * inside its event loop.
 */
#include "ui/LoopFileDialog.h"

#include "platform/Profile.h"
#include "programme/CAudioLoopFileProgram.h"
#include "ui/ProgrammeDialog.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/ProgrammeFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>

namespace {

QString ButtonText(CDialog* dlg, int id)
{
    return dlg->ItemAs<QPushButton>(id)->text();
}

class LoopFileDialogThreads : public ProgrammeFixture
{
protected:
    // The test mixer is global and would carry a running test into the next case when an assertion
    // leaves early. It is emptied and stopped before the base fixture takes down what it set up.
    void TearDown() override
    {
        g_LoopFileTestMixer.StopAll();
        g_LoopFileTestMixer.Stop();
        ProgrammeFixture::TearDown();
    }
};

TEST_F(LoopFileDialogThreads, TesterPlaysTheFileOnTheTestMixer)
{
    char file[260];
    std::strcpy(file, Tone("boucle.wav", 440.0, 500).c_str());
    CDialog dlg(kLoopFileDialogTemplate, LoopFileDialogProc, nullptr, reinterpret_cast<intptr_t>(file));
    dlg.show();
    EXPECT_EQ(dlg.ItemAs<QLineEdit>(1123)->text(), QString::fromLocal8Bit(file));
    EXPECT_TRUE(dlg.ItemAs<QLineEdit>(1123)->isReadOnly());

    ClickItem(&dlg, 1001);
    EXPECT_EQ(ButtonText(&dlg, 1001), "Stop");
    EXPECT_TRUE(g_LoopFileTestMixer.IsStarted());
    EXPECT_TRUE(g_LoopFileTestMixer.IsPlaying());
    // The main mixer stays silent, which shows that the test did not go out through the
    // programme's output.
    EXPECT_FALSE(g_MainMixer.IsPlaying());

    ClickItem(&dlg, 1001);
    EXPECT_EQ(ButtonText(&dlg, 1001), "Tester");
    EXPECT_FALSE(g_LoopFileTestMixer.IsStarted());
    EXPECT_FALSE(g_LoopFileTestMixer.IsPlaying());
    dlg.close();
    EXPECT_EQ(dlg.Result(), 0);
}

TEST_F(LoopFileDialogThreads, AFileThatCannotPlayLeavesNoTestRunning)
{
    char file[260];
    std::strcpy(file, m_dir.File("absent.wav").c_str());
    CDialog dlg(kLoopFileDialogTemplate, LoopFileDialogProc, nullptr, reinterpret_cast<intptr_t>(file));
    dlg.show();
    // The file was never created, so the start has to fail and the button must keep its "Tester"
    // text.
    ClickItem(&dlg, 1001);
    EXPECT_EQ(ButtonText(&dlg, 1001), "Tester");
    EXPECT_FALSE(g_LoopFileTestMixer.IsStarted());
    dlg.close();
}

TEST_F(LoopFileDialogThreads, ClosingDuringATestLeavesTheProgrammePlaying)
{
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    Tone("Demo/Loop.wav", 440.0, 500);
    CAudioLoopFileProgram running(g_Appcfg.IniPath);
    ASSERT_TRUE(running.Start());
    // Remembered so that the check after the dialog can tell the same playing loop from one that
    // was stopped and started again.
    const uint32_t slot = g_LoopFileSlot;

    CAudioLoopFileProgram temporary(g_Appcfg.IniPath);
    bool wasTesting = false;
    {
        ModalDriver driver([&] {
            CDialog* d = FindDialog("PAD audio");
            if (!d) {
                return false;
            }
            ClickItem(d, 1001);
            // Sampled before close(), because the close ends the test and the mixer would then
            // read as idle.
            wasTesting = g_LoopFileTestMixer.IsPlaying();
            d->close();
            return true;
        });
        // False means that the file was not changed; the path is written to the settings file all
        // the same.
        EXPECT_FALSE(temporary.Configure(nullptr, kNoWindow, true));
    }
    EXPECT_TRUE(wasTesting);
    EXPECT_FALSE(g_LoopFileTestMixer.IsStarted());
    EXPECT_EQ(g_LoopFileSlot, slot);
    EXPECT_TRUE(g_MainMixer.IsPlaying());
    // Unchanged, and still written.
    char stored[260] = {};
    ProfileReadString("LoopFile", "PathLoopFile", "", stored, sizeof stored, g_Appcfg.IniPath);
    EXPECT_STREQ(stored, running.GetFile());
    EXPECT_TRUE(running.Stop());
}

// Not a Threads suite: Qt's file dialog watches folders on threads of its own,
// whose uninstrumented work ThreadSanitizer reports as races.
class LoopFileDialogPicker : public LoopFileDialogThreads
{
};

TEST_F(LoopFileDialogPicker, AChosenFileIsAppliedAndWritten)
{
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    const std::string chosen = Tone("Sons/nappe.wav", 440.0, 300);
    CAudioLoopFileProgram program(g_Appcfg.IniPath);
    const std::filesystem::path previous = std::filesystem::current_path(); // the picker moves it
    bool clicked = false;
    QString title;
    {
        ModalDriver picker(PickFile(QString::fromLocal8Bit(chosen.c_str()), &title));
        ModalDriver driver([&] {
            CDialog* d = FindDialog("PAD audio");
            if (!clicked && d) {
                // Queued, because the click opens another modal dialog: a direct call would keep
                // this driver inside its own callback until the picker closed.
                QMetaObject::invokeMethod(d->Item(1121), "click", Qt::QueuedConnection);
                clicked = true;
            } else if (clicked && picker.Done() && d &&
                       d->ItemAs<QLineEdit>(1123)->text() == QString::fromLocal8Bit(chosen.c_str())) {
                // Closed once the picker has finished and the field shows the chosen path; an
                // earlier close could end the dialog with the previous file.
                d->close();
                return true;
            }
            return false;
        });
        EXPECT_TRUE(program.Configure(nullptr, kNoWindow, true));
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(title, "Choisir le fichier musique");
    EXPECT_EQ(std::string(program.GetFile()), chosen);
    char stored[260] = {};
    ProfileReadString("LoopFile", "PathLoopFile", "", stored, sizeof stored, g_Appcfg.IniPath);
    EXPECT_EQ(std::string(stored), chosen);
}

} // namespace
