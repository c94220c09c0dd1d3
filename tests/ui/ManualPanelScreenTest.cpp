#include "ui/ManualPanel.h"

#include "core/CAppcfg.h"
#include "programme/ProgrammeControl.h"
#include "support/PaintProgramme.h"
#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "support/TestDisplay.h"
#include "support/TestMedia.h"
#include "visual/CContent.h"
#include "visual/CVideoMngr.h"
#include "visual/CVideoProgram.h"

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The panel over a real video output whose programme records its pauses.
class ManualPanelScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestDisplayRunning()) {
            GTEST_SKIP() << "no Xvfb";
        }
        m_saved = g_Appcfg;
        g_Appcfg.PgmVideoCourant = 1;
        g_Appcfg.Monitor = 1;
        g_Appcfg.EnableLogo = false;
        g_Appcfg.Enable = false;
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(QString::fromStdString(m_dir.File("affiche.png"))));
        ASSERT_TRUE(m_dir.Write("Manuel.ini", "[Bouton1]\r\nPath=" + m_dir.File("affiche.png") +
                                                  "\r\nNom=Affiche\r\n[Bouton2]\r\nPath=" +
                                                  TestMediaPath("green-2s.mp4") + "\r\nNom=Clip\r\n"
                                                  "[Bouton3]\r\nPath=" + m_dir.File("absent.mp4") +
                                                  "\r\n[Bouton4]\r\nPath=" + m_dir.File("notes.txt") + "\r\n"));
        setenv("QUORVEL_MANUAL_INI", m_dir.File("Manuel.ini").c_str(), 1);
        // The panel's own pictures are under test: the programme paints
        // when it starts and resumes only.
        m_factory.paintOnRedraw = false;
        InstallVideoProgramFactory(&m_factory);
        m_pMngr = std::make_unique<CVideoMngr>();
        const RECT place{100, 100, 420, 340};
        m_pMngr->Init(nullptr, &place, false, 0);
        m_pMngr->StartProgram();
        ASSERT_TRUE(m_pMngr->IsProgramRunning());
        g_pVideoMngr = m_pMngr.get();
        ASSERT_TRUE(OpenManualPanel(kNoWindow, nullptr));
    }
    void TearDown() override
    {
        if (!TestDisplayRunning()) {
            return;
        }
        if (CDialog* d = CDialog::FromHandle(g_hManualPanel)) {
            d->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_pVideoMngr = nullptr;
        if (m_pMngr) {
            m_pMngr->StopProgram();
            m_pMngr->Close();
            m_pMngr.reset();
        }
        InstallVideoProgramFactory(nullptr);
        unsetenv("QUORVEL_MANUAL_INI");
        g_Appcfg = m_saved;
    }
    static void Click(int id)
    {
        CDialog* d = CDialog::FromHandle(g_hManualPanel);
        auto* b = d->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    QColor Centre() const
    {
        const QImage p = m_pMngr->GetVideoOut().GetPicture();
        return p.isNull() ? QColor() : p.pixelColor(p.width() / 2, p.height() / 2);
    }
    static bool IsRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

    CAppcfg m_saved;
    TempAppFolder m_dir;
    PaintFactory m_factory;
    std::unique_ptr<CVideoMngr> m_pMngr;
};

} // namespace

// An image stays with the programme paused until the next command; a video
// button then replaces it, and its end gives the screen back to the programme.
TEST_F(ManualPanelScreen, ImageStaysThenVideoEndsAndTheProgrammeResumes)
{
    Click(1024);
    ASSERT_NE(g_ManualPanelItem, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return IsRed(Centre()); }, 3000)) << Centre().name().toStdString();
    PumpFor(1500); // well past any image duration: it stays
    EXPECT_TRUE(IsRed(Centre()));
    EXPECT_NE(g_ManualPanelItem, nullptr);
    EXPECT_EQ(m_factory.Pauses(), (std::vector<std::string>{"pause"}));

    Click(1025);
    ASSERT_NE(dynamic_cast<CContentVideo*>(g_ManualPanelItem.get()), nullptr);
    EXPECT_FALSE(g_ManualPanelItem->IsFinished());
    ASSERT_TRUE(PumpUntil([] { return g_ManualPanelItem == nullptr; }, 20000));
    EXPECT_EQ(m_factory.Pauses(), (std::vector<std::string>{"pause", "pause", "resume"}));
    EXPECT_TRUE(PumpUntil([&] { return Centre() == kPaintedProgramme; }, 3000)) << Centre().name().toStdString();
}

