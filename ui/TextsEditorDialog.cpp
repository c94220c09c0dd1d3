/*
 * Runs a modal editor for the .txt files of one folder, used by a CSynthe band to manage its
 * texts. The disk is the reference: the handlers change a file and then call FillTextList, which
 * rebuilds the list, selects a row and loads that text into the edit. Paths are built from the
 * folder field and the list's current item. A newly browsed folder stays in that field until
 * WM_CLOSE, which passes it to the band under the band's lock. The band may be null, and the
 * editor then works on files alone.
 */
#include "ui/TextsEditorDialog.h"

#include "core/Helpers.h"
#include "platform/Paths.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"
#include "ui/InputTextDialog.h"
#include "ui/MessageBox.h"
#include "visual/CSynthe.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum : int
{
    IDC_LIST = 1002,
    IDC_TEXT = 1008,
    IDC_NEW = 1014,
    IDC_SAVE = 1015,
    IDC_RENAME = 1017,
    IDC_DELETE = 1113,
    IDC_BROWSE = 1126,
    IDC_FOLDER = 1127,
};

const DialogItem kItems[] = {
    {Ctl::Button, IDC_BROWSE, "...", 55, 13, 11, 14},
    {Ctl::Edit, IDC_FOLDER, "", 77, 13, 192, 14, kReadOnly},
    {Ctl::Static, -1, "Répertoire", 14, 16, 34, 8},
    {Ctl::ListBox, IDC_LIST, "", 167, 41, 102, 126, kSorted | kExtendedSel | kVScroll},
    {Ctl::Edit, IDC_TEXT, "", 12, 41, 149, 126, kMultiLine | kVScroll},
    {Ctl::Button, IDC_NEW, "Nouveau", 41, 176, 39, 14},
    {Ctl::Button, IDC_SAVE, "Sauver", 94, 176, 39, 14},
    {Ctl::Button, IDC_DELETE, "Supprimer", 147, 176, 39, 14},
    {Ctl::Button, IDC_RENAME, "Renommer", 201, 176, 39, 14},
};

struct TipDef
{
    int id;
    const char* text;
};
// s_tips runs parallel to this table: WM_INITDIALOG stores the tooltip of row i in slot i, and
// WM_CLOSE destroys them and resets the slots to null.
const TipDef kTips[] = {
    {IDC_BROWSE, "Choisir le répertoire contenant les texte à diffuser"},
    {IDC_NEW, "Créé un nouveau texte vierge"},
    {IDC_SAVE, "Sauvegarde le texte courant"},
    {IDC_DELETE, "Supprime le texte courant"},
    {IDC_RENAME, "Renomme le texte courant"},
};

// The dialog is modal: one set of tooltips (UI thread only).
ToolTip* s_tips[std::size(kTips)] = {};

// Read again from the control at each use, because the field is the only holder of the chosen
// folder while the dialog is open.
std::string FolderField(CDialog* dlg)
{
    char folder[kMaxPath] = {};
    GetDlgItemText(dlg, IDC_FOLDER, folder, sizeof folder);
    return folder;
}

