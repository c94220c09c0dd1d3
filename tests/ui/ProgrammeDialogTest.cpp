#include "ui/ProgrammeDialog.h"

#include "platform/Profile.h"
#include "programme/CAudioLoopFileProgram.h"
#include "programme/ProgrammeControl.h"
#include "visual/CVideoProgram.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/ProgrammeFixture.h"

#include <QLineEdit>
#include <QTest>

#include <cstring>

namespace {

class ProgrammeDialogThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        g_Appcfg.MusicSource = 0;
        g_Appcfg.PgmVideoCourant = 0;
    }
    void TearDown() override
    {
        if (CDialog* d = Dialog()) {
            d->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // delete the closed dialog
        StopAudioProgramme();
        ProgrammeFixture::TearDown();
    }

    CDialog* Open()
    {
        EXPECT_TRUE(OpenProgrammeDialog(kNoWindow, nullptr));
        return Dialog();
    }
    static CDialog* Dialog() { return CDialog::FromHandle(g_hProgrammeDlg); }
    static void Click(CDialog* d, int id) { ClickItem(d, id); }
    static QString Text(CDialog* d, int id) { return d->ItemAs<QLineEdit>(id)->text(); }
    static void Tick(CDialog* d) { d->Send(WM_TIMER, 1, 0); }
    std::string Description()
    {
        char out[260] = {};
        return g_pAudioProgram && g_pAudioProgram->GetDescription(out) ? out : "";
    }
};

TEST_F(ProgrammeDialogThreads, OpensOnceWithTheTypesOfTheSettings)
{
    g_Appcfg.MusicSource = 3;
    g_Appcfg.PgmVideoCourant = 2;
    CDialog* d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Programme continu");
    EXPECT_FALSE(OpenProgrammeDialog(kNoWindow, nullptr));
    // One choice per side: the audio radio does not clear the visual one.
    EXPECT_TRUE(IsDlgButtonChecked(d, 1008));
    EXPECT_TRUE(IsDlgButtonChecked(d, 1020));
    Click(d, 1018);
    EXPECT_TRUE(IsDlgButtonChecked(d, 1018));
    EXPECT_TRUE(IsDlgButtonChecked(d, 1020));
    EXPECT_FALSE(IsDlgButtonChecked(d, 1008));

    d->close();
    EXPECT_EQ(g_hProgrammeDlg, kNoWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(OpenProgrammeDialog(kNoWindow, nullptr));
    d = Dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(IsDlgButtonChecked(d, 1018)); // the live record holds the new type
}

TEST_F(ProgrammeDialogThreads, AValueOutsideTheTypesChecksNoRadio)
{
    g_Appcfg.MusicSource = 9;
    g_Appcfg.PgmVideoCourant = -1;
    CDialog* d = Open();
    for (int id : {1018, 1006, 1007, 1008, 1017, 1019, 1001, 1020, 1000, 1009}) {
        EXPECT_FALSE(IsDlgButtonChecked(d, id)) << id;
    }
}

TEST_F(ProgrammeDialogThreads, AudioRadiosRestartOnlyOnAChange)
{
    Tone("Demo/Loop.wav", 440.0, 500);
    CDialog* d = Open();
    Tick(d);
    EXPECT_EQ(Text(d, 40001), "-");
    EXPECT_EQ(Text(d, 40000), "-");

    Click(d, 1008);
    EXPECT_EQ(g_Appcfg.MusicSource, 3);
    ASSERT_NE(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    const uint32_t slot = g_LoopFileSlot;
    Tick(d);
    EXPECT_EQ(Text(d, 40001), "Loop.wav");

    // The radio of the type already set restarts nothing.
    Click(d, 1008);
    EXPECT_EQ(g_LoopFileSlot, slot);
    EXPECT_EQ(History().size(), 1u);

    // "Aucun" stops the programme and says so.
    Click(d, 1018);
    EXPECT_EQ(g_Appcfg.MusicSource, 0);
    EXPECT_EQ(g_pAudioProgram, nullptr);
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    Tick(d);
    EXPECT_EQ(Text(d, 40001), "-");
    EXPECT_EQ(History().back(), "*** Aucun programme audio");
}

TEST_F(ProgrammeDialogThreads, AFailedProgrammeIsDeletedBeforeTheNextType)
{
    const int before = CAudioProgram::GetLiveCount();
    CDialog* d = Open();
    Click(d, 1008); // Demo/Loop.wav is missing
    ASSERT_NE(g_pAudioProgram, nullptr);
    EXPECT_EQ(g_bAudioProgramStarted, 0);
    Tick(d);
    EXPECT_EQ(Text(d, 40001), "Loop.wav"); // a failed programme is still described

    std::filesystem::create_directories(m_dir.File("Musiques"));
    Click(d, 1017);
    EXPECT_EQ(g_Appcfg.MusicSource, 4);
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before + 1);
}

TEST_F(ProgrammeDialogThreads, VisualRadiosStoreTheTypeWithoutVideo)
{
    CDialog* d = Open();
    Click(d, 1009);
    EXPECT_EQ(g_Appcfg.PgmVideoCourant, 4);
    Click(d, 1011); // no cocktail in this build: nothing opens
    Tick(d);
    EXPECT_EQ(Text(d, 40000), "-");
}

TEST_F(ProgrammeDialogThreads, DescriptionsAreSetOnlyWhenTheyChange)
{
    Tone("Demo/Loop.wav", 440.0, 500);
    g_Appcfg.MusicSource = 3;
    StartAudioProgramme();
    CDialog* d = Open();
    int changes = 0;
    QObject::connect(d->ItemAs<QLineEdit>(40001), &QLineEdit::textChanged, [&] { ++changes; });
    Tick(d);
    Tick(d);
    Tick(d);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Text(d, 40001), "Loop.wav");
}

