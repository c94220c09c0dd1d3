#include "support/MixerFixture.h"

#include "audio/CPreview.h"
#include "core/CAppcfg.h"

#include <filesystem>

using namespace mixertest;

namespace {

class PreviewThreads : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        m_saved = g_Appcfg;
        g_Appcfg.DeviceOut[0] = '\0'; // no such card: the default output
        g_Appcfg.NbBuffers = 4;
        g_Appcfg.TailleBuffers = 50;
    }
    void TearDown() override
    {
        m_preview.Stop();
        g_Appcfg = m_saved;
        MixerTest::TearDown();
    }

    static size_t ThreadCount()
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            ++n;
        }
        return n;
    }

    CAppcfg m_saved;
    CPreview m_preview;
};

// Pre-listening beside the main mixer: both play, the end comes as
// WMU_PREVIEW_END with slot 1 until Stop, and Stop ends the private mixer.
TEST_F(PreviewThreads, PlaysBesideTheMainMixerAndPostsItsEndUntilStop)
{
    ASSERT_TRUE(m_mixer.Start(-1, 4, 50, 0));
    const int music =
        m_mixer.Play(Half("music.wav", 2000).c_str(), 2, 0, 0, 0, 0, -6.0f, false, kNoWindow, 0, nullptr);
    ASSERT_EQ(music, 1);
    MessageRecorder editor;
    m_preview.Play(Half("message.wav", 200).c_str(), editor.Handle());
    EXPECT_TRUE(m_preview.IsPlaying());
    ASSERT_TRUE(PumpUntil([&] { return editor.messages.size() >= 2; }, 3000));
    for (const WindowMessage& m : editor.messages) {
        EXPECT_EQ(m.message, WMU_PREVIEW_END);
        EXPECT_EQ(m.wParam, 1u);
    }
    EXPECT_TRUE(m_preview.Stop());
    EXPECT_FALSE(m_preview.IsPlaying());
    EXPECT_FALSE(m_preview.GetMixer().IsStarted());
    PumpFor(20);
    const size_t count = editor.messages.size();
    PumpFor(150);
    EXPECT_EQ(editor.messages.size(), count);

    uint32_t elapsed = 0;
    uint32_t remaining = 0;
    ASSERT_TRUE(m_mixer.GetSlotTimes(music, &elapsed, &remaining));
    EXPECT_EQ(elapsed + remaining, 2000u);
    EXPECT_EQ(VirtualCard::Recordings().size(), 2u);
}

// A file that cannot be played: no pre-listening, no message, and however
// often it is tried, one mixing thread, which Stop ends.
TEST_F(PreviewThreads, FailedPlaysKeepOneThreadUntilStop)
{
    EXPECT_TRUE(m_preview.Stop()); // idle: harmless
    // A sanitizer's runtime starts a helper thread of its own at the first
    // thread creation; make that happen before counting.
    std::thread([] {}).join();
    const size_t before = ThreadCount();
    MessageRecorder editor;
    const std::string missing = m_dir.File("missing.mp3");
    for (int i = 0; i < 3; ++i) {
        m_preview.Play(missing.c_str(), editor.Handle());
        EXPECT_FALSE(m_preview.IsPlaying());
    }
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_NE(TraceText().find("[" + missing + "] ne peut etre ouvert\r\n"), std::string::npos);

    m_preview.Play(Half("message.wav", 100).c_str(), editor.Handle());
    EXPECT_TRUE(m_preview.IsPlaying());
    EXPECT_TRUE(m_preview.Stop());
    EXPECT_EQ(ThreadCount(), before);
    PumpFor(20);
    for (const WindowMessage& m : editor.messages) {
        EXPECT_EQ(m.message, WMU_PREVIEW_END); // only the playable file's end
    }
}

} // namespace
