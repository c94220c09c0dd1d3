#include "ui/LineInputDialog.h"

#include "programme/CAudioLigneProgram.h"
#include "streaming/CLineSource.h"
#include "ui/DialogLook.h"
#include "ui/ProgrammeDialog.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/ProgrammeFixture.h"
#include "support/TestMedia.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cstring>

namespace {

QString ButtonText(CDialog* dlg, int id)
{
    return dlg->ItemAs<QPushButton>(id)->text();
}

QStringList Entries(CDialog* dlg)
{
    QStringList out;
    auto* combo = dlg->ItemAs<QComboBox>(1056);
    for (int i = 0; i < combo->count(); ++i) {
        out << combo->itemText(i);
    }
    return out;
}

// Whether the meter area shows the bar colour in the middle of the upper
// (channel 0) and the lower (channel 1) meter, near their left end.
bool BarsShown(CDialog* dlg)
{
    QWidget* area = dlg->Item(1000);
    const QImage image = area->grab().toImage();
    const QColor bar = ColorRefToQColor(UI_COLOR_VUMETER);
    const int h = area->height() / 2;
    return image.pixelColor(4, h / 2) == bar && image.pixelColor(4, h + h / 2) == bar;
}

// The virtual card's inputs ("Virtual In 1" and "Virtual In 2") play the tone
// fixture.
class LineInputDialogThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        Card([](VirtualCard::Settings& s) { s.inputFile = TestMediaPath("tone-44k-stereo.wav"); });
    }
    void TearDown() override
    {
        g_LineTestMixer.StopAll();
        g_LineTestMixer.Stop();
        g_LineSourceTest.Stop();
        g_LineSourceProgramme.Stop();
        ProgrammeFixture::TearDown();
    }
    template <class F> static void Card(F change)
    {
        VirtualCard::Settings s = VirtualCard::GetSettings();
        change(s);
        VirtualCard::SetSettings(s);
    }
};

struct SelectionCase
{
    const char* deviceIn;
    int pick;           // entry chosen by the operator, -1 for none
    int shown;          // entry selected when the dialog opens
    intptr_t result;    // the dialog's end code
    const char* stored; // DeviceIn afterwards
};

TEST_F(LineInputDialogThreads, SelectsTheConfiguredCardAndAppliesAChangeOnClose)
{
    const SelectionCase cases[] = {
        {"Virtual In 2", -1, 1, 0, "Virtual In 2"},
        {"Virtual In 1", 1, 0, 1, "Virtual In 2"},
        // A card no longer present: the first card is shown and stored.
        {"Carte débranchée", -1, 0, 1, "Virtual In 1"},
        // Names are compared exactly.
        {"virtual in 2", -1, 0, 1, "Virtual In 1"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.deviceIn);
        std::strcpy(g_Appcfg.DeviceIn, c.deviceIn);
        CDialog dlg(kLineInputDialogTemplate, LineInputDialogProc, nullptr, 0);
        dlg.show();
        EXPECT_EQ(Entries(&dlg), QStringList({"Virtual In 1", "Virtual In 2"}));
        auto* combo = dlg.ItemAs<QComboBox>(1056);
        EXPECT_EQ(combo->currentIndex(), c.shown);
        if (c.pick >= 0) {
            combo->setCurrentIndex(c.pick);
        }
        dlg.close();
        EXPECT_EQ(dlg.Result(), c.result);
        EXPECT_STREQ(g_Appcfg.DeviceIn, c.stored);
    }
}

