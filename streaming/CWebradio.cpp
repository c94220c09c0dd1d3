#include "streaming/CWebradio.h"

#include "audio/CByteStream.h"
#include "audio/CMixout.h"
#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "streaming/CIcecast.h"

#include <algorithm>
#include <chrono>
#include <thread>

CWebradio g_WebradioProgramme;
CWebradio g_WebradioTest;

// One Start's state, shared by the owner and its watch thread.
struct CWebradio::Watch
{
    // fixed after Start
    char szUrl[260] = {};
    float fLevelDb = 0.0f;
    CMixout* pMixer = nullptr;
    char szGroup[20] = {};
    HWND hNotifyWnd = kNoWindow;
    unsigned nNotifyMsg = 0;

    std::atomic<bool> bStop{false};
    std::atomic<bool> bEnded{false};
    // Set by the owner's destructor: the mixer may be gone, leave it alone.
    std::atomic<bool> bNoMixer{false};
    // The sound the watch put in the mixer, as the owner may read it;
    // written under csRef, so that the one who takes it frees it once.
    std::mutex csRef;
    std::atomic<int> nSlot{0};
    std::atomic<uint32_t> dwSerial{0};
    std::atomic<bool> bReconnectPending{true};
    std::atomic<int32_t> nFillPercent{0};

    // watch thread only
    CInternet internet;
    uint32_t dwBackoffMs = 0;   // before the next attempt after a failure
    uint64_t qwNextAttempt = 0; // tick of the next attempt
    // What the current run of failures was traced as; none outside a run.
    enum class Failure
    {
        kNone,
        kLost,        // lost, and lost again as long as a new connection did not hold
        kUnreachable, // no Internet, or the station did not answer with audio
        kUnplayable,  // the station answered with a stream that is not MPEG audio
    };
    Failure nTraced = Failure::kNone;
    // A connection holds once it has built its margin and kHeldMs have
    // passed since it was made; until then its loss counts as a failed
    // attempt.
    bool bOnTrial = false;
    uint64_t qwConnectedAt = 0;

    MixSlotRef Ref() const { return MixSlotRef{nSlot.load(), dwSerial.load()}; }

    // traced false: a retry within a run of failures, which the run's own
    // line covers.
    bool Connect(bool traced = true)
    {
        PlayOptions options;
        options.traced = traced;
        options.group = szGroup[0] ? szGroup : nullptr;
        options.levelDb = fLevelDb;
        options.fadeInMs = 1000;
        const MixSlotRef played = pMixer->PlayInGroup(szUrl, options);
        if (!played) {
            return false;
        }
        SetRef(played);
        return true;
    }

    void SetRef(MixSlotRef ref)
    {
        std::scoped_lock lock(csRef);
        dwSerial = ref.serial;
        nSlot = ref.slot;
    }

    // Takes our sound and frees it, only while the slot still holds it.
    // Any thread; the mixer is touched only when there is a sound.
    void Release()
    {
        MixSlotRef ref;
        {
            std::scoped_lock lock(csRef);
            ref = Ref();
            nSlot = 0;
            dwSerial = 0;
        }
        if (ref && !bNoMixer) {
            // A stop reaches the stream before the slot is freed.
            (void)pMixer->WithSlotStreamIfSerial(ref, [](CByteStream* stream) { stream->Stop(); });
            pMixer->FreeSlotIfSerial(ref);
        }
    }

    void Disconnect()
    {
        Release();
        nFillPercent = 0;
    }

