/*
 * Runs the configuration dialog on a settings copy that the caller hands to CConfig::Open.
 * ConfigDlgProc owns the tab bar and the two buttons, and shows one child page at a time through
 * ShowPage and ClosePage. The page procedures reach the copy through g_pActiveConfig and write an
 * edit into it as soon as it is made, so leaving a tab loses nothing. Open returns 1 for
 * "Appliquer" and 0 otherwise; the copy may have changed in both cases, and it is the caller who
 * keeps or drops it. The audio and jingle pages share g_ConfigTestMixer, which is why the old page
 * must be closed before the next one is created.
 */
#include "ui/CConfig.h"

#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/Trace.h"
#include "platform/Monitors.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/WaveDevice.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"
#include "ui/MainWindow.h"
#include "ui/TextStyleDialog.h"
#include "visual/CVideoOut.h"
#include "visual/Direct3D.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

CConfig g_Config;
// Set by Open for as long as the modal dialog runs and null again afterwards. The dialog
// procedures are plain functions, so this pointer is how they find their CConfig.
CConfig* g_pActiveConfig = nullptr;

namespace {

const char kDefaultMakerWebSite[] = "https://quorvel.example/fabricant/";
const char kUserGuideName[] = "Quorvel - Guide Utilisateur.pdf";

// ---- frame --------------------------------------------------------------

const DialogItem kConfigItems[] = {
    {Ctl::Tab, IDC_CONFIG_TABS, "", 11, 13, 371, 14},
    {Ctl::Frame, IDC_CONFIG_FRAME, "", 20, 30, 352, 222},
    {Ctl::Button, IDCANCEL, "Annuler", 228, 268, 47, 14},
    {Ctl::DefButton, IDOK, "Appliquer", 285, 268, 47, 14},
};

// Null when no configuration dialog is open, so callers test the result before using it. The
// pointer belongs to whoever called Open.
CAppcfg* Copy()
{
    return g_pActiveConfig ? g_pActiveConfig->Copy() : nullptr;
}

// ---- shared page behaviour -----------------------------------------------

uint32_t ReadNumber(CDialog* dlg, int id)
{
    // An empty edit reads as 0, because strtoul finds no digits in it.
    char text[32];
    GetDlgItemText(dlg, id, text, sizeof text);
    return uint32_t(std::strtoul(text, nullptr, 10));
}

void WriteNumber(CDialog* dlg, int id, uint32_t value)
{
    // The largest 32-bit value, 4294967295, takes ten digits and a terminator, so 16 bytes are
    // enough.
    char text[16];
    FormatText(text, sizeof text, "%u", value);
    SetDlgItemText(dlg, id, text);
}

// A percentage of the screen: 0 to 100. A larger number typed is shown and
// stored as 100, since the band or logo would be made larger than the screen.
int ReadPercent(CDialog* dlg, int id)
{
    // For a typed 250 the edit is rewritten to 100 and 100 is returned. The change raised by that
    // rewrite reads 100, passes the test below and writes nothing more, so the correction ends
    // after one round.
    const uint32_t v = ReadNumber(dlg, id);
    if (v > 100) {
        WriteNumber(dlg, id, 100); // raises the change again, with 100
        return 100;
    }
    return int(v);
}

// The low word of wParam carries the control's id and the high word its notification code; both
// must match, since one control can send several codes.
bool IsCommand(uintptr_t wParam, int id, unsigned code)
{
    return LoWord(wParam) == unsigned(id) && HiWord(wParam) == code;
}

// Uses the device and buffer settings of the edited copy rather than the live ones, so a test is
// heard on the card just chosen, before anything is applied.
bool StartTestMixer(const CAppcfg& copy)
{
    return g_ConfigTestMixer.Start(FindWaveOutDevice(copy.DeviceOut), copy.GetMixBufferCount(),
                                   copy.GetMixBufferMs(), 0);
}

// Also reached when no test was started, for instance when the audio page is closed untouched, so
// both calls must accept an idle mixer.
void StopTestMixer()
{
    g_ConfigTestMixer.StopAll();
    g_ConfigTestMixer.Stop();
}

// Returns the mixer slot of the sound, where callers take 0 to mean that nothing plays. At the end
// of the sound the page receives WMU_TEST_SOUND_END with the slot in wParam and has to free it.
int PlayTest(CDialog* page, const char* path, float levelDb)
{
    PlayOptions options;
    options.levelDb = levelDb;
    options.notifyWnd = page->Handle();
    options.notifyMsg = WMU_TEST_SOUND_END;
    return g_ConfigTestMixer.PlayInGroup(path, options).slot;
}


// ---- "Audio" ------------------------------------------------------------

enum : int
{
    IDC_AUDIO_DEVICE = 1054,
    IDC_AUDIO_TEST = 1058,
};

const DialogItem kAudioItems[] = {
    {Ctl::Static, -1, "Sortie", 20, 22, 40, 8},
    {Ctl::ComboList, IDC_AUDIO_DEVICE, "", 62, 20, 180, 80},
    {Ctl::Button, IDC_AUDIO_TEST, "Tester", 250, 19, 50, 14},
    {Ctl::Static, -1,
     "C'est la carte son qui sera utilisée pour diffuser le programme audio, \r\nc'est à dire le fond "
     "sonore et les messages",
     20, 50, 290, 30},
};

// ---- "Vidéo" ------------------------------------------------------------

enum : int
{
    IDC_VIDEO_ENABLE = 1001,
    IDC_VIDEO_FULLSCREEN = 1116,
    IDC_VIDEO_MONITOR = 1118,
    IDC_VIDEO_MONITOR_INFO = 1002,
    IDC_VIDEO_D3D_INFO = 1004,
    IDC_VIDEO_IMAGE_S = 1119,
    IDC_VIDEO_COLOUR = 1006,
    IDC_VIDEO_TICKER_ON_MESSAGES = 40000,
};

// The colour field is a plain frame; kNotify is what makes its clicks arrive in VideoPageProc as
// STN_CLICKED.
const DialogItem kVideoItems[] = {
    {Ctl::CheckBox, IDC_VIDEO_ENABLE, "Activer la vidéo", 15, 10, 120, 10},
    {Ctl::CheckBox, IDC_VIDEO_FULLSCREEN, "Plein écran au démarrage", 145, 10, 130, 10},
    {Ctl::Static, -1, "Ecran", 15, 30, 30, 8},
    {Ctl::ComboList, IDC_VIDEO_MONITOR, "", 48, 28, 40, 60},
    {Ctl::Static, IDC_VIDEO_MONITOR_INFO, "", 95, 30, 180, 8},
    {Ctl::Static, IDC_VIDEO_D3D_INFO, "", 15, 46, 265, 8},
    {Ctl::Static, -1, "Durée des messages image", 15, 66, 100, 8},
    {Ctl::Edit, IDC_VIDEO_IMAGE_S, "", 118, 64, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "s", 151, 66, 10, 8},
    {Ctl::Static, -1, "Couleur de fond", 15, 86, 100, 8},
    {Ctl::Frame, IDC_VIDEO_COLOUR, "", 118, 84, 30, 13, kNotify | kBorder},
    {Ctl::CheckBox, IDC_VIDEO_TICKER_ON_MESSAGES, "Texte défilant maintenu pendant les messages", 15, 106, 250, 10},
};

// Monitors are numbered from 1. Number 2 of two asks for the size of "\\.\DISPLAY2"; number 3, or
// 0 for no choice, gives the "not connected" text instead.
void ShowMonitorInfo(CDialog* dlg, int monitor)
{
    if (monitor >= 1 && monitor <= GetMonitorCount()) {
        char device[32];
        FormatText(device, sizeof device, "\\\\.\\DISPLAY%d", monitor);
        int w = 0;
        int h = 0;
        // A failed query may leave the sizes half set, so both are reset and the line reads "0 x
        // 0".
        if (!CVideoOut::GetMonitorSize(device, &w, &h)) {
            w = h = 0;
        }
        char text[64];
        FormatText(text, sizeof text, "%d x %d", w, h);
        SetDlgItemText(dlg, IDC_VIDEO_MONITOR_INFO, text);
    } else {
        SetDlgItemText(dlg, IDC_VIDEO_MONITOR_INFO, "Moniteur non connecté");
    }
    // Written in both cases, so the Direct3D line never keeps the answer for the monitor chosen
    // before.
    SetDlgItemText(dlg, IDC_VIDEO_D3D_INFO,
                   ProbeDirect3D(monitor) ? "Les fichiers vidéo peuvent être joués (Direct3D présent)"
                                           : "Impossible de jouer les fichiers vidéo  (Direct3D non présent)");
}

void PaintColorSwatch(CDialog* dlg)
{
    QWidget* swatch = dlg->Item(IDC_VIDEO_COLOUR);
    const CAppcfg* copy = Copy();
    if (!swatch || !copy) {
        return;
    }
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, ColorRefToQColor(copy->FondCoul));
    swatch->setPalette(pal);
    // A child widget does not paint its palette's Window colour by itself; without this flag the
    // new colour would not show.
    swatch->setAutoFillBackground(true);
    swatch->update();
}

