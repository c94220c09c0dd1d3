#include "visual/CChrono.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Milliseconds from now until the countdown has expired (polled every 10 ms),
// or -1 after the limit.
long long MsUntilExpired(const CChrono& chrono, Clock::time_point from, std::chrono::milliseconds limit)
{
    while (Clock::now() - from < limit) {
        if (chrono.IsExpired()) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

TEST(ChronoThreads, CountsWholeSecondsFromItsStart)
{
    CChrono chrono;
    const auto start = Clock::now();
    chrono.Start(5000);
    EXPECT_FALSE(chrono.IsExpired());
    const long long ms = MsUntilExpired(chrono, start, 8s);
    // 5000 ms expire 4 to 5 s after the start (the start's second counts).
    EXPECT_GE(ms, 3900);
    EXPECT_LE(ms, 5500);
    chrono.Stop(); // the thread has ended by itself: nothing to wait for
    EXPECT_TRUE(chrono.IsExpired());
}

TEST(ChronoThreads, BelowASecondExpiresAtTheFirstPass)
{
    CChrono chrono;
    const auto start = Clock::now();
    chrono.Start(800);
    const long long ms = MsUntilExpired(chrono, start, 3s);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 500);
}

TEST(ChronoThreads, StopBeforeTheTimeLeavesItUnexpired)
{
    CChrono chrono;
    chrono.Start(5000); // at least 4 s to go
    std::this_thread::sleep_for(50ms);
    chrono.Stop();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(chrono.IsExpired());
    chrono.Stop(); // twice: no thread, no wait
    CChrono never;  // destroyed without a start
    never.Stop();
}

} // namespace
