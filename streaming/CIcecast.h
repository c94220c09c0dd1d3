#pragma once
#include "audio/CByteStream.h"
#include "platform/Sync.h"
#include "streaming/CurlEasy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CFIFOCache;
typedef void CURLM;

// One HTTP audio stream received with libcurl into a byte ring, which the
// MPEG source decodes (as a CByteStream). The transfer runs on a perform
// thread of its own; ReadAvailable runs on the thread that decodes (the
// opener of the MPEG source, then the mixing thread) and never waits; the
// web radio's watch reads the fill and may Stop.
//
// A status of 400 or more fails the transfer before any byte reaches the
// ring; at most kMaxRedirects redirects are followed, over http and https
// only; a station answering "ICY 200 OK" is taken as HTTP/1.0.
class CIcecast : public CByteStream
{
public:
    static constexpr uint32_t kRingBytes = 800000;
    static constexpr uint32_t kSmallRingBytes = 100000; // the stream named by g_szSmallRingStreamUrl
    static constexpr uint32_t kDefaultStarvationMs = 3000;
    static constexpr long kMaxRedirects = 10;

    explicit CIcecast(const char* url);
    ~CIcecast() override; // stops a stream still running
    CIcecast(const CIcecast&) = delete;
    CIcecast& operator=(const CIcecast&) = delete;

    // Sets up and starts the transfer; true at once when it already runs.
    [[nodiscard]] bool Start();
    // Waits until n bytes are buffered and copies exactly n of them. 0 when
    // not running, being stopped, or when nothing new arrived for the
    // starvation limit (the lost flag is then set). Any thread but the
    // perform thread.
    uint32_t Read(void* buffer, uint32_t n);
    // Up to n of the bytes buffered now; never waits.
    uint32_t ReadAvailable(void* buffer, uint32_t n) override;
    // Ends the transfer, empties the ring, releases the handles. Any thread
    // but the perform thread; the caller must not hold the stream's lock.
    bool Stop() override;
    // Not running, or the transfer ended (the server closed it, it failed).
    bool IsEnded() override;
    // The starvation limit.
    uint32_t GetOpenTimeoutMs() const override;
    // The margin, kept between 2 % of the ring (twice what the web radio's
    // watch takes for a lost stream) and half of it.
    void SetMargin(uint32_t bytes) override;
    bool IsHoldingBack() override;

    bool IsLost() const { return m_bLost.load(); }
    bool IsRunning() const { return m_bRunning.load(); }
    // The ring's fill in whole percent, taken under the stream's lock.
    int32_t GetFillPercent() override;
    uint32_t GetFill();
    uint32_t GetCapacity() const { return m_dwRingCapacity; }
    const char* GetUrl() const { return m_szUrl; }

    // How long a read waits without new data before it gives up; tests
    // shorten it. Applies to reads that begin afterwards.
    static void SetStarvationMs(uint32_t ms);
    static uint32_t GetStarvationMs();

    // What a stream had received when it was stopped. The stream stopped
    // last on a thread leaves it to that thread: the web radio's watch, whose
    // play fails when its source finds no audio, reads it to tell a station
    // that answered with another format from one that did not answer.
    struct Outcome
    {
        bool stopped = false;        // a running stream was stopped on this thread
        uint64_t bodyBytes = 0;      // bytes of the body received
        char szContentType[64] = {}; // as the station said, "" when it did not
    };
    static Outcome TakeLastStopped();

    // libcurl's write callback, on the perform thread.
    static size_t IcecastWriteCallback(char* data, size_t size, size_t count, void* user);

private:
    struct MultiDeleter
    {
        void operator()(CURLM* h) const;
    };

    void IcecastPerformThread();
    void ReleaseHandles();

    // guarded by m_cs
    CurlEasyHandle m_pEasy;
    std::unique_ptr<CURLM, MultiDeleter> m_pMulti;
    bool m_bEasyAdded = false;
    CThread m_PerformThread; // joined by Stop without the lock
    // fixed after construction
    uint32_t m_dwRingCapacity = kRingBytes;
    std::unique_ptr<CFIFOCache> m_pRing; // guarded by m_cs
    // Set before the lock is taken, so that a stop always reaches a waiting
    // reader and the perform thread.
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false}; // written under m_cs
    std::atomic<bool> m_bLost{false};    // reader's thread
    std::atomic<bool> m_bEnded{false};   // the perform thread ended on its own
    std::atomic<bool> m_bHoldingBack{false};
    uint32_t m_dwMargin = 0;             // guarded by m_cs
    uint64_t m_qwReceived = 0;           // body bytes, guarded by m_cs
    char m_szUrl[260] = {};              // fixed after construction
    std::recursive_mutex m_cs;
    // Serialises Start and Stop (the watch and the slot's close may stop at
    // once); taken before m_cs, never by the perform thread.
    std::mutex m_csStartStop;
};
