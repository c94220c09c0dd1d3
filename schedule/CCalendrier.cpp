#include "schedule/CCalendrier.h"

#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr auto kTickPause = std::chrono::milliseconds(200);

uint32_t SecondsOfDay(const SYSTEMTIME& t)
{
    return t.wHour * 3600u + t.wMinute * 60u + t.wSecond;
}

} // namespace

void FormatDuration(uint32_t seconds, char* out)
{
    if (!out) {
        return;
    }
    out[0] = '\0';
    const uint32_t h = seconds / 3600;
    const uint32_t mn = (seconds % 3600) / 60;
    const uint32_t s = seconds % 60;
    size_t len = 0;
    if (h) {
        len += static_cast<size_t>(std::sprintf(out + len, "%u h ", h));
    }
    if (mn) {
        len += static_cast<size_t>(std::sprintf(out + len, "%u mn ", mn));
    }
    if (s) {
        std::sprintf(out + len, "%u s", s);
    }
}

CCalendrier::~CCalendrier()
{
    StopEngine();
    m_Journee.WaitGeneration();
}

bool CCalendrier::StartEngine()
{
    if (m_bRunning.load()) {
        return true;
    }
    m_bStop.store(false);
    if (!m_Engine.Start("event-engine", [this] { EngineLoop(); })) {
        return true; // the engine stays stopped
    }
    m_bRunning.store(true);
    return true;
}

void CCalendrier::StopEngine()
{
    if (m_bRunning.load()) {
        {
            std::scoped_lock lock(m_wakeLock);
            m_bStop.store(true);
        }
        m_wake.notify_all();
        m_Engine.Join();
        m_bStop.store(false);
        m_bRunning.store(false);
        // A series left lowered by a stop between two of its events.
        std::scoped_lock lock(m_cs);
        SettleOwedRestore(false);
    }
    m_Journee.WaitGeneration();
}

void CCalendrier::SetSuspended(bool suspend, uint32_t message, uint32_t wParam)
{
    std::scoped_lock lock(m_cs);
    if (suspend) {
        m_dwSuspendMessage = message;
        m_dwSuspendWParam = wParam;
        m_bSuspendRequest = true;
    } else {
        m_bSuspended = false;
    }
}

void CCalendrier::EnableMessages(bool on)
{
    std::scoped_lock lock(m_cs);
    if (on) {
        m_Journee.MarkPastEventsDone();
    }
    m_bMessagesEnabled = on;
}

void CCalendrier::GetStatusText(char* out)
{
    if (!out) {
        return;
    }
    std::scoped_lock lock(m_cs);
    std::memcpy(out, m_szStatus, sizeof(m_szStatus));
}

bool CCalendrier::IsSuspended()
{
    std::scoped_lock lock(m_cs);
    return m_bSuspended;
}

bool CCalendrier::AreMessagesEnabled()
{
    std::scoped_lock lock(m_cs);
    return m_bMessagesEnabled;
}

void CCalendrier::EngineLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_wakeLock);
            m_wake.wait_for(lock, kTickPause, [this] { return m_bStop.load(); });
        }
        if (m_bStop.load()) {
            return;
        }
        Tick();
    }
}

void CCalendrier::SettleOwedRestore(bool successorStarted)
{
    if (!m_pOwedRestore) {
        return;
    }
    if (!successorStarted) {
        m_pOwedRestore->bFinASAEOF = 1;
        m_pOwedRestore->EndAutofade();
    }
    m_pOwedRestore = nullptr;
}

