#include "ui/MainWindow.h"

#include "core/AppFolder.h"
#include "audio/CMixout.h"
#include "audio/MixKernel.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/WaveDevice.h"
#include "programme/ProgrammeControl.h"
#include "schedule/CCalendrier.h"
#include "schedule/CGrille.h"
#include "schedule/Dates.h"
#include "schedule/ScheduleMessages.h"
#include "schedule/VideoMngrLink.h"
#include "streaming/CWebradio.h"
#include "visual/CVideoMngr.h"
#include "ui/CDialog.h"
#include "ui/CConfig.h"
#include "ui/CListeEvents.h"
#include "ui/ManualPanel.h"
#include "ui/CMixerGUI.h"
#include "ui/CVuMeter.h"
#include "ui/CWarning.h"
#include "ui/DialogLook.h"
#include "ui/MessageBox.h"
#include "ui/ProgrammeDialog.h"
#include "ui/Resources.h"
#include "visual/CSynthe.h"

#include <algorithm>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

// Set at WM_INITDIALOG before anything else runs, and null again once the window has closed; code
// that can run outside that span tests it first.
CDialog* g_hMainDlg = nullptr;
// The local time at the last day-change check. MainOnDayChangeTimer looks at its date fields
// alone.
SYSTEMTIME g_lastTime{};