// Runs "Configurer" of a button while the settings dialog of title gets edit.
void Configure(CDialog* d, int button, const char* title, const std::function<void(CDialog*)>& edit)
{
    bool seen = false;
    ModalDriver driver([&] {
        CDialog* settings = FindDialog(title);
        if (!settings) {
            return false;
        }
        seen = true;
        edit(settings);
        settings->close();
        return true;
    });
    ClickItem(d, button);
    EXPECT_TRUE(seen) << title;
}

// Not a Threads suite: a settings dialog that is window-modal on the programme
// dialog makes Qt start pooled threads of its own, whose uninstrumented
// allocations ThreadSanitizer reports as races.
class ProgrammeDialogConfigure : public ProgrammeDialogThreads
{
};

TEST_F(ProgrammeDialogConfigure, ConfigurerOfTheCurrentTypeRestartsOnlyAfterAChange)
{
    Tone("Demo/Loop.wav", 440.0, 500);
    const std::string other = Tone("Demo/Autre.wav", 660.0, 500);
    g_Appcfg.MusicSource = 3;
    StartAudioProgramme();
    CDialog* d = Open();
    const int before = CAudioProgram::GetLiveCount();

    Configure(d, 1014, "PAD audio", [](CDialog*) {});
    EXPECT_EQ(Description(), "Loop.wav");
    EXPECT_NE(m_dir.Read("Quorvel.ini").find("PathLoopFile="), std::string::npos);

    Configure(d, 1014, "PAD audio", [&](CDialog* s) { SetDlgItemText(s, 1123, other.c_str()); });
    EXPECT_EQ(Description(), "Autre.wav");
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before); // the temporary is gone

    // Another type's settings are saved without touching the running one.
    const uint32_t slot = g_LoopFileSlot;
    Configure(d, 1016, "Playlist audio", [](CDialog* s) { ClickItem(s, 1005); });
    EXPECT_EQ(ProfileReadInt("AudioPlaylist", "Random", -1, g_Appcfg.IniPath), 1);
    EXPECT_EQ(g_LoopFileSlot, slot);
    EXPECT_EQ(Description(), "Autre.wav");
    EXPECT_EQ(g_Appcfg.MusicSource, 3);
}

// The fixed image's "Configurer" edits and saves its section; without a video
// output nothing restarts.
TEST_F(ProgrammeDialogConfigure, FixedImageConfigurerSavesItsSection)
{
    g_Appcfg.PgmVideoCourant = 1;
    CDialog* d = Open();
    Configure(d, 1003, "Image fixe", [](CDialog*) {});
    char path[260] = {};
    ProfileReadString("ImageFixe", "Path", "<absent>", path, sizeof path, g_Appcfg.IniPath);
    EXPECT_EQ(std::string(path), m_dir.File("Demo/dravik.jpg"));
    Configure(d, 1003, "Image fixe", [](CDialog* s) { SetDlgItemText(s, 1003, "/srv/images/nouvelle.png"); });
    ProfileReadString("ImageFixe", "Path", "<absent>", path, sizeof path, g_Appcfg.IniPath);
    EXPECT_STREQ(path, "/srv/images/nouvelle.png");
    Tick(d);
    EXPECT_EQ(Text(d, 40000), "-");
    EXPECT_EQ(CVideoProgram::GetLiveCount(), 0);
}

// The session ends while the operator has changed the looped file: the
// shutdown closes the programme dialog, then the settings dialog (which
// applies the change), then stops the programme; nothing restarts it.
TEST_F(ProgrammeDialogConfigure, NoRestartOnceTheDialogWasClosedByTheShutdown)
{
    Tone("Demo/Loop.wav", 440.0, 500);
    const std::string other = Tone("Demo/Autre.wav", 660.0, 500);
    g_Appcfg.MusicSource = 3;
    StartAudioProgramme();
    CDialog* d = Open();
    const int before = CAudioProgram::GetLiveCount();
    CAudioProgram* running = g_pAudioProgram.get();

    Configure(d, 1014, "PAD audio", [&](CDialog* s) {
        SetDlgItemText(s, 1123, other.c_str());
        Dialog()->Send(WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(g_hProgrammeDlg, kNoWindow);
    EXPECT_EQ(g_pAudioProgram.get(), running);
    EXPECT_EQ(Description(), "Loop.wav");
    EXPECT_EQ(CAudioProgram::GetLiveCount(), before);
    // The change itself is saved.
    char saved[260] = {};
    ProfileReadString("LoopFile", "PathLoopFile", "", saved, sizeof saved, g_Appcfg.IniPath);
    EXPECT_EQ(std::string(saved), other);
}

} // namespace
