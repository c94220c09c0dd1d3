#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on loopback for the stream tests: each path has a
// route that says what its connections receive. One thread per connection;
// the destructor closes every socket and joins every thread.
namespace streamtest {

// A loopback port nobody listens on.
inline int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Route
{
    enum Kind
    {
        kBody,     // the body, paced, then close (or loop)
        kSilent,   // headers, then nothing until the server ends
        kRedirect, // 302 to location
    };
    Kind kind = kBody;
    std::string body;
    uint32_t bytesPerSecond = 0; // 0: as fast as the socket takes it (1: one byte a second)
    bool loop = false;           // send the body again and again
    size_t closeAfter = 0;       // close after this many body bytes (0: no limit)
    std::string location;        // kRedirect
    size_t burstBytes = 0;       // sent at once before the paced rest, as servers burst on connect
    std::string contentType = "audio/mpeg";
    // The status line of kBody and kSilent: "ICY 200 OK" as many stations
    // answer, or an error status sent with the body all the same.
    std::string statusLine = "HTTP/1.0 200 OK";
};

class StreamServer
{
public:
    StreamServer()
    {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // sin_port stays 0, so the kernel assigns a free port; getsockname reads it back for
        // Url().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_nListen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
        // Started last, when the socket is listening and the port is known.
        m_Accept = std::thread([this] { AcceptLoop(); });
    }

    ~StreamServer()
    {
        // Set before the shutdown, so that AcceptLoop takes the failing accept4 as the end and
        // does not retry.
        m_bStop = true;
        ::shutdown(m_nListen, SHUT_RDWR);
        // After this join no connection or thread can be added, so the lists below are complete.
        m_Accept.join();
        ::close(m_nListen);
        std::vector<std::thread> threads;
        {
            std::scoped_lock lock(m_cs);
            // Only shut down here, which wakes a blocked recv or send; the serving thread still
            // owns the descriptor and closes it in Finish.
            for (int fd : m_Open) {
                ::shutdown(fd, SHUT_RDWR);
            }
            threads.swap(m_Threads);
        }
        // Joined without m_cs, because each thread takes that lock in Finish and would otherwise
        // deadlock with this one.
        for (std::thread& t : threads) {
            t.join();
        }
    }

    void SetRoute(const std::string& path, const Route& route)
    {
        std::scoped_lock lock(m_cs);
        m_Routes[path] = route;
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
    }
    int Port() const { return m_nPort; }

    // Requests received for a path so far.
    int Connections(const std::string& path)
    {
        std::scoped_lock lock(m_cs);
        return m_Hits[path];
    }
    // When each request for a path came.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes(const std::string& path)
    {
        std::scoped_lock lock(m_cs);
        return m_HitTimes[path];
    }
    // Connections accepted, whatever the client then said (or did not say).
    int Accepted() const { return m_nAccepted.load(); }
    // Ends every open connection, as a station whose source stops; new
    // requests still get their route.
    void DropConnections()
    {
        std::scoped_lock lock(m_cs);
        for (int fd : m_Open) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    std::string LastRequest()
    {
        std::scoped_lock lock(m_cs);
        return m_szLastRequest;
    }

private:
    void AcceptLoop()
    {
        while (!m_bStop) {
            const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (m_bStop) {
                    return;
                }
                continue;
            }
            ++m_nAccepted;
            std::scoped_lock lock(m_cs);
            m_Open.push_back(fd);
            m_Threads.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Repeats send because it may take only part of the data. MSG_NOSIGNAL turns a client that has
    // gone into an error return instead of a SIGPIPE. False also means that shutdown cut the
    // transfer short.
    bool SendAll(int fd, const char* p, size_t n)
    {
        while (n > 0 && !m_bStop) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) {
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return n == 0;
    }

    void Serve(int fd)
    {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) {
                Finish(fd);
                return;
            }
            request.append(buf, static_cast<size_t>(r));
        }
        const size_t sp = request.find(' ');
        const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        Route route;
        bool known = false;
        {
            std::scoped_lock lock(m_cs);
            m_szLastRequest = request;
            ++m_Hits[path];
            m_HitTimes[path].push_back(std::chrono::steady_clock::now());
            auto it = m_Routes.find(path);
            known = it != m_Routes.end();
            if (known) {
                route = it->second;
            }
        }
        if (!known) {
            const std::string h = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            SendAll(fd, h.data(), h.size());
        } else if (route.kind == Route::kRedirect) {
            const std::string h =
                "HTTP/1.0 302 Found\r\nLocation: " + route.location + "\r\nContent-Length: 0\r\n\r\n";
            SendAll(fd, h.data(), h.size());
        } else {
            const std::string h = route.statusLine + "\r\nContent-Type: " + route.contentType + "\r\n\r\n";
            if (SendAll(fd, h.data(), h.size()) && route.kind == Route::kBody) {
                SendBody(fd, route);
            }
            while (route.kind == Route::kSilent && !m_bStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        Finish(fd);
    }

    void SendBody(int fd, const Route& route)
    {
        // Pieces every 10 ms at the route's rate; below 100 bytes a second,
        // single bytes further apart.
        const size_t piece = route.bytesPerSecond ? std::max<size_t>(1, route.bytesPerSecond / 100) : 16384;
        const auto period = route.bytesPerSecond && route.bytesPerSecond < 100
                                ? std::chrono::milliseconds(1000 / route.bytesPerSecond)
                                : std::chrono::milliseconds(10);
        size_t sent = 0;
        size_t pos = 0;
        size_t burst = route.burstBytes;
        auto next = std::chrono::steady_clock::now();
        while (!m_bStop && !route.body.empty()) {
            if (pos == route.body.size()) {
                if (!route.loop) {
                    return;
                }
                pos = 0;
            }
            size_t n = std::min(burst ? burst : piece, route.body.size() - pos);
            const bool paced = burst == 0;
            burst -= std::min(burst, n);
            if (route.closeAfter) {
                n = std::min(n, route.closeAfter - sent);
            }
            if (!SendAll(fd, route.body.data() + pos, n)) {
                return;
            }
            pos += n;
            sent += n;
            if (route.closeAfter && sent >= route.closeAfter) {
                return;
            }
            if (route.bytesPerSecond && paced) {
                next += period;
                while (!m_bStop && std::chrono::steady_clock::now() < next) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        }
    }

    void Finish(int fd)
    {
        // Removing and closing under one lock keeps the destructor from shutting down a descriptor
        // number that has been reused.
        std::scoped_lock lock(m_cs);
        for (auto it = m_Open.begin(); it != m_Open.end(); ++it) {
            if (*it == fd) {
                m_Open.erase(it);
                break;
            }
        }
        ::close(fd);
    }

    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Accept;
    std::mutex m_cs;
    std::vector<int> m_Open;
    std::vector<std::thread> m_Threads;
    std::map<std::string, Route> m_Routes;
    std::map<std::string, int> m_Hits;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> m_HitTimes;
    std::atomic<int> m_nAccepted{0};
    std::string m_szLastRequest;
};

// Returns an empty string when the file cannot be opened, the same as for an empty file, so
// callers that need data must check the size.
inline std::string ReadWholeFile(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

} // namespace streamtest