namespace {

// A step back of the clock longer than this rebuilds today.
constexpr uint32_t kBackwardStepSeconds = 60;
// The last change of date seen, stamped into the day programme with the
// new-day generation (user-interface thread).
uint32_t s_dayEndedAt = 86399;
uint32_t s_newDaySeenAt = 0;

uint32_t SecondsOfDay(const SYSTEMTIME& t)
{
    return t.wHour * 3600u + t.wMinute * 60u + t.wSecond;
}
// The longest the shutdown waits for a stopped web radio's watch.
constexpr uint32_t kWebradioEndMs = 3500;

// Template 212.
const DialogItem kMainItems[] = {
    {Ctl::Frame, IDC_MAIN_CLOCK, "", 164, 6, 99, 26, kSunken},
    {Ctl::Edit, IDC_MAIN_STATUS, "", 39, 87, 176, 20, kReadOnly | kMultiLine | kCentre | kBorder},
    {Ctl::GroupBox, -1, "Général", 7, 37, 256, 35},
    {Ctl::Frame, IDC_MAIN_VUMETERS, "", 13, 48, 182, 17, kSunken | kNotify},
    {Ctl::Icon, IDC_MAIN_LEVELS, "", 204, 47, 21, 20, kNotify, 155},
    {Ctl::Icon, IDC_MAIN_CONFIG, "", 234, 47, 21, 20, kNotify, 139},
    {Ctl::GroupBox, -1, "Messages", 6, 75, 257, 37},
    {Ctl::Icon, IDC_MAIN_MESSAGES, "", 12, 86, 21, 20, kNotify, kIconSwitchOn},
    {Ctl::Icon, IDC_MAIN_DAYLIST, "", 226, 87, 21, 20, kNotify, 204},
    {Ctl::GroupBox, -1, "Textes défilants", 7, 115, 70, 35},
    {Ctl::Icon, IDC_MAIN_TICKER, "", 13, 126, 21, 20, kNotify, kIconSwitchOn},
    {Ctl::Icon, IDC_MAIN_TICKER_TEXTS, "", 47, 126, 21, 20, kNotify, 280},
    {Ctl::GroupBox, -1, "Programme", 84, 115, 48, 34},
    {Ctl::Icon, IDC_MAIN_PROGRAMME, "", 94, 125, 21, 20, kNotify, 272},
    {Ctl::Bitmap, IDC_MAIN_WEBSITE, "", 5, 6, 21, 20, kNotify | kHidden, 117},
    {Ctl::Icon, IDC_MAIN_WARNING, "", 124, 9, 21, 20, kNotify | kHidden, 236},
    {Ctl::GroupBox, IDC_MAIN_MANUAL_GROUP, "Manuel", 139, 115, 43, 34, kHidden},
    {Ctl::Icon, IDC_MAIN_MANUAL, "", 150, 124, 21, 20, kNotify | kHidden, 290},
};

// Titled at run time; a caption, a system menu and a minimize box.
constexpr unsigned kMainStyle = kDlgSysMenu | kDlgMinimizeBox | kDlgLook;
const DialogTemplate kMainTemplate = {"", 270,        156,        "MS Sans Serif",
                                      8,  kMainStyle, kMainItems, std::size(kMainItems)};

struct TipText
{
    int id;
    const char* text;
};
const TipText kTips[] = {
    {IDC_MAIN_WEBSITE, "Accès au site internet Quorvel"},
    {IDC_MAIN_MESSAGES, "Autoriser / Interdire la diffusion des messages programmés"},
    {IDC_MAIN_TICKER, "Autoriser / Interdire la diffusion des textes défilants"},
    {IDC_MAIN_TICKER_TEXTS, "Gérer les textes défilants"},
    {IDC_MAIN_DAYLIST, "Programmer les messages"},
    {IDC_MAIN_LEVELS, "Régler les niveaux audio"},
    {IDC_MAIN_PROGRAMME, "Définir le programme continu"},
    {IDC_MAIN_CONFIG, "Configurer Quorvel"},
};

const char kDefaultWebSite[] = "https://quorvel.example/";

// UI thread only, from opening to closing.
std::vector<std::unique_ptr<CVuMeter>> g_vuMeters;
// Both arrays have one element per meter, because MainOnVuMeterTimer hands their storage to the
// mixer with the number of meters as the length.
std::vector<float> s_levelsDb;
std::vector<float> s_peaksDb;
ToolTip* s_tips[std::size(kTips)] = {};

// Handlers that run a loop of their own (message boxes, dialogs) may see a
// WM_CLOSE arrive inside it; the close then waits until the handler has
// returned, so nothing it still uses is torn down under it.
int s_nNested = 0;
bool s_bClosePending = false;

// A counter rather than a flag, because a command can arrive while another handler's box is open.
// The destructor lowers it on every way out of the scope.
struct NestedScope
{
    NestedScope() { ++s_nNested; }
    ~NestedScope() { --s_nNested; }
};

// Has to be called after the caller's NestedScope has ended. With two handlers nested, the inner
// one returns with the count at 1 and does nothing; the outer one brings it to 0 and sends the
// close that was held back.
void RunPendingClose()
{
    if (s_nNested == 0 && s_bClosePending && g_hMainDlg) {
        s_bClosePending = false;
        g_hMainDlg->Send(WM_CLOSE, 0, 0);
    }
}

// The number stored with the control is the switch's state, which the toggle handlers read back;
// the icon just shows it. Changing one without the other would make the next click go the wrong
// way.
void SetSwitch(CDialog* dlg, int id, bool on)
{
    SetWindowUserData(dlg->Item(id), on ? 1 : 0);
    SetDlgItemIcon(dlg, id, on ? kIconSwitchOn : kIconSwitchOff);
}

// The main mixer's groups: declared at the first opening; an opening in the
// same process (the tests) finds them and sets their levels again.
void DeclareGroup(const char* name, float levelDb, float duckLevelDb)
{
    if (g_MainMixer.FindGroup(name)) {
        g_MainMixer.SetGroupLevel(name, levelDb);
        g_MainMixer.SetGroupDuckLevel(name, duckLevelDb);
        return;
    }
    g_MainMixer.AddGroup(name, levelDb, duckLevelDb);
}

void StartMainMixer()
{
    g_MainMixer.Start(FindWaveOutDevice(g_Appcfg.DeviceOut), g_Appcfg.GetMixBufferCount(),
                      g_Appcfg.GetMixBufferMs(), 0);
}

void CreateVuMeters(CDialog* dlg)
{
    // No bar at all below one: the layout divides by the number of bars.
    // Bars beyond the mixer's channel count would never be filled, and a
    // huge count would hang the start-up making them: at most one a channel.
    int n = std::clamp(g_Appcfg.ModeVuMetres, 0, int(kMaxMixChannels));
    if (n != g_Appcfg.ModeVuMetres && g_Appcfg.ModeVuMetres > 0) {
        Trace(true, "ModeVuMetres=%d hors limites, %d utilisé\n", g_Appcfg.ModeVuMetres, n);
    }
    const size_t count = size_t(n);
    // Bars beyond the mixer's channel count are never filled by GetLevels.
    s_levelsDb.assign(count, kVuSilenceDb);
    s_peaksDb.assign(count, kVuSilenceDb);
    g_vuMeters.clear();
    if (count == 0) {
        return;
    }
    if (QWidget* area = dlg->Item(IDC_MAIN_VUMETERS)) {
        g_vuMeters = CreateStackedVuMeters(area, n, UI_COLOR_VUMETER, UI_COLOR_BACKGROUND);
    } else {
        for (size_t i = 0; i < count; ++i) {
            g_vuMeters.push_back(std::make_unique<CVuMeter>());
        }
    }
}

void MainOnRefreshTimer(CDialog* dlg)
{
    if (g_pWarning) {
        g_pWarning->Update();
    }
    DrawClock();
    char status[260] = {};
    g_Calendrier.GetStatusText(status);
    char shown[256] = {};
    GetDlgItemText(dlg, IDC_MAIN_STATUS, shown, sizeof shown);
    // Writing just a changed text spares the field a needless update on each tick.
    if (std::strcmp(status, shown) != 0) {
        SetDlgItemText(dlg, IDC_MAIN_STATUS, status);
    }
}

// Milliseconds from now to just after the next local midnight, at most two
// seconds, so that a clock set forward or back is seen at once.
uint32_t MsToNextDayCheck()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const uint32_t msOfDay =
        ((now.wHour * 60u + now.wMinute) * 60u + now.wSecond) * 1000u + now.wMilliseconds;
    const uint32_t toMidnight = msOfDay < 86400000u ? 86400000u - msOfDay : 0u;
    return std::clamp<uint32_t>(toMidnight + 20u, 20u, 2000u);
}