    // A failed attempt: the next one after 1 s, 2 s, then every
    // kMaxBackoffMs; traced when a run of failures begins or changes kind.
    void Failed(Failure kind, const CIcecast::Outcome* outcome = nullptr)
    {
        if (nTraced != kind) {
            switch (kind) {
            case Failure::kLost:
                Trace(true, "Webradio : Perte du flux webradio\n");
                break;
            case Failure::kUnplayable:
                Trace(false,
                      "Webradio : format du flux non lisible (%s, %s), nouvel essai dans 1 s puis de plus en "
                      "plus espacé\n",
                      szUrl, outcome && outcome->szContentType[0] ? outcome->szContentType : "type inconnu");
                break;
            case Failure::kUnreachable:
            case Failure::kNone:
                Trace(false,
                      "Webradio : station injoignable (%s), nouvel essai dans 1 s puis de plus en plus "
                      "espacé\n",
                      szUrl);
                break;
            }
            nTraced = kind;
        }
        bReconnectPending = true;
        dwBackoffMs = dwBackoffMs == 0 ? kFirstBackoffMs : std::min(dwBackoffMs * 2, kMaxBackoffMs);
        qwNextAttempt = GetTickCount64() + dwBackoffMs;
    }

    void Lost()
    {
        Disconnect();
        if (bOnTrial) {
            bOnTrial = false;
            Failed(Failure::kLost);
            return;
        }
        Trace(true, "Webradio : Perte du flux webradio\n");
        nTraced = Failure::kLost;
        bReconnectPending = true;
        qwNextAttempt = 0; // at once
    }

    void Attempt()
    {
        const uint64_t now = GetTickCount64();
        if (now < qwNextAttempt) {
            return;
        }
        if (!internet.Check(nullptr, &bStop) || bStop) {
            if (!bStop) {
                Failed(Failure::kUnreachable);
            }
            return;
        }
        (void)CIcecast::TakeLastStopped();
        if (Connect(nTraced == Failure::kNone)) {
            bReconnectPending = false;
            bOnTrial = true;
            qwConnectedAt = GetTickCount64();
            return;
        }
        if (bStop) {
            return;
        }
        // A source that found no audio in what the station sent stopped its
        // stream here, on this thread.
        const CIcecast::Outcome outcome = CIcecast::TakeLastStopped();
        Failed(outcome.stopped && outcome.bodyBytes >= kUnplayableProofBytes ? Failure::kUnplayable
                                                                             : Failure::kUnreachable,
               &outcome);
    }

    void Pass()
    {
        if (nSlot != 0 && pMixer->GetSlotSerial(nSlot) != dwSerial) {
            // Freed behind our back (the mixer stopped everything): lost.
            SetRef(MixSlotRef{});
            nFillPercent = 0;
            bReconnectPending = true;
            bOnTrial = false;
            qwNextAttempt = 0;
        }
        if (nSlot != 0) {
            // Reached only through the mixer, checked by serial: a slot freed
            // since the test above took the stream along, which reads as an
            // empty ring, so as a loss.
            int32_t fill = 0;
            bool running = false;
            bool holdingBack = false;
            uint64_t silentMs = 0;
            (void)pMixer->WithSlotStreamIfSerial(Ref(), [&](CByteStream* stream) {
                fill = stream->GetFillPercent();
                running = !stream->IsEnded();
                holdingBack = stream->IsHoldingBack();
                silentMs = stream->GetMsWithoutAudio();
            });
            nFillPercent = fill;
            if (fill >= 97 && running) {
                Trace(true, "Webradio : Buffer Overload => Stop/Start\n");
                Disconnect();
                if (!Connect()) {
                    bReconnectPending = true;
                    qwNextAttempt = 0;
                }
            } else if ((fill < 1 && !holdingBack) || silentMs >= kSilentStreamMs) {
                // While the stream builds its margin only the silent limit
                // applies.
                Lost();
            } else if (bOnTrial && !holdingBack && GetTickCount64() - qwConnectedAt >= kHeldMs) {
                bOnTrial = false;
                if (nTraced != Failure::kNone) {
                    Trace(true, "Webradio : flux rétabli\n");
                }
                nTraced = Failure::kNone;
                dwBackoffMs = 0;
            }
        }
        if (bReconnectPending) {
            Attempt();
        }
    }
};

CWebradio::~CWebradio()
{
    // The owner stops first; at process exit the mixer may be gone already,
    // so only the threads are ended here.
    std::vector<Ending> watches;
    {
        std::scoped_lock lock(m_cs);
        watches.swap(m_Watches);
        m_pCurrent.reset();
    }
    for (Ending& e : watches) {
        e.watch->bNoMixer = true;
        e.watch->bStop = true;
    }
    for (Ending& e : watches) {
        e.thread->Join();
    }
}

