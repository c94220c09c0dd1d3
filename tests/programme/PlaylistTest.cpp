#include "programme/CAudioPlaylistProgram.h"

#include "support/ProgrammeFixture.h"

#include <algorithm>
#include <set>

namespace {

using namespace std::chrono_literals;

class PlaylistThreads : public ProgrammeFixture
{
protected:
    // The music folder and the playlist's section.
    void Configure(bool random, bool fondus)
    {
        std::filesystem::create_directories(Music());
        const std::string ini = "[AudioPlaylist]\r\nPath=" + Music() + "\r\nRandom=" + (random ? "1" : "0") +
                                "\r\nFondus=" + (fondus ? "1" : "0") + "\r\n";
        ASSERT_TRUE(m_dir.Write("Quorvel.ini", ini));
    }
    std::string Music() const { return m_dir.File("Musiques"); }

    std::vector<std::string> Played() { return HistoryEndingWith(" (Playlist)"); }
    bool WaitPlayed(size_t count, std::chrono::milliseconds timeout = 6s)
    {
        return WaitUntil([&] { return Played().size() >= count; }, timeout);
    }
};

// Runs of 10 ms windows above -30 dBFS: the tone bursts of a recording, as
// [start, end) in milliseconds.
std::vector<std::pair<double, double>> Bursts(const WavData& wav)
{
    std::vector<std::pair<double, double>> out;
    bool inBurst = false;
    for (double at = 0; at + 10 <= wav.DurationMs(); at += 10) {
        const bool loud = RmsDb(wav, at, 10) > -30.0;
        if (loud && !inBurst) {
            out.push_back({at, at});
        }
        if (loud) {
            out.back().second = at + 10;
        }
        inBurst = loud;
    }
    return out;
}

TEST_F(PlaylistThreads, PlaysTheFolderInOrderWithAShortSilenceBetweenTracks)
{
    Configure(false, false);
    Tone("Musiques/a.wav", 440.0, 400);
    Tone("Musiques/b.wav", 660.0, 400);
    Tone("Musiques/c.wav", 880.0, 400);
    // A silent loop keeps the output open, so that one recording holds the
    // silences between the tracks.
    Tone("silence.wav", 440.0, 1000, 0.0);
    ASSERT_NE(
        g_MainMixer.Play(m_dir.File("silence.wav").c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr),
        0);

    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    char out[260] = "x";
    EXPECT_FALSE(playlist.GetDescription(out));
    EXPECT_STREQ(out, "");

    ASSERT_TRUE(playlist.Start());
    ASSERT_TRUE(WaitPlayed(4));
    EXPECT_TRUE(playlist.GetDescription(out));
    EXPECT_STREQ(out, "/a.wav");
    EXPECT_TRUE(playlist.Stop());

    const std::vector<std::string> played = Played();
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(played.begin(), played.begin() + 4),
              (std::vector<std::string>{Music() + "/a.wav", Music() + "/b.wav", Music() + "/c.wav",
                                        Music() + "/a.wav"}));
    EXPECT_EQ(History().front(), "*** Start Programme Playlist");

    WavData wav;
    ASSERT_TRUE(StopAndReadRecording(wav));
    const auto bursts = Bursts(wav);
    ASSERT_GE(bursts.size(), 3u);
    for (size_t i = 0; i + 1 < 3; ++i) {
        EXPECT_NEAR(bursts[i].second - bursts[i].first, 400.0, 30.0) << "track " << i;
        // Freed at the first poll that sees its end, the next one started at
        // the poll after: 500 to 1000 ms of silence, plus the output's queue
        // (10 buffers of 50 ms) that the next track waits behind while the
        // silent loop keeps the output open.
        const double gapMs = bursts[i + 1].first - bursts[i].second;
        EXPECT_GE(gapMs, 450.0) << "gap " << i;
        EXPECT_LE(gapMs, 1000.0 + 500.0 + 50.0) << "gap " << i;
    }
}

TEST_F(PlaylistThreads, RandomPlaysEveryFileOnceAndStopFreesBothSlots)
{
    Configure(true, true);
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) {
        Tone(std::string("Musiques/") + name, 440.0, 3000);
    }
    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    ASSERT_TRUE(playlist.Start());
    // Short tracks are crossfaded at the first poll after their start, so a
    // new one comes at every poll.
    ASSERT_TRUE(WaitPlayed(5, 8s));
    EXPECT_TRUE(g_MainMixer.IsPlaying());
    EXPECT_TRUE(playlist.Stop()); // during a crossfade: two slots hold tracks
    EXPECT_FALSE(g_MainMixer.IsPlaying());

    const std::vector<std::string> played = Played();
    const std::set<std::string> round(played.begin(), played.begin() + 5);
    EXPECT_EQ(round.size(), 5u) << "a file came twice in one round";

    // Nothing starts after Stop has returned.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Played().size(), played.size());
    EXPECT_FALSE(g_MainMixer.IsPlaying());
}

TEST_F(PlaylistThreads, CrossfadedShortTracksEachGetAPoll)
{
    Configure(false, true);
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}) {
        Tone(std::string("Musiques/") + name, 440.0, 3000);
    }
    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    ASSERT_TRUE(playlist.Start());
    // Every track is faded at the first poll after its start and the next
    // one begins then: each is the current track for one poll, none is
    // skipped within the pass that started it.
    std::vector<std::string> seen;
    const auto sample = [&] {
        char out[260];
        if (playlist.GetDescription(out) && (seen.empty() || seen.back() != out)) {
            seen.push_back(out);
        }
    };
    const auto end = std::chrono::steady_clock::now() + 8s;
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        sample();
        if (n % 10 == 0 && Played().size() >= 5) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    sample(); // the last track whose line was seen
    EXPECT_TRUE(playlist.Stop());
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    const std::vector<std::string> played = Played();
    ASSERT_GE(seen.size(), 5u);
    ASSERT_GE(played.size(), seen.size());
    // A track may have started between the last look and Stop.
    std::vector<std::string> expected;
    for (size_t i = 0; i < seen.size(); ++i) {
        expected.push_back(played[i].substr(Music().size()));
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(expected[0], "/a.wav");
    EXPECT_EQ(expected[4], "/e.wav");
}

