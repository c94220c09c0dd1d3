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
#include <cstdio>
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
        if (const char* name = std::getenv(kProbeVariable)) {
            _exit(AcquireSingleInstance(name, std::getenv("QUORVEL_TEST_INSTANCE_FOLDER")) ? 0 : 1);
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

// Sets or removes a variable for the scope, then puts it back.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        const char* previous = std::getenv(name);
        m_bHad = previous != nullptr;
        m_saved = previous ? previous : "";
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (m_bHad) {
            setenv(m_name, m_saved.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_bHad = false;
    std::string m_saved;
};

// In the runtime folder, and without one (a service, cron) in the folder
// given as the user's own, never in the shared temporary folder.
TEST(SingleInstance, SecondProcessIsRefused)
{
    TempAppFolder runtime;
    TempAppFolder app;
    const std::string name = "Quorvel_TEST_MUTEX_" + std::to_string(getpid());
    ScopedVariable folder("QUORVEL_TEST_INSTANCE_FOLDER", app.Path().c_str());
    // A runtime folder of another user's (as root, one given away to nobody).
    TempAppFolder others;
    const bool haveOthers = geteuid() == 0 && chown(others.Path().c_str(), 65534, 65534) == 0;
    for (const char* xdg : {runtime.Path().c_str(), static_cast<const char*>(nullptr), "relative/dir",
                            haveOthers ? others.Path().c_str() : "relative/dir"}) {
        SCOPED_TRACE(xdg ? xdg : "no XDG_RUNTIME_DIR");
        ScopedVariable variable("XDG_RUNTIME_DIR", xdg);
        EXPECT_TRUE(OtherProcessAcquires(name)); // its lock ended with it
        ASSERT_TRUE(AcquireSingleInstance(name.c_str(), app.Path().c_str()));
        EXPECT_TRUE(AcquireSingleInstance(name.c_str(), app.Path().c_str())); // already ours
        EXPECT_FALSE(OtherProcessAcquires(name));
        const std::string& expected = xdg == runtime.Path().c_str() ? runtime.Path() : app.Path();
        EXPECT_EQ(access((expected + name + ".lock").c_str(), F_OK), 0);
        EXPECT_NE(access(("/tmp/" + name + ".lock").c_str(), F_OK), 0);
        ReleaseSingleInstance();
        EXPECT_TRUE(OtherProcessAcquires(name));
        std::remove((expected + name + ".lock").c_str());
    }
}

// A symlink in place of the lock file is not followed: its target is not
// made (the player then runs, as without any lock file).
TEST(SingleInstance, TheLockFileIsNotFollowedThroughASymlink)
{
    TempAppFolder runtime;
    ScopedVariable variable("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const std::string target = runtime.File("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), runtime.File("Quorvel_MUTEX.lock").c_str()), 0);
    EXPECT_TRUE(AcquireSingleInstance("Quorvel_MUTEX", nullptr));
    ReleaseSingleInstance();
    EXPECT_NE(access(target.c_str(), F_OK), 0);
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
