#include "streaming/CIcecast.h"

#include "audio/CFIFOCache.h"
#include "platform/Paths.h"
#include "streaming/StreamSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

std::atomic<uint32_t> s_dwStarvationMs{CIcecast::kDefaultStarvationMs};

// The pause between two checks of a waiting read, and the perform thread's
// polling period.
constexpr auto kReadPause = std::chrono::milliseconds(10);
constexpr auto kPerformPeriod = std::chrono::milliseconds(10);

thread_local CIcecast::Outcome t_LastStopped;

} // namespace

void CurlEasyDeleter::operator()(CURL* h) const
{
    curl_easy_cleanup(h);
}

bool LimitToHttp(CURL* h)
{
    return curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

void CIcecast::MultiDeleter::operator()(CURLM* h) const
{
    curl_multi_cleanup(h);
}

void CIcecast::SetStarvationMs(uint32_t ms)
{
    s_dwStarvationMs.store(ms);
}

uint32_t CIcecast::GetStarvationMs()
{
    return s_dwStarvationMs.load();
}

CIcecast::CIcecast(const char* url)
{
    CopyText(m_szUrl, sizeof m_szUrl, url ? url : "");
    if (g_szSmallRingStreamUrl[0] != '\0' && std::strcmp(m_szUrl, g_szSmallRingStreamUrl) == 0) {
        m_dwRingCapacity = kSmallRingBytes;
    }
    m_pRing = std::make_unique<CFIFOCache>(static_cast<int32_t>(m_dwRingCapacity));
}

CIcecast::~CIcecast()
{
    // Destroying a std::thread that is still joinable terminates the program, so the perform
    // thread is joined here.
    Stop();
}

bool CIcecast::Start()
{
    std::scoped_lock startStop(m_csStartStop);
    std::scoped_lock lock(m_cs);
    if (m_bRunning) {
        return true;
    }
    m_bStop = false;
    m_bEnded = false;
    m_bHoldingBack = false;
    m_dwMargin = 0;
    m_qwReceived = 0;
    m_pEasy.reset(curl_easy_init());
    bool ok = m_pEasy != nullptr;
    ok = ok && LimitToHttp(m_pEasy.get());
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_URL, m_szUrl) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    // An error page is not audio: the transfer fails at its status line.
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    // Many stations answer "ICY 200 OK", which libcurl reads as HTTP/1.0 once
    // a response without an HTTP/1.x status line is allowed.
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_HTTP09_ALLOWED, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(m_pEasy.get(), CURLOPT_WRITEFUNCTION, &CIcecast::IcecastWriteCallback) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_pEasy.get(), CURLOPT_USERAGENT, "Quorvel") == CURLE_OK;
    if (ok) {
        m_pMulti.reset(curl_multi_init());
        ok = m_pMulti != nullptr;
    }
    ok = ok && curl_multi_add_handle(m_pMulti.get(), m_pEasy.get()) == CURLM_OK;
    if (!ok) {
        m_pMulti.reset();
        m_pEasy.reset();
        return false;
    }
    m_bEasyAdded = true;
    m_PerformThread.Start("http-perform", [this] { IcecastPerformThread(); });
    m_bRunning = true;
    return true;
}

void CIcecast::IcecastPerformThread()
{
    // The multi handle is only touched here while the thread runs; Stop
    // releases it after the join.
    CURLM* multi = m_pMulti.get();
    for (;;) {
        std::this_thread::sleep_for(kPerformPeriod);
        int stillRunning = 0;
        const CURLMcode r = curl_multi_perform(multi, &stillRunning);
        if (m_bStop) {
            return;
        }
        if (r != CURLM_CALL_MULTI_PERFORM && !(r == CURLM_OK && stillRunning > 0)) {
            // The server closed the stream or the transfer failed: the ring
            // drains, then the stream reads as ended.
            m_bEnded = true;
            return;
        }
    }
}

size_t CIcecast::IcecastWriteCallback(char* data, size_t size, size_t count, void* user)
{
    const size_t bytes = size * count;
    auto* self = static_cast<CIcecast*>(user);
    if (self && self->m_pRing && bytes > 0 && bytes <= self->m_dwRingCapacity) {
        std::scoped_lock lock(self->m_cs);
        self->m_qwReceived += bytes;
        // Whole or not at all: a piece that does not fit is dropped and the
        // transfer goes on.
        self->m_pRing->Write(data, static_cast<uint32_t>(bytes));
    }
    return bytes;
}

