/*
 * Edits one FilmSettings in place. The pointer arrives as lParam of WM_INITDIALOG, is kept in the
 * dialog's user data and is read back at the top of the procedure for later messages. Browsing
 * changes only the text of the edit; the path and the mute switch reach the settings in WM_CLOSE,
 * which writes what differs and ends with 1, or with 0 when nothing did.
 */
#include "ui/FilmDialog.h"

#include "ui/DialogLook.h"
#include "ui/FilePickers.h"

#include <QWidget>

#include <cstring>

namespace {

enum : int
{
    IDC_FILE = 1000,
    IDC_BROWSE = 1001,
    IDC_MUET = 1002,
};

const DialogItem kItems[] = {
    {Ctl::Static, -1, "Fichier vidéo en boucle", 7, 7, 200, 10},
    {Ctl::Edit, IDC_FILE, "", 7, 19, 231, 13, kReadOnly},
    {Ctl::Button, IDC_BROWSE, "...", 242, 19, 20, 13},
    {Ctl::CheckBox, IDC_MUET, "Muet", 7, 37, 60, 10},
};

// The closing '|' tells ChooseFile which separator to split on, so it must stay last when a
// pattern is added.
constexpr const char* kVideoFilter =
    "Fichiers vidéo (*.wmv;*.mpg;*.avi;*.mp4;*.mts;*.m2t;*.m2ts;*.ts;*.mkv;*.mov;*.vob;*.3gp)|"
    "*.wmv;*.mpg;*.avi;*.mp4;*.mts;*.m2t;*.m2ts;*.ts;*.mkv;*.mov;*.vob;*.3gp|";

} // namespace

const DialogTemplate kFilmDialogTemplate = {
    "PAD vidéo", 269, 52, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t FilmDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* settings = reinterpret_cast<FilmSettings*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        if (!lParam) {
            return 1;
        }
        settings = reinterpret_cast<FilmSettings*>(lParam);
        dlg->SetUserData(lParam);
        SetDlgItemText(dlg, IDC_FILE, settings->Path);
        CheckDlgButton(dlg, IDC_MUET, settings->Muet != 0);
        return 1;
    case WM_COMMAND:
        if (LoWord(wParam) == IDC_BROWSE && settings) {
            char chosen[kMaxPath] = {};
            if (ChooseFile(dlg, chosen, kVideoFilter, "Choisir le fichier film", 0, nullptr)) {
                SetDlgItemText(dlg, IDC_FILE, chosen);
            }
            return 1;
        }
        return 0;
    case WM_CLOSE: {
        if (!settings) {
            EndDialog(dlg, 0);
            return 1;
        }
        bool changed = false;
        char file[kMaxPath];
        GetDlgItemText(dlg, IDC_FILE, file, sizeof file);
        if (std::strcmp(file, settings->Path) != 0) {
            // Copies the full kMaxPath bytes, so settings->Path must be at least that large.
            std::memcpy(settings->Path, file, sizeof file);
            changed = true;
        }
        const uint8_t muet = IsDlgButtonChecked(dlg, IDC_MUET) ? 1 : 0;
        // Both sides are reduced to 0 or 1: a stored 5 with the box ticked compares 1 to 1, counts
        // as unchanged and stays 5.
        if (muet != (settings->Muet ? 1 : 0)) {
            settings->Muet = muet;
            changed = true;
        }
        EndDialog(dlg, changed ? 1 : 0);
        return 1;
    }
    default:
        return 0; // the look: edits keep the system colours
    }
}

intptr_t RunFilmDialog(HINSTANCE, HWND parent, FilmSettings* settings)
{
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kFilmDialogTemplate, owner, FilmDialogProc, reinterpret_cast<intptr_t>(settings));
}
