/*
 * Plays the main window's part for a CCalendrier: it registers as a message receiver, hands the
 * calendar its handle and records what arrives. With the handshake on, WMU_GENERATE_DAY starts a
 * generation whose end comes back as WMU_DAY_GENERATED, which lifts the suspension.
 */
#include "MainWindowStandIn.h"

#include "schedule/CCalendrier.h"
#include "schedule/ScheduleMessages.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <thread>

MainWindowStandIn::MainWindowStandIn(CCalendrier* calendar, bool runHandshake)
    : m_pCalendar(calendar), m_bHandshake(runHandshake), m_hWnd(RegisterMessageReceiver(this))
{
    m_pCalendar->hNotifyWnd = m_hWnd;
    m_pCalendar->uTickMsg = WMU_EVENT_TICK;
}

MainWindowStandIn::~MainWindowStandIn()
{
    UnregisterMessageReceiver(m_hWnd);
}

void MainWindowStandIn::WatchDate()
{
    // Taken before the timer starts, so that the first check does not see a change of date.
    GetLocalTime(&m_lastDate);
    m_dateTimer.setInterval(200);
    QObject::connect(&m_dateTimer, &QTimer::timeout, this, [this] {
        SYSTEMTIME now;
        GetLocalTime(&now);
        if (now.wDay != m_lastDate.wDay || now.wMonth != m_lastDate.wMonth || now.wYear != m_lastDate.wYear) {
            m_pCalendar->StartEngine();
            // The mode given here is expected back in wParam, where event() reads it.
            m_pCalendar->SetSuspended(true, WMU_GENERATE_DAY, GenNewDay);
        }
        m_lastDate = now;
    });
    m_dateTimer.start();
}

// n counts from 1: for n = 2 the first match lowers it to 1 and the second returns. Too few
// matches give all bits set.
uintptr_t MainWindowStandIn::NthWParam(unsigned message, int n) const
{
    for (const Received& r : received) {
        if (r.message == message && --n == 0) {
            return r.wParam;
        }
    }
    return ~uintptr_t{0};
}

int MainWindowStandIn::Count(unsigned message) const
{
    int n = 0;
    for (const Received& r : received) {
        n += r.message == message;
    }
    return n;
}

bool MainWindowStandIn::event(QEvent* e)
{
    WindowMessage msg;
    if (!GetWindowMessage(e, &msg)) {
        return QObject::event(e);
    }
    // Recorded before the handshake test, so messages are logged in either mode.
    received.push_back({msg.message, msg.wParam});
    if (!m_bHandshake) {
        return true;
    }
    CJournee* day = m_pCalendar->GetJournee();
    if (msg.message == WMU_GENERATE_DAY) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        day->m_wYear = now.wYear;
        day->m_wMonth = now.wMonth;
        day->m_wDay = now.wDay;
        day->m_wDayOfWeek = now.wDayOfWeek;
        day->StartGeneration(m_hWnd, WMU_DAY_GENERATED, static_cast<uint32_t>(msg.wParam));
    } else if (msg.message == WMU_DAY_GENERATED) {
        m_pCalendar->SetSuspended(false, 0, 0);
    }
    return true;
}