uint32_t CIcecast::Read(void* buffer, uint32_t n)
{
    m_bLost = false;
    if (!buffer || n == 0) {
        return 0;
    }
    const auto limit = std::chrono::milliseconds(s_dwStarvationMs.load());
    auto noted = std::chrono::steady_clock::now();
    uint32_t lastFill = 0;
    for (;;) {
        {
            // Released before the pause below; a reader sleeping with the lock would keep the
            // callback from adding the bytes it waits for.
            std::scoped_lock lock(m_cs);
            if (!m_bRunning || m_bStop) {
                return 0;
            }
            // Between two checks only the write callback changes the fill.
            const uint32_t fill = m_pRing->GetFill();
            const auto now = std::chrono::steady_clock::now();
            // Any change of the fill restarts the limit. With a limit of 3000 ms, n = 4096 and a
            // fill stuck at 1000, the first check notes the time and the read gives up about 3
            // seconds later.
            if (fill != lastFill) {
                noted = now;
            } else if (now - noted >= limit) {
                m_bLost = true;
                return 0;
            }
            lastFill = fill;
            if (fill >= n) {
                return m_pRing->Read(buffer, n);
            }
        }
        std::this_thread::sleep_for(kReadPause);
    }
}

uint32_t CIcecast::ReadAvailable(void* buffer, uint32_t n)
{
    if (!buffer || n == 0) {
        return 0;
    }
    std::scoped_lock lock(m_cs);
    if (!m_bRunning || m_bStop) {
        return 0;
    }
    return m_pRing->Read(buffer, n);
}

bool CIcecast::IsEnded()
{
    if (!m_bRunning || m_bStop) {
        return true;
    }
    return m_bEnded && GetFill() == 0;
}

uint32_t CIcecast::GetOpenTimeoutMs() const
{
    return s_dwStarvationMs.load();
}

void CIcecast::SetMargin(uint32_t bytes)
{
    std::scoped_lock lock(m_cs);
    m_dwMargin = std::clamp(bytes, m_dwRingCapacity / 50, m_dwRingCapacity / 2);
    m_bHoldingBack = m_bRunning && !m_bEnded && m_pRing->GetFill() < m_dwMargin;
}

bool CIcecast::IsHoldingBack()
{
    if (!m_bHoldingBack) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    // Once reached, the margin is not asked again: from then on the ring
    // is the reserve, and a stream that drains it counts as lost. What an
    // ended transfer left plays out.
    if (!m_bRunning || m_bStop || m_bEnded || m_pRing->GetFill() >= m_dwMargin) {
        m_bHoldingBack = false;
    }
    return m_bHoldingBack;
}

CIcecast::Outcome CIcecast::TakeLastStopped()
{
    Outcome taken = t_LastStopped;
    t_LastStopped = Outcome{};
    return taken;
}

bool CIcecast::Stop()
{
    std::scoped_lock startStop(m_csStartStop);
    if (!m_bRunning) {
        return true;
    }
    m_bStop = true;
    // Without the lock: the write callback may be waiting for it.
    m_PerformThread.Join();
    std::scoped_lock lock(m_cs);
    Outcome outcome;
    outcome.stopped = true;
    outcome.bodyBytes = m_qwReceived;
    const char* type = nullptr;
    if (curl_easy_getinfo(m_pEasy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        // The station's own words: printable ASCII only, bounded.
        size_t n = 0;
        for (; type[n] && n + 1 < sizeof outcome.szContentType; ++n) {
            const unsigned char c = static_cast<unsigned char>(type[n]);
            outcome.szContentType[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        outcome.szContentType[n] = '\0';
    }
    t_LastStopped = outcome;
    m_bStop = false;
    m_bHoldingBack = false;
    m_pRing->Reset();
    ReleaseHandles();
    m_bRunning = false;
    return true;
}

void CIcecast::ReleaseHandles()
{
    // The easy handle has to leave the multi handle before either is cleaned up. The perform
    // thread is already joined, so nothing else is using them.
    if (m_bEasyAdded) {
        curl_multi_remove_handle(m_pMulti.get(), m_pEasy.get());
        m_bEasyAdded = false;
    }
    m_pMulti.reset();
    m_pEasy.reset();
}

int32_t CIcecast::GetFillPercent()
{
    std::scoped_lock lock(m_cs);
    return m_pRing->GetFillPercent();
}

uint32_t CIcecast::GetFill()
{
    std::scoped_lock lock(m_cs);
    return m_pRing->GetFill();
}