void CWebradio::ReapEnded()
{
    for (auto it = m_Watches.begin(); it != m_Watches.end();) {
        if (it->watch->bEnded && it->watch != m_pCurrent) {
            it->thread->Join(); // has returned already
            it = m_Watches.erase(it);
        } else {
            ++it;
        }
    }
}

bool CWebradio::Start(const char* url, CMixout* mixer, const char* group, float levelDb)
{
    if (!url) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    ReapEnded();
    if (m_pCurrent) {
        return true;
    }
    Trace(true, "Webradio : Start\n");
    auto watch = std::make_shared<Watch>();
    CopyText(watch->szUrl, sizeof watch->szUrl, url);
    watch->fLevelDb = levelDb;
    watch->pMixer = mixer;
    CopyText(watch->szGroup, sizeof watch->szGroup, group ? group : "");
    watch->hNotifyWnd = m_hNotifyWnd;
    watch->nNotifyMsg = m_nNotifyMsg;
    auto thread = std::make_unique<CThread>();
    if (!thread->Start("webradio-watch", [watch] { WatchThread(watch); })) {
        Trace(true, "Webradio : pas de thread de surveillance, webradio non démarrée\n");
        return false;
    }
    m_pCurrent = watch;
    m_Watches.push_back(Ending{watch, std::move(thread)});
    return true;
}

void CWebradio::WatchThread(const std::shared_ptr<Watch>& watch)
{
    Watch& w = *watch;
    constexpr uint32_t kStopLookMs = 20;
    while (!w.bStop && w.pMixer) {
        for (uint32_t waited = 0; waited < kWatchPeriodMs && !w.bStop; waited += kStopLookMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
        }
        if (w.bStop) {
            break;
        }
        w.Pass();
    }
    // A connection made while Stop ran: Stop may not have seen its slot.
    if (w.pMixer) {
        w.Disconnect();
    }
    w.bReconnectPending = false;
    w.bEnded = true;
    if (w.hNotifyWnd != kNoWindow && w.nNotifyMsg != 0) {
        PostMessage(w.hNotifyWnd, w.nNotifyMsg, 0, 0);
    }
}

void CWebradio::Stop()
{
    std::shared_ptr<Watch> watch;
    {
        std::scoped_lock lock(m_cs);
        watch.swap(m_pCurrent);
        ReapEnded();
    }
    if (!watch) {
        return;
    }
    Trace(true, "Webradio : Stop\n");
    watch->bStop = true;
    // Heard at once: the slot goes now, whatever the watch is waiting for.
    if (watch->pMixer) {
        watch->Release();
    }
}

void CWebradio::SetStopNotify(HWND window, unsigned message)
{
    std::scoped_lock lock(m_cs);
    m_hNotifyWnd = window;
    m_nNotifyMsg = message;
}

bool CWebradio::WaitStopped(uint32_t waitMs)
{
    const uint64_t deadline = GetTickCount64() + waitMs;
    for (;;) {
        {
            std::scoped_lock lock(m_cs);
            ReapEnded();
            const bool onlyCurrent =
                m_Watches.empty() || (m_Watches.size() == 1 && m_Watches.front().watch == m_pCurrent);
            if (onlyCurrent) {
                return m_Watches.empty();
            }
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(10);
    }
}

int CWebradio::GetSlot() const
{
    std::scoped_lock lock(m_cs);
    return m_pCurrent ? m_pCurrent->nSlot.load() : 0;
}

bool CWebradio::IsRunning() const
{
    std::scoped_lock lock(m_cs);
    return m_pCurrent != nullptr;
}

bool CWebradio::IsStreamAbsent() const
{
    std::scoped_lock lock(m_cs);
    return m_pCurrent && m_pCurrent->bReconnectPending.load();
}

int32_t CWebradio::GetFillPercent() const
{
    std::scoped_lock lock(m_cs);
    return m_pCurrent ? m_pCurrent->nFillPercent.load() : 0;
}
