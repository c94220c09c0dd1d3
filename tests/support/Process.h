#pragma once
// Other programs run by the tests: a shell command's output, and children
// (the player, X servers, a sound server) that end with the test process.
#include <csignal>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// The full path of a program on PATH, "" when there is none.
std::string FindProgram(const char* name);

// What a shell command writes on its standard output (its standard error is
// the test's, unless the command redirects it); "" when it cannot be run.
std::string CommandOutput(const std::string& command);

// What the player run by a test gets under the sanitizers: the suite's
// options (leak detection included) with the link-order check off, since
// libraries are preloaded ahead of the sanitizer's runtime, and Mesa's
// software GL driver preloaded. Mesa unloads its driver when the display
// closes, so LeakSanitizer would report what the driver's globals hold as
// lost in an unknown module, where no suppression can name it; a preloaded
// library is never unloaded. Nothing outside a sanitizer run.
void AddPlayerSanitizerEnv(std::map<std::string, std::string>* env);

// Adds lib to the LD_PRELOAD of env, after what it already holds.
void AddPreload(std::map<std::string, std::string>* env, const char* lib);

// How a child is started, and how it is ended when its owner goes.
struct SpawnOptions
{
    // Its working folder; "" keeps the test's.
    std::string cwd;
    // Changes to the test's environment for the child.
    std::map<std::string, std::string> env;
    // An empty value in env removes the variable instead of setting it empty.
    bool emptyRemoves = false;
    // A file that gets its standard output and error (truncated); "" keeps
    // the test's.
    std::string logPath;
    // What it gets when the test process dies (a crash, a sanitizer abort, a
    // ctest time-out), so that no child outlives a failed run.
    int deathSignal = SIGKILL;
    // What Stop() and the destructor send it first.
    int stopSignal = SIGKILL;
};

// One child process. Everything it needs is made before the fork: the test
// process has threads, so the child only changes folder, redirects, arms its
// death signal and execs (exit code 125: the test died before the signal was
// armed; 126: no such folder; 127: no such program).
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Stop().
    ~ChildProcess();

    // argv[0] is a path (see FindProgram). Pid() <= 0 when it could not fork.
    static ChildProcess Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
    // In that folder with those variables set, the test's output.
    static ChildProcess Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                              const std::map<std::string, std::string>& env, int deathSignal = SIGKILL);

    // -1 once it has ended and been waited for.
    pid_t Pid() const { return m_pid; }
    // False once it has ended (it is then waited for).
    bool Running();
    void Signal(int sig) const;
    // The exit code, or -1 while it runs after timeoutMs (or when a signal
    // ended it).
    int Wait(int timeoutMs);
    // Sends the stop signal, then SIGKILL when it has not ended within 10 s;
    // returns once it has ended.
    void Stop();

private:
    pid_t m_pid = -1;
    int m_status = -1;
    int m_stopSignal = SIGKILL;
};
