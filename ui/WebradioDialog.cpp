#include "ui/WebradioDialog.h"

#include "core/AppFolder.h"
#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Paths.h"
#include "platform/Sync.h"
#include "platform/WaveDevice.h"
#include "programme/CWebradioProgram.h"
#include "programme/ProgrammeControl.h"
#include "streaming/CInternet.h"
#include "streaming/CWebradio.h"
#include "ui/DialogLook.h"
#include "ui/MessageBox.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Shared by both dialogs: it decides whether a click on the test button starts or stops. It turns
// true once a stream has really started.
bool g_bStationTestRunning = false;
// The station path as it was when the dialog opened. WM_CLOSE compares the caller's buffer with it
// to find the end code.
char g_szStationAtOpen[kMaxPath] = {};

namespace {

const char kInvalidStationName[] =
    "Le nom de la webradio ne peut être ni vide, ni commencer par un point, "
    "ni contenir de « / », de « \\ » ou de caractère de contrôle.";

// IDC_NEW and IDC_NAME are both 40000, and IDC_CHANGE and IDC_URL both 40001. They do not clash
// because each pair is split over the two templates and ids are looked up within one dialog.
enum : int
{
    IDC_CURRENT = 1000,
    IDC_TEST = 1001,
    IDC_LIST = 1006,
    IDC_TEST_GAUGE = 1050,
    IDC_CHOOSE = 1151,
    IDC_PROGRAMME_GAUGE = 1153,
    IDC_LISTENING = 1154,
    IDC_NEW = 40000,
    IDC_CHANGE = 40001,
    IDC_DELETE = 40002,
    IDC_NAME = 40000,
    IDC_URL = 40001,
};

constexpr unsigned kWebradioTimer = 1;
constexpr unsigned kStationTimer = 3;

const DialogItem kWebradioItems[] = {
    {Ctl::Static, IDC_LISTENING, "Vous écoutez", 7, 7, 225, 10, kCentre},
    {Ctl::Edit, IDC_CURRENT, "", 7, 19, 225, 13, kReadOnly | kCentre},
    {Ctl::Frame, IDC_PROGRAMME_GAUGE, "", 104, 36, 30, 5, kSunken},
    {Ctl::GroupBox, -1, "Disponibles", 7, 46, 225, 154},
    {Ctl::ListBox, IDC_LIST, "", 14, 58, 150, 135, kVScroll | kNotify},
    {Ctl::Button, IDC_TEST, "Tester", 172, 58, 53, 14},
    {Ctl::Frame, IDC_TEST_GAUGE, "", 184, 75, 30, 5, kSunken},
    {Ctl::Button, IDC_CHOOSE, "Choisir", 172, 88, 53, 14},
    {Ctl::Button, IDC_NEW, "Nouvelle", 172, 130, 53, 14},
    {Ctl::Button, IDC_CHANGE, "Modifier", 172, 150, 53, 14},
    {Ctl::Button, IDC_DELETE, "Supprimer", 172, 170, 53, 14},
};

const DialogItem kStationItems[] = {
    {Ctl::Static, -1, "Nom", 7, 9, 30, 10},
    {Ctl::Edit, IDC_NAME, "", 40, 7, 244, 13},
    {Ctl::Static, -1, "URL", 7, 29, 30, 10},
    {Ctl::Edit, IDC_URL, "", 40, 27, 244, 13},
    {Ctl::Button, IDC_TEST, "Tester", 40, 47, 50, 14},
    {Ctl::Frame, IDC_TEST_GAUGE, "", 95, 52, 30, 5, kSunken},
    {Ctl::DefButton, IDOK, "Appliquer", 178, 65, 50, 14},
    {Ctl::Button, IDCANCEL, "Annuler", 234, 65, 50, 14},
};

// A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red, where an order of red, green,
// blue would make it blue.
QColor Colour(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QListWidget* List(CDialog* dlg)
{
    return dlg->ItemAs<QListWidget>(IDC_LIST);
}

// Every file of "<app>Webradios/" whose extension is ".pls" in any letter
// case, by its name without extension; each item keeps its full path.
void FillStationList(CDialog* dlg)
{
    QListWidget* list = List(dlg);
    if (!list) {
        return;
    }
    const std::string folder = std::string(g_szAppDir) + "Webradios/";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) {
            continue;
        }
        const std::string file = entry.path().filename().string();
        if (!EqualsNoCase(PathExtension(file.c_str()), ".pls")) {
            continue;
        }
        char name[kMaxPath];
        StationName(file.c_str(), name, sizeof name);
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(name));
        item->setData(Qt::UserRole, QString::fromLocal8Bit((folder + file).c_str()));
        list->addItem(item);
    }
    list->sortItems();
}

