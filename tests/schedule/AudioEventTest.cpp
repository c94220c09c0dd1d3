// Audio messages on the main mixer (virtual card) driven one engine tick at a
// time, when their sound is freed behind their back: the device change of the
// configuration frees every slot (StopAll), restarts the mixer and the music,
// and the music's Play takes the number the message still keeps.
#include "schedule/CCalendrier.h"

#include "MainWindowStandIn.h"
#include "TestClock.h"
#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "platform/VirtualCard.h"
#include "support/TempAppFolder.h"
#include "support/VirtualCardSetup.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kRate = 44100;

class AudioEventThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseVirtualCard(m_dir.Path());

        m_savedCfg = g_Appcfg;
        g_Appcfg.MessageAudio = 0.0f;
        g_Appcfg.Music = 0.0f;
        g_Appcfg.AutoFade = -12.0f;
        g_bAutofadeActive = 0;
        TestClock::Set(2024, 1, 3, 10, 0, 0);

        if (!g_MainMixer.FindGroup("MUSIQUE")) {
            ASSERT_TRUE(g_MainMixer.AddGroup("MESSAGE", 0.0f, 0.0f));
            ASSERT_TRUE(g_MainMixer.AddGroup("MUSIQUE", 0.0f, -12.0f));
        }
        g_MainMixer.SetGroupDucked("MUSIQUE", false);
        ASSERT_TRUE(g_MainMixer.Start(kWaveDefaultDevice, 10, 50, 0));
        m_cal.EnableMessages(true);
    }

    void TearDown() override
    {
        m_cal.GetJournee()->PurgeEvents(false);
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        g_MainMixer.SetGroupDucked("MUSIQUE", false);
        g_bAutofadeActive = 0;
        TestClock::Reset();
        g_Appcfg = m_savedCfg;
        VirtualCard::LoadFromEnvironment();
    }

    std::string Tone(const std::string& name, uint32_t ms)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteWavFile(path, MakePcmFormat(kRate, 2, 16), SineS16(kRate, 2, 440.0, 0.5, ms)));
        return path;
    }

    CEvent* Add(int hour, int minute, const std::string& path)
    {
        CJournee* day = m_cal.GetJournee();
        const uint16_t order = day->CountEventsAt(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute));
        CEvent* ev =
            day->AddEvent(EventMsgAudio, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), order);
        ev->SetFile(path.c_str());
        day->SortEvents();
        return ev;
    }

    TempAppFolder m_dir;
    CAppcfg m_savedCfg;
    CCalendrier m_cal;
    MainWindowStandIn m_wnd{&m_cal, false};
};

} // namespace

// The message's sound is gone, so the message ends at its next poll: the
// engine goes on to the next one, the music comes back up, and the looping
// music that took the message's number is neither watched nor freed.
TEST_F(AudioEventThreads, MessageWhoseSlotWasTakenAgainEndsAndLeavesTheNewSound)
{
    CEvent* first = Add(10, 0, Tone("msg.wav", 5000));
    CEvent* second = Add(10, 1, Tone("msg2.wav", 5000));
    const std::string music = Tone("music.wav", 1000);

    m_cal.Tick(); // starts the first message
    ASSERT_TRUE(first->m_bStarted);
    ASSERT_EQ(first->m_dwSlot, 1u);
    EXPECT_NE(first->m_dwSlotSerial, 0u);
    EXPECT_EQ(g_bAutofadeActive, 1);
    m_cal.Tick();
    ASSERT_FALSE(first->m_bDone);

    // The device change, as the configuration applies it.
    g_MainMixer.StopAll();
    g_MainMixer.Stop();
    ASSERT_TRUE(g_MainMixer.Start(kWaveDefaultDevice, 10, 50, 0));
    uint32_t musicSerial = 0;
    const int musicSlot = g_MainMixer.Play(music.c_str(), 2, 0, 0, 0, 0, g_Appcfg.Music, true, kNoWindow, 0,
                                           "MUSIQUE", &musicSerial);
    ASSERT_EQ(musicSlot, 1); // the number the message keeps

    m_cal.Tick();
    EXPECT_TRUE(first->m_bDone);
    EXPECT_EQ(first->m_dwSlot, 0u);
    EXPECT_EQ(g_bAutofadeActive, 0);
    EXPECT_FALSE(g_MainMixer.FindGroup("MUSIQUE")->bDucked);
    EXPECT_EQ(g_MainMixer.GetSlotSerial(musicSlot), musicSerial);
    EXPECT_TRUE(g_MainMixer.GetSlotTimes(musicSlot, nullptr, nullptr));

    TestClock::SetTime(10, 1, 0);
    m_cal.Tick();
    EXPECT_TRUE(second->m_bStarted);
    EXPECT_EQ(second->m_dwSlot, 2u);
    EXPECT_EQ(g_bAutofadeActive, 1);
    EXPECT_EQ(g_MainMixer.GetSlotSerial(musicSlot), musicSerial);
}