// ---- "Habillage audio" ----------------------------------------------------

enum : int
{
    IDC_JINGLE_BEFORE_ON = 1012,
    IDC_JINGLE_BEFORE_TEST = 1013,
    IDC_JINGLE_BEFORE_PICK = 1014,
    IDC_JINGLE_BEFORE_PATH = 1015,
    IDC_JINGLE_BETWEEN_ON = 1016,
    IDC_JINGLE_BETWEEN_TEST = 1017,
    IDC_JINGLE_BETWEEN_PICK = 1018,
    IDC_JINGLE_BETWEEN_PATH = 1019,
};

const DialogItem kJinglesItems[] = {
    {Ctl::GroupBox, -1, "Virgule avant messages", 10, 8, 269, 50},
    {Ctl::CheckBox, IDC_JINGLE_BEFORE_ON, "Activer", 20, 22, 60, 10},
    {Ctl::Button, IDC_JINGLE_BEFORE_PICK, "...", 20, 36, 20, 13},
    {Ctl::Edit, IDC_JINGLE_BEFORE_PATH, "", 45, 36, 170, 13, kReadOnly | kBorder},
    {Ctl::Button, IDC_JINGLE_BEFORE_TEST, "Tester", 222, 36, 48, 13},
    {Ctl::GroupBox, -1, "Virgule entre messages", 10, 68, 269, 50},
    {Ctl::CheckBox, IDC_JINGLE_BETWEEN_ON, "Activer", 20, 82, 60, 10},
    {Ctl::Button, IDC_JINGLE_BETWEEN_PICK, "...", 20, 96, 20, 13},
    {Ctl::Edit, IDC_JINGLE_BETWEEN_PATH, "", 45, 96, 170, 13, kReadOnly | kBorder},
    {Ctl::Button, IDC_JINGLE_BETWEEN_TEST, "Tester", 222, 96, 48, 13},
};