void ClearStationList(CDialog* dlg)
{
    if (QListWidget* list = List(dlg)) {
        list->clear();
    }
}

// The selected station's path, empty when nothing is selected.
std::string GetSelectedStationPath(CDialog* dlg)
{
    QListWidget* list = List(dlg);
    if (!list || list->selectedItems().isEmpty()) {
        return {};
    }
    return list->selectedItems().front()->data(Qt::UserRole).toString().toLocal8Bit().toStdString();
}

// Exact comparison: a path differing only in letter case selects nothing.
void SelectStationByPath(CDialog* dlg, const char* path)
{
    QListWidget* list = List(dlg);
    if (!list || !path) {
        return;
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString().toLocal8Bit() == QByteArray(path)) {
            list->setCurrentRow(i);
            list->item(i)->setSelected(true);
            return;
        }
    }
}

// Shows the station's name under a heading that depends on whether the webradio programme is
// running. The timer calls it too, so the heading follows a programme that starts or stops while
// the dialog is open.
void ShowCurrentStation(CDialog* dlg, const char* stationFile)
{
    char name[kMaxPath];
    StationName(stationFile, name, sizeof name);
    SetDlgItemText(dlg, IDC_CURRENT, name);
    SetDlgItemText(dlg, IDC_LISTENING,
                   g_WebradioProgramme.IsRunning() ? "Vous écoutez" : "Vous avez prévu d'écouter");
}

// Locks the station commands during a test. The test button is left out because it is then the way
// to stop, and with "Nouvelle" and "Modifier" locked the station dialog is not opened on top of a
// running test.
void EnableListButtons(CDialog* dlg, bool enable)
{
    for (int id : {IDC_CHOOSE, IDC_NEW, IDC_CHANGE, IDC_DELETE}) {
        if (QWidget* w = dlg->Item(id)) {
            w->setEnabled(enable);
        }
    }
}

// True when the user applied and something differed; a cancel and an apply without changes both
// give false, and the callers then write nothing.
bool EditStation(CDialog* dlg, StationRecord* record)
{
    return DialogBoxParam(kStationDialogTemplate, dlg, StationDialogProc,
                          reinterpret_cast<intptr_t>(record)) == 1;
}

// Saves a station and rebuilds the list with it selected. oldPath is null for a new station; for
// an edited one it is the file it came from. Renaming A to B writes B's file and then removes A's,
// while a new URL under the same name gives equal paths, and the comparison keeps the file just
// written from being removed.
void WriteStation(CDialog* dlg, const StationRecord& record, const char* oldPath)
{
    char path[kMaxPath];
    if (!StationFilePath(g_szAppDir, record.name, path)) {
        return; // a name that makes no path is not written
    }
    // A first station also makes the folder, which a fresh install may lack.
    std::error_code ec;
    std::filesystem::create_directories(std::string(g_szAppDir) + "Webradios", ec);
    // The old file goes only once the new one is written, so a failed write
    // loses no station; it shows as a station left unchanged or missing.
    if (WriteStationFile(path, record.url) && oldPath && std::strcmp(oldPath, path) != 0) {
        std::remove(oldPath);
    }
    ClearStationList(dlg);
    FillStationList(dlg);
    SelectStationByPath(dlg, path);
}

} // namespace

