#pragma once
#include "platform/Clock.h"
#include "platform/PostMessage.h"

#include <cstdint>

class CAppcfg;
class CDialog;
struct DialogTemplate;

// The main window: the clock, the status line, the level meters and the row
// of icons. It starts every running part of the system when it opens and
// stops them in a fixed order when it closes. UI thread only.

// Notifications of the main window (the scheduling posts the other three,
// schedule/ScheduleMessages.h).
constexpr unsigned WMU_START_PROGRAMMES = 1025; // posted to itself at the end of opening; 0, 0

// Timers.
constexpr unsigned IDT_REFRESH = 1;   // 500 ms: warning icon, clock, status line
constexpr unsigned IDT_DAYCHANGE = 3; // 2 s at most: change of date (MsToNextDayCheck)
constexpr unsigned IDT_VUMETERS = 4;  // 200 ms: level meters

// Control ids of template 212.
enum : int
{
    IDC_MAIN_WEBSITE = 1001,
    IDC_MAIN_PROGRAMME = 1002,
    IDC_MAIN_WARNING = 1003,
    IDC_MAIN_MANUAL_GROUP = 1004,
    IDC_MAIN_DAYLIST = 1005,
    IDC_MAIN_CONFIG = 1006,
    IDC_MAIN_VUMETERS = 1007,
    IDC_MAIN_MESSAGES = 1008,
    IDC_MAIN_MANUAL = 1009,
    IDC_MAIN_TICKER = 1019,
    IDC_MAIN_TICKER_TEXTS = 1021,
    IDC_MAIN_STATUS = 1032,
    IDC_MAIN_LEVELS = 1066,
    IDC_MAIN_CLOCK = 1000,
};

// Icons of the two switches.
constexpr int kIconSwitchOn = 200;
constexpr int kIconSwitchOff = 198;

// The main window, from WM_INITDIALOG until the dialog has ended; null
// otherwise.
extern CDialog* g_hMainDlg;
// The local time of the last date check.
extern SYSTEMTIME g_lastTime;

const DialogTemplate& MainWindowTemplate();
intptr_t MainDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);

bool MainInitDialog();
void MainTeardown();
void DrawClock();

// What a confirmed working copy changes against the live record.
struct ConfigChanges
{
    bool newDay;      // jingles, video switch or monitor: ask for today's programme again
    bool device;      // the output device: restart the main mixer
    bool audio;       // output device or music source while the audio programme runs
    bool videoOutput; // anything the video output is built from
};
ConfigChanges CompareConfigurations(const CAppcfg& copy, const CAppcfg& live, bool audioProgramRunning);

// Applies a confirmed working copy of the settings record: stops what the
// changes touch, copies the record back and saves it, restarts what was
// stopped and asks for a new day programme when the jingles or the video
// changed.
void MainApplyNewConfiguration(const CAppcfg& copy);

// Closes the main window as its close box does, also while one of its
// message boxes is open (the box is closed first). Used for the termination
// signals.
void MainRequestClose();

// The address the product bitmap opens ([General] SiteInternet).
void GetProductWebSite(char* out, uint32_t size);