// The name part of an answer: folders, drive and extension dropped.
std::string NamePart(const char* answer)
{
    std::string name = PathFileName(answer);
    // Only the last dot counts: "promo.v2.txt" gives "promo.v2", but a typed "promo.v2" gives
    // "promo". A typed ".txt" gives an empty name, which AcceptName refuses.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// folder + "/" + name + ".txt" when it fits a path buffer; "" otherwise.
std::string TextPath(const std::string& folder, const std::string& name)
{
    std::string path = folder + "/" + name + ".txt";
    // The extra 1 is the terminating zero. Callers treat the empty string as "too long" and stop
    // before touching the disk.
    return path.size() + 1 > kMaxPath ? std::string() : path;
}

// A name the editor can make a file of: not empty (that would be the hidden
// file ".txt"). Says why it refuses.
bool AcceptName(CDialog* dlg, const std::string& name)
{
    if (!name.empty()) {
        return true;
    }
    MessageBox(dlg, "Le nom du texte ne peut pas être vide", "Nom du texte", MB_OK);
    return false;
}

// Renames without ever replacing another file.
bool RenameNoReplace(const char* from, const char* to)
{
    // The kernel checks the target and renames in one step, so a file created meanwhile by another
    // program is not overwritten, as it could be with a separate existence test.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL and ENOSYS mean that the flag or the call is not supported. Any other error, such as
    // EEXIST for a taken name, is final and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the flag: a hard link fails on an existing target.
    if (link(from, to) != 0) {
        return false;
    }
    // Until this call the file has both names. Removing the old one last means that the content
    // has a name throughout.
    unlink(from);
    return true;
}

void OnNew(CDialog* dlg, CSynthe* band)
{
    char answer[256] = {};
    if (!InputTextDialog(dlg, "Nom du nouveau texte", answer, sizeof answer)) {
        return;
    }
    const std::string name = NamePart(answer);
    if (!AcceptName(dlg, name)) {
        return;
    }
    const std::string path = TextPath(FolderField(dlg), name);
    if (path.empty()) {
        return;
    }
    if (FileExists(path.c_str())) {
        // Replacing a text by an empty one loses it: ask first.
        const std::string question = "Le texte " + name + " existe déjà. Le remplacer par un texte vide ?";
        if (MessageBox(dlg, question.c_str(), "Nouveau texte", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
    }
    (void)WriteTextFile(path.c_str(), "");
    if (band) {
        band->SetTextsChanged();
    }
    // Passing the path selects the new text in the rebuilt list, so it is the one being edited
    // next.
    FillTextList(dlg, path.c_str());
}

void OnSave(CDialog* dlg)
{
    char path[kMaxPath];
    // Fails without a folder or a current item, and also when the joined path does not fit
    // kMaxPath.
    if (!GetSelectedTextPath(dlg, path)) {
        MessageBox(dlg, "Vérifier que le répertoire et le nom du texte sont définis", "Sauvegarde impossible",
                   MB_OK);
        return;
    }
    auto* edit = dlg->ItemAs<QPlainTextEdit>(IDC_TEXT);
    const QByteArray text = edit ? edit->toPlainText().toUtf8() : QByteArray();
    // An empty edit stops here, before the write, so the file keeps its content.
    if (text.isEmpty()) {
        return;
    }
    (void)WriteTextFile(path, text.constData());
    FillTextList(dlg, path);
}

void OnDelete(CDialog* dlg, CSynthe* band)
{
    char path[kMaxPath];
    if (!GetSelectedTextPath(dlg, path)) {
        return;
    }
    if (MessageBox(dlg, path, "Suppression du texte ?", MB_OKCANCEL) != IDOK) {
        return;
    }
    std::remove(path);
    if (band) {
        band->SetTextsChanged();
    }
    // With no path to look for, the selection goes to the first row.
    FillTextList(dlg, nullptr);
}

void OnRename(CDialog* dlg, CSynthe* band)
{
    char path[kMaxPath];
    if (!GetSelectedTextPath(dlg, path)) {
        return;
    }
    char answer[256] = {};
    // Offers the current name without folder or extension: "/textes/promo.txt" is shown as
    // "promo". The extension is put back by TextPath.
    CopyText(answer, sizeof answer, NamePart(path).c_str());
    if (!InputTextDialog(dlg, "Nouveau nom du texte", answer, sizeof answer)) {
        return;
    }
    const std::string name = NamePart(answer);
    if (!AcceptName(dlg, name)) {
        return;
    }
    const std::string target = TextPath(FolderField(dlg), name);
    if (target.empty()) {
        return;
    }
    // An unchanged name skips the rename, which would otherwise fail because the target exists: it
    // is the file itself. The comparison is on the full path and case-sensitive, so "promo.TXT"
    // kept as "promo" is still renamed, to "promo.txt".
    if (target != path && !RenameNoReplace(path, target.c_str())) {
        if (FileExists(target.c_str())) {
            const std::string why = "Le texte " + name + " existe déjà.";
            MessageBox(dlg, why.c_str(), "Renommage impossible", MB_OK);
        }
        return;
    }
    if (band) {
        band->SetTextsChanged();
    }
    FillTextList(dlg, target.c_str());
}

// Lets the band's side open this dialog through the ISyntheTextsEditor interface. The band pointer
// travels as the dialog parameter and comes back as lParam of WM_INITDIALOG.
class TextsEditor final : public ISyntheTextsEditor
{
public:
    intptr_t Run(QWidget* parent, CSynthe* band) override
    {
        return DialogBoxParam(kTextsDialogTemplate, parent, TextsDlgProc, reinterpret_cast<intptr_t>(band));
    }
};

} // namespace

const DialogTemplate kTextsDialogTemplate = {"Textes défilants", 279,    199,
                                             "Ms Shell Dlg",     8,      kDlgSysMenu | kDlgCentre | kDlgLook,
                                             kItems,             std::size(kItems)};

void InstallTextsEditor()
{
    // Static because only its address is handed over: the object must outlive this call.
    static TextsEditor s_editor;
    InstallSyntheTextsEditor(&s_editor);
}

// Replaces the content of the edit with the current item's file as it is on disk. A file that
// cannot be read shows as empty text.
void ShowSelectedText(CDialog* dlg, const char* folder)
{
    auto* list = dlg->ItemAs<QListWidget>(IDC_LIST);
    if (!list || !list->currentItem()) {
        return;
    }
    const std::string path = std::string(folder ? folder : "") + "/" + list->currentItem()->text().toStdString();
    char* text = ReadTextFile(path.c_str());
    SetDlgItemText(dlg, IDC_TEXT, text ? text : "");
    // The buffer from ReadTextFile is owned here and released with free, which accepts null.
    std::free(text);
}

// Rebuilds the list from the folder field, selects the file named by path, or the first row if
// path is null or not found, and shows its text. Only the file name of path is compared; its
// folder is ignored.
void FillTextList(CDialog* dlg, const char* path)
{
    const std::string folder = FolderField(dlg);
    auto* list = dlg->ItemAs<QListWidget>(IDC_LIST);
    if (!list || !DirectoryExists(folder.c_str())) {
        return;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return;
    }
    // Cleared only once the folder is open, so a folder that cannot be read leaves the previous
    // list in place.
    list->clear();
    while (dirent* entry = readdir(dir)) {
        const std::string full = folder + "/" + entry->d_name;
        struct stat st{};
        // stat follows symbolic links, so a link to a regular file is listed, while a directory
        // called "x.txt" is not. Names whose full path would not fit a path buffer are left out
        // too.
        if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || full.size() + 1 > kMaxPath) {
            continue;
        }
        if (EqualsNoCase(PathExtension(entry->d_name), ".txt")) {
            list->addItem(QString::fromUtf8(entry->d_name));
        }
    }
    closedir(dir);
    // Must come before the search below, because the row found there is a position in the sorted
    // list.
    list->sortItems();
    int row = 0;
    if (path) {
        const QString wanted = QString::fromUtf8(PathFileName(path));
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
                row = i;
                break;
            }
        }
    }
    if (list->count() > 0) {
        // The current row is what GetSelectedTextPath and ShowSelectedText read. The list allows
        // several selected rows, but only the current one is acted on.
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
    }
    ShowSelectedText(dlg, folder.c_str());
}