const DialogTemplate kWebradioDialogTemplate = {"Webradio",
                                                239,
                                                207,
                                                "MS Sans Serif",
                                                8,
                                                kDlgSysMenu | kDlgLook,
                                                kWebradioItems,
                                                std::size(kWebradioItems)};
const DialogTemplate kStationDialogTemplate = {
    "Configuration Webradio", 291, 86, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kStationItems,
    std::size(kStationItems)};

// Paints the fill level into a pixmap of the label's size and hands it to the label. With a label
// 60 pixels wide and 50 percent, w is 30: columns 0 to 29 take the meter colour and a black line
// marks column 30. A level below one pixel leaves the plain background.
void DrawBufferGauge(QWidget* control, int percent)
{
    auto* label = qobject_cast<QLabel*>(control);
    // Covers a missing control, one that is no label, and a label without a size yet, for which no
    // pixmap could be painted.
    if (!label || label->width() <= 0 || label->height() <= 0) {
        return;
    }
    QPixmap pixmap(label->size());
    QPainter p(&pixmap);
    p.fillRect(pixmap.rect(), Colour(0xC6C6C6));
    const int w = int(float(pixmap.width()) * float(percent) / 100.0f);
    if (w != 0) {
        p.fillRect(QRect(0, 0, w, pixmap.height()), Colour(UI_COLOR_VUMETER));
        p.setPen(Qt::black);
        p.drawLine(w, 0, w, pixmap.height() - 1);
    }
    // Drawing is ended before the label takes the pixmap, so no painter is still open on it.
    p.end();
    label->setPixmap(pixmap);
}

namespace {

// The station test's connectivity check (user-interface thread only).
CThread s_StationCheck;
std::atomic<bool> s_bStationCheckCancel{false};
intptr_t s_nStationTest = 0; // the number of the test under way
char s_szStationTestUrl[kMaxPath] = {};

void EndStationCheck()
{
    s_bStationCheckCancel = true;
    s_StationCheck.Join(); // a cancelled check returns at once
    s_bStationCheckCancel = false;
}

} // namespace

bool StartStationTest(QWidget* owner, const char* url)
{
    if (!url) {
        return false;
    }
    if (g_bStationTestRunning) {
        return true;
    }
    auto* dlg = dynamic_cast<CDialog*>(owner);
    if (!dlg) {
        return false;
    }
    StopAudioProgramme();
    // The test mixer plays nothing (the stream goes to the main mixer); it
    // is started as the other settings dialogs start theirs.
    g_WebradioTestMixer.Start(FindWaveOutDevice(g_Appcfg.DeviceOut), g_Appcfg.GetMixBufferCount(),
                              g_Appcfg.GetMixBufferMs(), 0);
    EndStationCheck();
    CopyText(s_szStationTestUrl, sizeof s_szStationTestUrl, url);
    const intptr_t test = ++s_nStationTest;
    const HWND window = dlg->Handle();
    const bool started = s_StationCheck.Start("station-check", [window, test] {
        CInternet internet;
        const bool up = internet.Check(nullptr, &s_bStationCheckCancel);
        PostMessage(window, WMU_STATION_CHECKED, up ? 1 : 0, test);
    });
    if (!started) {
        Trace(true, "Test webradio : pas de thread pour vérifier la connexion\n");
        return false;
    }
    g_bStationTestRunning = true;
    return true;
}

bool FinishStationTestStart(QWidget* owner, uintptr_t wParam, intptr_t lParam)
{
    if (!g_bStationTestRunning || lParam != s_nStationTest) {
        return true; // a test stopped meanwhile: nothing to do
    }
    EndStationCheck();
    if (wParam == 1 && g_WebradioTest.Start(s_szStationTestUrl, &g_MainMixer, kMusicGroup)) {
        return true;
    }
    if (wParam != 1) {
        MessageBox(owner, "La connexion internet n'est pas présente ...", "Test webradio", MB_OK);
    }
    StopStationTest(owner);
    return false;
}

