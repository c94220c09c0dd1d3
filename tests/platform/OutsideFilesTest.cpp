#include "platform/FolderWalk.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include "support/Fifo.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Walked
{
    std::vector<std::string> files; // relative to the walked folder
    std::vector<std::string> folders;
    FolderWalkReport report;
    bool finished = false;
};

// Every folder entered; the walk is cut after a few thousand entries, so
// that a walk that never ends fails here instead of running on.
Walked WalkAll(const std::string& root)
{
    Walked out;
    size_t seen = 0;
    out.finished = WalkFolder(
        root.c_str(),
        [&](const FolderEntry& e) {
            if (++seen > 5000) {
                return WalkStep::Stop;
            }
            (e.isFolder ? out.folders : out.files).emplace_back(e.path + root.size());
            return e.isFolder ? WalkStep::Enter : WalkStep::Next;
        },
        &out.report);
    return out;
}

} // namespace

// Links are followed, but no folder is entered twice: two links to the
// folder itself and one back to the parent end the walk, each file once.
TEST(FolderWalk, LinksThatLoopEndTheWalkWithEachFileOnce)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("a.mp3", "x"));
    ASSERT_TRUE(dir.Write("sub/b.mp3", "x"));
    ASSERT_TRUE(dir.Write("elsewhere/c.mp3", "x"));
    ASSERT_EQ(::symlink(".", dir.File("x").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.File("y").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.File("sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", dir.File("linked").c_str()), 0);   // a second way in
    ASSERT_EQ(::symlink("a.mp3", dir.File("alias.mp3").c_str()), 0);    // a link to a file is a file
    ASSERT_EQ(::symlink("nowhere", dir.File("broken.mp3").c_str()), 0); // leads nowhere: not given

    const Walked w = WalkAll(dir.Path());
    ASSERT_TRUE(w.finished) << "the walk did not end: " << w.files.size() << " files";
    EXPECT_EQ(w.files, (std::vector<std::string>{"a.mp3", "alias.mp3", "elsewhere/c.mp3", "sub/b.mp3"}));
    // "elsewhere" comes first in name order and is entered; "linked" is a
    // second way into it.
    EXPECT_EQ(w.report.revisits, 4); // linked, sub/up, x, y
    EXPECT_EQ(w.report.tooDeep, 0);
    EXPECT_FALSE(w.report.firstSkipped.empty());
}

TEST(FolderWalk, DepthIsBoundedAndOnlyFoldersAndRegularFilesAreGiven)
{
    TempAppFolder dir;
    // Each level a short name, so that the path stays under the path limit.
    std::string deep;
    for (int i = 0; i <= kMaxFolderDepth + 2; ++i) {
        deep += "d/";
    }
    ASSERT_TRUE(dir.Write(deep + "bottom.mp3", "x"));
    ASSERT_TRUE(dir.Write("d/top.mp3", "x"));
    ASSERT_TRUE(MakeFifo(dir.File("fifo.mp3")));

    const Walked w = WalkAll(dir.Path());
    ASSERT_TRUE(w.finished);
    EXPECT_EQ(w.files, (std::vector<std::string>{"d/top.mp3"}));
    EXPECT_EQ(w.folders.size(), size_t(kMaxFolderDepth + 1)); // depth 0 .. kMaxFolderDepth are listed
    EXPECT_EQ(w.report.tooDeep, 1);
    EXPECT_EQ(w.report.revisits, 0);

    // Stop ends the whole walk at once; a missing folder is an empty walk.
    int calls = 0;
    EXPECT_FALSE(WalkFolder(dir.Path().c_str(), [&](const FolderEntry&) {
        ++calls;
        return WalkStep::Stop;
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(WalkFolder(dir.File("absent").c_str(), [](const FolderEntry&) { return WalkStep::Enter; }));
}

TEST(RegularFileReads, RefuseWhatIsNotARegularFileOrTooLarge)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("ten.txt", "0123456789"));
    ASSERT_TRUE(MakeFifo(dir.File("fifo.txt")));
    struct Case
    {
        std::string path;
        uint64_t bound;
        ReadFileResult expected;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {dir.File("ten.txt"), 10, ReadFileResult::Ok, "0123456789"},
        {dir.File("ten.txt"), 9, ReadFileResult::TooLarge, ""},
        {dir.File("fifo.txt"), 100, ReadFileResult::CannotOpen, ""},
        {dir.Path(), 100, ReadFileResult::CannotOpen, ""},
        {dir.File("absent.txt"), 100, ReadFileResult::CannotOpen, ""},
    };
    for (const Case& c : cases) {
        std::string bytes = "stale";
        uint64_t size = 0;
        ReadFileResult result = ReadFileResult::ReadError;
        ASSERT_TRUE(ReturnsWithin(2s, {dir.File("fifo.txt")},
                                  [&] { result = ReadRegularFile(c.path.c_str(), c.bound, &bytes, &size); }))
            << c.path << " blocked the reader";
        EXPECT_EQ(result, c.expected) << c.path << " bound " << c.bound;
        EXPECT_EQ(bytes, c.bytes) << c.path;
    }
    std::string bytes;
    uint64_t size = 0;
    ASSERT_EQ(ReadRegularFile(dir.File("ten.txt").c_str(), 4, &bytes, &size), ReadFileResult::TooLarge);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(ReadRegularFile(nullptr, 4, &bytes), ReadFileResult::CannotOpen);
}

// A settings file (or a station file, a caption, a rules file: all read
// through the profile) that is a FIFO gives the defaults at once and is
// never replaced by a write.
TEST(RegularFileReads, ProfileOnAFifoAnswersTheDefaultWithoutWaiting)
{
    TempAppFolder dir;
    const std::string ini = dir.File("Quorvel.ini");
    ASSERT_TRUE(MakeFifo(ini));
    char value[64] = "stale";
    bool wrote = true;
    ASSERT_TRUE(ReturnsWithin(2s, {ini}, [&] {
        ProfileReadString("General", "Volume", "def", value, sizeof value, ini.c_str());
        wrote = ProfileWriteString("General", "Volume", "3", ini.c_str());
    })) << "the profile waited on a FIFO";
    EXPECT_STREQ(value, "def");
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(std::filesystem::is_fifo(ini));
}
