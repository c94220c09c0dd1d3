/*
 * Drives the configuration dialog as a user would and checks what reaches the settings record, the
 * settings file, the sound card and the desktop's opener. The fixture points the program's global
 * state at a temporary folder and a virtual card. Run opens the modal dialog on a record, lets the
 * test act on the pages from a callback, then closes it with a chosen button. Tests change a copy
 * of the settings and compare it with the live record or with a fresh load from disk. Globals
 * changed in SetUp have to be restored in TearDown, since later tests share them.
 */
#include "ui/CConfig.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "platform/Profile.h"
#include "platform/VirtualCard.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "ui/TextStyleDialog.h"
#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

// Collects the addresses the interface asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by its name, "Open", so that method has to remain a slot of a Q_OBJECT
    // class.
    UrlCatcher()
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    // The handlers are registered for the whole process and must not point to this object once it
    // is gone.
    ~UrlCatcher() override
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    std::vector<QUrl> urls;
    // Includes schemes the dialog must refuse: if one got through, it would be recorded here and
    // fail the test instead of launching something on the desktop.
    static constexpr const char* kSchemes[] = {"https", "http", "file", "ftp", "smb", "x-scheme-handler"};
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

// Asked for afresh at each use, because the current page changes with the tab. The same item
// number stands for different controls on different pages: 1001 is clicked on tabs 1, 4 and 5.
CDialog* Page()
{
    return g_Config.Page();
}

// Changing the tab bar's index must switch the page before this returns. A failed ASSERT leaves
// only this helper; the calling test goes on.
void ShowTab(CDialog* config, int index)
{
    config->ItemAs<QTabBar>(IDC_CONFIG_TABS)->setCurrentIndex(index);
    ASSERT_EQ(g_Config.PageIndex(), index);
}

// Reads an edit field or a label. The id must belong to one of the two on that page, as there is
// no third case.
QString Text(CDialog* d, int id)
{
    QWidget* w = d->Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    return qobject_cast<QLabel*>(w)->text();
}

// rfind from position 0 makes this a "starts with" test on the file name alone. The dash in a
// prefix such as "out2-" keeps it from matching a name that starts with "out20".
bool Recorded(const std::string& prefix)
{
    for (const std::string& r : VirtualCard::Recordings()) {
        if (std::filesystem::path(r).filename().string().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

class ConfigDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.File("rec"));
        std::filesystem::create_directories(m_dir.File("Habillages"));
        std::filesystem::copy_file(std::string(QUORVEL_SOURCE_DIR) + "/app/Habillages/3 tons.mp3",
                                   m_dir.File("Habillages/3 tons.mp3"));
        // Sound goes to recordings in the temporary folder, which lets Recorded tell which card
        // was played on.
        VirtualCard::Settings s;
        s.enabled = true;
        s.recordDir = m_dir.File("rec");
        VirtualCard::SetSettings(s);
        // The live settings and the application folder are kept before anything overwrites them.
        m_saved = g_Appcfg;
        CopyText(m_savedDir, sizeof m_savedDir, g_szAppDir);
        CopyText(g_szAppDir, sizeof g_szAppDir, m_dir.Path().c_str());
        m_dir.Write("Quorvel.ini", "[General]\r\nCluf=1\r\n[Mix]\r\nDeviceOut=Virtual Out 1\r\n");
        // The folder and its ini file must be in place before Load. Starting from a default record
        // keeps values of an earlier test from surviving where the file has no key.
        g_Appcfg = CAppcfg{};
        g_Appcfg.Load(g_szAppDir);
        m_copy = g_Appcfg;
    }
    void TearDown() override
    {
        // The hook and the mixer are global too. The mixer is stopped while the virtual card
        // settings it played under still apply.
        SetChooseColourHook(nullptr);
        g_ConfigTestMixer.StopAll();
        g_ConfigTestMixer.Stop();
        g_Appcfg = m_saved;
        CopyText(g_szAppDir, sizeof g_szAppDir, m_savedDir);
        VirtualCard::LoadFromEnvironment();
    }

    // Runs the dialog on copy, calls actions once it shows, then ends it
    // with the button closeId (0: the close box). Answers the result.
    int Run(CAppcfg* copy, const std::function<void(CDialog*)>& actions, int closeId)
    {
        // Created before Open, which blocks until the dialog ends. Until the window is found,
        // false makes the driver try again.
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Configuration");
            if (!d) {
                return false;
            }
            actions(d);
            if (closeId) {
                // Queued, so that the callback returns before the dialog starts to close. A direct
                // click would end the dialog while its own driver is still running.
                QMetaObject::invokeMethod(d->Item(closeId), "click", Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(d, "close", Qt::QueuedConnection);
            }
            return true;
        });
        return g_Config.Open(kNoWindow, nullptr, copy);
    }

    TempAppFolder m_dir;
    CAppcfg m_saved;
    // The record handed to the dialog. It starts equal to g_Appcfg, so a difference afterwards
    // comes from the test or the dialog.
    CAppcfg m_copy;
    char m_savedDir[kMaxPath] = {};
};

