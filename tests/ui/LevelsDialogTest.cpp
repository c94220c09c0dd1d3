/*
 * Drives the dialog of four level sliders and follows a level to where it ends up: the g_Appcfg
 * record, the "MUSIQUE" group of the mixer and the "Levels" section of the settings file. Open
 * takes its positions from the record, a slider move changes the record and the music levels at
 * once, and the close writes the file. Dialog handle, mixer and record are globals shared by the
 * tests, so the fixture closes the dialog and lifts the duck after each one.
 */
#include "ui/CMixerGUI.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "platform/Profile.h"

#include "support/ProgrammeFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <string>

namespace {

// The main mixer on the virtual card (its groups "MESSAGE" and "MUSIQUE"),
// the settings record pointing at a fresh settings file.
class LevelsDialogThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        g_MainMixer.SetGroupDucked("MUSIQUE", false);
    }
    void TearDown() override
    {
        if (CDialog* d = Dialog()) {
            d->close();
        }
        // No event loop runs between tests, so pending deferred deletions are delivered here by
        // hand, while the base fixture is still set up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_MainMixer.SetGroupDucked("MUSIQUE", false);
        ProgrammeFixture::TearDown();
    }

    static CDialog* Dialog() { return CDialog::FromHandle(g_hLevelsDlg); }
    static QSlider* Slider(CDialog* d, int id) { return d->ItemAs<QSlider>(id); }
    static QString Label(CDialog* d, int id) { return d->ItemAs<QLabel>(id)->text(); }
    // A move of the thumb as the user makes it (the slider raises WM_VSCROLL).
    static void Drag(CDialog* d, int id, int db) { Slider(d, id)->setSliderPosition(DbToSliderPos(db)); }
    // An absent key reads as "", which is how a test can tell that nothing has been written yet.
    std::string Ini(const char* key)
    {
        char out[64] = {};
        ProfileReadString("Levels", key, "", out, sizeof out, g_Appcfg.IniPath);
        return out;
    }
    // FindGroup returns null for an unknown group, so this and the next helper need a mixer that
    // has "MUSIQUE".
    static float MusicLevel() { return g_MainMixer.FindGroup("MUSIQUE")->fLevelDb; }
    static float MusicDuckLevel() { return g_MainMixer.FindGroup("MUSIQUE")->fDuckLevelDb; }
    static float OutputLevel()
    {
        // If GetLevels filled nothing, -1000 would remain, which cannot satisfy a wait for sound
        // above -10 dB.
        float levels[2] = {-1000.0f, -1000.0f};
        g_MainMixer.GetLevels(levels, nullptr, 2);
        return levels[0];
    }
};

TEST_F(LevelsDialogThreads, OpensOnTheStoredLevelsAndAppliesTheMusicOnes)
{
    g_Appcfg.MessageAudio = -8.0f;
    g_Appcfg.MessageVideo = -0.5f;
    g_Appcfg.Music = -3.7f;
    g_Appcfg.AutoFade = -25.0f;
    // Both start at 0 dB, so the -3 and -25 dB found later must have been applied by Open.
    g_MainMixer.SetGroupLevel("MUSIQUE", 0.0f);
    g_MainMixer.SetGroupDuckLevel("MUSIQUE", 0.0f);

    EXPECT_FALSE(g_MixerGUI.Open(kNoWindow, nullptr, nullptr));
    EXPECT_EQ(Dialog(), nullptr);
    ASSERT_TRUE(g_MixerGUI.Open(kNoWindow, nullptr, &g_MainMixer));
    CDialog* d = Dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Réglage des niveaux audio");
    EXPECT_FALSE(g_MixerGUI.Open(kNoWindow, nullptr, &g_MainMixer));

    struct Row
    {
        int slider, label;
        const char* text;
        int position;
        float stored;
        bool enabled;
    };
    // A position is -60 minus the level: -8 dB gives -52, and -3.7 dB, cut to -3, gives -57.
    const Row rows[] = {
        {1006, 1002, "-8 dB", -52, -8.0f, false},
        {1010, 1005, "0 dB", -60, 0.0f, true}, // truncated towards 0
        {1004, 1007, "-3 dB", -57, -3.0f, true},
        {1009, 1008, "-25 dB", -35, -25.0f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider);
        QSlider* s = Slider(d, r.slider);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->minimum(), -60);
        EXPECT_EQ(s->maximum(), 0);
        EXPECT_EQ(s->orientation(), Qt::Vertical);
        EXPECT_EQ(s->value(), r.position);
        EXPECT_EQ(Label(d, r.label), r.text);
        EXPECT_EQ(s->isEnabled(), r.enabled);
    }
    // Opening alone writes the whole-dB values back to the record: -0.5 has become 0 and -3.7 has
    // become -3, with no slider moved.
    EXPECT_EQ(g_Appcfg.MessageAudio, -8.0f);
    EXPECT_EQ(g_Appcfg.MessageVideo, 0.0f);
    EXPECT_EQ(g_Appcfg.Music, -3.0f);
    EXPECT_EQ(g_Appcfg.AutoFade, -25.0f);
    EXPECT_EQ(MusicLevel(), -3.0f);
    EXPECT_EQ(MusicDuckLevel(), -25.0f);
    EXPECT_EQ(g_MainMixer.FindGroup("MESSAGE")->fLevelDb, 0.0f); // message levels are read per message
}

