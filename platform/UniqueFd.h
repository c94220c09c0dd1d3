#pragma once
#include <unistd.h>

#include <utility>

// Owns one raw file descriptor and closes it when it goes; -1 holds none.
// Movable, not copyable. Not shared between threads without the owner's lock.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes what it holds (a failed close is not reported), then holds fd.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0 && m_fd != fd) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    // Closes now; false when the close failed (a writer's last error) or
    // nothing was held.
    bool Close()
    {
        const int fd = Release();
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};
