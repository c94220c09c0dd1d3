/*
 * Drives the webradio dialog procedure, its nested station editor and the buffer gauge through
 * real Qt widgets, then checks the station files, message boxes, globals and history lines that
 * result. The fixture points the application directory at a temporary folder and the stream
 * address at a local server, so station files and audio stay local. Tests act on the dialog by
 * item number, while a driver set up beforehand answers the editor that a click opens modally. The
 * two dialogs reuse numbers: 40000 and 40001 are buttons in the main dialog but the name and
 * address fields in the editor. Programme and test players are globals, so teardown must stop them
 * and wait before it restores what they read.
 */
#include "ui/WebradioDialog.h"

#include "core/AppFolder.h"
#include "platform/Profile.h"
#include "programme/CWebradioProgram.h"
#include "programme/ProgrammeControl.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "streaming/StreamSettings.h"
#include "tests/streaming/StreamServer.h"
#include "ui/MessageBox.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/LoopbackNetwork.h"
#include "support/ProgrammeFixture.h"
#include "support/TestMedia.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

class WebradioDialogThreads : public ProgrammeFixture
{
protected:
    // Resets globals that an earlier test may have changed:
    // ChooseRestartsTheStreamOnlyForTheCurrentType ends with g_bWebradioIsCurrentType true, and
    // StationTestPlaysInPlaceOfTheProgramme sets MusicSource.
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        // The old directory must be saved before the next line overwrites it, as TearDown copies
        // it back.
        std::strcpy(m_szSavedAppDir, g_szAppDir);
        std::strcpy(g_szAppDir, m_dir.Path().c_str());
        std::filesystem::create_directories(m_dir.File("Webradios"));
        UseLoopbackNetwork(m_server.Url("/"));
        streamtest::Route r;
        r.body = streamtest::ReadWholeFile(TestMediaPath("tone-44k-stereo.mp3"));
        // The clip loops at a limited rate, so the stream neither arrives at once nor ends while a
        // test waits up to 20 seconds for a slot.
        r.bytesPerSecond = 32000;
        r.loop = true;
        m_server.SetRoute("/live", r);
        std::strcpy(g_szSmallRingStreamUrl, m_server.Url("/live").c_str());
        g_Appcfg.MusicSource = kAudioProgramNone;
        g_bWebradioIsCurrentType = false;
        // Boxes are answered at once and recorded as "caption: text". m_nBoxAnswer is read at each
        // call, so a test can change the answer between two clicks. The handler captures this
        // fixture, which is why TearDown removes it.
        AnswerMessageBoxes([this](QWidget*, const char* text, const char* caption, unsigned) {
            m_boxes.push_back(std::string(caption) + ": " + text);
            return m_nBoxAnswer;
        });
    }
    void TearDown() override
    {
        AnswerMessageBoxes(nullptr);
        // Both players are told to stop first and only then waited for, so the two shutdowns can
        // overlap.
        StopAudioProgramme();
        g_WebradioTest.Stop();
        g_WebradioProgramme.Stop();
        // Their watch threads read the settings put back below.
        EXPECT_TRUE(g_WebradioTest.WaitStopped(20000)) << "the test's watch thread still runs";
        EXPECT_TRUE(g_WebradioProgramme.WaitStopped(20000)) << "the programme's watch thread still runs";
        g_WebradioTestMixer.StopAll();
        g_WebradioTestMixer.Stop();
        EndLoopbackNetwork();
        // The address and directory buffers are plain shared arrays, so they are rewritten only
        // after the waits above.
        g_szSmallRingStreamUrl[0] = '\0';
        std::strcpy(g_szAppDir, m_szSavedAppDir);
        ProgrammeFixture::TearDown();
    }

    std::string StationPath(const char* name) { return m_dir.File(std::string("Webradios/") + name); }

    // Returns the full path, the form in which the dialog receives and gives back its station. The
    // check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::string AddStation(const char* file, const std::string& url)
    {
        EXPECT_TRUE(WriteStationFile(StationPath(file).c_str(), url.c_str()));
        return StationPath(file);
    }

    // Keeps the order of the list, so comparisons against it also check the sorting.
    static QStringList Names(CDialog& dlg)
    {
        QStringList names;
        auto* list = dlg.ItemAs<QListWidget>(1006);
        for (int i = 0; i < list->count(); ++i) {
            names << list->item(i)->text();
        }
        return names;
    }
    // Gives an empty string when nothing is selected, otherwise the first selected entry.
    static QString Selected(CDialog& dlg)
    {
        auto* list = dlg.ItemAs<QListWidget>(1006);
        return list->selectedItems().isEmpty() ? QString() : list->selectedItems().front()->text();
    }
    // Clears the old selection first, so an unknown name leaves nothing selected instead of the
    // previous station.
    static void Select(CDialog& dlg, const QString& name)
    {
        auto* list = dlg.ItemAs<QListWidget>(1006);
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == name) {
                list->setCurrentRow(i);
                list->item(i)->setSelected(true);
            }
        }
    }

    // Fills "Configuration Webradio" when it opens and closes it with button
    // (IDOK or IDCANCEL, or 0 for the close box); what it showed first.
    struct StationEdit
    {
        QString shownName, shownUrl;
        // Proves that the editor really opened. Without it, a test expecting an empty shownName
        // would pass even if no dialog had appeared.
        bool done = false;
    };
    // Must be called before the click that opens the editor, since that click does not return
    // until the editor closes. The driver keeps a reference to edit, which therefore has to
    // outlive it, while name and url are copied. Its callback returns false to be called again
    // until the editor is found.
    std::unique_ptr<ModalDriver> DriveStationDialog(StationEdit& edit, const QString& name,
                                                    const QString& url, int button)
    {
        return std::make_unique<ModalDriver>([&edit, name, url, button] {
            CDialog* d = FindDialog("Configuration Webradio");
            if (!d) {
                return false;
            }
            // The initial texts are read before they are overwritten below.
            edit.shownName = d->ItemAs<QLineEdit>(40000)->text();
            edit.shownUrl = d->ItemAs<QLineEdit>(40001)->text();
            d->ItemAs<QLineEdit>(40000)->setText(name);
            d->ItemAs<QLineEdit>(40001)->setText(url);
            if (button) {
                ClickItem(d, button);
            } else {
                d->close();
            }
            edit.done = true;
            return true;
        });
    }

    streamtest::StreamServer m_server;
    char m_szSavedAppDir[kMaxPath] = {};
    std::vector<std::string> m_boxes;
    int m_nBoxAnswer = IDYES;
};

