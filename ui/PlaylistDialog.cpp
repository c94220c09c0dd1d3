/*
 * Fills the playlist dialog from a settings record and, when the window closes, writes back just
 * the values that differ. The record's address comes in with WM_INITDIALOG, is kept as the
 * dialog's user data and is read again at each later message. Until WM_CLOSE the controls alone
 * hold the edits, so this code leaves the record unchanged while the user works.
 */
#include "ui/PlaylistDialog.h"

#include "ui/DialogLook.h"
#include "ui/FilePickers.h"

#include <QWidget>

#include <cstring>

namespace {

enum : int
{
    IDC_FONDUS = 1000,
    IDC_SUBFOLDERS = 1001,
    IDC_FOLDER = 1002,
    IDC_BROWSE = 1003,
    IDC_RANDOM = 1005,
};

const DialogItem kItems[] = {
    {Ctl::GroupBox, -1, "Répertoire", 7, 5, 265, 30},
    {Ctl::Edit, IDC_FOLDER, "", 14, 16, 228, 13},
    {Ctl::Button, IDC_BROWSE, "...", 246, 16, 20, 13},
    {Ctl::CheckBox, IDC_SUBFOLDERS, "Inclure sous-répertoires", 14, 41, 140, 10},
    {Ctl::CheckBox, IDC_RANDOM, "Aléatoire", 14, 55, 140, 10},
    {Ctl::CheckBox, IDC_FONDUS, "Fondus enchainés", 14, 69, 140, 10},
};

// A check box whose state differs from its flag stores it; true when it did.
bool StoreCheck(CDialog* dlg, int id, uint8_t& flag)
{
    // Both sides are brought to 0 or 1 before they are compared: a flag holding 2 with its box
    // checked counts as equal and keeps its 2.
    const uint8_t checked = IsDlgButtonChecked(dlg, id) ? 1 : 0;
    if (checked == (flag ? 1 : 0)) {
        return false;
    }
    flag = checked;
    return true;
}

} // namespace

const DialogTemplate kPlaylistDialogTemplate = {
    "Playlist audio", 279, 83, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t PlaylistDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* settings = reinterpret_cast<PlaylistSettings*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        // With no record to edit, nothing is stored or filled in; WM_CLOSE has a branch of its own
        // for that case and ends with 0.
        if (!lParam) {
            return 1;
        }
        settings = reinterpret_cast<PlaylistSettings*>(lParam);
        dlg->SetUserData(lParam);
        SetDlgItemText(dlg, IDC_FOLDER, settings->szPath);
        CheckDlgButton(dlg, IDC_SUBFOLDERS, settings->bIncludeSubFolders != 0);
        CheckDlgButton(dlg, IDC_RANDOM, settings->bRandom != 0);
        CheckDlgButton(dlg, IDC_FONDUS, settings->bFondus != 0);
        return 1;
    case WM_COMMAND:
        if (wParam == IDC_BROWSE) {
            char folder[kMaxPath] = {};
            // When no folder is chosen the edit keeps its text. A chosen one goes to the edit only
            // and reaches the record at WM_CLOSE.
            if (BrowseForFolder(dlg, nullptr, -1, "Répertoire des fichiers son", folder, sizeof folder,
                                false)) {
                SetDlgItemText(dlg, IDC_FOLDER, folder);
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
        char folder[kMaxPath];
        GetDlgItemText(dlg, IDC_FOLDER, folder, sizeof folder);
        if (std::strcmp(folder, settings->szPath) != 0) {
            std::memcpy(settings->szPath, folder, sizeof folder);
            changed = true;
        }
        // StoreCheck stands on the left of || so that it runs even when changed is already true.
        // The other way round, a new folder would keep the three boxes from being stored.
        changed = StoreCheck(dlg, IDC_SUBFOLDERS, settings->bIncludeSubFolders) || changed;
        changed = StoreCheck(dlg, IDC_RANDOM, settings->bRandom) || changed;
        changed = StoreCheck(dlg, IDC_FONDUS, settings->bFondus) || changed;
        EndDialog(dlg, changed ? 1 : 0);
        return 1;
    }
    default:
        return 0;
    }
}

intptr_t RunPlaylistDialog(HINSTANCE, HWND parent, PlaylistSettings* settings)
{
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kPlaylistDialogTemplate, owner, PlaylistDialogProc,
                          reinterpret_cast<intptr_t>(settings));
}
