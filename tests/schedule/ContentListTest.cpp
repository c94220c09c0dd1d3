#include "schedule/CContentListMngr.h"

#include "support/TempAppFolder.h"
#include "support/Wait.h"
#include "core/Helpers.h"
#include "core/Trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kAudio[] = {1};
const int kAllTypes[] = {3, 2, 1};

// The ASSERT macros return from this helper only, so after a failed scan the calling test still
// runs on with whatever the list holds.
void ScanInto(CContentListMngr& list, const std::string& folder, bool subFolders, const int* types, int count)
{
    list.SetSource(folder.c_str(), subFolders, count, types);
    ASSERT_TRUE(list.StartScan());
    list.WaitScan();
    ASSERT_TRUE(list.IsScanned());
}

std::vector<std::string> Items(CContentListMngr& list)
{
    std::vector<std::string> out;
    char path[kMaxPath];
    // GetItem returning false past the last index is what ends the loop, so no count is needed.
    for (unsigned i = 0; list.GetItem(i, path); ++i) {
        out.emplace_back(path);
    }
    return out;
}

} // namespace

// Types filtered, dot folders skipped but dot files kept, a sub-folder's
// files in place of the sub-folder.
TEST(ContentList, ScanFiltersTypesAndWalksSubFoldersInPlace)
{
    TempAppFolder dir;
    for (const char* name :
         {"a.mp3", "b/c.wav", "b/d.jpg", ".hidden/e.mp3", ".f.mp3", "g.txt", "h.MP3", "noext"}) {
        ASSERT_TRUE(dir.Write(name, "x"));
    }
    CContentListMngr list;
    ScanInto(list, dir.Path(), true, kAudio, 1);
    // c.wav stands where folder b sorts, between a.mp3 and h.MP3, and h.MP3 shows that the
    // extension's case is ignored.
    EXPECT_EQ(Items(list), (std::vector<std::string>{dir.File(".f.mp3"), dir.File("a.mp3"),
                                                     dir.File("b/c.wav"), dir.File("h.MP3")}));

    CContentListMngr flat;
    ScanInto(flat, dir.Path(), false, kAllTypes, 3);
    EXPECT_EQ(flat.GetCount(), 3); // .f.mp3, a.mp3, h.MP3: no sub-folder
    char out[kMaxPath];
    // With three items the last index is 2, so 3 is the first one out of range; -1 becomes the
    // largest unsigned value and must not pass as a small index.
    EXPECT_FALSE(flat.GetItem(3, out));
    EXPECT_FALSE(flat.GetItem(static_cast<unsigned>(-1), out));
    EXPECT_FALSE(flat.GetItem(0, nullptr));
}

TEST(ContentList, FolderOrderCyclesAndTheCursorLeadsTheNextDraw)
{
    TempAppFolder dir;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) {
        ASSERT_TRUE(dir.Write(name, "x"));
    }
    CContentListMngr list;
    ScanInto(list, dir.Path(), false, kAudio, 1);
    char out[kMaxPath];
    std::vector<std::string> drawn;
    // Five draws from three files force a wrap: the fourth returns 1.mp3 again.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(list.GetNext(out, false));
        drawn.emplace_back(PathFileName(out));
        if (i == 0) {
            char current[kMaxPath];
            ASSERT_TRUE(list.GetCurrent(current));
            // After an ordered draw the cursor already stands on the next file, whereas after a
            // random draw it names the file just drawn.
            EXPECT_STREQ(PathFileName(current), "2.mp3");
        }
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"1.mp3", "2.mp3", "3.mp3", "1.mp3", "2.mp3"}));
}

// Random draws by rounds: every item once before any item twice.
TEST(ContentList, RandomDrawsPlayEveryItemOncePerRound)
{
    TempAppFolder dir;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"}) {
        ASSERT_TRUE(dir.Write(name, "x"));
    }
    CContentListMngr list;
    ScanInto(list, dir.Path(), false, kAudio, 1);
    SeedRandom();
    char out[kMaxPath];
    for (int round = 0; round < 20; ++round) {
        // A fresh set for each round allows the last file of one round to come first in the next.
        std::set<std::string> seen;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(list.GetNext(out, true));
            EXPECT_TRUE(seen.insert(out).second) << "repeat within round " << round;
            char current[kMaxPath];
            ASSERT_TRUE(list.GetCurrent(current));
            EXPECT_STREQ(current, out);
        }
    }
    // 20 rounds of 5 draws make 100 plays, exactly 20 for each file.
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(list.GetPlayCount(i), 20u);
    }

    TempAppFolder one;
    ASSERT_TRUE(one.Write("only.wav", "x"));
    CContentListMngr single;
    ScanInto(single, one.Path(), false, kAudio, 1);
    // With one file a round is a single draw, so repeating it at once is correct.
    for (unsigned n = 1; n <= 3; ++n) {
        ASSERT_TRUE(single.GetNext(out, true));
        EXPECT_EQ(single.GetPlayCount(0), n);
    }
}