// Not a Threads suite: no thread of ours runs here, and the nested modal
// loops paint through Qt's own pooled threads, whose uninstrumented work
// ThreadSanitizer reports as races.
class WebradioDialogStations : public WebradioDialogThreads
{
};

TEST_F(WebradioDialogStations, ListsPlsFilesAndSelectsTheChosenOneExactly)
{
    const std::string chosen = AddStation("Alpha.pls", "http://127.0.0.1:1/a");
    AddStation("Beta.PLS", "http://127.0.0.1:1/b");
    ASSERT_TRUE(m_dir.Write("Webradios/Gamma.m3u", "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.0.1:1/c\r\n"));
    std::filesystem::create_directories(StationPath("Dossier.pls"));
    // Opening a FIFO for reading blocks until a writer comes, so a listing that tried to read this
    // entry would hang.
    ASSERT_EQ(::mkfifo(StationPath("Fifo.pls").c_str(), 0600), 0); // not a station file either

    char station[260];
    std::strcpy(station, chosen.c_str());
    {
        // The dialog gets the address of the buffer, not a copy, and choosing a station writes
        // into it. The buffer must stay alive as long as the dialog.
        CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr,
                    reinterpret_cast<intptr_t>(station));
        dlg.show();
        EXPECT_EQ(Names(dlg), (QStringList{"Alpha", "Beta"}));
        EXPECT_EQ(Selected(dlg), "Alpha");
        EXPECT_EQ(dlg.ItemAs<QLineEdit>(1000)->text(), "Alpha");
        EXPECT_EQ(dlg.ItemAs<QLabel>(1154)->text(), "Vous avez prévu d'écouter");
        dlg.close();
        EXPECT_EQ(dlg.Result(), 0);
    }
    // Another letter case is another path.
    std::strcpy(station, StationPath("alpha.pls").c_str());
    CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr, reinterpret_cast<intptr_t>(station));
    dlg.show();
    // The list still holds "Alpha", so a comparison that ignored case would select it here.
    EXPECT_EQ(Selected(dlg), QString());
    dlg.close();
}

