#pragma once
#include <atomic>
#include <cstdint>

// InternetConnState: the outcome of the last check.
enum InternetConnState : int32_t
{
    kInternetUnknown = 0,
    kInternetChecking = 1,
    kInternetNoNetwork = 2,
    kInternetNoInternet = 3, // first failure since the last success
    kInternetWaiting = 4,    // a further failure
    kInternetConnected = 5,
};

// Is the Internet reachable now? Asked before every (re)connection of a web
// radio. No lock: each object is used by one thread at a time.
class CInternet
{
public:
    CInternet() = default;
    virtual ~CInternet() = default;

    // Blocks while the check runs: a network interface up other than
    // loopback, then a TCP connection to the address's host and port. url
    // null means g_szConnectivityCheckUrl.
    // cancel, when given and set, ends a check waiting for its connection
    // (as a failure).
    [[nodiscard]] bool Check(const char* url, const std::atomic<bool>* cancel = nullptr);
    // The state's text (UTF-8); false only when out is null. out holds at
    // least 64 bytes.
    bool GetStateText(char* out) const;

    InternetConnState GetState() const { return m_nState; }
    uint32_t GetFailureCount() const { return m_dwFailures; }

    // The platform steps, usable on their own.
    static bool HasNetworkInterfaceUp();
    static bool CanConnect(const char* url, const std::atomic<bool>* cancel = nullptr);
    // Replaces the interface step (tests on machines whose only interface is
    // loopback); null restores it. Set before any check runs.
    static void SetNetworkProbe(bool (*probe)());

private:
    InternetConnState m_nState = kInternetUnknown;
    uint32_t m_dwFailures = 0; // checks since the last success, the current one included
};
