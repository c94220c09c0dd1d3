#pragma once
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

class QWidget;

// The web radio programme's dialog "Webradio" (the station list, the chosen
// station, a station test) and the station dialog "Configuration Webradio".
// Both are modal and run on the user-interface thread.

// lParam of WM_INITDIALOG: the programme's 260-byte station file field,
// changed in place by "Choisir". Ends with 1 when the chosen station at close
// differs from the one at opening.
intptr_t WebradioDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kWebradioDialogTemplate;

// What the station dialog edits.
struct StationRecord
{
    char name[256];
    char url[260];
};
// lParam of WM_INITDIALOG: a StationRecord. Ends with 1 when it was changed.
intptr_t StationDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kStationDialogTemplate;

// Runs the dialog "Webradio" owned by the window of parent; its end code.
intptr_t RunWebradioDialog(HINSTANCE instance, HWND parent, char* stationFile);

// A station test plays the address through g_WebradioTest in the main mixer
// in place of the audio programme, which it stops; StopStationTest ends it
// and starts the audio programme again. The connectivity check runs on a
// thread of its own, which posts WMU_STATION_CHECKED (wParam 1 when the
// Internet is there, lParam the test's number) to owner, a dialog; its
// procedure passes the message on to FinishStationTestStart, which starts
// the station, or says why not and ends the test (false).
constexpr unsigned WMU_STATION_CHECKED = 1040;
bool StartStationTest(QWidget* owner, const char* url);
bool FinishStationTestStart(QWidget* owner, uintptr_t wParam, intptr_t lParam);
void StopStationTest(QWidget* owner);

// Fills a sunken frame with the gauge of a stream ring's fill.
void DrawBufferGauge(QWidget* control, int percent);

extern bool g_bStationTestRunning;
extern char g_szStationAtOpen[kMaxPath];