TEST_F(ConfigDialog, EveryPagesValuesRoundTripThroughTheSettingsFile)
{
    // Stands in for the colour picker: it writes a fixed colour and reports it as chosen. The
    // value must come back as FondCoul.
    SetChooseColourHook([](QWidget*, COLORREF* c) {
        *c = 0x00332211;
        return true;
    });
    const CAppcfg before = m_copy; // each check box clicked once turns its key over
    const int r = Run(
        &m_copy,
        [&](CDialog* d) {
            // Within this lambda a failed ASSERT returns from the lambda only, so Run still closes
            // the dialog and the test does not hang.
            ASSERT_EQ(d->ItemAs<QTabBar>(IDC_CONFIG_TABS)->count(), 6);
            EXPECT_EQ(d->ItemAs<QTabBar>(IDC_CONFIG_TABS)->tabText(5), "A propos");
            ASSERT_EQ(g_Config.PageIndex(), 0);
            auto* cards = Page()->ItemAs<QComboBox>(1054);
            EXPECT_EQ(cards->currentText(), "Virtual Out 1");
            // List positions start at 0, so position 1 is "Virtual Out 2", the name checked when
            // the page is shown again and after the reload.
            Choose(Page(), 1054, 1);

            ShowTab(d, 1);
            // These three check boxes account for EnableVideo, FullScreenAtStart and
            // EnableSyntheOnMessage, each expected to differ after the reload.
            ClickItem(Page(), 1001);
            ClickItem(Page(), 1116);
            ClickItem(Page(), 40000);
            // Typed in seconds and stored in milliseconds: 12 becomes 12000 in DureeMsgImage.
            Type(Page(), 1119, "12");
            // The list counts from 0 but Monitor counts from 1, so the first entry is stored as 1.
            Choose(Page(), 1118, 0);
            ClickItem(Page(), 1006);

            ShowTab(d, 2);
            // The steps below rely on this starting value: with the key already on, the click
            // would disable the button instead.
            ASSERT_FALSE(before.VirguleAvant);
            EXPECT_FALSE(Page()->Item(1014)->isEnabled());
            ClickItem(Page(), 1012); // "Activer" enables "..."
            EXPECT_TRUE(Page()->Item(1014)->isEnabled());
            // Two clicks cancel out: the key ends as it began, and the button next to it is
            // disabled again.
            ClickItem(Page(), 1016);
            ClickItem(Page(), 1016);
            EXPECT_FALSE(Page()->Item(1018)->isEnabled());

            ShowTab(d, 3);
            ClickItem(Page(), 1017);
            // The numbers typed on this page and the next all differ, so two fields stored under
            // each other's key would be noticed.
            Type(Page(), 1012, "30");
            Type(Page(), 1013, "40");
            Type(Page(), 1014, "55");

            ShowTab(d, 4);
            Type(Page(), 1129, "20");
            ClickItem(Page(), 1001);
            Type(Page(), 1008, "5");
            Type(Page(), 1135, "90");
            Type(Page(), 1137, "80");
            Type(Page(), 1136, "10");

            // Back on a page: it shows the copy's new values.
            ShowTab(d, 1);
            EXPECT_EQ(Text(Page(), 1119), "12");
            ShowTab(d, 0);
            EXPECT_EQ(Page()->ItemAs<QComboBox>(1054)->currentText(), "Virtual Out 2");
        },
        IDOK);
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(g_Appcfg.DeviceOut, "Virtual Out 1"); // the live record is the caller's to change
    // Saved and then loaded into a new record, so the checks below read what the file holds and
    // not what is still in memory.
    m_copy.Save();

    CAppcfg reread;
    reread.Load(g_szAppDir);
    EXPECT_STREQ(reread.DeviceOut, "Virtual Out 2");
    EXPECT_NE(reread.EnableVideo, before.EnableVideo);
    EXPECT_NE(reread.FullScreenAtStart, before.FullScreenAtStart);
    EXPECT_NE(reread.EnableSyntheOnMessage, before.EnableSyntheOnMessage);
    EXPECT_EQ(reread.DureeMsgImage, 12000u);
    EXPECT_EQ(reread.Monitor, 1);
    EXPECT_EQ(reread.FondCoul, COLORREF(0x00332211));
    EXPECT_NE(reread.VirguleAvant, before.VirguleAvant);
    // The only switch expected to be unchanged, after its two clicks.
    EXPECT_EQ(reread.VirguleEntre, before.VirguleEntre);
    EXPECT_NE(reread.EnableLogo, before.EnableLogo);
    EXPECT_EQ(reread.PctSizeLogo, 30);
    EXPECT_EQ(reread.PctPosXLogo, 40);
    EXPECT_EQ(reread.PctPosYLogo, 55);
    EXPECT_EQ(reread.Vitesse, 20);
    EXPECT_NE(reread.PerfsMax, before.PerfsMax);
    EXPECT_EQ(reread.PctPosX, 5);
    EXPECT_EQ(reread.PctLarg, 90);
    EXPECT_EQ(reread.PctPosY, 80);
    EXPECT_EQ(reread.PctHaut, 10);

    // Opened on the re-read record, the pages show what was stored.
    Run(
        &reread,
        [&](CDialog* d) {
            ShowTab(d, 3);
            EXPECT_EQ(Text(Page(), 1013), "40");
            EXPECT_EQ(IsDlgButtonChecked(Page(), 1017), reread.EnableLogo);
            ShowTab(d, 4);
            EXPECT_EQ(Text(Page(), 1135), "90");
            EXPECT_EQ(Text(Page(), 1129), "20");
        },
        IDCANCEL);
}

