#include "platform/Clock.h"
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <memory>
#include <thread>
#include <ctime>
#include <vector>

namespace {

TEST(Event, AutoAndManualReset)
{
    CEventObject autoEvent;
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0)); // a successful wait reset it

    CEventObject manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    uint64_t start = GetTickCount64();
    EXPECT_FALSE(autoEvent.Wait(30));
    EXPECT_GE(GetTickCount64() - start, 29u);
}

TEST(EventThreads, SetReleasesWaiters)
{
    CEventObject manual(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (manual.Wait(kInfinite)) {
                ++released;
            }
        });
    }
    manual.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 3);

    // An auto-reset event lets one waiter through per Set; a Set while it is
    // still signalled adds nothing.
    CEventObject autoEvent;
    std::atomic<int> passed{0};
    std::thread a([&] { passed += autoEvent.Wait(5000) ? 1 : 0; });
    std::thread b([&] { passed += autoEvent.Wait(5000) ? 1 : 0; });
    autoEvent.Set();
    while (passed.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(autoEvent.Wait(0)); // the release consumed the signal
    autoEvent.Set();
    a.join();
    b.join();
    EXPECT_EQ(passed.load(), 2);
}

// The usual end of a worker: it sets an event and its owner, seeing it set,
// destroys the event at once. Set must be done with the event by then.
TEST(EventThreads, OwnerMayDestroyTheEventOnceItSeesItSet)
{
    for (int i = 0; i < 500; ++i) {
        auto event = std::make_unique<CEventObject>(i % 2 == 0);
        std::thread setter([e = event.get()] { e->Set(); });
        while (!event->Wait(0)) {
        }
        event.reset();
        setter.join();
    }
}

TEST(ThreadThreads, StartPollJoinRestart)
{
    CThread thread;
    CEventObject go;
    std::atomic<int> runs{0};
    ASSERT_TRUE(thread.Start(
        [&] {
            go.Wait();
            ++runs;
        },
        true));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start([] {})); // still running
    go.Set();
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(runs.load(), 1);

    ASSERT_TRUE(thread.Start([&] { ++runs; }));
    thread.Join();
    EXPECT_EQ(runs.load(), 2);
    thread.Join(); // a second join does nothing
}

// The name shows in the system's thread lists, cut to what they hold; an
// unnamed start still names the thread.
TEST(ThreadThreads, CarriesItsName)
{
    struct Case
    {
        const char* given;
        const char* shown;
    };
    for (const Case c : {Case{"mixer", "mixer"}, Case{"a-name-longer-than-fifteen", "a-name-longer-t"},
                         Case{nullptr, "quorvel"}}) {
        CThread thread;
        char seen[32] = {};
        ASSERT_TRUE(thread.Start(c.given, [&] { pthread_getname_np(pthread_self(), seen, sizeof seen); }));
        thread.Join();
        EXPECT_STREQ(seen, c.shown);
    }
}

TEST(CriticalSectionThreads, ReentrantAndTryLock)
{
    CriticalSection cs;
    std::scoped_lock outer(cs);
    {
        std::unique_lock inner(cs, std::try_to_lock);
        EXPECT_TRUE(inner.owns_lock()); // re-entrant on the owning thread
    }
    bool otherGot = true;
    std::thread other([&] {
        std::unique_lock attempt(cs, std::try_to_lock);
        otherGot = attempt.owns_lock();
    });
    other.join();
    EXPECT_FALSE(otherGot);
}

void FixedTime(SYSTEMTIME* out)
{
    *out = SYSTEMTIME{2026, 12, 4, 17, 10, 17, 2, 250};
}

TEST(Clock, LocalTimeSourceAndStamps)
{
    SetLocalTimeSource(FixedTime);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2026);
    EXPECT_EQ(t.wDayOfWeek, 4);
    char date[9];
    char time[9];
    FormatDateMDY(date);
    FormatTimeHMS(time);
    EXPECT_STREQ(date, "12/17/26");
    EXPECT_STREQ(time, "10:17:02");
    SetLocalTimeSource(nullptr);

    // The system clock: weekday 0 is Sunday, consistent with the date.
    GetLocalTime(&t);
    std::tm day{};
    day.tm_year = t.wYear - 1900;
    day.tm_mon = t.wMonth - 1;
    day.tm_mday = t.wDay;
    day.tm_hour = 12;
    std::mktime(&day);
    EXPECT_EQ(t.wDayOfWeek, day.tm_wday);
    EXPECT_LE(t.wMilliseconds, 999);
}

TEST(Clock, MonotonicCounters)
{
    uint64_t t0 = GetTickCount64();
    int64_t c0 = QueryPerformanceCounter();
    Sleep(20);
    uint64_t t1 = GetTickCount64();
    int64_t c1 = QueryPerformanceCounter();
    EXPECT_GE(t1 - t0, 19u);
    double elapsedMs =
        1000.0 * static_cast<double>(c1 - c0) / static_cast<double>(QueryPerformanceFrequency());
    EXPECT_GE(elapsedMs, 19.0);
    EXPECT_EQ(GetTickCount(), static_cast<uint32_t>(GetTickCount64()));
}

} // namespace