// Ties the four controls of one jingle to the two settings they edit. The pointers to members let
// JinglesPageProc serve both groups with the same loop, so another jingle needs a row here and its
// controls, not new branches.
struct JingleGroup
{
    int on, test, pick, path;
    bool CAppcfg::*flag;
    // The type accepts only arrays of exactly kMaxPath characters, which is what allows
    // JinglesPageProc to pass kMaxPath as the size when it copies a path.
    char (CAppcfg::*file)[kMaxPath];
};
const JingleGroup kJingleGroups[] = {
    {IDC_JINGLE_BEFORE_ON, IDC_JINGLE_BEFORE_TEST, IDC_JINGLE_BEFORE_PICK, IDC_JINGLE_BEFORE_PATH,
     &CAppcfg::VirguleAvant, &CAppcfg::PathVirguleAvant},
    {IDC_JINGLE_BETWEEN_ON, IDC_JINGLE_BETWEEN_TEST, IDC_JINGLE_BETWEEN_PICK, IDC_JINGLE_BETWEEN_PATH,
     &CAppcfg::VirguleEntre, &CAppcfg::PathVirguleEntre},
};

// Brings a group in line with the copy. The file button follows the check box, while the test
// button is left alone because its state tells whether a test is playing.
void ShowJingleGroup(CDialog* dlg, const JingleGroup& g)
{
    const CAppcfg* copy = Copy();
    if (!copy) {
        return;
    }
    CheckDlgButton(dlg, g.on, copy->*g.flag);
    EnableDlgItem(dlg, g.pick, copy->*g.flag);
    SetDlgItemText(dlg, g.path, copy->*g.file);
}

// ---- "Habillage vidéo" ----------------------------------------------------

enum : int
{
    // Ids need to be unique only within one page: 1012 is the logo's size here and a check box on
    // the jingle page. A lookup must therefore go through the page's own dialog.
    IDC_LOGO_ENABLE = 1017,
    IDC_LOGO_PATH = 1018,
    IDC_LOGO_PICK = 1019,
    IDC_LOGO_SIZE = 1012,
    IDC_LOGO_X = 1013,
    IDC_LOGO_Y = 1014,
};

const DialogItem kLogoItems[] = {
    {Ctl::GroupBox, -1, "Logo", 10, 8, 261, 120},
    {Ctl::CheckBox, IDC_LOGO_ENABLE, "Activer", 20, 22, 60, 10},
    {Ctl::Edit, IDC_LOGO_PATH, "", 20, 40, 205, 13, kReadOnly | kBorder},
    {Ctl::Button, IDC_LOGO_PICK, "...", 230, 40, 20, 13},
    {Ctl::Static, -1, "Taille", 20, 64, 50, 8},
    {Ctl::Edit, IDC_LOGO_SIZE, "", 75, 62, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 108, 64, 10, 8},
    {Ctl::Static, -1, "Position H", 20, 84, 50, 8},
    {Ctl::Edit, IDC_LOGO_X, "", 75, 82, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 108, 84, 10, 8},
    {Ctl::Static, -1, "Position V", 20, 104, 50, 8},
    {Ctl::Edit, IDC_LOGO_Y, "", 75, 102, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 108, 104, 10, 8},
};

// ---- "Texte défilant" -----------------------------------------------------

enum : int
{
    IDC_TICKER_SPEED = 1129,
    IDC_TICKER_PERFS = 1001,
    IDC_TICKER_X = 1008,
    IDC_TICKER_WIDTH = 1135,
    IDC_TICKER_Y = 1137,
    IDC_TICKER_HEIGHT = 1136,
    IDC_TICKER_SAMPLE = 1138,
    IDC_TICKER_STYLE = 1002,
};