TEST_F(ConfigDialog, CancelAndTheCloseBoxAnswerZeroAndASecondOpenIsRefused)
{
    // 0 makes Run use the close box instead of a button.
    for (const int close : {int(IDCANCEL), 0}) {
        CAppcfg copy = g_Appcfg;
        const int r = Run(
            &copy,
            [&](CDialog*) {
                // Runs while the first dialog is open. The second Open must answer at once,
                // because a nested dialog would have no driver to close it.
                CAppcfg other = g_Appcfg;
                EXPECT_EQ(g_Config.Open(kNoWindow, nullptr, &other), 0);
            },
            close);
        EXPECT_EQ(r, 0) << close;
        // Both pointers must be cleared when the dialog ends, or the next round would find a
        // dialog that no longer exists.
        EXPECT_EQ(g_Config.Dialog(), nullptr);
        EXPECT_EQ(g_pActiveConfig, nullptr);
    }
}

TEST_F(ConfigDialog, NumbersThatWouldBreakTheScreenAreKeptInRange)
{
    // One number typed into one field. shown is what the field displays after typing, stored what
    // the record holds after OK, and key is the member to read from that record.
    struct Case
    {
        int tab, id;
        const char* keys;
        const char* shown;
        int CAppcfg::*key;
        int stored;
    };
    // The two values can differ. "150" is already shown as 100, but a speed of "0" stays visible
    // as typed and becomes 1 only in the record.
    const Case cases[] = {
        {4, 1135, "150", "100", &CAppcfg::PctLarg, 100},
        {4, 1136, "100000", "100", &CAppcfg::PctHaut, 100},
        {4, 1136, "0", "0", &CAppcfg::PctHaut, 0},
        {4, 1008, "101", "100", &CAppcfg::PctPosX, 100},
        {4, 1129, "0", "0", &CAppcfg::Vitesse, 1}, // a speed of 0 would never move
        {4, 1129, "7", "7", &CAppcfg::Vitesse, 7},
        {3, 1012, "250", "100", &CAppcfg::PctSizeLogo, 100},
        {3, 1014, "99", "99", &CAppcfg::PctPosYLogo, 99},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so a value stored by the previous one cannot satisfy this
        // one.
        CAppcfg copy = g_Appcfg;
        Run(
            &copy,
            [&](CDialog* d) {
                ShowTab(d, c.tab);
                Type(Page(), c.id, c.keys);
                EXPECT_EQ(Text(Page(), c.id), c.shown) << c.keys;
            },
            IDOK);
        EXPECT_EQ(copy.*c.key, c.stored) << c.id << " " << c.keys;
    }
}

