#include "visual/CChrono.h"

#include "platform/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
uint64_t WholeSeconds()
{
    return GetTickCount64() / 1000;
}
} // namespace

CChrono::~CChrono()
{
    Stop();
}

bool CChrono::Start(uint32_t durationMs)
{
    std::scoped_lock lock(m_cs);
    m_dwDuration = durationMs;
    m_bStop = false;
    if (m_thread.IsRunning()) {
        return true;
    }
    m_thread.Join();
    m_thread.Start("countdown", [this] { ThreadLoop(); });
    return true;
}

void CChrono::Stop()
{
    std::scoped_lock lock(m_cs);
    m_bStop = true;
    // The thread only tries the lock, so it sees the flag at its next pass.
    m_thread.Join();
}

void CChrono::ThreadLoop()
{
    const uint64_t start = WholeSeconds();
    while (!m_bStop) {
        // A millisecond per pass instead of spinning a core; the count stays
        // in whole seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (WholeSeconds() - start >= m_dwDuration / 1000) {
            m_bExpired = true;
            m_bStop = true;
        }
    }
}