const DialogItem kTickerItems[] = {
    {Ctl::Static, -1, "Vitesse", 10, 12, 40, 8},
    {Ctl::Edit, IDC_TICKER_SPEED, "", 55, 10, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "en secondes pour traverser l'écran", 90, 12, 160, 8},
    {Ctl::CheckBox, IDC_TICKER_PERFS, "Performances maximales", 10, 30, 150, 10},
    {Ctl::Static, -1, "Position X", 10, 50, 45, 8},
    {Ctl::Edit, IDC_TICKER_X, "", 55, 48, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 88, 50, 10, 8},
    {Ctl::Static, -1, "Largeur", 130, 50, 45, 8},
    {Ctl::Edit, IDC_TICKER_WIDTH, "", 175, 48, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 208, 50, 10, 8},
    {Ctl::Static, -1, "Position Y", 10, 70, 45, 8},
    {Ctl::Edit, IDC_TICKER_Y, "", 55, 68, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 88, 70, 10, 8},
    {Ctl::Static, -1, "Hauteur", 130, 70, 45, 8},
    {Ctl::Edit, IDC_TICKER_HEIGHT, "", 175, 68, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "%", 208, 70, 10, 8},
    {Ctl::GroupBox, -1, "Charte graphique", 10, 92, 240, 100},
    {Ctl::Frame, IDC_TICKER_SAMPLE, "", 20, 106, 220, 60, kSunken},
    {Ctl::Button, IDC_TICKER_STYLE, "Modifier", 190, 172, 50, 14},
};

// Pairs an edit with the integer setting it changes, so that the ticker and logo pages can fill
// and read their percentages in a loop.
struct PercentField
{
    int id;
    int CAppcfg::*key;
};
// The speed is left out on purpose of the table's rule: it is a number of seconds with its own
// limits, and ReadPercent would cap it at 100.
const PercentField kTickerPercents[] = {
    {IDC_TICKER_X, &CAppcfg::PctPosX},
    {IDC_TICKER_WIDTH, &CAppcfg::PctLarg},
    {IDC_TICKER_Y, &CAppcfg::PctPosY},
    {IDC_TICKER_HEIGHT, &CAppcfg::PctHaut},
};
const PercentField kLogoPercents[] = {
    {IDC_LOGO_SIZE, &CAppcfg::PctSizeLogo},
    {IDC_LOGO_X, &CAppcfg::PctPosXLogo},
    {IDC_LOGO_Y, &CAppcfg::PctPosYLogo},
};

// ---- "A propos" -----------------------------------------------------------

enum : int
{
    IDC_ABOUT_HELP = 1000,
    IDC_ABOUT_PRODUCT_LOGO = 1001,
    IDC_ABOUT_PRODUCT_SITE = 40001,
    IDC_ABOUT_MAKER_LOGO = 1003,
    IDC_ABOUT_MAKER_SITE = 40000,
    IDC_ABOUT_CREDITS = 1004,
};

// The two site labels start empty and are filled in WM_INITDIALOG. The bitmaps carry kNotify so
// that a click on a logo reaches the page.
const DialogItem kAboutItems[] = {
    {Ctl::Bitmap, IDC_ABOUT_PRODUCT_LOGO, "", 15, 10, 100, 50, kNotify, 117},
    {Ctl::Static, IDC_ABOUT_PRODUCT_SITE, "", 15, 64, 120, 8},
    {Ctl::Bitmap, IDC_ABOUT_MAKER_LOGO, "", 150, 10, 100, 50, kNotify, 214},
    {Ctl::Static, IDC_ABOUT_MAKER_SITE, "", 150, 64, 120, 8},
    {Ctl::Static, IDC_ABOUT_CREDITS,
     "Crédits :\r\nCURL (https://curl.se/)\r\nMPG123 (https://www.mpg123.de/)", 15, 90, 250, 40},
    {Ctl::Button, IDC_ABOUT_HELP, "Aide", 15, 175, 50, 14},
};

} // namespace

// The row order is the tab order, and the list of procedures in ConfigDlgProc must follow it. The
// procedures stay null until the frame is initialised, and ShowPage shows nothing for a row
// without one. Only the addresses of the templates are taken, so it does not matter that they are
// defined further down.
ConfigPage g_ConfigPages[kConfigPageCount] = {
    {"Audio", &kAudioPageTemplate, nullptr},        {"Vidéo", &kVideoPageTemplate, nullptr},
    {"Habillage audio", &kJinglesPageTemplate, nullptr}, {"Habillage vidéo", &kLogoPageTemplate, nullptr},
    {"Texte défilant", &kTickerPageTemplate, nullptr},   {"A propos", &kAboutPageTemplate, nullptr},
};

const DialogTemplate kConfigTemplate = {"Configuration", 405, 297,    "MS Sans Serif",
                                        8,               kDlgSysMenu | kDlgCentre | kDlgLook, kConfigItems,
                                        std::size(kConfigItems)};
// The page templates have no caption and carry kDlgChild, because ShowPage creates them inside the
// frame control instead of as windows of their own.
const DialogTemplate kAudioPageTemplate = {"", 325, 151, "MS Sans Serif", 8, kDlgChild | kDlgLook, kAudioItems,
                                           std::size(kAudioItems)};
const DialogTemplate kVideoPageTemplate = {"", 286, 130, "MS Sans Serif", 8, kDlgChild | kDlgLook, kVideoItems,
                                           std::size(kVideoItems)};
const DialogTemplate kJinglesPageTemplate = {"", 289, 130, "MS Sans Serif", 8, kDlgChild | kDlgLook, kJinglesItems,
                                             std::size(kJinglesItems)};