// One dialog stays open throughout, and each step starts from the files and selection the previous
// step left.
TEST_F(WebradioDialogStations, NewChangeAndDeleteStations)
{
    char station[260] = "";
    CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr, reinterpret_cast<intptr_t>(station));
    dlg.show();

    // Cancelled after editing: no file.
    for (int button : {int(IDCANCEL), 0}) {
        StationEdit edit;
        auto driver = DriveStationDialog(edit, "Perdue", "http://127.0.0.1:1/p", button);
        ClickItem(&dlg, 40000);
        ASSERT_TRUE(edit.done);
        // On the second round this also shows that the cancelled "Perdue" does not come back in
        // the new editor.
        EXPECT_EQ(edit.shownName, "");
        EXPECT_FALSE(FileExists(StationPath("Perdue.pls").c_str()));
    }

    {
        StationEdit edit;
        auto driver = DriveStationDialog(edit, "Locale", "http://127.0.0.1:1/x", IDOK);
        ClickItem(&dlg, 40000);
        ASSERT_TRUE(edit.done);
    }
    EXPECT_EQ(m_dir.Read("Webradios/Locale.pls"),
              "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.0.1:1/x\r\n");
    EXPECT_EQ(Names(dlg), QStringList{"Locale"});
    // The new station is selected by the dialog itself, and the change below relies on that to act
    // on "Locale".
    EXPECT_EQ(Selected(dlg), "Locale");

    // A new name renames the station.
    {
        StationEdit edit;
        auto driver = DriveStationDialog(edit, "Renommée", "http://127.0.0.1:1/y", IDOK);
        ClickItem(&dlg, 40001);
        ASSERT_TRUE(edit.done);
        EXPECT_EQ(edit.shownName, "Locale");
        EXPECT_EQ(edit.shownUrl, "http://127.0.0.1:1/x");
    }
    EXPECT_FALSE(FileExists(StationPath("Locale.pls").c_str()));
    char url[260];
    ASSERT_TRUE(ReadStationUrl(StationPath("Renommée.pls").c_str(), url));
    EXPECT_STREQ(url, "http://127.0.0.1:1/y");
    EXPECT_EQ(Names(dlg), QStringList{"Renommée"});

    // A new name whose file cannot be written keeps the old station.
    std::filesystem::create_directories(m_dir.File("Webradios/Dossier.pls"));
    {
        // A directory already occupies the target path, so the file for "Dossier" cannot be
        // opened. The address must remain the one ending in /y, not /z.
        StationEdit edit;
        auto driver = DriveStationDialog(edit, "Dossier", "http://127.0.0.1:1/z", IDOK);
        Select(dlg, "Renommée");
        ClickItem(&dlg, 40001);
        ASSERT_TRUE(edit.done);
    }
    std::filesystem::remove(m_dir.File("Webradios/Dossier.pls"));
    ASSERT_TRUE(ReadStationUrl(StationPath("Renommée.pls").c_str(), url));
    EXPECT_STREQ(url, "http://127.0.0.1:1/y");
    EXPECT_EQ(Names(dlg), QStringList{"Renommée"});
    Select(dlg, "Renommée");

    // "Supprimer" asks; No keeps the file, Yes deletes it.
    m_nBoxAnswer = IDNO;
    ClickItem(&dlg, 40002);
    EXPECT_TRUE(FileExists(StationPath("Renommée.pls").c_str()));
    // Even the answer No leaves the list without a selection, so the station is selected again
    // before the second attempt.
    EXPECT_EQ(Selected(dlg), QString());
    Select(dlg, "Renommée");
    m_nBoxAnswer = IDYES;
    ClickItem(&dlg, 40002);
    EXPECT_FALSE(FileExists(StationPath("Renommée.pls").c_str()));
    // The list covers the whole test: two questions, one per click on delete, and no box from the
    // failed rename.
    EXPECT_EQ(m_boxes, std::vector<std::string>(2, "Renommée: Supprimer la webradio ?"));
    EXPECT_TRUE(Names(dlg).isEmpty());
    dlg.close();
    EXPECT_EQ(dlg.Result(), 0);
}