void CCalendrier::Tick()
{
    // The day programme's lock inside the calendar's, for the whole tick: the
    // events' flags that Start and Poll change (started, done) are read by
    // the day list on the user-interface thread under the day programme's
    // lock only.
    std::scoped_lock lock(m_cs);
    std::scoped_lock dayLock(m_Journee.GetLock());
    CEvent* current = nullptr;

    if (!m_bSuspended) {
        SYSTEMTIME clock;
        GetLocalTime(&clock);
        const uint32_t now = SecondsOfDay(clock);
        // The date has changed under the day programme (midnight, or a clock
        // set forward) and its new day is not asked for yet: its events'
        // times of day mean nothing on this date, so none is started.
        const bool otherDate = m_Journee.m_wYear != 0 &&
                               (clock.wYear != m_Journee.m_wYear || clock.wMonth != m_Journee.m_wMonth ||
                                clock.wDay != m_Journee.m_wDay);
        CEvent* next = nullptr;
        uint32_t index = 0;
        if (m_Journee.FindFirstPending(true, &index, nullptr)) {
            current = m_Journee.GetEventAt(static_cast<int32_t>(index));
            next = m_Journee.GetEventAt(static_cast<int32_t>(index) + 1);
        }
        auto due = [now](const CEvent* ev) { return ev->GetDueSeconds() <= now; };

        bool startedNow = false;
        if (current && due(current) && !current->m_bStarted && !m_bSuspendRequest && !otherDate) {
            uint8_t bFin = 1;
            if (next && due(next)) {
                next->m_bFollowedAtOnce = 1;
                bFin = 0;
            }
            // A message held by the switch keeps the later events waiting.
            if (!current->IsMessageType() || m_bMessagesEnabled) {
                char display[256];
                current->GetDisplayName(display);
                Trace(true, "---  Evènement : %s (%s) - bFinASAEOF=%u\n", current->m_szName, display,
                      static_cast<unsigned>(bFin));
                current->Start(bFin != 0);
                startedNow = true;
            }
        }
        // The previous event left the restore to this one; when it was not
        // started, the restore is done now.
        SettleOwedRestore(startedNow);

        if (current && current->m_bStarted) {
            // With messages off or a new day programme asked for, this event
            // ends the series, whatever follows; set before the poll, so an
            // event that ends in this very poll restores too.
            if (!m_bMessagesEnabled || m_bSuspendRequest) {
                current->bFinASAEOF = 1;
            }
            if (current->Poll() && !current->bFinASAEOF) {
                m_pOwedRestore = current;
            }
            if (uTickMsg != 0) {
                PostMessage(hNotifyWnd, uTickMsg, 0, 0);
            }
        }

        char status[512];
        if (!m_bMessagesEnabled) {
            CopyText(status, sizeof(status), "Messages désactivés");
        } else if (!current) {
            CopyText(status, sizeof(status), "Plus d'événement aujourd'hui");
        } else if (current->m_bStarted) {
            if (next && next->m_bFollowedAtOnce) {
                FormatText(status, sizeof(status), "%s en cours\r\n(%s juste après)", current->m_szName,
                           next->m_szName);
            } else {
                FormatText(status, sizeof(status), "%s en cours", current->m_szName);
            }
        } else if (uint32_t first = 0; !m_Journee.FindFirstPending(false, &first, nullptr)) {
            status[0] = '\0';
        } else {
            CEvent* ev = m_Journee.GetEventAt(static_cast<int32_t>(first));
            char display[256];
            ev->GetDisplayName(display);
            const uint32_t dueAt = ev->GetDueSeconds();
            char wait[64];
            FormatDuration(dueAt > now ? dueAt - now : 0, wait);
            FormatText(status, sizeof(status), "%s dans %s", display, wait);
        }
        CopyText(m_szStatus, sizeof(m_szStatus), status);
    }

    if (m_bSuspendRequest && !m_bSuspended) {
        if (current && current->m_bStarted) {
            // Wait for the event to end; it restores everything.
            current->bFinASAEOF = 1;
        } else {
            m_bSuspendRequest = false;
            m_bSuspended = true;
            if (m_dwSuspendMessage != 0) {
                PostMessage(hNotifyWnd, m_dwSuspendMessage, m_dwSuspendWParam, 0);
            }
        }
    }
}