const DialogTemplate kLogoPageTemplate = {"", 281, 202, "MS Sans Serif", 8, kDlgChild | kDlgLook, kLogoItems,
                                          std::size(kLogoItems)};
const DialogTemplate kTickerPageTemplate = {"", 260, 202, "MS Sans Serif", 8, kDlgChild | kDlgLook, kTickerItems,
                                            std::size(kTickerItems)};
const DialogTemplate kAboutPageTemplate = {"", 281, 201, "MS Sans Serif", 8, kDlgChild | kDlgLook, kAboutItems,
                                           std::size(kAboutItems)};

// Read from the profile named by the live g_Appcfg, not from the edited copy. The built-in address
// is used when the key is absent.
void GetMakerWebSite(char* out, uint32_t size)
{
    ProfileReadString("General", "SiteFabricant", kDefaultMakerWebSite, out, size, g_Appcfg.IniPath);
}

bool OpenWebSite(const char* address)
{
    const QUrl url(QString::fromUtf8(address ? address : ""), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
        Trace(true, "Adresse de site non ouverte (seuls http et https le sont) : %s\n", address ? address : "");
        return false;
    }
    return QDesktopServices::openUrl(url);
}

// Builds the path without checking that the guide exists. The folder and the name are joined with
// nothing between them, so g_szAppDir must end with a separator.
bool GetUserGuidePath(char* out, size_t size)
{
    // The 1 is for the terminator: a folder of 20 characters and the name's 31 need 52 bytes. A
    // path that would not fit is refused rather than cut, since a shortened path would name
    // another file.
    const size_t need = std::strlen(g_szAppDir) + std::strlen(kUserGuideName) + 1;
    if (!out || need > size || need > kMaxPath) {
        return false;
    }
    FormatText(out, size, "%s%s", g_szAppDir, kUserGuideName);
    return true;
}

// ---- CConfig --------------------------------------------------------------

int CConfig::Open(HWND parent, HINSTANCE instance, CAppcfg* copy)
{
    // One dialog at a time: m_pDlg is set while the frame exists, so a second call returns 0 and
    // leaves the running dialog and its copy alone.
    if (m_pDlg || !copy) {
        return 0;
    }
    m_hInstance = instance;
    m_pCopy = copy;
    // Must be set before DialogBoxParam, whose WM_INITDIALOG already looks for it and creates the
    // first page. The call then blocks until EndDialog, after which the pointers are cleared.
    g_pActiveConfig = this;
    // A receiver that is not a widget gives a null owner, and the dialog then opens without one.
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    const intptr_t r = DialogBoxParam(kConfigTemplate, owner, ConfigDlgProc, 0);
    g_pActiveConfig = nullptr;
    m_pCopy = nullptr;
    // Only the 1 posted by "Appliquer" counts as acceptance; another result is treated as a
    // cancel.
    return r == 1 ? 1 : 0;
}

// The old page goes first, so an index out of range, such as the -1 of a tab bar without a
// selection, leaves the frame empty. It also lets the old page stop the shared mixer before the
// new one starts it.
void CConfig::ShowPage(int index)
{
    ClosePage();
    if (index < 0 || index >= kConfigPageCount || !m_pDlg) {
        return;
    }
    const ConfigPage& row = g_ConfigPages[index];
    QWidget* frame = m_pDlg->Item(IDC_CONFIG_FRAME);
    if (!row.proc || !row.tpl || !frame) {
        return;
    }
    m_pPage = CreateDialogParam(*row.tpl, frame, row.proc, 0);
    m_pPage->move(0, 0);
    m_nPage = index;
}

// The pointer is cleared before the message is sent, so a nested call finds no page and cannot
// close the same one twice. The page destroys itself in its own WM_CLOSE, and must not be used
// afterwards.
void CConfig::ClosePage()
{
    if (m_pPage) {
        CDialog* page = m_pPage;
        m_pPage = nullptr;
        page->Send(WM_CLOSE, 0, 0);
    }
}