TEST_F(ConfigDialog, AMonitorThatIsNotConnectedSelectsNothing)
{
    // Assumes fewer than three screens. With three or more connected, this monitor would exist and
    // the list would select it.
    m_copy.Monitor = 3;
    Run(
        &m_copy,
        [&](CDialog* d) {
            ShowTab(d, 1);
            auto* monitors = Page()->ItemAs<QComboBox>(1118);
            EXPECT_EQ(monitors->count(), QGuiApplication::screens().size());
            EXPECT_EQ(monitors->currentIndex(), -1);
            EXPECT_EQ(Text(Page(), 1002), "Moniteur non connecté");
            EXPECT_EQ(Text(Page(), 1004), "Impossible de jouer les fichiers vidéo  (Direct3D non présent)");
            // The choice is kept even though the dialog is then cancelled.
            Choose(Page(), 1118, 0);
            const QSize size = QGuiApplication::screens().front()->size();
            EXPECT_EQ(Text(Page(), 1002), QString("%1 x %2").arg(size.width()).arg(size.height()));
        },
        IDCANCEL);
    EXPECT_EQ(m_copy.Monitor, 1); // written at once into the copy
}

TEST_F(ConfigDialog, AboutShowsTheCreditsAndOpensTheSitesAndTheGuide)
{
    UrlCatcher catcher;
    Run(
        &m_copy,
        [&](CDialog* d) {
            ShowTab(d, 5);
            bool credits = false;
            // The credits label is found by its text. The names are matched up to the opening
            // bracket, so what follows inside it may change.
            for (QLabel* l : Page()->findChildren<QLabel*>()) {
                credits = credits || (l->text().startsWith("Crédits :") && l->text().contains("CURL (") &&
                                      l->text().contains("MPG123 ("));
            }
            EXPECT_TRUE(credits);
            EXPECT_EQ(Text(Page(), 40001), "https://quorvel.example/");
            ClickItem(Page(), 1001);
            ClickItem(Page(), 1003);
            ClickItem(Page(), 1000);
        },
        IDCANCEL);
    ASSERT_EQ(catcher.urls.size(), 3u);
    EXPECT_EQ(catcher.urls[0].toString(), "https://quorvel.example/");
    EXPECT_EQ(catcher.urls[1].toString(), "https://quorvel.example/fabricant/");
    // The guide is expected in the application folder, here the temporary one. Only the address is
    // checked; the file is never created by this test.
    EXPECT_EQ(catcher.urls[2].toLocalFile().toStdString(), m_dir.File("Quorvel - Guide Utilisateur.pdf"));
}

