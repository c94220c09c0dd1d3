#include "streaming/CWebradio.h"

#include "audio/CMixout.h"
#include "core/Trace.h"
#include "platform/Paths.h"
#include "audio/CByteStream.h"

#include <chrono>

CWebradio g_WebradioProgramme;
CWebradio g_WebradioTest;

CWebradio::~CWebradio()
{
    // The owner stops first; at process exit the mixer may be gone already,
    // so only the thread is ended here.
    m_bStop = true;
    if (m_Watch.joinable()) {
        m_Watch.join();
    }
}

bool CWebradio::Start(const char* url, float levelDb, CMixout* mixer, const char* group)
{
    if (!url) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (!m_bRunning) {
        Trace(true, "Webradio : Start\n");
        CopyText(m_szUrl, sizeof m_szUrl, url);
        m_fLevelDb = levelDb;
        m_pMixer = mixer;
        CopyText(m_szGroup, sizeof m_szGroup, group ? group : "");
        m_bStop = false;
        m_Watch = std::thread([this] { WebradioWatchThread(); });
        m_bRunning = true;
    }
    return true;
}

bool CWebradio::Connect()
{
    if (!m_pMixer) {
        return false;
    }
    PlayOptions options;
    options.group = m_szGroup[0] ? m_szGroup : nullptr;
    options.levelDb = m_fLevelDb;
    options.fadeInMs = 1000;
    const MixSlotRef played = m_pMixer->PlayInGroup(m_szUrl, options);
    if (!played) {
        return false;
    }
    m_nSlot = played.slot;
    m_dwSerial = played.serial;
    m_pStream = m_pMixer->GetSlotStream(played.slot);
    return true;
}

void CWebradio::Disconnect()
{
    // Only while the slot still holds our sound: otherwise the stream was
    // deleted with it and the slot may hold someone else's. The mixer checks
    // the serial and stops the stream under one lock, so a StopAll on
    // another thread cannot delete it in between.
    if (m_nSlot != 0 && m_pMixer) {
        if (m_pStream) {
            // A mixing-thread read waiting on it returns at once.
            (void)m_pMixer->WithSlotStreamIfSerial({m_nSlot, m_dwSerial},
                                                   [](CByteStream* stream) { stream->Stop(); });
        }
        m_pMixer->FreeSlotIfSerial({m_nSlot, m_dwSerial});
    }
    m_pStream = nullptr;
    m_nSlot = 0;
    m_dwSerial = 0;
}

void CWebradio::WebradioWatchThread()
{
    m_bReconnectPending = 1;
    while (!m_bStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPeriodMs));
        if (m_bStop) {
            break;
        }
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (m_nSlot != 0 && m_pMixer->GetSlotSerial(m_nSlot) != m_dwSerial) {
            // Freed behind our back (the mixer stopped everything): lost.
            m_pStream = nullptr;
            m_nSlot = 0;
            m_dwSerial = 0;
            m_nFillPercent = 0;
            m_bReconnectPending = 1;
        }
        if (m_pStream) {
            // Reached only through the mixer, checked by serial: a slot freed
            // since the test above took the stream along, which reads as an
            // empty ring, so as a loss.
            int32_t fill = 0;
            bool running = false;
            (void)m_pMixer->WithSlotStreamIfSerial({m_nSlot, m_dwSerial}, [&](CByteStream* stream) {
                fill = stream->GetFillPercent();
                running = !stream->IsEnded();
            });
            m_nFillPercent = fill;
            if (fill >= 97 && running) {
                Trace(true, "Webradio : Buffer Overload => Stop/Start\n");
                Disconnect();
                if (!Connect()) {
                    m_bReconnectPending = 1;
                }
            }
            if (fill < 1) {
                Trace(true, "Webradio : Perte du flux webradio\n");
                Disconnect();
                m_nFillPercent = 0;
                m_bReconnectPending = 1;
            }
        }
        if (m_bReconnectPending && m_Internet.Check(nullptr) && Connect()) {
            m_bReconnectPending = 0;
        }
    }
}

void CWebradio::Stop()
{
    std::scoped_lock lock(m_cs);
    if (!m_bRunning) {
        return;
    }
    Trace(true, "Webradio : Stop\n");
    Disconnect();
    m_bStop = true;
    if (m_Watch.joinable()) {
        m_Watch.join();
    }
    m_bRunning = false;
    m_bStop = false;
    m_nFillPercent = 0;
}