// The day-change check: one timer, re-armed after each check for 2 s, or for
// just after the next midnight when that comes sooner (MsToNextDayCheck).
void MainOnDayChangeTimer(CDialog* dlg)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const int date = CompareDate(&now, &g_lastTime);
    const uint32_t nowSeconds = SecondsOfDay(now);
    const uint32_t lastSeconds = SecondsOfDay(g_lastTime);
    if (date < 0 || (date == 0 && nowSeconds + kBackwardStepSeconds < lastSeconds)) {
        // The clock was set back: today is rebuilt from the new time, so the
        // messages of the repeated span play again.
        Trace(true, "Horloge reculée : programmation du jour régénérée\n");
        g_Calendrier.StartEngine();
        g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    } else if (date > 0) {
        s_dayEndedAt = lastSeconds;
        s_newDaySeenAt = nowSeconds;
        g_Calendrier.StartEngine();
        g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenNewDay);
    }
    g_lastTime = now;
    dlg->SetTimer(IDT_DAYCHANGE, MsToNextDayCheck());
}

void MainOnVuMeterTimer()
{
    const int n = int(g_vuMeters.size());
    if (n == 0) {
        return;
    }
    if (g_MainMixer.IsPlaying()) {
        // Channels the output lacks (or levels not yet measured) read silence.
        std::fill(s_levelsDb.begin(), s_levelsDb.end(), kVuSilenceDb);
        std::fill(s_peaksDb.begin(), s_peaksDb.end(), kVuSilenceDb);
        g_MainMixer.GetLevels(s_levelsDb.data(), s_peaksDb.data(), n);
        for (int i = 0; i < n; ++i) {
            g_vuMeters[size_t(i)]->SetLevel(s_levelsDb[size_t(i)], s_peaksDb[size_t(i)]);
        }
    } else {
        // With the mixer stopped there is nothing to measure, so the bars fall to silence instead
        // of keeping the last reading.
        for (auto& meter : g_vuMeters) {
            meter->SetLevel(kVuSilenceDb, kVuSilenceDb);
        }
    }
}

// The video output is created before the video programme starts. MainTeardown undoes these three
// steps in reverse order.
void MainOnStartProgrammes()
{
    StartAudioProgramme();
    CreateVideoOutput();
    StartVideoProgramme();
}

void MainOnGenerateDay(CDialog* dlg, uintptr_t mode)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CJournee* day = g_Calendrier.GetJournee();
    {
        // The engine's tick reads the date under this lock.
        std::scoped_lock lock(day->GetLock());
        day->m_dwDayEndedAt = s_dayEndedAt;
        day->m_dwNewDaySeenAt = s_newDaySeenAt;
        day->m_wYear = now.wYear;
        day->m_wMonth = now.wMonth;
        day->m_wDay = now.wDay;
        day->m_wDayOfWeek = now.wDayOfWeek;
    }
    (void)day->StartGeneration(dlg->Handle(), WMU_DAY_GENERATED, uint32_t(mode));
}

