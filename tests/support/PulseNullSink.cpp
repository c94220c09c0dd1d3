#include "support/PulseNullSink.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the suite runs beside others under the sanitizers.
constexpr auto kStartTimeout = std::chrono::seconds(30);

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
    return CommandOutput("PULSE_SERVER='" + m_server + "' timeout 10 pactl " + args + " 2>/dev/null");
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
    SpawnOptions options;
    options.env = {{"XDG_RUNTIME_DIR", m_folder}, {"PULSE_SERVER", ""}};
    options.emptyRemoves = true;
    options.logPath = m_folder + "/pulseaudio.log";
    options.stopSignal = SIGTERM;
    m_pulseaudio = ChildProcess::Spawn(
        {FindProgram("pulseaudio"), "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--high-priority=no", "--realtime=no", "--disable-shm=yes", "-L",
         "module-null-sink sink_name=nullsink rate=44100 channels=2 norewinds=1", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + m_folder + "/native"},
        options);
    if (m_pulseaudio.Pid() <= 0) {
        *error = "pulseaudio could not be started";
        return false;
    }
    const auto end = Clock::now() + kStartTimeout;
    while (Pactl("info").find("Default Sink: nullsink") == std::string::npos) {
        if (!m_pulseaudio.Running()) {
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
    SpawnOptions options;
    options.env = {{"PULSE_SERVER", m_server}};
    options.logPath = "/dev/null";
    // SIGINT: parecord completes the WAVE header before it ends.
    options.stopSignal = SIGINT;
    m_parecord = ChildProcess::Spawn({FindProgram("parecord"), "--device=nullsink.monitor", "--rate=44100",
                                      "--channels=2", "--format=s16le", "--file-format=wav", wavPath},
                                     options);
    if (m_parecord.Pid() <= 0) {
        return false;
    }
    // Connected once its stream is listed on the server.
    const auto end = Clock::now() + kStartTimeout;
    while (Pactl("list short source-outputs").find_first_not_of(" \t\r\n") == std::string::npos) {
        if (!m_parecord.Running()) {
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
    m_parecord.Stop();
}

void PulseNullSink::Stop()
{
    StopRecording();
    m_pulseaudio.Stop();
}
