#pragma once
#include "platform/Paths.h"
#include "streaming/CInternet.h"
#include "streaming/StreamSettings.h"

#include <atomic>
#include <string>

// The network as the streaming code sees it in a test: the streaming
// settings at their defaults, a network probe the test switches (up at
// first) and the connectivity check on checkUrl (a loopback server's
// address; "" keeps the default). EndLoopbackNetwork puts the probe and the
// check's address back.
inline std::atomic<bool> g_bLoopbackNetworkUp{true};

inline void SetLoopbackNetworkUp(bool up)
{
    g_bLoopbackNetworkUp = up;
}

inline void UseLoopbackNetwork(const std::string& checkUrl)
{
    InstallStreaming(nullptr);
    g_bLoopbackNetworkUp = true;
    CInternet::SetNetworkProbe([] { return g_bLoopbackNetworkUp.load(); });
    if (!checkUrl.empty()) {
        CopyText(g_szConnectivityCheckUrl, sizeof g_szConnectivityCheckUrl, checkUrl.c_str());
    }
}

inline void EndLoopbackNetwork()
{
    CInternet::SetNetworkProbe(nullptr);
    CopyText(g_szConnectivityCheckUrl, sizeof g_szConnectivityCheckUrl, kDefaultConnectivityCheckUrl);
}
