/*
 * Checks the manual panel's buttons and the pauses it asks for, with a recorder standing in for
 * the video output. Each test writes its own Manuel.ini, opens the panel, then finds buttons by
 * object name and clicks them. Pauses travel from a click through g_pVideoMngr to the recorder and
 * end in s_pauses, which the second test compares as one ordered list. The ini path must be in the
 * environment before the panel opens.
 */
#include "ui/ManualPanel.h"

#include "schedule/VideoMngrLink.h"
#include "support/TempAppFolder.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Lives outside the fixture, so it outlasts each test and SetUp has to empty it.
std::vector<bool> s_pauses;

// A video output that only records the pauses asked of it.
class PauseRecorder final : public CVideoMngrLink
{
public:
    bool PauseProgram(bool pause) override
    {
        s_pauses.push_back(pause);
        return true;
    }
    bool ShowImageMessage(const char*, unsigned) override { return false; }
    bool IsImageMessageDone() override { return true; }
    bool PlayVideoMessage(const char*, float) override { return false; }
    bool IsVideoMessageDone() override { return true; }
    bool IsDirect3DOk() override { return false; }
    bool SyntheIsEnabled() override { return false; }
    bool SyntheShow(bool) override { return false; }
    bool SyntheGetHiddenByMessage() override { return false; }
    void SyntheSetHiddenByMessage(bool) override {}
};

class ManualPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only names the file; setenv copies the string, so the temporary behind c_str() may die
        // here.
        setenv("QUORVEL_MANUAL_INI", m_dir.File("Manuel.ini").c_str(), 1);
        s_pauses.clear();
    }
    void TearDown() override
    {
        if (CDialog* d = Panel()) {
            d->close();
        }
        // deleteLater() needs an event loop, which doesn't run here; this call carries out the
        // pending deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_pVideoMngr = nullptr;
        unsetenv("QUORVEL_MANUAL_INI");
    }
    static CDialog* Panel() { return CDialog::FromHandle(g_hManualPanel); }
    static QPushButton* Button(CDialog* d, int id)
    {
        // Gives null when the panel built no such button, which the tests use to prove an entry
        // was skipped.
        return d->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    }

    TempAppFolder m_dir;
};

TEST_F(ManualPanel, ButtonsAreStackedForTheEntriesThatHaveAPath)
{
    // Entry 3 has a name but no path and entry 4 is absent: neither may get a button.
    ASSERT_TRUE(m_dir.Write("Manuel.ini", "[Bouton1]\r\nPath=/media/affiche.jpg\r\nNom=Affiche\r\n"
                                          "[Bouton2]\r\nPath=/media/clip.mp4\r\n"
                                          "[Bouton3]\r\nNom=Sans fichier\r\n"
                                          "[Bouton5]\r\nPath=/media/notes.txt\r\nNom=Notes\r\n"));
    ASSERT_TRUE(OpenManualPanel(kNoWindow, nullptr));
    CDialog* d = Panel();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Diffusion manuelle");
    EXPECT_FALSE(OpenManualPanel(kNoWindow, nullptr));

    QPushButton* b1 = Button(d, 1024);
    QPushButton* b2 = Button(d, 1025);
    QPushButton* b5 = Button(d, 1028);
    ASSERT_TRUE(b1 && b2 && b5);
    for (int id : {1026, 1027, 1029, 1030, 1031, 1032}) {
        EXPECT_EQ(Button(d, id), nullptr) << id;
    }
    EXPECT_EQ(b1->text(), "Affiche");
    // A path without Nom still gives a button, with an empty caption.
    EXPECT_EQ(b2->text(), "");
    EXPECT_EQ(b5->text(), "Notes");
    // The index follows the entry number, not the button's rank: Bouton5 is the third button but
    // sits at index 4.
    EXPECT_STREQ(g_ManualButtons[4].path, "/media/notes.txt");

    QWidget* group = d->Item(IDC_MANUAL_GROUP);
    // Integer division: a group 523 high gives (523 - 73) / 9 = 50 per button.
    const int h = (group->height() - 23 - 50) / 9;
    EXPECT_EQ(b1->height(), h);
    EXPECT_EQ(b1->width(), group->width() - 10);
    EXPECT_EQ(b1->x(), group->x() + 5);
    EXPECT_EQ(b1->y(), group->y() + 5);
    EXPECT_EQ(b2->y() - b1->y(), h + 5);
    EXPECT_EQ(b5->y() - b2->y(), h + 3 * 5); // two entries without a button between them

    d->close();
    EXPECT_EQ(g_hManualPanel, kNoWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(m_dir.Write("Manuel.ini", "[Bouton9]\r\nPath=/media/fin.png\r\n"));
    ASSERT_TRUE(OpenManualPanel(kNoWindow, nullptr)); // built from the file as it now stands
    EXPECT_EQ(Button(Panel(), 1024), nullptr);
    // Ids follow the entry number too: Bouton9 is 1023 + 9 = 1032, even as the sole button.
    EXPECT_NE(Button(Panel(), 1032), nullptr);
}

TEST_F(ManualPanel, CommandsPauseAndResumeTheProgrammeOnlyWithAVideoOutput)
{
    ASSERT_TRUE(m_dir.Write("Manuel.ini", "[Bouton1]\r\nPath=/media/affiche.jpg\r\n"));
    ASSERT_TRUE(OpenManualPanel(kNoWindow, nullptr));
    CDialog* d = Panel();
    // Without a video output nothing happens, and no file is needed.
    Button(d, 1024)->click();
    qobject_cast<QPushButton*>(d->Item(IDC_MANUAL_BLACK))->click();
    EXPECT_TRUE(s_pauses.empty());

    PauseRecorder output;
    // Set with the panel already open: the output is looked up at the click, not kept from the
    // opening.
    g_pVideoMngr = &output;
    Button(d, 1024)->click();
    qobject_cast<QPushButton*>(d->Item(IDC_MANUAL_BLACK))->click();
    qobject_cast<QPushButton*>(d->Item(IDC_MANUAL_PROGRAMME))->click();
    Button(d, 1024)->click();
    d->close(); // the programme comes back with the panel's end
    // In order: image true, black screen true, programme false, image true, close false.
    EXPECT_EQ(s_pauses, (std::vector<bool>{true, true, false, true, false}));
}

} // namespace