void StopStationTest(QWidget*)
{
    EndStationCheck();
    g_WebradioTestMixer.StopAll();
    g_WebradioTestMixer.Stop();
    g_WebradioTest.Stop();
    g_bStationTestRunning = false;
    StartAudioProgramme();
}

intptr_t WebradioDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* station = reinterpret_cast<char*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        if (lParam) {
            station = reinterpret_cast<char*>(lParam);
            dlg->SetUserData(lParam);
            CopyText(g_szStationAtOpen, sizeof g_szStationAtOpen, station);
            ShowCurrentStation(dlg, station);
            FillStationList(dlg);
            SelectStationByPath(dlg, station);
            g_bStationTestRunning = false;
        }
        dlg->SetTimer(kWebradioTimer, 200);
        return 1;
    case WMU_STATION_CHECKED:
        if (!FinishStationTestStart(dlg, wParam, lParam)) {
            SetDlgItemText(dlg, IDC_TEST, "Tester");
            EnableListButtons(dlg, true);
        }
        return 1;
    case WM_TIMER:
        if (wParam == kWebradioTimer) {
            DrawBufferGauge(dlg->Item(IDC_PROGRAMME_GAUGE), g_WebradioProgramme.GetFillPercent());
            DrawBufferGauge(dlg->Item(IDC_TEST_GAUGE), g_WebradioTest.GetFillPercent());
            if (station) {
                ShowCurrentStation(dlg, station);
            }
        }
        return 1;
    case WM_COMMAND: {
        if (HiWord(wParam) != BN_CLICKED) {
            return 0; // list notifications do nothing
        }
        const int id = int(LoWord(wParam));
        if (id == IDC_CHOOSE) {
            const std::string path = GetSelectedStationPath(dlg);
            if (path.empty() || !station) {
                return 1;
            }
            CopyText(station, kMaxPath, path.c_str());
            ShowCurrentStation(dlg, station);
            if (g_bWebradioIsCurrentType) {
                g_WebradioProgramme.Stop();
                char url[kMaxPath];
                ReadStationUrl(station, url);
                if (url[0] != '\0') {
                    g_WebradioProgramme.Start(url, &g_MainMixer, kMusicGroup);
                }
            }
        } else if (id == IDC_TEST) {
            if (!g_bStationTestRunning) {
                const std::string path = GetSelectedStationPath(dlg);
                if (path.empty()) {
                    return 1;
                }
                char url[kMaxPath];
                ReadStationUrl(path.c_str(), url);
                if (StartStationTest(dlg, url)) {
                    EnableListButtons(dlg, false);
                    SetDlgItemText(dlg, IDC_TEST, "Stop");
                    return 1;
                }
            }
            StopStationTest(dlg);
            SetDlgItemText(dlg, IDC_TEST, "Tester");
            EnableListButtons(dlg, true);
        } else if (id == IDC_NEW) {
            StationRecord record{};
            if (EditStation(dlg, &record)) {
                WriteStation(dlg, record, nullptr);
            }
        } else if (id == IDC_CHANGE) {
            const std::string path = GetSelectedStationPath(dlg);
            if (path.empty()) {
                return 1;
            }
            StationRecord record{};
            StationName(path.c_str(), record.name, sizeof record.name);
            ReadStationUrl(path.c_str(), record.url);
            if (EditStation(dlg, &record)) {
                WriteStation(dlg, record, path.c_str());
            }
        } else if (id == IDC_DELETE) {
            const std::string path = GetSelectedStationPath(dlg);
            if (path.empty()) {
                return 1;
            }
            char name[kMaxPath];
            StationName(path.c_str(), name, sizeof name);
            if (MessageBox(dlg, "Supprimer la webradio ?", name, MB_YESNO) == IDYES) {
                std::remove(path.c_str());
            }
            ClearStationList(dlg);
            FillStationList(dlg);
        } else {
            return 0; // Enter and Esc do nothing
        }
        return 1;
    }
    case WM_CLOSE: {
        dlg->KillTimer(kWebradioTimer);
        StopStationTest(dlg);
        intptr_t changed = 0;
        if (station) {
            changed = std::strcmp(station, g_szStationAtOpen) != 0 ? 1 : 0;
            ClearStationList(dlg);
        }
        EndDialog(dlg, changed);
        return 1;
    }
    default:
        return 0;
    }
}