void MainOnDayGenerated(CDialog* dlg)
{
    // The calendar resumes and the list is refreshed before the box opens, so neither waits for
    // the user to answer it.
    g_Calendrier.SetSuspended(false, 0, 0);
    g_ListeEvents.Refresh();
    if (g_Calendrier.GetJournee()->bInaccessible.load()) {
        // A close arriving while the box is open is held back; MainDlgProc carries it out after
        // this function returns.
        NestedScope nested;
        MessageBox(dlg,
                   "Des fichiers ou répertoires ne sont plus accessibles et n'ont pas été pris en compte.\r\n"
                   "Consulter les règles de diffusion des messages.",
                   "Gérération de la programmation du jour", MB_OK);
    }
}

void MainToggleMessages(CDialog* dlg)
{
    // The new state is the opposite of the stored one: 0 gives on, 1 gives off. It then goes to
    // the icon, the settings, the calendar and the settings file.
    const bool on = GetWindowUserData(dlg->Item(IDC_MAIN_MESSAGES)) == 0;
    SetSwitch(dlg, IDC_MAIN_MESSAGES, on);
    g_Appcfg.MessagesActifs = on;
    g_Calendrier.EnableMessages(on);
    g_Appcfg.Save();
}

void MainToggleTicker(CDialog* dlg)
{
    const bool on = GetWindowUserData(dlg->Item(IDC_MAIN_TICKER)) == 0;
    SetSwitch(dlg, IDC_MAIN_TICKER, on);
    g_Appcfg.Enable = on;
    if (CSynthe* band = GetVideoTickerBand()) {
        band->Enable(on);
    }
    g_Appcfg.Save();
}

// Edits the texts of the video output's band; nothing without a video output.
void MainEditTickerTexts(CDialog* dlg)
{
    CSynthe* band = GetVideoTickerBand();
    if (!band) {
        return;
    }
    const bool changed = band->EditTexts(dlg);
    {
        std::scoped_lock lock(band->Lock());
        CopyText(g_Appcfg.Path, sizeof g_Appcfg.Path, band->SourcePath());
    }
    g_Appcfg.Save();
    if (changed) {
        band->LoadTexts(nullptr, g_Appcfg.Path);
    }
}

void MainOpenWebSite()
{
    char address[kMaxPath];
    GetProductWebSite(address, sizeof address);
    (void)OpenWebSite(address);
}

// The configuration dialog editing the working copy; 0 when cancelled, closed
// or already open.
intptr_t OpenConfigurationDialog(CDialog* dlg, CAppcfg* copy)
{
    return g_Config.Open(dlg->Handle(), nullptr, copy);
}

void MainApplyConfiguration(CDialog* dlg)
{
    // A copy leaves g_Appcfg with the old values, which MainApplyNewConfiguration needs to find
    // out what changed.
    CAppcfg copy = g_Appcfg;
    if (OpenConfigurationDialog(dlg, &copy) == 0) {
        return;
    }
    MainApplyNewConfiguration(copy);
}

void MainOnCommand(CDialog* dlg, uintptr_t wParam)
{
    // The whole wParam is compared: only a single click (code 0) counts.
    switch (wParam) {
    case IDOK:
        dlg->Send(WM_CLOSE, 0, 0);
        break;
    case IDC_MAIN_WEBSITE:
        MainOpenWebSite();
        break;
    case IDC_MAIN_PROGRAMME:
        OpenProgrammeDialog(dlg->Handle(), nullptr);
        break;
    case IDC_MAIN_WARNING:
        if (g_pWarning) {
            g_pWarning->OnClick(dlg);
        }
        break;
    case IDC_MAIN_DAYLIST:
        g_ListeEvents.Open(dlg->Handle(), nullptr);
        break;
    case IDC_MAIN_CONFIG:
        MainApplyConfiguration(dlg);
        break;
    case IDC_MAIN_MESSAGES:
        MainToggleMessages(dlg);
        break;
    case IDC_MAIN_MANUAL:
        // The manual broadcast panel; its icon stays hidden.
        OpenManualPanel(dlg->Handle(), nullptr);
        break;
    case IDC_MAIN_TICKER:
        MainToggleTicker(dlg);
        break;
    case IDC_MAIN_TICKER_TEXTS:
        MainEditTickerTexts(dlg);
        break;
    case IDC_MAIN_LEVELS:
        g_MixerGUI.Open(dlg->Handle(), nullptr, &g_MainMixer);
        break;
    default:
        break;
    }
}