TEST_F(LevelsDialogThreads, MovesChangeTheSettingsAndTheMusicAtOnceAndTheCloseSaves)
{
    g_Appcfg.MessageVideo = 0.0f;
    g_Appcfg.Music = 0.0f;
    g_Appcfg.AutoFade = -12.0f;
    ASSERT_TRUE(g_MixerGUI.Open(kNoWindow, nullptr, &g_MainMixer));
    CDialog* d = Dialog();
    ASSERT_NE(d, nullptr);

    Drag(d, 1010, -17);
    EXPECT_EQ(g_Appcfg.MessageVideo, -17.0f);
    EXPECT_EQ(Label(d, 1005), "-17 dB");
    Drag(d, 1004, -20);
    EXPECT_EQ(g_Appcfg.Music, -20.0f);
    EXPECT_EQ(Label(d, 1007), "-20 dB");
    EXPECT_EQ(MusicLevel(), -20.0f);
    // 0 dB is at the top: the Up key raises the level.
    QTest::keyClick(Slider(d, 1004), Qt::Key_Up);
    // From -20 dB at position -40, the key steps to -41, which is -19 dB.
    EXPECT_EQ(g_Appcfg.Music, -19.0f);
    EXPECT_EQ(MusicLevel(), -19.0f);
    // To the bottom: the quietest level.
    Slider(d, 1009)->triggerAction(QAbstractSlider::SliderToMaximum);
    // The maximum is position 0, and -60 minus 0 is -60 dB.
    EXPECT_EQ(g_Appcfg.AutoFade, -60.0f);
    EXPECT_EQ(Label(d, 1008), "-60 dB");
    EXPECT_EQ(MusicDuckLevel(), -60.0f);
    EXPECT_EQ(Ini("Music"), ""); // nothing written while the dialog is open

    d->close();
    EXPECT_EQ(g_hLevelsDlg, kNoWindow);
    EXPECT_EQ(Ini("MessageVideo"), "-17.0");
    EXPECT_EQ(Ini("Music"), "-19.0");
    EXPECT_EQ(Ini("AutoFade"), "-60.0");

    // Closed, it opens again, on the live record.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(g_MixerGUI.Open(kNoWindow, nullptr, &g_MainMixer));
    EXPECT_EQ(Label(Dialog(), 1007), "-19 dB");
}

TEST_F(LevelsDialogThreads, TheAutofadeSliderLowersDuckedMusicThatPlays)
{
    Tone("Music.wav", 440.0, 500);
    ASSERT_TRUE(g_MixerGUI.Open(kNoWindow, nullptr, &g_MainMixer));
    CDialog* d = Dialog();
    Drag(d, 1009, -12);
    ASSERT_GT(
        g_MainMixer.Play(m_dir.File("Music.wav").c_str(), 0, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, "MUSIQUE"),
        0);
    // The tone must first be heard above -10 dB, or the quiet expected below would prove nothing.
    ASSERT_TRUE(WaitUntil([] { return OutputLevel() > -10.0f; }, std::chrono::seconds(3)));

    // Ducked: the music slots follow the autofade level at once...
    g_MainMixer.SetGroupDucked("MUSIQUE", true);
    Slider(d, 1009)->triggerAction(QAbstractSlider::SliderToMaximum);
    // The earlier -12 dB duck would leave a tone of -10 dB at about -22, so only the slider's move
    // can bring it under -60.
    EXPECT_TRUE(WaitUntil([] { return OutputLevel() < -60.0f; }, std::chrono::seconds(3))) << OutputLevel();
    // ...while the music level only waits for the end of the duck.
    Drag(d, 1004, -3);
    EXPECT_EQ(MusicLevel(), -3.0f);
    // This wait has to run out: had the -3 dB music level replaced the duck, the output would rise
    // above -60 dB within it.
    EXPECT_FALSE(WaitUntil([] { return OutputLevel() > -60.0f; }, std::chrono::milliseconds(300)));
}

TEST_F(LevelsDialogThreads, WithoutAGroupMusiqueOnlyTheSettingChanges)
{
    CMixout bare; // not started, no groups
    g_Appcfg.Music = -6.0f;
    ASSERT_TRUE(g_MixerGUI.Open(kNoWindow, nullptr, &bare));
    CDialog* d = Dialog();
    Drag(d, 1004, -30);
    EXPECT_EQ(g_Appcfg.Music, -30.0f);
    EXPECT_EQ(bare.FindGroup("MUSIQUE"), nullptr);
    // TearDown runs after bare is destroyed, so the dialog opened on it is closed here, while it
    // still exists.
    d->close();
    EXPECT_EQ(Ini("Music"), "-30.0");
}

} // namespace
