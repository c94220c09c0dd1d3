/*
 * Tells whether the Internet can be reached, in two steps: a network interface that is up, then a
 * bare TCP connection made with libcurl. Check runs both and keeps the outcome as a state and a
 * run of failures, from which GetStateText builds the French text. Those two belong to each object
 * and have no lock, while the replaceable interface step is one atomic pointer shared by the whole
 * process.
 */
#include "streaming/CInternet.h"

#include "streaming/CurlEasy.h"
#include "streaming/StreamSettings.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>

namespace {

std::atomic<bool (*)()> s_pNetworkProbe{nullptr};

// A check that waits for an unreachable host would hold the web radio's
// lock, and so its Stop, for libcurl's default five minutes.
constexpr long kConnectTimeoutS = 10;

} // namespace

void CInternet::SetNetworkProbe(bool (*probe)())
{
    s_pNetworkProbe.store(probe);
}

bool CInternet::HasNetworkInterfaceUp()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool up = false;
    for (const ifaddrs* it = list; it && !up; it = it->ifa_next) {
        // getifaddrs may list an interface without an address, so a null ifa_addr is passed over.
        // IFF_UP says the interface is enabled, not that anything answers behind it.
        up = it->ifa_addr && (it->ifa_flags & IFF_UP) && !(it->ifa_flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return up;
}

namespace {

// A non-zero return makes libcurl abort the transfer, so curl_easy_perform fails and CanConnect
// returns false.
int CancelProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

} // namespace

bool CInternet::CanConnect(const char* url, const std::atomic<bool>* cancel)
{
    if (!url || !*url) {
        return false;
    }
    CurlEasyHandle easy(curl_easy_init());
    if (!easy) {
        return false;
    }
    CURL* h = easy.get();
    // Only the TCP connection to the address's host and port: no request.
    bool ok = LimitToHttp(h);
    ok = ok && curl_easy_setopt(h, CURLOPT_URL, url) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS) == CURLE_OK;
    if (cancel) {
        // libcurl skips the progress callback by default; without this option cancel would never
        // be looked at.
        ok = ok && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CancelProgress) == CURLE_OK;
        ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel)) == CURLE_OK;
    }
    return ok && curl_easy_perform(h) == CURLE_OK;
}

bool CInternet::Check(const char* url, const std::atomic<bool>* cancel)
{
    ++m_dwFailures;
    m_nState = kInternetChecking;
    bool (*probe)() = s_pNetworkProbe.load();
    if (!(probe ? probe() : HasNetworkInterfaceUp())) {
        m_nState = kInternetNoNetwork;
        return false;
    }
    if (CanConnect(url ? url : g_szConnectivityCheckUrl, cancel)) {
        m_dwFailures = 0;
        m_nState = kInternetConnected;
        return true;
    }
    // The current check is already counted: after a success, a first failure gives 1 and a second
    // gives 2, hence waiting. A check that found no interface counts too.
    m_nState = m_dwFailures == 1 ? kInternetNoInternet : kInternetWaiting;
    return false;
}

bool CInternet::GetStateText(char* out) const
{
    if (!out) {
        return false;
    }
    const char* text = "";
    switch (m_nState) {
    case kInternetUnknown:
        text = "Inconnu";
        break;
    case kInternetChecking:
        text = "Déconnecté";
        break;
    case kInternetNoNetwork:
        text = "Pas de réseau";
        break;
    case kInternetNoInternet:
        text = "Pas de réseau Internet";
        break;
    case kInternetWaiting:
        text = "Attente de connexion réseau";
        break;
    case kInternetConnected:
        text = "Connecté";
        break;
    }
    std::strcpy(out, text);
    if (m_nState == kInternetWaiting) {
        const size_t length = std::strlen(out);
        // Cycles from 0 to 4 dots: 4 failures show four, 5 show none, 6 show one.
        const uint32_t dots = m_dwFailures % 5;
        std::memset(out + length, '.', dots);
        out[length + dots] = '\0';
    }
    return true;
}
