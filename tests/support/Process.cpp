#include "support/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

} // namespace

void AddPreload(std::map<std::string, std::string>* env, const char* lib)
{
    std::string& preload = (*env)["LD_PRELOAD"];
    preload = preload.empty() ? std::string(lib) : preload + ":" + lib;
}

void AddPlayerSanitizerEnv(std::map<std::string, std::string>* env)
{
    const char* suite = std::getenv("ASAN_OPTIONS");
    if (!suite) {
        return;
    }
    (*env)["ASAN_OPTIONS"] = std::string(suite) + ":verify_asan_link_order=0";
    static const char kGlDriver[] = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    if (::access(kGlDriver, R_OK) == 0) {
        AddPreload(env, kGlDriver);
    }
}

std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) {
            end = paths.size();
        }
        const std::string candidate = paths.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    return out;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status), m_stopSignal(other.m_stopSignal)
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
        m_stopSignal = other.m_stopSignal;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    Stop();
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::map<std::string, std::string>& env, int deathSignal)
{
    SpawnOptions options;
    options.cwd = cwd;
    options.env = env;
    options.deathSignal = deathSignal;
    return Spawn(argv, options);
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : options.env) {
        if (v.empty() && options.emptyRemoves) {
            env.erase(k);
        } else {
            env[k] = v;
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
        envStrings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    for (std::string& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) {
        argp.push_back(s.data());
    }
    argp.push_back(nullptr);
    const int out = options.logPath.empty()
                        ? -1
                        : ::open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    ChildProcess c;
    c.m_stopSignal = options.stopSignal;
    const pid_t parent = ::getpid();
    c.m_pid = ::fork();
    if (c.m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, options.deathSignal);
        if (::getppid() != parent) {
            ::_exit(125);
        }
        if (cwd && ::chdir(cwd) != 0) {
            ::_exit(126);
        }
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    if (out >= 0) {
        ::close(out);
    }
    return c;
}

bool ChildProcess::Running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_pid > 0;
}

void ChildProcess::Signal(int sig) const
{
    if (m_pid > 0) {
        ::kill(m_pid, sig);
    }
}

int ChildProcess::Wait(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (Clock::now() > end) {
            return -1;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    return m_status;
}

void ChildProcess::Stop()
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, m_stopSignal);
    const auto end = Clock::now() + kStopGrace;
    while (m_stopSignal != SIGKILL && Running()) {
        if (Clock::now() > end) {
            break;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = -1;
    }
}
