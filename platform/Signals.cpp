#include "platform/Signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end is read by the handler, which may run on any thread at
// any moment; it is set before the handlers are installed and cleared after
// they are removed.
volatile sig_atomic_t s_writeFd = -1;

// UI thread only.
int s_readFd = -1;
std::unique_ptr<QSocketNotifier> s_pNotifier;
std::function<void(int)> s_onSignal;
struct sigaction s_previous[3];

void OnSignal(int signalNumber)
{
    int saved = errno;
    int fd = s_writeFd;
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds enough to wake the UI thread, so the
        // result does not matter.
        if (::write(fd, &byte, 1) < 0) {
        }
    }
    errno = saved;
}

void DrainPipe()
{
    unsigned char bytes[64];
    for (;;) {
        ssize_t n = ::read(s_readFd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            // The handler may remove the signals (or reinstall them).
            std::function<void(int)> onSignal = s_onSignal;
            if (onSignal) {
                onSignal(bytes[i]);
            }
            if (s_readFd < 0) {
                return;
            }
        }
    }
}

} // namespace

void InstallTerminationSignals(std::function<void(int signalNumber)> onSignal)
{
    RemoveTerminationSignals();
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    s_readFd = fds[0];
    s_writeFd = fds[1];
    s_onSignal = std::move(onSignal);
    s_pNotifier = std::make_unique<QSocketNotifier>(s_readFd, QSocketNotifier::Read);
    QObject::connect(s_pNotifier.get(), &QSocketNotifier::activated, [] { DrainPipe(); });

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &s_previous[i]);
    }
}

void RemoveTerminationSignals()
{
    if (s_readFd < 0) {
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &s_previous[i], nullptr);
    }
    int writeFd = s_writeFd;
    s_writeFd = -1;
    // Deleting the notifier from inside its own activation is not allowed.
    if (s_pNotifier) {
        s_pNotifier->setEnabled(false);
        s_pNotifier.release()->deleteLater();
    }
    ::close(writeFd);
    ::close(s_readFd);
    s_readFd = -1;
    s_onSignal = nullptr;
}