intptr_t ConfigDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    CConfig* self = g_pActiveConfig;
    switch (message) {
    case WM_INITDIALOG: {
        if (!self) {
            return 1;
        }
        // Has to come before ShowPage, which does nothing while m_pDlg is null.
        self->m_pDlg = dlg;
        const DLGPROC procs[kConfigPageCount] = {AudioPageProc, VideoPageProc,  JinglesPageProc,
                                                 LogoPageProc,  TickerPageProc, AboutPageProc};
        for (int i = 0; i < kConfigPageCount; ++i) {
            g_ConfigPages[i].proc = procs[i];
        }
        if (auto* tabs = dlg->ItemAs<QTabBar>(IDC_CONFIG_TABS)) {
            // The first tab added becomes the current one and would signal a selection change.
            // Blocking the signal leaves the explicit ShowPage(0) below as the one creation of the
            // first page.
            const QSignalBlocker block(tabs);
            for (const ConfigPage& row : g_ConfigPages) {
                tabs->addTab(QString::fromUtf8(row.text));
            }
        }
        self->ShowPage(0);
        return 1;
    }
    case WM_NOTIFY:
        // The control id is tested before lParam is read as an NMHDR.
        if (self && wParam == uintptr_t(IDC_CONFIG_TABS) &&
            reinterpret_cast<const NMHDR*>(lParam)->code == TCN_SELCHANGE) {
            self->ShowPage(dlg->ItemAs<QTabBar>(IDC_CONFIG_TABS)->currentIndex());
        }
        return 1;
    case WM_COMMAND:
        if (wParam == IDOK) {
            // Posted so that the button's click is finished before the dialog ends. The 1 travels
            // as wParam of WM_CLOSE to EndDialog, comes back from DialogBoxParam and makes Open
            // return 1; "Annuler" sends 0 along the same path.
            dlg->Post(WM_CLOSE, 1, 0);
        } else if (wParam == IDCANCEL) {
            dlg->Post(WM_CLOSE, 0, 0);
        }
        return 1;
    case WM_CLOSE:
        if (self) {
            // The page is closed while the frame and g_pActiveConfig still exist, so its procedure
            // can stop a playing test. Clearing m_pDlg afterwards lets Open be called again.
            self->ClosePage();
            self->m_pDlg = nullptr;
        }
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // The frame's controls stand on the field colour, the frame on the window's.
        return LookCtlColor(wParam, lParam == IDC_CONFIG_FRAME || message == WM_CTLCOLORDLG ? g_hbrWindow
                                                                                            : g_hbrField);
    default:
        return 0;
    }
}

// ---- page procedures --------------------------------------------------------

intptr_t AudioPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    CAppcfg* copy = Copy();
    switch (message) {
    case WM_INITDIALOG: {
        auto* combo = dlg->ItemAs<QComboBox>(IDC_AUDIO_DEVICE);
        std::vector<WaveDeviceInfo> cards;
        (void)EnumWaveOutDevices(cards);
        // If no card bears the stored name, the first one is shown. The copy itself is written
        // only when the operator changes the selection.
        int selected = 0;
        for (size_t i = 0; i < cards.size(); ++i) {
            combo->addItem(QString::fromUtf8(cards[i].szName));
            if (copy && std::strcmp(cards[i].szName, copy->DeviceOut) == 0) {
                selected = int(i);
            }
        }
        // With no card at all, -1 selects nothing.
        combo->setCurrentIndex(cards.empty() ? -1 : selected);
        return 1;
    }
    case WM_COMMAND:
        if (!copy) {
            return 1;
        }
        if (IsCommand(wParam, IDC_AUDIO_DEVICE, CBN_SELCHANGE)) {
            // As large as the setting it is copied to, so a name that fits one fits the other.
            char name[sizeof copy->DeviceOut];
            if (GetComboSelText(dlg, IDC_AUDIO_DEVICE, name, sizeof name)) {
                CopyText(copy->DeviceOut, sizeof copy->DeviceOut, name);
            }
        } else if (IsCommand(wParam, IDC_AUDIO_TEST, BN_CLICKED)) {
            char path[kMaxPath];
            FormatText(path, sizeof path, "%s%s", g_szAppDir, "Habillages/3 tons.mp3");
            // The mixer runs only for the length of a test here. The sound is tried only once the
            // mixer has started, and if either step fails the mixer is stopped and the button
            // stays usable. On success the button is disabled until WMU_TEST_SOUND_END, so two
            // tests cannot overlap.
            if (StartTestMixer(*copy) && PlayTest(dlg, path, 0.0f) != 0) {
                EnableDlgItem(dlg, IDC_AUDIO_TEST, false);
            } else {
                StopTestMixer();
            }
        }
        return 1;
    case WMU_TEST_SOUND_END:
        // The slot is given back before the mixer stops; a wParam of 0 names no slot.
        if (wParam != 0) {
            g_ConfigTestMixer.FreeSlot(int(wParam));
        }
        StopTestMixer();
        EnableDlgItem(dlg, IDC_AUDIO_TEST, true);
        return 1;
    case WM_CLOSE:
        StopTestMixer();
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}

