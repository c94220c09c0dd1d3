/*
 * Lets the user pick one visual and one audio programme type, opens the settings dialog of a type,
 * and shows what is playing. A radio click writes the type into the settings record and restarts
 * that side, while a "Configurer" button builds a temporary programme object, lets it run its
 * dialog, and restarts the side only if the type it changed is the current one. A timer refreshes
 * the two description edits. The same file supplies the object through which programmes reach
 * their dialogs, each method handing over to the matching Run function.
 */
#include "ui/ProgrammeDialog.h"

#include "core/CAppcfg.h"
#include "programme/CAudioLigneProgram.h"
#include "programme/CAudioLoopFileProgram.h"
#include "programme/CAudioPlaylistProgram.h"
#include "programme/CImageFixeProgram.h"
#include "programme/CWebradioProgram.h"
#include "programme/VideoProgramFactory.h"
#include "programme/ProgrammeControl.h"
#include "ui/CocktailDialog.h"
#include "ui/DialogLook.h"
#include "ui/DiaporamaDialog.h"
#include "ui/FilmDialog.h"
#include "ui/ImageFixeDialog.h"
#include "ui/LineInputDialog.h"
#include "ui/LoopFileDialog.h"
#include "ui/PlaylistDialog.h"
#include "ui/WebradioDialog.h"

#include <QButtonGroup>
#include <QRadioButton>

#include <cstring>

HWND g_hProgrammeDlg = kNoWindow;