// The end of a message series must not resume the programme under a manual
// item, nor a message's pause be lifted by the panel; "Retour Programme" ends
// the item and resumes once neither holds.
TEST_F(ManualPanelScreen, SeriesEndDoesNotResumeTheProgrammeUnderAManualItem)
{
    Click(1024);
    ASSERT_NE(g_ManualPanelItem, nullptr);
    m_pMngr->PauseProgram(true); // a message begins
    m_pMngr->PauseProgram(false); // the series ends
    EXPECT_TRUE(PumpUntil([&] { return m_factory.Pauses().size() >= 3; }, 10000));
    EXPECT_EQ(m_factory.Pauses(), (std::vector<std::string>{"pause", "pause", "pause"}));
    EXPECT_TRUE(PumpUntil([&] { return IsRed(Centre()); }, 3000)) << Centre().name().toStdString();

    m_pMngr->PauseProgram(true); // a message under way
    Click(IDC_MANUAL_PROGRAMME);
    EXPECT_EQ(g_ManualPanelItem, nullptr);
    EXPECT_EQ(m_factory.Pauses().back(), "pause");
    m_pMngr->PauseProgram(false);
    EXPECT_EQ(m_factory.Pauses().back(), "resume");
}

// "Ecran Noir" stops a manual video and blacks the window out, the programme
// still paused; closing the panel resumes it.
TEST_F(ManualPanelScreen, BlackScreenStopsTheVideoAndCloseResumes)
{
    Click(1025);
    ASSERT_NE(g_ManualPanelItem, nullptr);
    Click(IDC_MANUAL_BLACK);
    EXPECT_EQ(g_ManualPanelItem, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return Centre() == QColor(Qt::black); }, 3000)) << Centre().name().toStdString();
    PumpFor(400); // nothing resumes the programme
    EXPECT_EQ(m_factory.Pauses().back(), "pause");
    CDialog::FromHandle(g_hManualPanel)->close();
    EXPECT_EQ(m_factory.Pauses().back(), "resume");
}

// A video that cannot be opened ends at the next tick and gives the screen
// back; a file of another kind shows nothing and keeps the programme paused.
TEST_F(ManualPanelScreen, UnplayableVideoResumesAndAnOtherKindKeepsThePause)
{
    Click(1026);
    ASSERT_TRUE(PumpUntil([] { return g_ManualPanelItem == nullptr; }, 3000));
    EXPECT_EQ(m_factory.Pauses(), (std::vector<std::string>{"pause", "resume"}));

    Click(1025);
    ASSERT_NE(g_ManualPanelItem, nullptr);
    Click(1027); // the video stops, nothing replaces it, the timer is gone
    EXPECT_EQ(g_ManualPanelItem, nullptr);
    PumpFor(600); // no tick comes to resume it
    EXPECT_EQ(m_factory.Pauses(), (std::vector<std::string>{"pause", "resume", "pause", "pause"}));
}

// A settle of the window while the panel holds it (an image, the black
// screen) leaves the panel's picture; once the programme is back, a settle
// redraws the programme.
TEST_F(ManualPanelScreen, SettleKeepsThePanelsPictureUntilTheProgrammeIsBack)
{
    // A programme that paints on a redraw, as the real ones do.
    m_pMngr->StopProgram();
    m_factory.paintOnRedraw = true;
    m_pMngr->StartProgram();
    ASSERT_TRUE(m_pMngr->IsProgramRunning());
    ASSERT_TRUE(PumpUntil([&] { return Centre() == kPaintedProgramme; }, 3000)) << Centre().name().toStdString();

    struct Case
    {
        int command;
        std::function<bool(const QColor&)> shows;
    };
    const Case cases[] = {
        {1024, IsRed},
        {IDC_MANUAL_BLACK, [](const QColor& c) { return c == QColor(Qt::black); }},
    };
    for (const Case& c : cases) {
        Click(c.command);
        ASSERT_TRUE(PumpUntil([&] { return c.shows(Centre()); }, 3000)) << c.command << " " << Centre().name().toStdString();
        m_pMngr->OnWindowMessage(WMU_VIDEO_SETTLED);
        PumpFor(500); // time for a redrawn programme's picture to reach the window
        EXPECT_TRUE(c.shows(Centre())) << c.command << " " << Centre().name().toStdString();
    }

    Click(IDC_MANUAL_PROGRAMME);
    ASSERT_TRUE(PumpUntil([&] { return Centre() == kPaintedProgramme; }, 3000)) << Centre().name().toStdString();
    const auto redraws = std::count(m_factory.log.begin(), m_factory.log.end(), "redraw");
    m_pMngr->OnWindowMessage(WMU_VIDEO_SETTLED);
    EXPECT_EQ(std::count(m_factory.log.begin(), m_factory.log.end(), "redraw"), redraws + 1);
}

// A restart of the video output ends the manual item that plays in its window.
TEST_F(ManualPanelScreen, DestroyingTheVideoOutputEndsTheManualItem)
{
    g_pVideoMngr = nullptr;
    m_pMngr->StopProgram();
    m_pMngr->Close();
    m_pMngr.reset();
    g_Appcfg.EnableVideo = true;
    g_Appcfg.PgmVideoCourant = 0;
    CreateVideoOutput();
    ASSERT_NE(VideoMngr(), nullptr);
    Click(1025);
    ASSERT_NE(g_ManualPanelItem, nullptr);
    DestroyVideoOutput();
    EXPECT_EQ(g_ManualPanelItem, nullptr);
    EXPECT_EQ(VideoMngr(), nullptr);
}