// An empty or missing folder: each draw fails and starts one new scan, which
// finds the files that have appeared since.
TEST(ContentList, DrawOnAnEmptyListRescans)
{
    TempAppFolder dir;
    CContentListMngr list;
    char out[kMaxPath];
    EXPECT_FALSE(list.GetNext(nullptr, true));
    list.SetSource(dir.File("missing").c_str(), false, 1, kAudio);
    EXPECT_FALSE(list.GetNext(out, true)); // starts the first scan
    list.WaitScan();
    EXPECT_TRUE(list.IsScanned());
    EXPECT_EQ(list.GetCount(), 0);

    list.SetSource(dir.Path().c_str(), false, 1, kAudio);
    ASSERT_TRUE(dir.Write("late.mp3", "x"));
    // The file is already on disk, but the draw answers from the list as it stands, still empty;
    // only the draw after WaitScan can return it.
    EXPECT_FALSE(list.GetNext(out, false)); // rescans
    list.WaitScan();
    ASSERT_TRUE(list.GetNext(out, false));
    EXPECT_EQ(std::string(out), dir.File("late.mp3"));

    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.GetCurrent(out));
}

// A scan on its own thread: draws work while it runs, and the destructor ends a long walk at its next entry.
TEST(ContentListThreads, ScanRunsBesideDrawsAndStopsOnDestruction)
{
    TempAppFolder dir;
    for (int d = 0; d < 20; ++d) {
        for (int f = 0; f < 100; ++f) {
            ASSERT_TRUE(dir.Write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".mp3", ""));
        }
    }
    {
        CContentListMngr list;
        list.SetSource(dir.Path().c_str(), true, 1, kAudio);
        ASSERT_TRUE(list.StartScan());
        char out[kMaxPath];
        // No pause here, so draws and counts keep meeting the scan thread; the exact 2000
        // afterwards, 20 folders of 100 files, would expose lost or doubled entries.
        while (!list.IsScanned()) {
            list.GetNext(out, true); // may fail until the first item is found
            list.GetCount();
        }
        EXPECT_EQ(list.GetCount(), 2000);
    }
    // Taken before the block so that the measured time includes the destructor, which runs at the
    // closing brace without a prior WaitScan.
    const auto t0 = std::chrono::steady_clock::now();
    {
        CContentListMngr list;
        list.SetSource(dir.Path().c_str(), true, 1, kAudio);
        ASSERT_TRUE(list.StartScan());
        list.Clear(); // the scan goes on into the emptied list
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// Links that loop (two to the folder itself, one back to the parent) in a
// music folder: the scan ends, lists each file once, traces the loop once;
// FIFOs under media names are not listed.
TEST(ContentListThreads, LinksThatLoopEndTheScanAndFifosAreNotListed)
{
    TempAppFolder dir;
    const std::string music = dir.File("Musiques/");
    ASSERT_TRUE(dir.Write("Musiques/a.mp3", "x"));
    ASSERT_TRUE(dir.Write("Musiques/sub/b.mp3", "x"));
    ASSERT_EQ(::symlink(".", (music + "x").c_str()), 0);
    ASSERT_EQ(::symlink(".", (music + "y").c_str()), 0);
    ASSERT_EQ(::symlink("..", (music + "sub/up").c_str()), 0);
    ASSERT_EQ(::mkfifo((music + "fifo.mp3").c_str(), 0600), 0);
    TraceInit(dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    {
        CContentListMngr list;
        list.SetSource(music.c_str(), true, 1, kAudio);
        for (int scan = 0; scan < 2; ++scan) { // a rescan traces the same loops no more
            ASSERT_TRUE(list.StartScan());
            ASSERT_TRUE(WaitUntil([&] { return list.IsScanned(); }, 10000))
                << "the scan had not ended after 10 s, with " << list.GetCount() << " items";
            EXPECT_EQ(Items(list), (std::vector<std::string>{music + "a.mp3", music + "sub/b.mp3"}));
        }
    }
    TraceClose();
    TraceInit("", "", false);
    const std::string log = dir.Read("Quorvel.log");
    size_t lines = 0;
    for (size_t at = log.find("CContentListMngr::ScanFolder"); at != std::string::npos;
         at = log.find("CContentListMngr::ScanFolder", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find(": 3 dossier(s)"), std::string::npos) << log;
}