namespace {

constexpr unsigned kTimerId = 1;
// Five refreshes a second of the two description edits.
constexpr unsigned kTimerMs = 200;
constexpr int kTypes = 5;
constexpr int IDC_VISUAL_TEXT = 40000;
constexpr int IDC_AUDIO_TEXT = 40001;

// Radios and "Configurer" buttons by programme type (0 has no button).
constexpr int kVisualRadios[kTypes] = {1019, 1001, 1020, 1000, 1009};
// The four tables share one index, the programme type: visual type 2 has radio 1020 here and
// button 1004. Their ids must stay in step with those in kItems. The 0 at index 0 is a filler,
// which the command handler rules out by asking for a type above 0.
constexpr int kVisualButtons[kTypes] = {0, 1003, 1004, 1002, 1011};
constexpr int kAudioRadios[kTypes] = {1018, 1006, 1007, 1008, 1017};
constexpr int kAudioButtons[kTypes] = {0, 1010, 1013, 1014, 1016};

const DialogItem kItems[] = {
    {Ctl::GroupBox, -1, "Programme Visuel", 7, 5, 138, 98},
    {Ctl::Radio, 1019, "Aucun", 15, 18, 70, 10},
    {Ctl::Radio, 1001, "Image fixe", 15, 34, 70, 10},
    {Ctl::Button, 1003, "Configurer", 88, 32, 50, 14},
    {Ctl::Radio, 1020, "Diaporama", 15, 50, 70, 10},
    {Ctl::Button, 1004, "Configurer", 88, 48, 50, 14},
    {Ctl::Radio, 1000, "PAD vidéo", 15, 66, 70, 10},
    {Ctl::Button, 1002, "Configurer", 88, 64, 50, 14},
    {Ctl::Radio, 1009, "Cocktail", 15, 82, 70, 10},
    {Ctl::Button, 1011, "Configurer", 88, 80, 50, 14},

    {Ctl::GroupBox, -1, "Programme Sonore", 151, 5, 138, 98},
    {Ctl::Radio, 1018, "Aucun", 159, 18, 70, 10},
    {Ctl::Radio, 1006, "Source externe", 159, 34, 70, 10},
    {Ctl::Button, 1010, "Configurer", 232, 32, 50, 14},
    {Ctl::Radio, 1007, "Webradio", 159, 50, 70, 10},
    {Ctl::Button, 1013, "Configurer", 232, 48, 50, 14},
    {Ctl::Radio, 1008, "PAD audio", 159, 66, 70, 10},
    {Ctl::Button, 1014, "Configurer", 232, 64, 50, 14},
    {Ctl::Radio, 1017, "Playlist", 159, 82, 70, 10},
    {Ctl::Button, 1016, "Configurer", 232, 80, 50, 14},

    {Ctl::GroupBox, -1, "Visuel en cours", 7, 108, 282, 42},
    {Ctl::Edit, IDC_VISUAL_TEXT, "", 15, 124, 266, 14, kReadOnly},
    {Ctl::GroupBox, -1, "Audio en cours", 7, 154, 282, 42},
    {Ctl::Edit, IDC_AUDIO_TEXT, "", 15, 170, 266, 14, kReadOnly},
};

HINSTANCE s_hInstance = nullptr; // the instance OpenProgrammeDialog was given

// The type of an id in a table, -1 when it is not there.
int TypeOf(const int (&ids)[kTypes], int id)
{
    // The position found is itself the programme type: 1007 in kAudioRadios gives 2.
    for (int type = 0; type < kTypes; ++type) {
        if (ids[type] == id) {
            return type;
        }
    }
    return -1;
}

// The type of the checked radio of a group, -1 when none is checked.
int CheckedType(CDialog* dlg, const int (&radios)[kTypes])
{
    for (int type = 0; type < kTypes; ++type) {
        if (IsDlgButtonChecked(dlg, radios[type])) {
            return type;
        }
    }
    return -1;
}

// Every radio of the template shares the dialog as parent, so each side gets
// a button group of its own to keep the two choices apart.
void GroupRadios(CDialog* dlg, const int (&radios)[kTypes])
{
    // The dialog is the group's parent, so Qt deletes the group with it. Without the two groups,
    // checking an audio radio would uncheck the visual one.
    auto* group = new QButtonGroup(dlg);
    group->setExclusive(true);
    for (int id : radios) {
        if (auto* radio = dlg->ItemAs<QRadioButton>(id)) {
            group->addButton(radio);
        }
    }
}

void CheckType(CDialog* dlg, const int (&radios)[kTypes], int type)
{
    // A type outside 0 to 4, as a settings file might hold, checks no radio; CheckedType then
    // answers -1 until the user picks one.
    if (type >= 0 && type < kTypes) {
        CheckDlgButton(dlg, radios[type], true);
    }
}

// Sets an edit's text only when it differs from what it shows.
void ShowText(CDialog* dlg, int id, const char* text)
{
    // Refresh comes here at each timer tick, so the comparison leaves an edit untouched for as
    // long as its text stays the same.
    char current[kMaxPath];
    GetDlgItemText(dlg, id, current, sizeof current);
    if (std::strcmp(current, text) != 0) {
        SetDlgItemText(dlg, id, text);
    }
}

void Refresh(CDialog* dlg)
{
    // One buffer serves both sides in turn. The "-" written when there is no description also
    // keeps the audio text from showing up in the visual edit.
    char text[kMaxPath];
    if (!g_pAudioProgram || !g_pAudioProgram->GetDescription(text)) {
        std::strcpy(text, "-");
    }
    ShowText(dlg, IDC_AUDIO_TEXT, text);
    if (!GetVideoProgrammeDescription(text)) {
        std::strcpy(text, "-");
    }
    ShowText(dlg, IDC_VISUAL_TEXT, text);
}

void ConfigureAudio(CDialog* dlg, CAppcfg* cfg, int type)
{
    // This object exists only to run the settings dialog and is released before the restart below;
    // the running programme is a different one. A type for which none can be created is ignored.
    std::unique_ptr<CAudioProgram> program = CreateAudioProgram(type, cfg->IniPath);
    if (!program) {
        return;
    }
    const bool isCurrent = type == cfg->MusicSource;
    // The handle is taken before the modal dialog runs, because dlg may no longer exist when
    // Configure returns. From there on only the handle is looked up, and dlg is not used again.
    const HWND self = dlg->Handle();
    const bool changed = program->Configure(s_hInstance, self, isCurrent);
    program.reset();
    // The settings dialog is modal on this one, so only the system's shutdown
    // (which closes every dialog, then the main window) can have closed it
    // meanwhile: the shutdown stops the programme, which must not be started
    // again behind it.
    if (!CDialog::FromHandle(self)) {
        return;
    }
    // The current type is read again after the dialog has closed. Changing the settings of type 3
    // while type 1 is current restarts nothing.
    if (changed && type == cfg->MusicSource) {
        StopAudioProgramme();
        StartAudioProgramme();
    }
}

void ConfigureVisual(CDialog* dlg, CAppcfg* cfg, int type)
{
    std::unique_ptr<CVideoProgram> program = CreateVideoProgram(type, cfg->IniPath, nullptr);
    if (!program) {
        return;
    }
    const HWND self = dlg->Handle();
    // The visual side passes the background colour from the settings, where the audio side passes
    // whether the type is the current one.
    const bool changed = program->Configure(s_hInstance, self, cfg->FondCoul);
    program.reset();
    // As for the audio side: a shutdown that closed us meanwhile has stopped
    // the programme, which must not start again behind it.
    if (!CDialog::FromHandle(self)) {
        return;
    }
    // As on the audio side, only a change to the type now selected interrupts what is shown.
    if (changed && type == cfg->PgmVideoCourant) {
        StopVideoProgramme();
        StartVideoProgramme();
    }
}

} // namespace

