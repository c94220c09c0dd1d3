#include "support/Fifo.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

bool MakeFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0600) == 0;
}

namespace {

void OpenWriters(const std::vector<std::string>& fifos)
{
    for (const std::string& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

} // namespace

bool ReturnsWithin(std::chrono::milliseconds deadline, const std::vector<std::string>& fifos,
                   const std::function<void()>& code)
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread worker([&] {
        code();
        std::scoped_lock guard(lock);
        finished = true;
        done.notify_all();
    });
    bool inTime;
    {
        std::unique_lock guard(lock);
        inTime = done.wait_for(guard, deadline, [&] { return finished; });
    }
    // Released until it has returned: a blocked reader may come back to a
    // FIFO again, so writers are opened (and closed at once) each round.
    for (int round = 0; !inTime && round < 600; ++round) {
        OpenWriters(fifos);
        std::unique_lock guard(lock);
        if (done.wait_for(guard, std::chrono::milliseconds(100), [&] { return finished; })) {
            break;
        }
    }
    {
        std::scoped_lock guard(lock);
        if (!finished) {
            // Blocked by something no writer releases: end the run loudly
            // rather than hang it.
            std::fprintf(stderr, "ReturnsWithin: the code is still blocked after its FIFOs were released\n");
            std::abort();
        }
    }
    worker.join();
    return inTime;
}

struct FifoReleaser::State
{
    std::mutex lock;
    std::condition_variable wake;
    bool ending = false;
    bool released = false;
};

FifoReleaser::FifoReleaser(std::chrono::milliseconds deadline, std::vector<std::string> fifos)
    : m_pState(std::make_shared<State>())
{
    m_thread = std::thread([state = m_pState, deadline, fifos = std::move(fifos)] {
        std::unique_lock guard(state->lock);
        if (state->wake.wait_for(guard, deadline, [&] { return state->ending; })) {
            return;
        }
        while (!state->ending) {
            state->released = true;
            OpenWriters(fifos);
            state->wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return state->ending; });
        }
    });
}

FifoReleaser::~FifoReleaser()
{
    {
        std::scoped_lock guard(m_pState->lock);
        m_pState->ending = true;
    }
    m_pState->wake.notify_all();
    m_thread.join();
}

bool FifoReleaser::Released() const
{
    std::scoped_lock guard(m_pState->lock);
    return m_pState->released;
}
