#pragma once
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

// The modeless dialog "Programmation du jour": the events of the calendar's
// day programme, one row per event that is not a virgule (a virgule belongs
// to the message after it), with the current event selected. The rows change
// only on Refresh (a new day programme) and the selection on SelectCurrent
// (an engine tick). User-interface thread only.
class CListeEvents
{
public:
    CListeEvents() = default;
    virtual ~CListeEvents() = default;
    CListeEvents(const CListeEvents&) = delete;
    CListeEvents& operator=(const CListeEvents&) = delete;

    // False when the dialog is open already; otherwise opens it, owned by
    // the window of parent.
    bool Open(HWND parent, HINSTANCE instance);
    // Reload when the dialog is open; false when it is closed.
    bool Refresh();
    // SelectCurrentRow when the dialog is open; false when it is closed.
    bool SelectCurrent();
    // Fill, then SelectCurrentRow; true.
    bool Reload();
    // Rebuilds the rows from the day programme, keeping the selected row
    // number and the scroll position; false without the list.
    bool Fill();
    // Selects the first pending event's row and brings it to about the
    // middle of the page; changes nothing when every event is done. False
    // without the list.
    bool SelectCurrentRow();
};

extern CListeEvents g_ListeEvents;
// The open dialog, kNoWindow when it is closed (its one-instance guard).
extern HWND g_hListeEventsDlg;

// Control ids of the dialog.
enum : int
{
    IDC_EVENTS_RULES = 1002,
    IDC_EVENTS_LIST = 1003,
};

intptr_t ListeEventsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kListeEventsTemplate;
