#include "platform/Sync.h"

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

CEventObject::CEventObject(bool manualReset, bool initialState)
    : m_bManualReset(manualReset), m_bSignalled(initialState)
{
}

void CEventObject::Set()
{
    // Notified under the lock: a waiter that wakes (or times out) and sees the
    // flag may destroy the event at once, which must not happen while this
    // call still uses the condition variable.
    std::scoped_lock lock(m_mutex);
    m_bSignalled = true;
    // A manual-reset event releases every waiter, an auto-reset one a single.
    if (m_bManualReset) {
        m_cv.notify_all();
    } else {
        m_cv.notify_one();
    }
}

void CEventObject::Reset()
{
    std::scoped_lock lock(m_mutex);
    m_bSignalled = false;
}

bool CEventObject::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto signalled = [this] { return m_bSignalled; };
    if (timeoutMs == kInfinite) {
        m_cv.wait(lock, signalled);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
        return false;
    }
    if (!m_bManualReset) {
        m_bSignalled = false;
    }
    return true;
}

CThread::~CThread()
{
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach(); // destroyed by its own thread: it cannot wait for itself
        return;
    }
    Join();
}

bool CThread::Start(std::function<void()> fn, bool aboveNormalPriority)
{
    return Start("quorvel", std::move(fn), aboveNormalPriority);
}

bool CThread::Start(const char* name, std::function<void()> fn, bool aboveNormalPriority)
{
    if (!fn || m_bRunning.load()) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join(); // the previous run has returned
    }
    m_bRunning.store(true);
    try {
        char shortName[16] = {};
        std::strncpy(shortName, name ? name : "quorvel", sizeof shortName - 1);
        m_thread = std::thread([this, fn = std::move(fn), aboveNormalPriority, shortName] {
            (void)pthread_setname_np(pthread_self(), shortName);
            if (aboveNormalPriority) {
                SetCurrentThreadAboveNormal();
            }
            fn();
            m_bRunning.store(false);
        });
    } catch (const std::system_error&) {
        m_bRunning.store(false);
        return false;
    }
    return true;
}

bool CThread::IsRunning() const
{
    return m_bRunning.load();
}

void CThread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void SetCurrentThreadAboveNormal()
{
    // On Linux a nice value applies to one thread when given its id. Lowering
    // it needs a privilege the player usually lacks; then nothing changes.
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current - 2);
}