// Sets the text and background colours on the device context and returns the matching brush as the
// message's result. The status field has its own pair; other controls share the window's.
intptr_t MainCtlColor(uintptr_t hdc, intptr_t id)
{
    SetTextColor(hdc, UI_COLOR_TEXT);
    if (id == IDC_MAIN_STATUS) {
        SetBkColor(hdc, UI_COLOR_FIELD);
        return reinterpret_cast<intptr_t>(g_hbrField);
    }
    SetBkColor(hdc, UI_COLOR_BACKGROUND);
    return reinterpret_cast<intptr_t>(g_hbrWindow);
}

} // namespace

const DialogTemplate& MainWindowTemplate()
{
    return kMainTemplate;
}

// The address from the settings file, or the built-in one when the entry is missing.
void GetProductWebSite(char* out, uint32_t size)
{
    ProfileReadString("General", "SiteInternet", kDefaultWebSite, out, size, g_Appcfg.IniPath);
}

bool MainInitDialog()
{
    CDialog* dlg = g_hMainDlg;

    g_Historique.SetFolder(g_szAppDir);
    g_Historique.Enable(g_Appcfg.ActiverHistorique);
    g_Historique.Write("<----- DEMARRAGE APPLICATION ----->\n");

    SeedRandom();

    TraceInit(g_szAppDir, "Quorvel.log", g_Appcfg.ActiverTraces);
    TraceOpen();

    g_pWarning = new CWarning();
    InstallWarningSink(g_pWarning);

    CreateUIResources();

    SetDlgItemBitmap(dlg, IDC_MAIN_WEBSITE, 117);
    ShowDlgItem(dlg, IDC_MAIN_WEBSITE, true);
    dlg->setWindowIcon(IconResource(138));

    StartMainMixer();
    DeclareGroup(kMessageGroup, g_Appcfg.MessageAudio, 0.0f);
    DeclareGroup(kMusicGroup, g_Appcfg.Music, g_Appcfg.AutoFade);

    CreateVuMeters(dlg);

    if (g_pWarning) {
        g_pWarning->Attach(dlg->Item(IDC_MAIN_WARNING));
    }

    dlg->SetTimer(IDT_REFRESH, 500);
    dlg->SetTimer(IDT_VUMETERS, 200);
    dlg->SetTimer(IDT_DAYCHANGE, MsToNextDayCheck());

    g_Grille.Load(g_szAppDir);

    GetLocalTime(&g_lastTime);

    g_Calendrier.hNotifyWnd = dlg->Handle();
    g_Calendrier.uTickMsg = WMU_EVENT_TICK;
    g_Calendrier.StartEngine();
    g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);

    SetSwitch(dlg, IDC_MAIN_MESSAGES, g_Appcfg.MessagesActifs);
    g_Calendrier.EnableMessages(g_Appcfg.MessagesActifs);
    SetSwitch(dlg, IDC_MAIN_TICKER, g_Appcfg.Enable);

    dlg->setWindowTitle(QStringLiteral("Quorvel 2.05a"));
    dlg->move(g_Appcfg.PosMain_Left, g_Appcfg.PosMain_Top);

    for (size_t i = 0; i < std::size(kTips); ++i) {
        s_tips[i] = CreateToolTip(kTips[i].id, dlg, kTips[i].text);
    }

    dlg->Post(WMU_START_PROGRAMMES, 0, 0);
    return true;
}