const DialogTemplate kProgrammeDialogTemplate = {
    "Programme continu", 296, 201, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

CUiProgrammeDialogs g_UiProgrammeDialogs;

intptr_t CUiProgrammeDialogs::RunPlaylist(HINSTANCE instance, HWND parent, PlaylistSettings* settings)
{
    return RunPlaylistDialog(instance, parent, settings);
}

intptr_t CUiProgrammeDialogs::RunLoopFile(HINSTANCE instance, HWND parent, char* file)
{
    return RunLoopFileDialog(instance, parent, file);
}

intptr_t CUiProgrammeDialogs::RunWebradio(HINSTANCE instance, HWND parent, char* stationFile)
{
    return RunWebradioDialog(instance, parent, stationFile);
}

intptr_t CUiProgrammeDialogs::RunLineInput(HINSTANCE instance, HWND parent)
{
    return RunLineInputDialog(instance, parent);
}

intptr_t CUiProgrammeDialogs::RunImageFixe(HINSTANCE instance, HWND parent, char* image, COLORREF background)
{
    return RunImageFixeDialog(instance, parent, image, background);
}

intptr_t CUiProgrammeDialogs::RunFilm(HINSTANCE instance, HWND parent, FilmSettings* settings)
{
    return RunFilmDialog(instance, parent, settings);
}

intptr_t CUiProgrammeDialogs::RunCocktail(HINSTANCE instance, HWND parent, CocktailVisuelSettings* settings)
{
    return RunCocktailDialog(instance, parent, settings);
}

intptr_t CUiProgrammeDialogs::RunDiaporama(HINSTANCE, HWND parent, DiaporamaSettings* settings,
                                           COLORREF background)
{
    return RunDiaporamaDialog(parent, settings, background);
}

bool OpenProgrammeDialog(HWND parent, HINSTANCE instance)
{
    // Both tests count: a handle left over from a dialog that no longer exists does not prevent a
    // new one from opening.
    if (g_hProgrammeDlg != kNoWindow && CDialog::FromHandle(g_hProgrammeDlg)) {
        return false;
    }
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    // Stored before the dialog is created, since the two Configure helpers read it from here.
    s_hInstance = instance;
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    CreateDialogParam(kProgrammeDialogTemplate, owner, ProgrammeDialogProc,
                      reinterpret_cast<intptr_t>(&g_Appcfg));
    return true;
}

intptr_t ProgrammeDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // Null until WM_INITDIALOG has stored the record, hence the null test in WM_COMMAND.
    auto* cfg = reinterpret_cast<CAppcfg*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        g_hProgrammeDlg = dlg->Handle();
        dlg->SetUserData(lParam);
        cfg = reinterpret_cast<CAppcfg*>(lParam);
        // The groups are made before the radios are checked, so the first choice is already
        // subject to them.
        GroupRadios(dlg, kVisualRadios);
        GroupRadios(dlg, kAudioRadios);
        if (cfg) {
            // Should checking a radio raise a command, WM_COMMAND finds the type equal to the one
            // in the record and restarts nothing.
            CheckType(dlg, kVisualRadios, cfg->PgmVideoCourant);
            CheckType(dlg, kAudioRadios, cfg->MusicSource);
        }
        dlg->SetTimer(kTimerId, kTimerMs);
        return 1;
    case WM_COMMAND: {
        if (!cfg) {
            return 0;
        }
        const int id = int(LoWord(wParam));
        // The id only tells which side was touched; the type comes from the radio that is checked
        // now. A command from the radio losing its check therefore leads to the same type as one
        // from the radio gaining it.
        if (TypeOf(kVisualRadios, id) >= 0) {
            const int type = CheckedType(dlg, kVisualRadios);
            if (type >= 0 && type != cfg->PgmVideoCourant) {
                // The new type is recorded before the restart, as the stop and start calls are
                // given no type. A second command for the same click then finds no difference and
                // does not restart again.
                cfg->PgmVideoCourant = type;
                StopVideoProgramme();
                StartVideoProgramme();
            }
            return 1;
        }
        if (TypeOf(kAudioRadios, id) >= 0) {
            const int type = CheckedType(dlg, kAudioRadios);
            if (type >= 0 && type != cfg->MusicSource) {
                cfg->MusicSource = type;
                StopAudioProgramme();
                StartAudioProgramme();
            }
            return 1;
        }
        // Above 0, not from 0: an id of 0 would match the filler at index 0 of the button tables.
        if (const int type = TypeOf(kAudioButtons, id); type > 0) {
            ConfigureAudio(dlg, cfg, type);
            return 1;
        }
        if (const int type = TypeOf(kVisualButtons, id); type > 0) {
            ConfigureVisual(dlg, cfg, type);
            return 1;
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == kTimerId) {
            Refresh(dlg);
        }
        return 1;
    case WM_CLOSE:
        dlg->KillTimer(kTimerId);
        // Clearing the handle before the window is destroyed lets OpenProgrammeDialog open a new
        // dialog from here on.
        g_hProgrammeDlg = kNoWindow;
        DestroyWindow(dlg);
        return 1;
    case WM_CTLCOLOREDIT: // edits too take the window brush
        return LookCtlColor(wParam, g_hbrWindow);
    default:
        return 0;
    }
}