// The station's name becomes its file name in "Webradios": a name that would
// write elsewhere, a hidden file or nothing at all is refused with a message
// and the dialog stays open; any other name makes its file there.
TEST_F(WebradioDialogStations, StationNamesThatMakeNoStationFileAreRefused)
{
    struct Case
    {
        const char* name;
        // True when the name must produce exactly one file, false when it must produce one message
        // and no file.
        bool accepted;
    };
    const Case cases[] = {
        {"../../x", false}, {"a/b", false}, {"", false},      {".cachée", false},  {"..", false},
        {"a\r\nb", false},  {"tab\t", false}, {"Radio Été", true}, {"Rock... FM", true}, {"a\\b", false},
    };
    char station[260] = "";
    CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr, reinterpret_cast<intptr_t>(station));
    dlg.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        m_boxes.clear();
        bool stillOpen = false;
        int step = 0;
        // OK with the name, then, on the next tick, Cancel if still open.
        ModalDriver driver([&] {
            // Called repeatedly while the editor is open: step 0 waits for it and presses OK,
            // later steps look at what OK did.
            CDialog* d = FindDialog("Configuration Webradio");
            if (step == 0) {
                if (!d) {
                    return false;
                }
                d->ItemAs<QLineEdit>(40000)->setText(QString::fromUtf8(c.name));
                d->ItemAs<QLineEdit>(40001)->setText("http://127.0.0.1:1/n");
                ClickItem(d, IDOK);
                step = 1;
                return false;
            }
            // With step at 1 after OK, four calls return here (1, 2, 3, 4). The fifth sees 5 and
            // goes on to check whether the editor is still there.
            if (step++ < 5) {
                return false; // let the close be handled
            }
            stillOpen = d != nullptr;
            if (d) {
                ClickItem(d, IDCANCEL);
            }
            return true;
        });
        ClickItem(&dlg, 40000); // an accepted name ends the dialog before the driver's later ticks
        EXPECT_EQ(stillOpen, !c.accepted);
        EXPECT_EQ(m_boxes.size(), c.accepted ? 0u : 1u);
        if (!c.accepted && !m_boxes.empty()) {
            // rfind with position 0 can match only at the start, so this is a prefix test and the
            // rest of the message stays free.
            EXPECT_EQ(m_boxes[0].rfind("Configuration Webradio: Le nom de la webradio", 0), 0u) << m_boxes[0];
        }
        std::vector<std::string> files;
        // Walks the whole temporary directory, so a station written beside "Webradios" or in a
        // subfolder of it is found too.
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
            if (e.path().extension() == ".pls") {
                files.push_back(e.path().lexically_relative(m_dir.Path()).string());
            }
        }
        const std::string expected = std::string("Webradios/") + c.name + ".pls";
        EXPECT_EQ(files, c.accepted ? std::vector<std::string>{expected} : std::vector<std::string>{});
        // Leaves no station for the next case. Removing a path that does not exist is not an
        // error, so refused names need no special handling.
        std::filesystem::remove(m_dir.File(expected));
    }
    dlg.close();
}