void MainTeardown()
{
    CDialog* dlg = g_hMainDlg;

    // The video window's last rectangle outside full screen is kept for the
    // next start (saved with the settings below).
    if (CVideoMngr* video = VideoMngr()) {
        RECT r{};
        video->GetVideoOut().GetWindowedRect(&r);
        g_Appcfg.VideoPosX = r.left;
        g_Appcfg.VideoPosY = r.top;
        g_Appcfg.VideoLarg = r.right;
        g_Appcfg.VideoHaut = r.bottom;
    }
    StopVideoProgramme();
    DestroyVideoOutput();
    StopAudioProgramme();
    // A stopped web radio's watch may still be ending a connection attempt
    // into the main mixer: it ends before the mixer stops.
    (void)g_WebradioProgramme.WaitStopped(kWebradioEndMs);
    (void)g_WebradioTest.WaitStopped(kWebradioEndMs);
    // Also waits for a generation still running, which would post to us.
    g_Calendrier.StopEngine();

    if (dlg) {
        dlg->KillTimer(IDT_DAYCHANGE);
        dlg->KillTimer(IDT_REFRESH);
        dlg->KillTimer(IDT_VUMETERS);
    }

    g_MainMixer.StopAll();
    g_MainMixer.Stop();

    for (auto& meter : g_vuMeters) {
        meter->Detach();
    }
    g_vuMeters.clear();
    s_levelsDb.clear();
    s_peaksDb.clear();

    for (ToolTip*& tip : s_tips) {
        DestroyToolTip(dlg, tip);
        tip = nullptr;
    }

    DeleteUIResources();

    if (dlg) {
        const QPoint corner = dlg->pos();
        g_Appcfg.PosMain_Left = corner.x();
        g_Appcfg.PosMain_Top = corner.y();
    }

    if (g_pWarning) {
        g_pWarning->Attach(nullptr);
    }
    InstallWarningSink(nullptr);
    delete g_pWarning;
    g_pWarning = nullptr;

    TraceClose();

    g_Appcfg.Save();
}