// out must have room for kMaxPath bytes, since no size is passed. It is written only when the
// answer is true.
bool GetSelectedTextPath(CDialog* dlg, char* out)
{
    if (!out) {
        return false;
    }
    auto* list = dlg->ItemAs<QListWidget>(IDC_LIST);
    const std::string folder = FolderField(dlg);
    if (!list || list->count() == 0 || folder.empty() || !list->currentItem()) {
        return false;
    }
    const std::string path = folder + "/" + list->currentItem()->text().toStdString();
    if (path.size() + 1 > kMaxPath) {
        return false;
    }
    CopyText(out, kMaxPath, path.c_str());
    return true;
}

intptr_t TextsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* band = reinterpret_cast<CSynthe*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        band = reinterpret_cast<CSynthe*>(lParam);
        dlg->SetUserData(lParam);
        if (band) {
            // The lock ends with this block, so the band is not held up while FillTextList reads
            // the disk.
            std::scoped_lock lock(band->Lock());
            SetDlgItemText(dlg, IDC_FOLDER, band->SourcePath());
        }
        // Must follow the setting of the folder field, from which FillTextList takes its folder.
        FillTextList(dlg, nullptr);
        for (size_t i = 0; i < std::size(kTips); ++i) {
            s_tips[i] = CreateToolTip(kTips[i].id, dlg, kTips[i].text);
        }
        return 1;
    case WM_CLOSE: {
        if (band) {
            const std::string folder = FolderField(dlg);
            // The scroll thread reads the source path under the band's lock.
            std::scoped_lock lock(band->Lock());
            // An unchanged folder is not set again, so closing the dialog without browsing does
            // not flag the texts as changed here.
            if (folder != band->SourcePath()) {
                band->SetSourcePath(folder.c_str());
                band->SetTextsChanged();
            }
        }
        for (ToolTip*& tip : s_tips) {
            DestroyToolTip(dlg, tip);
            tip = nullptr;
        }
        EndDialog(dlg, 0);
        return 1;
    }
    case WM_COMMAND:
        // Tested before the switch below, which cannot match it: a notification code sits in the
        // high word, so with Win32's LBN_SELCHANGE of 1, wParam is 65536 + 1002 = 66538.
        if (LoWord(wParam) == IDC_LIST && HiWord(wParam) == LBN_SELCHANGE) {
            ShowSelectedText(dlg, FolderField(dlg).c_str());
            return 1;
        }
        // Compares the whole wParam, not just the id. It equals a bare id only when the code is 0,
        // which is BN_CLICKED, so other notifications from the same controls go to the default
        // branch.
        switch (wParam) {
        case IDC_BROWSE: {
            char chosen[kMaxPath] = {};
            // A cancelled choice changes neither the field nor the list.
            if (BrowseForFolder(dlg, nullptr, -1, "Répertoire des textes", chosen, sizeof chosen, false)) {
                SetDlgItemText(dlg, IDC_FOLDER, chosen);
                FillTextList(dlg, nullptr);
            }
            return 1;
        }
        case IDC_NEW:
            OnNew(dlg, band);
            return 1;
        case IDC_SAVE:
            OnSave(dlg);
            return 1;
        case IDC_DELETE:
            OnDelete(dlg, band);
            return 1;
        case IDC_RENAME:
            OnRename(dlg, band);
            return 1;
        default:
            return 1; // Enter, Escape and the rest do nothing
        }
    case WM_CTLCOLOREDIT:
        return kSystemColours; // the edits keep the system's colours
    default:
        return 0;
    }
}
