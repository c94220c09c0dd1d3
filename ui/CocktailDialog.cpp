/*
 * Shows a CocktailVisuelSettings in a modal dialog and writes the controls back when the dialog is
 * closed. RunCocktailDialog passes the settings as lParam, WM_INITDIALOG keeps the pointer as the
 * dialog's user data and fills the controls, and WM_CLOSE stores what differs and ends with 1 if
 * something did. Between the two, edits live in the controls alone. The settings must outlive the
 * dialog, which holds nothing but their address.
 */
#include "ui/CocktailDialog.h"

#include "platform/Paths.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

enum : int
{
    IDC_FOLDER = 1000,
    IDC_BROWSE = 1001,
    IDC_DUREE = 1003,
    IDC_RANDOM = 1004,
    IDC_MUET = 1005,
    IDC_SUBFOLDERS = 1006,
};

const DialogItem kItems[] = {
    {Ctl::GroupBox, -1, "Répertoire", 7, 5, 279, 30},
    {Ctl::Edit, IDC_FOLDER, "", 14, 16, 242, 13, kReadOnly},
    {Ctl::Button, IDC_BROWSE, "...", 260, 16, 20, 13},
    {Ctl::CheckBox, IDC_SUBFOLDERS, "Inclure sous-répertoires", 14, 42, 140, 10},
    {Ctl::Static, -1, "Durée des éléments fixes", 14, 60, 100, 10},
    {Ctl::Edit, IDC_DUREE, "", 116, 58, 30, 13, kNumber | kBorder},
    {Ctl::Static, -1, "s", 150, 60, 10, 10},
    {Ctl::CheckBox, IDC_RANDOM, "Aléatoire", 180, 42, 100, 10},
    {Ctl::CheckBox, IDC_MUET, "Muet", 180, 60, 100, 10},
};

// A check box whose state differs from its flag stores it; true when it did.
bool StoreCheck(CDialog* dlg, int id, uint8_t& flag)
{
    // Both sides are reduced to 0 or 1 before comparing, so a flag of 2 with a checked box counts
    // as unchanged and keeps its 2.
    const uint8_t checked = IsDlgButtonChecked(dlg, id) ? 1 : 0;
    if (checked == (flag ? 1 : 0)) {
        return false;
    }
    flag = checked;
    return true;
}

// The still duration typed in whole seconds. A number too large for the
// milliseconds field is held at the largest whole second it can keep rather
// than wrapping round to a short duration.
uint32_t ReadDurationSeconds(CDialog* dlg)
{
    char text[32];
    GetDlgItemText(dlg, IDC_DUREE, text, sizeof text);
    // An empty field reads as 0, and strtoull answers its largest value on overflow, which the
    // limit below then catches. The limit is 4294967 s: times 1000 that is 4294967000, which still
    // fits 32 bits, while one second more would not.
    const unsigned long long seconds = std::strtoull(text, nullptr, 10);
    constexpr unsigned long long kMaxSeconds = UINT32_MAX / 1000u;
    return uint32_t(std::min(seconds, kMaxSeconds));
}

} // namespace

const DialogTemplate kCocktailDialogTemplate = {
    "Cocktail Visuel", 293, 92, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t CocktailDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* settings = reinterpret_cast<CocktailVisuelSettings*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG: {
        if (!lParam) {
            return 1;
        }
        settings = reinterpret_cast<CocktailVisuelSettings*>(lParam);
        dlg->SetUserData(lParam);
        SetDlgItemText(dlg, IDC_FOLDER, settings->Path);
        char seconds[16];
        // Whole seconds only: 2500 ms shows as 2, and closing the dialog then stores 2000 and
        // reports a change.
        FormatText(seconds, sizeof seconds, "%u", unsigned(settings->DureeFixe / 1000u));
        SetDlgItemText(dlg, IDC_DUREE, seconds);
        CheckDlgButton(dlg, IDC_SUBFOLDERS, settings->IncludeSubFolders != 0);
        CheckDlgButton(dlg, IDC_RANDOM, settings->Random != 0);
        CheckDlgButton(dlg, IDC_MUET, settings->Muet != 0);
        return 1;
    }
    case WM_COMMAND:
        if (LoWord(wParam) == IDC_BROWSE) {
            char folder[kMaxPath] = {};
            // With no initial folder and no root, the browser starts in the current directory. The
            // chosen folder goes into the edit only; WM_CLOSE copies it to the settings.
            if (BrowseForFolder(dlg, nullptr, -1, "Répertoire des éléments du cocktail", folder,
                                sizeof folder, false)) {
                SetDlgItemText(dlg, IDC_FOLDER, folder);
            }
            return 1;
        }
        return 0;
    case WM_CLOSE: {
        // A dialog opened without settings has nothing to store and ends as unchanged.
        if (!settings) {
            EndDialog(dlg, 0);
            return 1;
        }
        bool changed = false;
        char folder[kMaxPath];
        GetDlgItemText(dlg, IDC_FOLDER, folder, sizeof folder);
        if (std::strcmp(folder, settings->Path) != 0) {
            std::memcpy(settings->Path, folder, sizeof folder);
            changed = true;
        }
        // The field holds whole seconds, which is all an image counts: a
        // duration typed in the file with milliseconds comes back rounded down.
        const uint32_t durationMs = ReadDurationSeconds(dlg) * 1000u;
        if (durationMs != settings->DureeFixe) {
            settings->DureeFixe = durationMs;
            changed = true;
        }
        // StoreCheck stands left of the || so that it runs even when changed is already true; the
        // other way round, the short circuit would skip storing the box.
        changed = StoreCheck(dlg, IDC_SUBFOLDERS, settings->IncludeSubFolders) || changed;
        changed = StoreCheck(dlg, IDC_RANDOM, settings->Random) || changed;
        changed = StoreCheck(dlg, IDC_MUET, settings->Muet) || changed;
        EndDialog(dlg, changed ? 1 : 0);
        return 1;
    }
    default:
        return 0; // the look: edits keep the system colours
    }
}

intptr_t RunCocktailDialog(HINSTANCE, HWND parent, CocktailVisuelSettings* settings)
{
    // The cast gives null when the receiver is not a widget, and the dialog then runs without an
    // owner.
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kCocktailDialogTemplate, owner, CocktailDialogProc,
                          reinterpret_cast<intptr_t>(settings));
}