TEST_F(PlaylistThreads, CrossfadeRunsOnceWhileTheNextDrawFails)
{
    Configure(false, true);
    const std::string only = Tone("Musiques/long.wav", 440.0, 13600);
    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    ASSERT_TRUE(playlist.Start());
    ASSERT_TRUE(WaitPlayed(1));
    // The folder empties: the watch clears the list and every later draw
    // fails, while the track fades out from the poll that finds less than
    // 13 s left (at about 1 s, heard half a second later behind the
    // output's queue).
    std::filesystem::remove(only);
    std::this_thread::sleep_for(5500ms);
    EXPECT_TRUE(playlist.Stop());
    EXPECT_EQ(Played().size(), 1u);

    WavData wav;
    ASSERT_TRUE(StopAndReadRecording(wav));
    ASSERT_GE(wav.DurationMs(), 5000.0);
    const double before = RmsDb(wav, 200, 500);
    EXPECT_NEAR(before, -9.0, 0.5);
    // A linear fade over 13 s that began about 3.4 s before: gain near 0.74
    // (-2.6 dB). Had each failed draw begun the fade again, the level would
    // still be within a fraction of a decibel of the start.
    const double late = RmsDb(wav, 4900, 100);
    EXPECT_GT(before - late, 1.5);
    EXPECT_LT(before - late, 3.5);
    EXPECT_LT(RmsDb(wav, 4900, 100), RmsDb(wav, 3400, 100));
}

TEST_F(PlaylistThreads, AFileAddedDuringPlayComesFromTheRescan)
{
    Configure(false, false);
    Tone("Musiques/b.wav", 660.0, 300);
    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    ASSERT_TRUE(playlist.Start());
    ASSERT_TRUE(WaitPlayed(1));
    Tone("Musiques/a.wav", 440.0, 300); // sorts before b: first of the new list
    ASSERT_TRUE(WaitPlayed(2));
    EXPECT_TRUE(playlist.Stop());
    const std::vector<std::string> played = Played();
    EXPECT_EQ(played[0], Music() + "/b.wav");
    EXPECT_EQ(played[1], Music() + "/a.wav");
}

// Every slot freed behind the playlist's back (StopAll, as a device change
// does) while its track plays; another owner's Play may then take the
// track's number. The playlist takes its track as ended: the next one starts
// and plays on, and the sound that took the number is neither faded nor
// freed, not by the polls and not by Stop.
TEST_F(PlaylistThreads, TrackFreedBehindItsBackEndsWithoutTouchingTheNextSoundInItsSlot)
{
    struct Case
    {
        bool fondus;
        bool otherSound;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("fondus ") + (c.fondus ? "on" : "off") +
                     (c.otherSound ? ", other sound" : ""));
        Configure(false, c.fondus);
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            Tone(std::string("Musiques/") + name, 440.0, 20000);
        }
        const std::string other = Tone("other.wav", 660.0, 20000);
        ASSERT_TRUE(m_dir.Write("Historique.txt", ""));
        CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
        ASSERT_TRUE(playlist.Start());
        ASSERT_TRUE(WaitPlayed(1));
        ASSERT_TRUE(WaitUntil([] { return g_MainMixer.GetSlotTimes(1, nullptr, nullptr); }, 2s));

        g_MainMixer.StopAll();
        int otherSlot = 0;
        uint32_t otherSerial = 0;
        if (c.otherSound) {
            otherSlot = g_MainMixer.Play(other.c_str(), 2, 0, 0, 0, 0, 0.0f, true, kNoWindow, 0, nullptr,
                                         &otherSerial);
            ASSERT_NE(otherSlot, 0);
        }
        ASSERT_TRUE(WaitPlayed(2, 3s));
        std::this_thread::sleep_for(1200ms); // a few more polls
        EXPECT_EQ(Played().size(), 2u) << "the next track was not left playing";
        EXPECT_TRUE(g_MainMixer.IsPlaying());
        if (c.otherSound) {
            EXPECT_EQ(g_MainMixer.GetSlotSerial(otherSlot), otherSerial);
            uint32_t remaining = 0;
            EXPECT_TRUE(g_MainMixer.GetSlotTimes(otherSlot, nullptr, &remaining));
            EXPECT_GT(remaining, 15000u); // no crossfade was put on it
        }
        EXPECT_TRUE(playlist.Stop());
        if (c.otherSound) {
            EXPECT_EQ(g_MainMixer.GetSlotSerial(otherSlot), otherSerial);
            EXPECT_TRUE(g_MainMixer.IsPlaying());
        } else {
            EXPECT_FALSE(g_MainMixer.IsPlaying());
        }
        g_MainMixer.StopAll();
    }
}

TEST_F(PlaylistThreads, AnEmptyFolderPlaysNothing)
{
    Configure(false, true);
    CAudioPlaylistProgram playlist(g_Appcfg.IniPath);
    ASSERT_TRUE(playlist.Start());
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(g_MainMixer.IsPlaying());
    EXPECT_TRUE(Played().empty());
    char out[260];
    EXPECT_FALSE(playlist.GetDescription(out));
    // Deleting a running playlist stops it.
}

} // namespace
