#pragma once
#include "streaming/CInternet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CMixout;
class CByteStream;

// Plays one web radio stream in a mixer slot and keeps it playing: a watch
// thread connects after a connectivity check, restarts a stream whose ring
// is nearly full and reconnects one that was lost, every 500 ms.
// Start and Stop on the user-interface thread; Connect, Disconnect and the
// watch on the watch thread (and inside Stop).
class CWebradio
{
public:
    static constexpr uint32_t kWatchPeriodMs = 500;

    CWebradio() = default;
    virtual ~CWebradio(); // ends a watch still running, without touching the mixer
    CWebradio(const CWebradio&) = delete;
    CWebradio& operator=(const CWebradio&) = delete;

    // False for a null address; when already running nothing changes.
    bool Start(const char* url, float levelDb, CMixout* mixer, const char* group);
    void Stop();

    // Momentary values for displays, read without the lock.
    int GetSlot() const { return m_nSlot.load(); }
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsStreamAbsent() const { return m_bReconnectPending.load() != 0; }
    int32_t GetFillPercent() const { return m_nFillPercent.load(); }

private:
    bool Connect();
    void Disconnect();
    void WebradioWatchThread();

    // guarded by m_cs
    char m_szUrl[260] = {};
    float m_fLevelDb = 0.0f;
    CMixout* m_pMixer = nullptr;
    char m_szGroup[20] = {};
    std::atomic<int> m_nSlot{0};
    uint32_t m_dwSerial = 0; // of our Play: the slot may be freed behind our back
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<int32_t> m_bReconnectPending{0};
    std::atomic<int32_t> m_nFillPercent{0};
    CInternet m_Internet; // watch thread only
    std::recursive_mutex m_cs;
    std::thread m_Watch;
    CByteStream* m_pStream = nullptr; // owned by the slot's MPEG source
};

extern CWebradio g_WebradioProgramme;
extern CWebradio g_WebradioTest;
