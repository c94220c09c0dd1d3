#include "support/PulseNullSink.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the suite runs beside others under the sanitizers.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// The full path of a program on PATH, "" when there is none.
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

// Starts a program with the process's environment changed by overrides (an
// empty value removes the variable), its output into logPath (or nowhere).
// Everything the child needs is made before the fork: the test process has
// threads, so the child only redirects, arms its death signal and execs.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& overrides,
            const std::string& logPath)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : overrides) {
        if (v.empty()) {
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
    const int out = ::open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(125); // the test died before the signal was armed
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
    return pid;
}

// Ends a child with the signal, then by force when it has not ended in time.
void EndChild(pid_t* pid, int sig)
{
    if (*pid <= 0) {
        return;
    }
    ::kill(*pid, sig);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(*pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *pid = -1;
}

bool Exited(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

} // namespace

PulseNullSink::PulseNullSink(std::string folder) : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && m_folder.back() == '/') {
        m_folder.pop_back();
    }
    m_server = "unix:" + m_folder + "/native";
}

PulseNullSink::~PulseNullSink()
{
    Stop();
}

bool PulseNullSink::Available()
{
    return !FindProgram("pulseaudio").empty() && !FindProgram("pactl").empty() &&
           !FindProgram("parecord").empty();
}

std::string PulseNullSink::Pactl(const std::string& args) const
{
    std::string out;
    const std::string command = "PULSE_SERVER='" + m_server + "' timeout 10 pactl " + args + " 2>/dev/null";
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

bool PulseNullSink::Start(std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    // No configuration of the machine's: the sink and the socket only, no
    // idle exit, no suspension of the idle sink. Without rewinds the sink
    // never takes back what its monitor has already recorded when a stream
    // arrives, so the recording keeps every sample, in time. Run by root in
    // CI: the server warns and carries on.
    m_pidServer = Spawn({FindProgram("pulseaudio"), "-n", "--daemonize=no", "--exit-idle-time=-1",
                         "--use-pid-file=no", "--high-priority=no", "--realtime=no", "--disable-shm=yes",
                         "-L", "module-null-sink sink_name=nullsink rate=44100 channels=2 norewinds=1", "-L",
                         "module-native-protocol-unix auth-anonymous=1 socket=" + m_folder + "/native"},
                        {{"XDG_RUNTIME_DIR", m_folder}, {"PULSE_SERVER", ""}}, m_folder + "/pulseaudio.log");
    if (m_pidServer <= 0) {
        *error = "pulseaudio could not be started";
        return false;
    }
    const auto end = Clock::now() + kStartTimeout;
    while (Pactl("info").find("Default Sink: nullsink") == std::string::npos) {
        if (Exited(m_pidServer)) {
            m_pidServer = -1;
            *error = "pulseaudio ended at once; see " + m_folder + "/pulseaudio.log";
            return false;
        }
        if (Clock::now() > end) {
            *error = "pulseaudio did not answer in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool PulseNullSink::StartRecording(const std::string& wavPath)
{
    StopRecording();
    m_pidRecorder = Spawn({FindProgram("parecord"), "--device=nullsink.monitor", "--rate=44100",
                           "--channels=2", "--format=s16le", "--file-format=wav", wavPath},
                          {{"PULSE_SERVER", m_server}}, "");
    if (m_pidRecorder <= 0) {
        return false;
    }
    // Connected once its stream is listed on the server.
    const auto end = Clock::now() + kStartTimeout;
    while (Pactl("list short source-outputs").find_first_not_of(" \t\r\n") == std::string::npos) {
        if (Exited(m_pidRecorder)) {
            m_pidRecorder = -1;
            return false;
        }
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void PulseNullSink::StopRecording()
{
    // SIGINT: parecord completes the WAVE header before it ends.
    EndChild(&m_pidRecorder, SIGINT);
}

void PulseNullSink::Stop()
{
    StopRecording();
    EndChild(&m_pidServer, SIGTERM);
}