// Paints the time into a picture and gives it to the label. The fields are padded to two digits: 9
// h 5 min 7 s becomes 09:05:07.
void DrawClock()
{
    auto* clock = g_hMainDlg ? g_hMainDlg->ItemAs<QLabel>(IDC_MAIN_CLOCK) : nullptr;
    if (!clock) {
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    FormatText(text, sizeof text, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);

    // The client area inside the sunken edge, filled opaque behind the text.
    const QSize size = clock->contentsRect().size();
    // A picture without pixels cannot be painted on, as when the label has no room yet.
    if (size.isEmpty()) {
        return;
    }
    QPixmap picture(size);
    picture.fill(ColorRefToQColor(UI_COLOR_FIELD));
    {
        // The inner block destroys the painter before the picture is handed over, since a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&picture);
        if (g_hClockFont) {
            p.setFont(*g_hClockFont);
        }
        p.setPen(ColorRefToQColor(UI_COLOR_TEXT));
        p.setClipRect(QRect(QPoint(0, 0), size));
        p.drawText(QRect(10, 0, size.width() - 10, size.height()), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromLatin1(text));
    }
    clock->setPixmap(picture);
}

// Compares without changing anything, so it must be called while live still holds the old
// settings. One setting can raise several flags: a different Monitor asks for both a new day list
// and a new video output.
ConfigChanges CompareConfigurations(const CAppcfg& copy, const CAppcfg& live, bool audioProgramRunning)
{
    ConfigChanges c{};
    c.device = std::strcmp(copy.DeviceOut, live.DeviceOut) != 0;
    c.newDay = copy.VirguleAvant != live.VirguleAvant ||
               std::strcmp(copy.PathVirguleAvant, live.PathVirguleAvant) != 0 ||
               copy.VirguleEntre != live.VirguleEntre ||
               std::strcmp(copy.PathVirguleEntre, live.PathVirguleEntre) != 0 ||
               copy.EnableVideo != live.EnableVideo || copy.Monitor != live.Monitor;
    // A programme that is not running is never restarted: a new device then gives device = true
    // and audio = false, and just the mixer restarts.
    c.audio = (c.device || copy.MusicSource != live.MusicSource) && audioProgramRunning;
    // The text style compares field by field: the bytes after the face's
    // terminator carry no meaning.
    c.videoOutput = copy.EnableVideo != live.EnableVideo || copy.Monitor != live.Monitor ||
                    copy.FondCoul != live.FondCoul || copy.EnableLogo != live.EnableLogo ||
                    std::strcmp(copy.PathLogo, live.PathLogo) != 0 || copy.PctSizeLogo != live.PctSizeLogo ||
                    copy.PctPosXLogo != live.PctPosXLogo || copy.PctPosYLogo != live.PctPosYLogo ||
                    copy.PctPosX != live.PctPosX || copy.PctPosY != live.PctPosY ||
                    copy.PctLarg != live.PctLarg || copy.PctHaut != live.PctHaut ||
                    copy.Vitesse != live.Vitesse || copy.PerfsMax != live.PerfsMax ||
                    copy.SyntheStyle != live.SyntheStyle;
    return c;
}

// Works in three phases: stop what is affected while the old settings are in force, replace and
// save the settings, then start the same parts with the new ones. The programmes stop before the
// mixer and start after it.
void MainApplyNewConfiguration(const CAppcfg& copy)
{
    // Taken before g_Appcfg is overwritten; afterwards the two would be equal and nothing would
    // restart.
    const ConfigChanges c = CompareConfigurations(copy, g_Appcfg, g_bAudioProgramStarted != 0);
    const bool deviceChanged = c.device;
    const bool audio = c.audio;
    const bool video = c.videoOutput;
    const bool newDay = c.newDay;

    if (audio) {
        StopAudioProgramme();
    }
    if (video) {
        StopVideoProgramme();
        DestroyVideoOutput();
    }
    if (deviceChanged) {
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
    }
    g_Appcfg = copy;
    g_Appcfg.Save();
    if (deviceChanged) {
        StartMainMixer();
    }
    if (audio) {
        StartAudioProgramme();
    }
    if (video) {
        CreateVideoOutput();
        StartVideoProgramme();
    }
    // Rebuilds today's list under the new settings; the calendar is suspended meanwhile and
    // MainOnDayGenerated resumes it.
    if (newDay) {
        g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
    }
}

void MainRequestClose()
{
    CDialog* main = g_hMainDlg;
    if (!main || main->IsEnded()) {
        return;
    }
    // Boxes and dialogs in front of the main window end first (as cancelled),
    // so that their loops unwind; the close itself waits for them.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || dialog == main || !dialog->isVisible()) {
            continue;
        }
        // Our own dialogs get WM_CLOSE so that their procedures can stop tests and release what
        // they hold; other Qt dialogs are ended with result 0.
        if (auto* cd = qobject_cast<CDialog*>(dialog)) {
            cd->Send(WM_CLOSE, 0, 0);
        } else {
            dialog->done(0);
        }
    }
    // Posted, so that the loops ended above can unwind first. If a handler is still active when it
    // arrives, s_nNested turns it into a pending close.
    main->Post(WM_CLOSE, 0, 0);
}

intptr_t MainDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (IsCtlColorMessage(message)) {
        return MainCtlColor(wParam, lParam);
    }
    switch (message) {
    case WM_INITDIALOG:
        g_hMainDlg = dlg;
        s_nNested = 0;
        s_bClosePending = false;
        MainInitDialog();
        return 1;
    case WM_CLOSE:
        if (dlg->IsEnded()) {
            return 1;
        }
        if (s_nNested > 0) {
            s_bClosePending = true;
            return 1;
        }
        MainTeardown();
        EndDialog(dlg, 0);
        g_hMainDlg = nullptr;
        return 1;
    case WM_COMMAND: {
        {
            NestedScope nested;
            MainOnCommand(dlg, wParam);
        }
        RunPendingClose();
        return 1;
    }
    case WM_TIMER:
        switch (wParam) {
        case IDT_REFRESH:
            MainOnRefreshTimer(dlg);
            break;
        case IDT_DAYCHANGE:
            MainOnDayChangeTimer(dlg);
            break;
        case IDT_VUMETERS:
            MainOnVuMeterTimer();
            break;
        default:
            break;
        }
        return 1;
    case WMU_START_PROGRAMMES:
        MainOnStartProgrammes();
        return 1;
    case WMU_EVENT_TICK:
        g_ListeEvents.SelectCurrent();
        return 1;
    case WMU_GENERATE_DAY:
        MainOnGenerateDay(dlg, wParam);
        return 1;
    case WMU_DAY_GENERATED:
        MainOnDayGenerated(dlg);
        RunPendingClose();
        return 1;
    default:
        return 0;
    }
}