intptr_t StationDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* record = reinterpret_cast<StationRecord*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        if (lParam) {
            record = reinterpret_cast<StationRecord*>(lParam);
            dlg->SetUserData(lParam);
            SetDlgItemText(dlg, IDC_NAME, record->name);
            SetDlgItemText(dlg, IDC_URL, record->url);
        }
        dlg->SetTimer(kStationTimer, 200);
        return 1;
    case WMU_STATION_CHECKED:
        if (!FinishStationTestStart(dlg, wParam, lParam)) {
            SetDlgItemText(dlg, IDC_TEST, "Tester");
        }
        return 1;
    case WM_TIMER:
        if (wParam == kStationTimer) {
            DrawBufferGauge(dlg->Item(IDC_TEST_GAUGE), g_WebradioTest.GetFillPercent());
        }
        return 1;
    case WM_COMMAND: {
        const int id = int(LoWord(wParam));
        if (id == IDOK || id == IDCANCEL) {
            dlg->Post(WM_CLOSE, id == IDOK ? 1 : 0);
            return 1;
        }
        if (id == IDC_TEST && HiWord(wParam) == BN_CLICKED) {
            if (!g_bStationTestRunning) {
                char url[kMaxPath];
                GetDlgItemText(dlg, IDC_URL, url, sizeof url);
                if (StartStationTest(dlg, url)) {
                    SetDlgItemText(dlg, IDC_TEST, "Stop");
                } else {
                    StopStationTest(dlg);
                }
            } else {
                StopStationTest(dlg);
                SetDlgItemText(dlg, IDC_TEST, "Tester");
            }
            return 1;
        }
        return 0;
    }
    case WM_CLOSE: {
        char name[256];
        GetDlgItemText(dlg, IDC_NAME, name, sizeof name);
        if (record && wParam == 1 && !IsValidStationName(name)) {
            // The name becomes the station's file name in "Webradios": the
            // dialog stays open until it is one.
            MessageBox(dlg, kInvalidStationName, "Configuration Webradio", MB_OK | MB_ICONWARNING);
            return 1;
        }
        dlg->KillTimer(kStationTimer);
        StopStationTest(dlg);
        intptr_t changed = 0;
        if (record && wParam == 1) {
            char url[256];
            GetDlgItemText(dlg, IDC_URL, url, sizeof url);
            if (std::strcmp(name, record->name) != 0) {
                CopyText(record->name, sizeof record->name, name);
                changed = 1;
            }
            if (std::strcmp(url, record->url) != 0) {
                CopyText(record->url, sizeof record->url, url);
                changed = 1;
            }
        }
        EndDialog(dlg, changed);
        return 1;
    }
    case WM_CTLCOLOREDIT:
        return kSystemColours; // the name field keeps the system's colours
    default:
        return 0;
    }
}

// The end code is 1 when stationFile holds another path than before, 0 otherwise. The cast gives a
// null owner when the receiver is no widget.
intptr_t RunWebradioDialog(HINSTANCE, HWND parent, char* stationFile)
{
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kWebradioDialogTemplate, owner, WebradioDialogProc,
                          reinterpret_cast<intptr_t>(stationFile));
}