intptr_t VideoPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    CAppcfg* copy = Copy();
    if (!copy) {
        // Without a copy there is nothing to edit, but WM_CLOSE must still destroy the page. The
        // jingle, logo and ticker pages do the same.
        return message == WM_CLOSE ? (DestroyWindow(dlg), 1) : 0;
    }
    switch (message) {
    case WM_INITDIALOG: {
        CheckDlgButton(dlg, IDC_VIDEO_ENABLE, copy->EnableVideo);
        CheckDlgButton(dlg, IDC_VIDEO_FULLSCREEN, copy->FullScreenAtStart);
        CheckDlgButton(dlg, IDC_VIDEO_TICKER_ON_MESSAGES, copy->EnableSyntheOnMessage);
        auto* combo = dlg->ItemAs<QComboBox>(IDC_VIDEO_MONITOR);
        const int count = GetMonitorCount();
        for (int n = 1; n <= count; ++n) {
            combo->addItem(QString::number(n));
        }
        // A monitor that is not connected selects nothing.
        combo->setCurrentIndex(copy->Monitor >= 1 && copy->Monitor <= count ? copy->Monitor - 1 : -1);
        // The setting is in milliseconds and the edit in seconds: 8000 is shown as 8, and typing
        // 12 stores 12000.
        WriteNumber(dlg, IDC_VIDEO_IMAGE_S, copy->DureeMsgImage / 1000);
        ShowMonitorInfo(dlg, copy->Monitor);
        dlg->Post(WMU_REPAINT_SAMPLE, 0, 0);
        return 1;
    }
    case WM_COMMAND:
        if (IsCommand(wParam, IDC_VIDEO_ENABLE, BN_CLICKED)) {
            copy->EnableVideo = IsDlgButtonChecked(dlg, IDC_VIDEO_ENABLE);
        } else if (IsCommand(wParam, IDC_VIDEO_FULLSCREEN, BN_CLICKED)) {
            copy->FullScreenAtStart = IsDlgButtonChecked(dlg, IDC_VIDEO_FULLSCREEN);
        } else if (IsCommand(wParam, IDC_VIDEO_TICKER_ON_MESSAGES, BN_CLICKED)) {
            copy->EnableSyntheOnMessage = IsDlgButtonChecked(dlg, IDC_VIDEO_TICKER_ON_MESSAGES);
        } else if (IsCommand(wParam, IDC_VIDEO_MONITOR, CBN_SELCHANGE)) {
            // List positions count from 0 and monitors from 1. An empty selection, -1, becomes 0,
            // which ShowMonitorInfo reports as not connected.
            copy->Monitor = dlg->ItemAs<QComboBox>(IDC_VIDEO_MONITOR)->currentIndex() + 1;
            ShowMonitorInfo(dlg, copy->Monitor);
        } else if (IsCommand(wParam, IDC_VIDEO_IMAGE_S, EN_CHANGE)) {
            copy->DureeMsgImage = ReadNumber(dlg, IDC_VIDEO_IMAGE_S) * 1000;
        } else if (IsCommand(wParam, IDC_VIDEO_COLOUR, STN_CLICKED)) {
            // The dialog works on a local colour, so a cancelled choice leaves the copy as it was.
            COLORREF colour = copy->FondCoul;
            if (ChooseColour(dlg, &colour)) {
                copy->FondCoul = colour;
                dlg->Post(WMU_REPAINT_SAMPLE, 0, 0);
            }
        }
        return 1;
    case WMU_REPAINT_SAMPLE:
        PaintColorSwatch(dlg);
        return 1;
    case WM_CLOSE:
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}

// Unlike the audio page, this one starts the mixer once and keeps it until it closes, so both
// jingles can be tested at the same time. Each test button remembers the slot of its own sound,
// which is how the end of a sound finds the right button.
intptr_t JinglesPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    CAppcfg* copy = Copy();
    if (!copy) {
        return message == WM_CLOSE ? (DestroyWindow(dlg), 1) : 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        for (const JingleGroup& g : kJingleGroups) {
            ShowJingleGroup(dlg, g);
        }
        (void)StartTestMixer(*copy);
        return 1;
    case WM_COMMAND:
        for (const JingleGroup& g : kJingleGroups) {
            if (IsCommand(wParam, g.on, BN_CLICKED)) {
                copy->*g.flag = IsDlgButtonChecked(dlg, g.on);
                ShowJingleGroup(dlg, g);
            } else if (IsCommand(wParam, g.pick, BN_CLICKED)) {
                char path[kMaxPath] = "";
                if (ChooseFile(dlg, path, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                               "Choisir le fichier virgule", 0, nullptr)) {
                    CopyText(copy->*g.file, kMaxPath, path);
                    SetDlgItemText(dlg, g.path, path);
                }
            } else if (IsCommand(wParam, g.test, BN_CLICKED)) {
                // If the sound gets slot 3, the button is disabled and keeps 3 as its user data.
                // If nothing plays, the button stays enabled for another try.
                if (const int slot = PlayTest(dlg, copy->*g.file, copy->MessageAudio); slot != 0) {
                    EnableDlgItem(dlg, g.test, false);
                    SetWindowUserData(dlg->Item(g.test), slot);
                }
            }
        }
        return 1;
    case WMU_TEST_SOUND_END:
        if (wParam != 0) {
            g_ConfigTestMixer.FreeSlot(int(wParam));
            for (const JingleGroup& g : kJingleGroups) {
                // When slot 3 ends, the button holding 3 is enabled again. Its number goes back to
                // 0 because the mixer may give slot 3 to the other jingle next, and both buttons
                // would then match.
                if (GetWindowUserData(dlg->Item(g.test)) == intptr_t(wParam)) {
                    EnableDlgItem(dlg, g.test, true);
                    SetWindowUserData(dlg->Item(g.test), 0);
                }
            }
        }
        return 1;
    case WM_CLOSE:
        // The mixer is stopped before the window goes, since its sounds notify this page when they
        // end.
        StopTestMixer();
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}

