#include "streaming/CInternet.h"
#include "streaming/StreamSettings.h"
#include "tests/streaming/StreamServer.h"
#include "support/LoopbackNetwork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

using namespace streamtest;

namespace {

std::string ClosedPortUrl()
{
    return "http://127.0.0.1:" + std::to_string(streamtest::ClosedPort()) + "/";
}

std::string Text(const CInternet& c)
{
    char b[64];
    EXPECT_TRUE(c.GetStateText(b));
    return b;
}

class InternetThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseLoopbackNetwork("");
    }
    void TearDown() override
    {
        EndLoopbackNetwork();
    }
    StreamServer m_server; // a loopback listener
};

} // namespace

// The states through failures and a success: first failure, further
// failures, no network (the count keeps growing), success; the default
// address is the setting.
TEST_F(InternetThreads, StatesAndFailureCount)
{
    const std::string open = m_server.Url("/");
    const std::string closed = ClosedPortUrl();
    CInternet c;
    EXPECT_EQ(Text(c), "Inconnu");
    struct Step
    {
        bool network;
        const std::string* url;
        bool result;
        InternetConnState state;
        uint32_t failures;
        const char* text;
    } const steps[] = {
        {true, &closed, false, kInternetNoInternet, 1, "Pas de réseau Internet"},
        {true, &closed, false, kInternetWaiting, 2, "Attente de connexion réseau.."},
        {true, &open, true, kInternetConnected, 0, "Connecté"},
        {false, &open, false, kInternetNoNetwork, 1, "Pas de réseau"},
        {false, &open, false, kInternetNoNetwork, 2, "Pas de réseau"},
        {true, &closed, false, kInternetWaiting, 3, "Attente de connexion réseau..."},
        {true, &closed, false, kInternetWaiting, 4, "Attente de connexion réseau...."},
        {true, &closed, false, kInternetWaiting, 5, "Attente de connexion réseau"},
        {true, &closed, false, kInternetWaiting, 6, "Attente de connexion réseau."},
        {true, &closed, false, kInternetWaiting, 7, "Attente de connexion réseau.."},
    };
    int i = 0;
    for (const Step& s : steps) {
        SetLoopbackNetworkUp(s.network);
        std::strcpy(g_szConnectivityCheckUrl, s.url->c_str());
        EXPECT_EQ(c.Check(nullptr), s.result) << "step " << i;
        EXPECT_EQ(c.GetState(), s.state) << "step " << i;
        EXPECT_EQ(c.GetFailureCount(), s.failures) << "step " << i;
        EXPECT_EQ(Text(c), s.text) << "step " << i;
        ++i;
    }
    EXPECT_FALSE(c.GetStateText(nullptr));
    // An address given by the caller wins over the setting.
    EXPECT_TRUE(c.Check(open.c_str()));
}

// Only a TCP connection is made: no request reaches the listener.
TEST_F(InternetThreads, ConnectsWithoutARequest)
{
    EXPECT_TRUE(CInternet::CanConnect(m_server.Url("/probe").c_str()));
    // The server counts a hit only after reading a complete request header, so a bare connection
    // leaves 0.
    EXPECT_EQ(m_server.Connections("/probe"), 0);
    EXPECT_FALSE(CInternet::CanConnect(ClosedPortUrl().c_str()));
    EXPECT_FALSE(CInternet::CanConnect(""));
    EXPECT_FALSE(CInternet::CanConnect(nullptr));
}

// A check waiting for a connection that does not come (a listener whose
// queue is full drops the handshake) ends as soon as it is cancelled, so a
// stopped web radio or station test never waits out the 10 s limit.
TEST_F(InternetThreads, CancelEndsACheckWaitingForItsConnection)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Fill the queue: these are never accepted.
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        queued.push_back(fd);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    CInternet check;
    const auto t = std::chrono::steady_clock::now();
    EXPECT_FALSE(check.Check(url.c_str(), &cancel));
    const auto took = std::chrono::steady_clock::now() - t;
    canceller.join();
    EXPECT_GE(took, std::chrono::milliseconds(250)); // it did wait for the connection
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    for (int fd : queued) {
        ::close(fd);
    }
    ::close(listener);
}

// The check speaks http and https only: an ftp address is not reachable
// Internet, and no connection is made to its host.
TEST_F(InternetThreads, ChecksOnlyOverHttp)
{
    CInternet c;
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(m_server.Port()) + "/";
    EXPECT_FALSE(c.Check(ftp.c_str()));
    EXPECT_EQ(m_server.Accepted(), 0);
    EXPECT_TRUE(c.Check(m_server.Url("/").c_str()));
    // The listener counts the connection on its own thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_server.Accepted() < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(m_server.Accepted(), 1);
}
