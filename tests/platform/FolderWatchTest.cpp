/*
 * Checks that a folder watch reports changes made on disk and stays signalled until Rearm is
 * called. Each test builds its tree before opening the watch, so that only later changes count.
 * One covers a single folder, the other a whole subtree.
 */
#include "platform/CFolderWatch.h"

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Notifications come from the kernel asynchronously: poll briefly.
bool SignalledSoon(CFolderWatch& watch)
{
    // Gives up after 100 waits of 5 ms, about half a second; a signal returns at once.
    for (int i = 0; i < 100; ++i) {
        if (watch.IsSignalled()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(FolderWatch, SignalsChangesUntilRearmed)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Musiques/Sous/a.wav", "x"));
    CFolderWatch watch;
    EXPECT_FALSE(watch.Open(dir.File("absent").c_str(), false));
    EXPECT_FALSE(watch.IsValid());
    EXPECT_FALSE(watch.IsSignalled());

    // The same object opens normally after the failed attempt above.
    ASSERT_TRUE(watch.Open(dir.File("Musiques").c_str(), false));
    EXPECT_FALSE(watch.IsSignalled());
    ASSERT_TRUE(dir.Write("Musiques/b.wav", "x"));
    EXPECT_TRUE(SignalledSoon(watch));
    watch.Rearm();
    EXPECT_FALSE(watch.IsSignalled());
    // Without the subtree, a sub-folder's changes are not seen.
    ASSERT_TRUE(dir.Write("Musiques/Sous/c.wav", "x"));
    // An absence cannot be polled for, so a fixed wait gives a wrong notification time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(watch.IsSignalled());
    watch.Close();
    EXPECT_FALSE(watch.IsValid());
}

TEST(FolderWatch, SubtreeFollowsFoldersMadeAfterOpening)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Musiques/Sous/a.wav", "x"));
    CFolderWatch watch;
    ASSERT_TRUE(watch.Open(dir.File("Musiques").c_str(), true));
    // A deletion counts as a change too, here one level below the watched folder.
    std::filesystem::remove(dir.File("Musiques/Sous/a.wav"));
    EXPECT_TRUE(SignalledSoon(watch));
    watch.Rearm();

    std::filesystem::create_directories(dir.File("Musiques/Sous/Neuf"));
    EXPECT_TRUE(SignalledSoon(watch));
    watch.Rearm(); // watches the new folder from here on
    ASSERT_TRUE(dir.Write("Musiques/Sous/Neuf/d.wav", "x"));
    EXPECT_TRUE(SignalledSoon(watch));
}

} // namespace