// The test plays the chosen card on the test mixer with moving meters, while
// the programme plays on through its own relay; closing during the test stops
// it before the dialog ends, and the whole record is written even unchanged.
TEST_F(LineInputDialogThreads, TesterRunsBesideTheProgrammeAndEndsWithTheDialog)
{
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    std::strcpy(g_Appcfg.DeviceIn, "Virtual In 1");
    CAudioLigneProgram running(g_Appcfg.IniPath);
    ASSERT_TRUE(running.Start());
    const int programmeSlot = g_LineSourceProgramme.GetSlot();

    {
        CDialog dlg(kLineInputDialogTemplate, LineInputDialogProc, nullptr, 0);
        dlg.show();
        dlg.ItemAs<QComboBox>(1056)->setCurrentIndex(1);
        ClickItem(&dlg, 1001);
        EXPECT_EQ(ButtonText(&dlg, 1001), "Stop");
        EXPECT_TRUE(g_LineSourceTest.IsRunning());
        EXPECT_TRUE(g_LineTestMixer.IsStarted());
        EXPECT_NE(g_LineTestMixer.GetSlotSerial(g_LineSourceTest.GetSlot()), 0u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return BarsShown(&dlg); }, 10000));
        ClickItem(&dlg, 1000); // resets the peaks; the test goes on
        EXPECT_TRUE(g_LineSourceTest.IsRunning());

        ClickItem(&dlg, 1001);
        EXPECT_EQ(ButtonText(&dlg, 1001), "Tester");
        EXPECT_FALSE(g_LineSourceTest.IsRunning());
        EXPECT_FALSE(g_LineTestMixer.IsStarted());
        EXPECT_FALSE(BarsShown(&dlg));
        dlg.close();
        EXPECT_EQ(dlg.Result(), 1);
    }
    EXPECT_STREQ(g_Appcfg.DeviceIn, "Virtual In 2");
    std::strcpy(g_Appcfg.DeviceIn, "Virtual In 1");

    ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[General]\r\n"));
    CAudioLigneProgram temporary(g_Appcfg.IniPath);
    bool wasTesting = false;
    {
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Source externe");
            if (!d) {
                return false;
            }
            ClickItem(d, 1001);
            wasTesting = g_LineSourceTest.IsRunning() && g_LineTestMixer.IsPlaying();
            d->close();
            return true;
        });
        EXPECT_FALSE(temporary.Configure(nullptr, kNoWindow, true));
    }
    EXPECT_TRUE(wasTesting);
    EXPECT_FALSE(g_LineSourceTest.IsRunning());
    EXPECT_FALSE(g_LineTestMixer.IsStarted());
    EXPECT_TRUE(g_LineSourceProgramme.IsRunning());
    EXPECT_EQ(g_LineSourceProgramme.GetSlot(), programmeSlot);
    EXPECT_TRUE(g_MainMixer.IsPlaying());
    const std::string ini = m_dir.Read("Quorvel.ini");
    EXPECT_NE(ini.find("DeviceIn=Virtual In 1"), std::string::npos);
    EXPECT_NE(ini.find("[Mix]"), std::string::npos);
    EXPECT_TRUE(running.Stop());
}

// With no capture card, or a card that refuses to open, "Tester" leaves no
// test running and the button as it was.
TEST_F(LineInputDialogThreads, TesterWithNoUsableCardDoesNothing)
{
    const struct
    {
        const char* name;
        void (*card)(VirtualCard::Settings&);
        int entries;
    } cases[] = {
        {"no card", [](VirtualCard::Settings& s) { s.inputs = 0; }, 0},
        {"refused", [](VirtualCard::Settings& s) { s.refuseAll = true; }, 2},
    };
    std::strcpy(g_Appcfg.DeviceIn, "Virtual In 1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualCard::Settings saved = VirtualCard::GetSettings();
        Card(c.card);
        CDialog dlg(kLineInputDialogTemplate, LineInputDialogProc, nullptr, 0);
        dlg.show();
        EXPECT_EQ(dlg.ItemAs<QComboBox>(1056)->count(), c.entries);
        ClickItem(&dlg, 1001);
        EXPECT_EQ(ButtonText(&dlg, 1001), "Tester");
        EXPECT_FALSE(g_LineSourceTest.IsRunning());
        EXPECT_FALSE(g_LineTestMixer.IsStarted());
        EXPECT_FALSE(BarsShown(&dlg));
        dlg.close();
        EXPECT_EQ(dlg.Result(), 0);
        EXPECT_STREQ(g_Appcfg.DeviceIn, "Virtual In 1");
        VirtualCard::SetSettings(saved);
    }
}

} // namespace