// The sites' addresses come from Quorvel.ini, which anyone may have edited:
// only http and https addresses reach the desktop's opener.
TEST_F(ConfigDialog, OnlyWebAddressesOfTheSettingsAreOpened)
{
    struct Case
    {
        const char* address;
        bool opened;
    };
    // The capital HTTP checks that the scheme is compared without regard to case. The last address
    // has a web scheme but no host, and is refused as well.
    const Case cases[] = {
        {"https://quorvel.example/", true}, {"HTTP://quorvel.example/a?b=c", true},
        {"file:///etc/passwd", false},      {"smb://host/share", false},
        {"ftp://host/x", false},            {"x-scheme-handler:run", false},
        {"quorvel.example", false},         {"", false},
        {"http:///nohost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        UrlCatcher catcher;
        // Written straight to the file while m_copy is not reloaded, so the page has to take the
        // addresses from the file.
        ASSERT_TRUE(ProfileWriteString("General", "SiteInternet", c.address, g_Appcfg.IniPath));
        ASSERT_TRUE(ProfileWriteString("General", "SiteFabricant", c.address, g_Appcfg.IniPath));
        Run(
            &m_copy,
            [&](CDialog* d) {
                ShowTab(d, 5);
                ClickItem(Page(), 1001);
                ClickItem(Page(), 1003);
            },
            IDCANCEL);
        // Both buttons carry the same address: two openings when it is accepted, none when it is
        // refused.
        ASSERT_EQ(catcher.urls.size(), c.opened ? 2u : 0u);
        for (const QUrl& url : catcher.urls) {
            EXPECT_EQ(url.toString().toLower().toStdString(), QString(c.address).toLower().toStdString());
        }
    }
}

TEST_F(ConfigDialog, TheBandsStyleIsEditedOnTheCopyOnlyWhenConfirmed)
{
    m_copy.SyntheStyle.PctAlpha = 40;
    // Cancel has to come first. Both rounds share m_copy, and once OK has stored 75 the expected
    // 40 would be gone. The configuration dialog itself ends with OK both times, so only the way
    // the style window closes makes the difference.
    for (const int closeStyle : {int(IDCANCEL), int(IDOK)}) {
        Run(
            &m_copy,
            [&](CDialog* d) {
                ShowTab(d, 4);
                // Set up before the click below, which opens a second modal window inside the
                // first and blocks until it closes.
                ModalDriver style([&] {
                    CDialog* s = FindDialog("Charte Texte");
                    if (!s) {
                        return false;
                    }
                    auto* opacity = s->ItemAs<QLineEdit>(1133);
                    opacity->setText("75");
                    // "Appliquer", or the close box, which drops the change.
                    if (closeStyle == IDOK) {
                        QMetaObject::invokeMethod(s->Item(IDOK), "click", Qt::QueuedConnection);
                    } else {
                        QMetaObject::invokeMethod(s, "close", Qt::QueuedConnection);
                    }
                    return true;
                });
                ClickItem(Page(), 1002);
                // Proves the style window was really driven. Without this, the Cancel round would
                // pass even if the window never opened, since 40 is also the starting value.
                EXPECT_TRUE(style.Done());
            },
            IDOK);
        EXPECT_EQ(m_copy.SyntheStyle.PctAlpha, closeStyle == IDOK ? 75 : 40) << closeStyle;
    }
}

// Same fixture under a second suite name, for the tests in which the test mixer plays.
class ConfigDialogThreads : public ConfigDialog
{
};

TEST_F(ConfigDialogThreads, TheTestSoundPlaysOnTheCardChosenAndStopsWithThePage)
{
    Run(
        &m_copy,
        [&](CDialog* d) {
            // Position 2 is also device index 2 and recording prefix "out2-", while the saved
            // card, "Virtual Out 1", would record as "out0-".
            Choose(Page(), 1054, 2); // "Virtual Out 3", not applied yet
            ClickItem(Page(), 1058);
            EXPECT_TRUE(g_ConfigTestMixer.IsPlaying());
            EXPECT_EQ(g_ConfigTestMixer.GetDeviceIndex(), 2);
            EXPECT_FALSE(Page()->Item(1058)->isEnabled());
            // Waits with events still being handled, as the recording does not have to exist when
            // the click returns.
            EXPECT_TRUE(PumpUntil([] { return Recorded("out2-"); }, kWaitMs));
            ShowTab(d, 1); // switching tabs stops the sound
            EXPECT_FALSE(g_ConfigTestMixer.IsStarted());
        },
        IDCANCEL);
    // The sound must not have gone to the saved card at any time.
    EXPECT_FALSE(Recorded("out0-"));
}

TEST_F(ConfigDialogThreads, TheTestSoundEndsByItselfAndTheButtonComesBack)
{
    Run(
        &m_copy,
        [&](CDialog*) {
            ClickItem(Page(), 1058);
            ASSERT_FALSE(Page()->Item(1058)->isEnabled());
            // The button is the visible sign that the sound has ended. The wait is longer than
            // kWaitMs because the whole sound has to play out first.
            EXPECT_TRUE(PumpUntil([] { return Page()->Item(1058)->isEnabled(); }, 30000));
            EXPECT_FALSE(g_ConfigTestMixer.IsStarted());
        },
        IDCANCEL);
}

TEST_F(ConfigDialogThreads, JingleTestsPlayWhateverTheirSwitchAndBothAtOnce)
{
    CopyText(m_copy.PathVirguleAvant, kMaxPath, m_dir.File("Habillages/3 tons.mp3").c_str());
    CopyText(m_copy.PathVirguleEntre, kMaxPath, m_dir.File("Habillages/3 tons.mp3").c_str());
    // The jingle is switched off in the settings, yet its test button must play it.
    m_copy.VirguleAvant = false;
    Run(
        &m_copy,
        [&](CDialog* d) {
            ShowTab(d, 2);
            // Opening this page is enough to start the mixer; nothing has been clicked yet.
            EXPECT_TRUE(g_ConfigTestMixer.IsStarted());
            EXPECT_EQ(Text(Page(), 1015).toStdString(), m_copy.PathVirguleAvant);
            ClickItem(Page(), 1013);
            ClickItem(Page(), 1017);
            EXPECT_FALSE(Page()->Item(1013)->isEnabled());
            EXPECT_FALSE(Page()->Item(1017)->isEnabled());
            // Each button keeps a value identifying its running sound in its user data. Zero would
            // mean none, and the two must differ for the end message to find the right button.
            const intptr_t before = GetWindowUserData(Page()->Item(1013));
            const intptr_t between = GetWindowUserData(Page()->Item(1017));
            EXPECT_NE(before, 0);
            EXPECT_NE(between, 0);
            EXPECT_NE(before, between);
            // The end of one test gives back its own button only.
            Page()->Send(WMU_TEST_SOUND_END, uintptr_t(before), 0);
            // The message carried the first sound's value, so only that button returns while the
            // second sound still holds its own.
            EXPECT_TRUE(Page()->Item(1013)->isEnabled());
            EXPECT_FALSE(Page()->Item(1017)->isEnabled());
            // Leaving the page stops the mixer even though one sound has not reported its end.
            ShowTab(d, 3);
            EXPECT_FALSE(g_ConfigTestMixer.IsStarted());
        },
        IDCANCEL);
}

} // namespace

#include "ConfigDialogTest.moc"