intptr_t LogoPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    CAppcfg* copy = Copy();
    if (!copy) {
        return message == WM_CLOSE ? (DestroyWindow(dlg), 1) : 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dlg, IDC_LOGO_ENABLE, copy->EnableLogo);
        SetDlgItemText(dlg, IDC_LOGO_PATH, copy->PathLogo);
        for (const PercentField& f : kLogoPercents) {
            // A negative setting is shown as 0; cast directly, -5 would appear as 4294967291.
            WriteNumber(dlg, f.id, uint32_t(std::max(0, copy->*f.key)));
        }
        return 1;
    case WM_COMMAND:
        if (IsCommand(wParam, IDC_LOGO_ENABLE, BN_CLICKED)) {
            copy->EnableLogo = IsDlgButtonChecked(dlg, IDC_LOGO_ENABLE);
        } else if (IsCommand(wParam, IDC_LOGO_PICK, BN_CLICKED)) {
            char path[kMaxPath] = "";
            if (ChooseFile(dlg, path, "Fichiers image (*.png;*.jpg)|*.png;*.jpg|", "Choisir le fichier logo", 0,
                           nullptr)) {
                CopyText(copy->PathLogo, sizeof copy->PathLogo, path);
                SetDlgItemText(dlg, IDC_LOGO_PATH, path);
            }
        } else if (HiWord(wParam) == EN_CHANGE) {
            // The read-only path edit can raise EN_CHANGE too. It has no row in the table, so its
            // changes are ignored.
            for (const PercentField& f : kLogoPercents) {
                if (LoWord(wParam) == unsigned(f.id)) {
                    copy->*f.key = ReadPercent(dlg, f.id);
                }
            }
        }
        return 1;
    case WM_CLOSE:
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}

intptr_t TickerPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    CAppcfg* copy = Copy();
    if (!copy) {
        return message == WM_CLOSE ? (DestroyWindow(dlg), 1) : 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        WriteNumber(dlg, IDC_TICKER_SPEED, uint32_t(std::max(0, copy->Vitesse)));
        CheckDlgButton(dlg, IDC_TICKER_PERFS, copy->PerfsMax);
        for (const PercentField& f : kTickerPercents) {
            WriteNumber(dlg, f.id, uint32_t(std::max(0, copy->*f.key)));
        }
        // The sample is drawn from a posted message, once the page has finished its
        // initialisation.
        dlg->Post(WMU_REPAINT_SAMPLE, 0, 0);
        return 1;
    case WM_COMMAND:
        if (IsCommand(wParam, IDC_TICKER_PERFS, BN_CLICKED)) {
            copy->PerfsMax = IsDlgButtonChecked(dlg, IDC_TICKER_PERFS);
        } else if (IsCommand(wParam, IDC_TICKER_STYLE, BN_CLICKED)) {
            (void)EditTextStyle(dlg, g_pActiveConfig ? g_pActiveConfig->Instance() : nullptr, &copy->SyntheStyle);
            // Redrawn whether or not the style was changed, as the result of the style dialog is
            // not looked at.
            dlg->Post(WMU_REPAINT_SAMPLE, 0, 0);
        } else if (IsCommand(wParam, IDC_TICKER_SPEED, EN_CHANGE)) {
            // A speed of 0 would never move the texts: at least one second.
            // The edit keeps what is typed, so a number can be typed anew.
            copy->Vitesse = int(std::clamp<uint32_t>(ReadNumber(dlg, IDC_TICKER_SPEED), 1u, 0x7FFFFFFFu));
        } else if (HiWord(wParam) == EN_CHANGE) {
            // The speed must be tested before this general EN_CHANGE branch, which would otherwise
            // take its change and find no row for it.
            for (const PercentField& f : kTickerPercents) {
                if (LoWord(wParam) == unsigned(f.id)) {
                    copy->*f.key = ReadPercent(dlg, f.id);
                }
            }
        }
        return 1;
    case WMU_REPAINT_SAMPLE:
        DrawTextPreview(dlg, IDC_TICKER_SAMPLE, "Quorvel", &copy->SyntheStyle);
        return 1;
    case WM_CLOSE:
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}

// The one page that never uses the settings copy, so it needs no test for a missing one.
intptr_t AboutPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        char site[kMaxPath];
        GetProductWebSite(site, sizeof site);
        SetDlgItemText(dlg, IDC_ABOUT_PRODUCT_SITE, site);
        GetMakerWebSite(site, sizeof site);
        SetDlgItemText(dlg, IDC_ABOUT_MAKER_SITE, site);
        return 1;
    }
    case WM_COMMAND: {
        // The addresses are read anew at a click, not taken from the labels.
        char address[kMaxPath];
        if (IsCommand(wParam, IDC_ABOUT_HELP, BN_CLICKED)) {
            if (GetUserGuidePath(address, sizeof address)) {
                // The guide is a local file, so it is opened directly; OpenWebSite would refuse
                // its scheme.
                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(address)));
            }
        } else if (IsCommand(wParam, IDC_ABOUT_PRODUCT_LOGO, STN_CLICKED)) {
            GetProductWebSite(address, sizeof address);
            (void)OpenWebSite(address);
        } else if (IsCommand(wParam, IDC_ABOUT_MAKER_LOGO, STN_CLICKED)) {
            GetMakerWebSite(address, sizeof address);
            (void)OpenWebSite(address);
        }
        return 1;
    }
    case WM_CLOSE:
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}