TEST_F(WebradioDialogThreads, ChooseRestartsTheStreamOnlyForTheCurrentType)
{
    const std::string first = AddStation("Un.pls", m_server.Url("/live"));
    const std::string second = AddStation("Deux.pls", m_server.Url("/live"));
    char station[260];
    std::strcpy(station, first.c_str());

    // Not the configured type: only the field changes, nothing plays.
    {
        CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr,
                    reinterpret_cast<intptr_t>(station));
        dlg.show();
        Select(dlg, "Deux");
        ClickItem(&dlg, 1151);
        EXPECT_STREQ(station, second.c_str());
        EXPECT_EQ(dlg.ItemAs<QLineEdit>(1000)->text(), "Deux");
        EXPECT_FALSE(g_WebradioProgramme.IsRunning());
        dlg.close();
        // The result is 1 because the station differs from the one the dialog opened with.
        EXPECT_EQ(dlg.Result(), 1);
    }
    // Choosing away and back reports no change.
    {
        CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr,
                    reinterpret_cast<intptr_t>(station));
        dlg.show();
        Select(dlg, "Un");
        ClickItem(&dlg, 1151);
        Select(dlg, "Deux");
        ClickItem(&dlg, 1151);
        dlg.close();
        // Opened on "Deux", changed to "Un" and back: the result compares the final station with
        // the initial one and does not count clicks.
        EXPECT_EQ(dlg.Result(), 0);
    }
    // The configured type: the programme's source plays the new station.
    g_bWebradioIsCurrentType = true;
    CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr, reinterpret_cast<intptr_t>(station));
    dlg.show();
    Select(dlg, "Un");
    ClickItem(&dlg, 1151);
    EXPECT_TRUE(g_WebradioProgramme.IsRunning());
    EXPECT_TRUE(WaitUntil([] { return g_WebradioProgramme.GetSlot() != 0; }, 20s));
    // Sends the timer message by hand, so the label is refreshed now without waiting for a real
    // tick.
    dlg.Send(WM_TIMER, 1);
    EXPECT_EQ(dlg.ItemAs<QLabel>(1154)->text(), "Vous écoutez");
    dlg.close();
    EXPECT_EQ(dlg.Result(), 1);
    // "Choisir" writes no history; each close starts the (absent) programme.
    EXPECT_EQ(History(), std::vector<std::string>(3, "*** Aucun programme audio"));
}

