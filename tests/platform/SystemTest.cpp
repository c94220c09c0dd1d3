/*
 * Runs the single-instance lock, the termination signals and the monitor queries against the real
 * process, its environment and the Qt application. The lock can only be judged from a second
 * process, so the executable starts itself again, and a static object answers in that copy before
 * any test runs. The signal tests send real signals to this process and then turn the event loop
 * by hand until the handler has been called. The monitor test compares the results with Qt's own
 * screen list.
 */
#include "platform/Monitors.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"

#include "support/TempAppFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProbeVariable = "QUORVEL_TEST_INSTANCE_PROBE";

// A second instance is a fresh program, not a fork that shares this one's
// lock: the test executable runs itself again with the probe variable set,
// and this object then answers through the exit code before main runs.
struct InstanceProbe
{
    InstanceProbe()
    {
        // The variable is present only in a copy started by OtherProcessAcquires. Exit code 0
        // means the lock was obtained, 1 that it was refused.
        if (const char* name = std::getenv(kProbeVariable)) {
            _exit(AcquireSingleInstance(name) ? 0 : 1);
        }
    }
} s_instanceProbe;

// True when another process gets the lock.
bool OtherProcessAcquires(const std::string& name)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so only the child and the program it starts see it; the parent's
        // environment stays as it was.
        setenv(kProbeVariable, name.c_str(), 1);
        execl("/proc/self/exe", "test_platform", static_cast<char*>(nullptr));
        // Reached only when execl fails; 2 is then read as not acquired.
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, SecondProcessIsRefused)
{
    TempAppFolder dir;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv below may invalidate the string getenv returned; afterwards the
    // pointer only tells set from unset.
    std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    std::string name = "Quorvel_MUTEX";

    EXPECT_TRUE(OtherProcessAcquires(name)); // its lock ended with it
    ASSERT_TRUE(AcquireSingleInstance(name.c_str()));
    EXPECT_TRUE(AcquireSingleInstance(name.c_str())); // already ours
    EXPECT_FALSE(OtherProcessAcquires(name));
    ReleaseSingleInstance();
    EXPECT_TRUE(OtherProcessAcquires(name));

    if (previous) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(Signals, DeliveredOnEventLoopThread)
{
    std::vector<int> received;
    QThread* handlerThread = nullptr;
    // The handler captures locals by reference, so it has to be removed before the test returns.
    InstallTerminationSignals([&](int sig) {
        received.push_back(sig);
        handlerThread = QThread::currentThread();
    });
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    QElapsedTimer timer;
    timer.start();
    // The time limit turns a lost signal into a failed comparison instead of a hang.
    while (received.size() < 2 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    RemoveTerminationSignals();
    QCoreApplication::processEvents(); // runs the notifier's deferred deletion
    EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGTERM}));
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());

    // Removing restores the handlers that were there before.
    struct sigaction now = {};
    // A null new action makes sigaction only report the current one.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Signals, HandlerMayRemoveItself)
{
    int calls = 0;
    InstallTerminationSignals([&](int) {
        ++calls;
        RemoveTerminationSignals();
    });
    ASSERT_EQ(raise(SIGINT), 0);
    QElapsedTimer timer;
    timer.start();
    while (calls == 0 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // One more pass would expose a second call after the removal.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(Monitors, ScreensOfTheApplication)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    EXPECT_EQ(GetMonitorCount(), screens.size());
    int width = 0;
    int height = 0;
    // Monitor numbers start at 1 and Qt's list at 0, so monitor 1 is screens[0].
    ASSERT_TRUE(GetMonitorSize(1, &width, &height));
    EXPECT_EQ(width, screens[0]->geometry().width());
    EXPECT_EQ(height, screens[0]->geometry().height());
    int l, t, r, b;
    ASSERT_TRUE(GetMonitorRect(1, &l, &t, &r, &b));
    // Right and bottom lie one past the last pixel: a screen 1920 wide at 0 gives r = 1920, not
    // 1919.
    EXPECT_EQ(r - l, width);
    EXPECT_EQ(b - t, height);
    EXPECT_FALSE(GetMonitorSize(0, &width, &height));
    EXPECT_FALSE(GetMonitorSize(GetMonitorCount() + 1, &width, &height));
    EXPECT_FALSE(GetMonitorRect(-1, &l, &t, &r, &b));
}

} // namespace
