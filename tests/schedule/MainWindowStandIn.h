#pragma once
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/PostMessage.h"
#include "support/Pump.h"

class CCalendrier;

// Plays the main window's part in the scheduling tests, on the test's (the
// user-interface) thread: receives the posted notifications, runs the
// day-programme handshake (stamps the date and starts the generation on
// WMU_GENERATE_DAY, resumes the engine on WMU_DAY_GENERATED) and, when asked,
// watches for a change of date every 200 ms as the main window does.
class MainWindowStandIn : public QObject
{
public:
    explicit MainWindowStandIn(CCalendrier* calendar, bool runHandshake = true);
    ~MainWindowStandIn() override;

    HWND Handle() const { return m_hWnd; }
    // Starts the date-change watch (a new date asks for GenNewDay).
    void WatchDate();

    struct Received
    {
        unsigned message;
        uintptr_t wParam;
    };
    std::vector<Received> received;
    int Count(unsigned message) const;
    // The wParam of the n-th (from 1) received message of that kind; ~0 when
    // fewer came. Other messages may arrive in between or after.
    uintptr_t NthWParam(unsigned message, int n) const;

    bool event(QEvent* e) override;

private:
    CCalendrier* m_pCalendar;
    bool m_bHandshake;
    HWND m_hWnd;
    QTimer m_dateTimer;
    SYSTEMTIME m_lastDate{};
};