TEST_F(WebradioDialogThreads, StationTestPlaysInPlaceOfTheProgramme)
{
    const std::string path = AddStation("Un.pls", m_server.Url("/live"));
    // The programme reads its station from the profile, so the path must be written before
    // StartAudioProgramme.
    ASSERT_TRUE(ProfileWriteString("Webradio", "Path", path.c_str(), g_Appcfg.IniPath));
    g_Appcfg.MusicSource = kAudioProgramWebradio;
    StartAudioProgramme();
    ASSERT_TRUE(g_WebradioProgramme.IsRunning());

    char station[260];
    std::strcpy(station, path.c_str());
    CDialog dlg(kWebradioDialogTemplate, WebradioDialogProc, nullptr, reinterpret_cast<intptr_t>(station));
    dlg.show();
    ClickItem(&dlg, 1001);
    EXPECT_TRUE(g_bStationTestRunning);
    // The programme gave way to the test.
    EXPECT_FALSE(g_WebradioProgramme.IsRunning());
    EXPECT_EQ(g_bAudioProgramStarted, 0);
    EXPECT_EQ(dlg.ItemAs<QPushButton>(1001)->text(), "Stop");
    // Choosing, creating, changing and deleting stations are blocked while a test runs.
    for (int id : {1151, 40000, 40001, 40002}) {
        EXPECT_FALSE(dlg.Item(id)->isEnabled()) << id;
    }
    // The station starts once the check, made off this thread, has answered.
    EXPECT_TRUE(WaitUntil(
        [] {
            // The answer of the check is handled on this thread, so events must be pumped while
            // waiting or the station would never start.
            QCoreApplication::processEvents();
            return g_WebradioTest.GetSlot() != 0 && !g_WebradioTest.IsStreamAbsent();
        },
        20s));
    EXPECT_TRUE(g_MainMixer.IsPlaying());

    // The same button stops the test. The checks below follow without a wait, so the stop and the
    // programme's restart must be complete when the click returns.
    ClickItem(&dlg, 1001);
    EXPECT_FALSE(g_bStationTestRunning);
    EXPECT_FALSE(g_WebradioTest.IsRunning());
    EXPECT_FALSE(g_WebradioTestMixer.IsStarted());
    EXPECT_TRUE(g_WebradioProgramme.IsRunning());
    EXPECT_EQ(g_bAudioProgramStarted, 1);
    EXPECT_EQ(dlg.ItemAs<QPushButton>(1001)->text(), "Tester");
    for (int id : {1151, 40000, 40001, 40002}) {
        EXPECT_TRUE(dlg.Item(id)->isEnabled()) << id;
    }

    // Without the Internet the test does not start and says so, once the
    // check (off this thread) has answered.
    SetLoopbackNetworkUp(false);
    ClickItem(&dlg, 1001);
    EXPECT_TRUE(WaitUntil(
        [] {
            QCoreApplication::processEvents();
            return !g_bStationTestRunning;
        },
        20s));
    EXPECT_FALSE(g_WebradioTest.IsRunning());
    EXPECT_EQ(dlg.ItemAs<QPushButton>(1001)->text(), "Tester");
    EXPECT_EQ(m_boxes,
              std::vector<std::string>{"Test webradio: La connexion internet n'est pas présente ..."});
    EXPECT_TRUE(g_WebradioProgramme.IsRunning());
    // Closing adds no history line because the programme already runs. The three starts are the
    // one at the top of the test, the one after the stopped test and the one after the refused
    // test.
    dlg.close();
    // Each stop of a test starts the programme again, unless it runs.
    EXPECT_EQ(History(), std::vector<std::string>(3, "*** Start Programme Webradio (" + path + ")"));
}

// On a 60 pixel wide label, 50 percent gives 30 blue pixels (x 0 to 29), a black line at x 30 and
// grey from 31 to 59.
TEST(BufferGauge, FillsThePercentFromTheLeft)
{
    QLabel label;
    label.resize(60, 10);
    const struct
    {
        int percent;
        int blueUpTo; // pixels of the fill colour from x = 0
    } cases[] = {{0, 0}, {50, 30}, {100, 60}};
    for (const auto& c : cases) {
        DrawBufferGauge(&label, c.percent);
        const QImage image = label.pixmap().toImage();
        // Fatal on purpose: the loop below reads 60 columns and needs an image of that width.
        ASSERT_EQ(image.width(), 60);
        for (int x = 0; x < 60; ++x) {
            const QColor pixel = image.pixelColor(x, 5);
            // At 100 percent the black line would fall at x 60, outside the label, so all columns
            // are blue. At 0 percent no line is drawn and x 0 is already grey.
            const QColor expected = x < c.blueUpTo                      ? QColor(0x60, 0x67, 0xAF)
                                    : x == c.blueUpTo && c.percent != 0 ? QColor(Qt::black)
                                                                        : QColor(0xC6, 0xC6, 0xC6);
            EXPECT_EQ(pixel, expected) << c.percent << " % at x " << x;
        }
    }
}

} // namespace
