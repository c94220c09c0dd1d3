/*
 * Edits a slideshow's settings and the descriptions of its images in one modal dialog. The
 * settings pointer arrives with WM_INITDIALOG; most controls are written back by OnClose, whereas
 * the text style is edited directly in the settings and the descriptions are written to files by
 * OnSave. The image list has its own cycle: RescanImageFolder starts a scan, a timer polls it, and
 * FillImageList fills the list box once the scan is done. Row i of the box stands for index i of
 * g_DiaporamaDialogList, so the box and the save button stay disabled while the two differ.
 */
#include "ui/DiaporamaDialog.h"

#include "core/MediaType.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "programme/CDiaporamaProgram.h"
#include "schedule/CContentListMngr.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"
#include "ui/MessageBox.h"
#include "ui/TextStyleDialog.h"
#include "visual/Drawing.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Null until the first rescan and again after RunDiaporamaDialog, so its users test it first.
std::unique_ptr<CContentListMngr> g_DiaporamaDialogList;
COLORREF g_DiaporamaDialogBackground = 0;

namespace {

enum : int
{
    IDC_PREVIEW = 1000,
    IDC_SUBFOLDERS = 1001,
    IDC_RANDOM = 1002,
    IDC_FOLDER = 1004,
    IDC_BROWSE = 1005,
    IDC_DURATION = 1006,
    IDC_STYLE = 1007,
    IDC_IMAGES = 1008,
    IDC_SAVE = 1009,
    IDC_COMMENT = 1011,
    IDC_IMAGE_PATH = 1012,
    IDC_COUNT = 1014,
    IDC_COMMENTS = 1124,
    IDC_POSX = 1140,
    IDC_WIDTH = 1141,
    IDC_POSY = 1142,
    IDC_HEIGHT = 1143,
    IDC_SAMPLE = 1150,
};

// Messages the dialog posts to itself, to do the work after the current handler has returned. The
// sample message carries the DiaporamaSettings pointer in lParam.
constexpr unsigned WMU_DIAPORAMA_RESCAN = WM_USER + 1;
constexpr unsigned WMU_DIAPORAMA_SAMPLE = WM_USER + 2;
constexpr unsigned kScanTimer = 1;

const DialogItem kItems[] = {
    {Ctl::GroupBox, -1, "Répertoire", 7, 7, 283, 50},
    {Ctl::Edit, IDC_FOLDER, "", 14, 20, 244, 13, kReadOnly},
    {Ctl::Button, IDC_BROWSE, "...", 262, 20, 20, 13},
    {Ctl::CheckBox, IDC_SUBFOLDERS, "Inclure sous-répertoires", 14, 38, 110, 10},
    {Ctl::Static, IDC_COUNT, "0", 180, 39, 40, 10, kRight},
    {Ctl::Static, -1, "fichiers", 224, 39, 40, 10},
    {Ctl::Static, -1, "Durée des images", 7, 66, 70, 10},
    {Ctl::Edit, IDC_DURATION, "", 80, 64, 30, 13, kNumber},
    {Ctl::Static, -1, "s", 114, 66, 10, 10},
    {Ctl::CheckBox, IDC_RANDOM, "Aléatoire", 140, 65, 60, 10},
    {Ctl::GroupBox, -1, "Commentaires", 7, 86, 283, 78},
    {Ctl::CheckBox, IDC_COMMENTS, "Activer commentaires", 14, 99, 110, 10},
    {Ctl::Static, -1, "Position X", 14, 117, 50, 10},
    {Ctl::Edit, IDC_POSX, "", 66, 115, 25, 13, kNumber},
    {Ctl::Static, -1, "%", 94, 117, 10, 10},
    {Ctl::Static, -1, "Position Y", 120, 117, 50, 10},
    {Ctl::Edit, IDC_POSY, "", 172, 115, 25, 13, kNumber},
    {Ctl::Static, -1, "%", 200, 117, 10, 10},
    {Ctl::Static, -1, "Largeur", 14, 139, 50, 10},
    {Ctl::Edit, IDC_WIDTH, "", 66, 137, 25, 13, kNumber},
    {Ctl::Static, -1, "%", 94, 139, 10, 10},
    {Ctl::Static, -1, "Hauteur", 120, 139, 50, 10},
    {Ctl::Edit, IDC_HEIGHT, "", 172, 137, 25, 13, kNumber},
    {Ctl::Static, -1, "%", 200, 139, 10, 10},
    {Ctl::GroupBox, -1, "Charte graphique", 7, 170, 283, 60},
    {Ctl::Static, IDC_SAMPLE, "", 14, 183, 200, 40, kBorder},
    {Ctl::Button, IDC_STYLE, "Modifier", 224, 196, 55, 14},
    {Ctl::GroupBox, -1, "Images", 297, 7, 278, 223},
    {Ctl::ListBox, IDC_IMAGES, "", 304, 20, 90, 203, kExtendedSel | kVScroll},
    {Ctl::Frame, IDC_PREVIEW, "", 400, 20, 168, 126, kSunken},
    {Ctl::Static, IDC_IMAGE_PATH, "", 400, 150, 168, 10},
    {Ctl::Static, -1, "Commentaire", 400, 164, 60, 10},
    {Ctl::Edit, IDC_COMMENT, "", 400, 176, 168, 13},
    {Ctl::Button, IDC_SAVE, "Sauver", 513, 196, 55, 14},
};

// One dialog at a time (UI thread only).
bool s_bStyleChanged = false;

// Null for a dialog opened without settings; the callers check before using it.
DiaporamaSettings* SettingsOf(CDialog* dlg)
{
    return reinterpret_cast<DiaporamaSettings*>(dlg->UserData());
}

uint32_t ReadUnsigned(CDialog* dlg, int id)
{
    char digits[32] = {};
    GetDlgItemText(dlg, id, digits, sizeof digits);
    // An empty field, or one without leading digits, reads as 0.
    return uint32_t(std::strtoul(digits, nullptr, 10));
}

// The long long takes the unsigned duration and the signed percentages alike.
void SetNumber(CDialog* dlg, int id, long long value)
{
    char text[32];
    FormatText(text, sizeof text, "%lld", value);
    SetDlgItemText(dlg, id, text);
}

// While a rescan runs the list box still shows the old names, whose indexes
// no longer match the new list: nothing may act on them until the refill.
void EnableImageList(CDialog* dlg, bool enable)
{
    EnableDlgItem(dlg, IDC_IMAGES, enable);
    EnableDlgItem(dlg, IDC_SAVE, enable);
}

std::string BaseName(const char* path)
{
    std::string name = PathFileName(path);
    // Only the last extension goes: "lac.nord.jpg" becomes "lac.nord". A name without a dot stays
    // whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// Draws the file over the preview's area, or just the background when path is null.
void ShowPicture(CDialog* dlg, const char* path)
{
    auto* preview = dlg->ItemAs<QLabel>(IDC_PREVIEW);
    if (!preview) {
        return;
    }
    // At least 1 x 1, because a QImage with an empty size is null and could not be drawn on.
    QImage picture(preview->contentsRect().size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    if (path) {
        DrawImageFile(path, picture, g_DiaporamaDialogBackground);
    } else {
        ClearWindow(picture, g_DiaporamaDialogBackground);
    }
    preview->setPixmap(QPixmap::fromImage(picture));
}

void OnSave(CDialog* dlg)
{
    auto* list = dlg->ItemAs<QListWidget>(IDC_IMAGES);
    // The enabled state of the list box doubles as the sign that its rows match the image list;
    // during a rescan a save would reach the wrong files.
    if (!list || !g_DiaporamaDialogList || !list->isEnabled()) {
        return;
    }
    // Row numbers are what is needed here, since they index g_DiaporamaDialogList directly.
    std::vector<int> rows;
    for (QListWidgetItem* item : list->selectedItems()) {
        rows.push_back(list->row(item));
    }
    if (rows.empty()) {
        return;
    }
    // One text is about to replace the descriptions of several images, so that case asks first;
    // any answer but yes leaves the files untouched.
    if (rows.size() > 1 &&
        MessageBox(dlg, "Confirmez-vous l'application de la description à toutes les images sélectionnées ?",
                   "Plusieurs images sont sélectionnées", MB_YESNO) != IDYES) {
        return;
    }
    // Qt does not promise an order for selectedItems, so sorting makes the files be written in
    // list order.
    std::sort(rows.begin(), rows.end());
    char text[1024] = {};
    GetDlgItemText(dlg, IDC_COMMENT, text, sizeof text);
    for (int row : rows) {
        char image[kMaxPath] = {};
        // An index the list cannot resolve is skipped and the other images are still written.
        if (!g_DiaporamaDialogList->GetItem(unsigned(row), image)) {
            continue;
        }
        const std::string file = DescriptionFilePath(image);
        (void)ProfileWriteString("General", "Description", text, file.c_str());
        (void)ProfileWriteString("General", "Version", "100", file.c_str());
    }
}

// Compares the controls with the settings, stores what differs and ends the dialog with 1 if
// something changed, 0 if not.
void OnClose(CDialog* dlg)
{
    DiaporamaSettings* s = SettingsOf(dlg);
    if (!s) {
        EndDialog(dlg, 0);
        return;
    }
    bool changed = false;
    char folder[kMaxPath] = {};
    GetDlgItemText(dlg, IDC_FOLDER, folder, sizeof folder);
    if (std::strcmp(folder, s->Path) != 0) {
        CopyText(s->Path, sizeof s->Path, folder);
        changed = true;
    }
    // The box state, 0 or 1, is compared with the field as it stands, so a flag holding another
    // non-zero value is brought to 1 and counts as a change.
    const auto box = [&](int id, uint8_t& field) {
        const uint8_t v = IsDlgButtonChecked(dlg, id) ? 1 : 0;
        if (v != field) {
            field = v;
            changed = true;
        }
    };
    box(IDC_SUBFOLDERS, s->IncludeSubFolders);
    box(IDC_RANDOM, s->Random);
    box(IDC_COMMENTS, s->EnableComments);
    // Seconds to milliseconds: 5 typed gives 5000. The field never shows fractions, so a timer of
    // 2500 was shown as 2 and is stored here as 2000.
    const uint32_t timer = ReadUnsigned(dlg, IDC_DURATION) * 1000u;
    if (timer != s->Timer) {
        s->Timer = timer;
        changed = true;
    }
    // Starting from a copy keeps the rest of the caption, including a style already edited through
    // IDC_STYLE; only the four percentages are replaced.
    SyntheConfig caption = s->Caption;
    caption.PctPosX = int32_t(ReadUnsigned(dlg, IDC_POSX));
    caption.PctPosY = int32_t(ReadUnsigned(dlg, IDC_POSY));
    caption.PctLarg = int32_t(ReadUnsigned(dlg, IDC_WIDTH));
    caption.PctHaut = int32_t(ReadUnsigned(dlg, IDC_HEIGHT));
    if (caption.PctPosX != s->Caption.PctPosX || caption.PctPosY != s->Caption.PctPosY ||
        caption.PctLarg != s->Caption.PctLarg || caption.PctHaut != s->Caption.PctHaut) {
        s->Caption = caption;
        changed = true;
    }
    // A scan may still be running; without its timer no further tick tries to fill the list of a
    // dialog that is ending.
    dlg->KillTimer(kScanTimer);
    // The style was written into the settings when it was edited, so the comparisons above cannot
    // see it. The flag makes the end code report it.
    EndDialog(dlg, s_bStyleChanged ? 1 : (changed ? 1 : 0));
}

} // namespace

const DialogTemplate kDiaporamaDialogTemplate = {"Diaporama", 582, 237, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook,
                                                 kItems,      std::size(kItems)};

// Starts a new scan from what the controls show, not from the settings, so an unsaved folder or
// check box already counts. The result arrives later: WM_TIMER follows the scan and calls
// FillImageList at its end.
void RescanImageFolder(CDialog* dlg)
{
    char folder[kMaxPath] = {};
    GetDlgItemText(dlg, IDC_FOLDER, folder, sizeof folder);
    const bool sub = IsDlgButtonChecked(dlg, IDC_SUBFOLDERS);
    // Resetting first destroys the old list before the new one is built; the assignment alone
    // would have both alive for a moment.
    g_DiaporamaDialogList.reset();
    g_DiaporamaDialogList = std::make_unique<CContentListMngr>();
    const int types[] = {kMediaImage};
    g_DiaporamaDialogList->SetSource(folder, sub, 1, types);
    // Disabled from here until FillImageList enables it again, as the old names stay visible
    // meanwhile.
    EnableImageList(dlg, false);
    dlg->SetTimer(kScanTimer, 100);
    g_DiaporamaDialogList->StartScan();
}

void FillImageList(CDialog* dlg)
{
    auto* list = dlg->ItemAs<QListWidget>(IDC_IMAGES);
    if (!list) {
        return;
    }
    list->clear();
    const int count = g_DiaporamaDialogList ? g_DiaporamaDialogList->GetCount() : 0;
    // A row is added whatever GetItem answers, because leaving one out would shift the later rows
    // against their indexes.
    for (int i = 0; i < count; ++i) {
        char image[kMaxPath] = {};
        g_DiaporamaDialogList->GetItem(unsigned(i), image);
        list->addItem(QString::fromUtf8(BaseName(image).c_str()));
    }
    EnableImageList(dlg, true);
    // Selects the first image so that the preview, the path and the comment have something to
    // show; the explicit call below does not depend on a selection notice arriving.
    if (list->count() > 0) {
        list->setCurrentRow(0);
    }
    ShowSelectedImage(dlg);
}

// Shows the picture, path and description of the current row. With several rows selected, that is
// the single row Qt holds as current.
void ShowSelectedImage(CDialog* dlg)
{
    auto* list = dlg->ItemAs<QListWidget>(IDC_IMAGES);
    // An empty list has current row -1, and the three controls then keep their contents.
    if (!list || list->currentRow() < 0) {
        return;
    }
    char image[kMaxPath] = {};
    if (g_DiaporamaDialogList && g_DiaporamaDialogList->GetItem(unsigned(list->currentRow()), image)) {
        ShowPicture(dlg, image);
        SetDlgItemText(dlg, IDC_IMAGE_PATH, image);
        char text[1024] = {};
        ReadImageDescription(image, text, sizeof text);
        SetDlgItemText(dlg, IDC_COMMENT, text);
    } else {
        // The row has no image behind it: a plain background and empty texts replace those of the
        // previous image.
        ShowPicture(dlg, nullptr);
        SetDlgItemText(dlg, IDC_IMAGE_PATH, "");
        SetDlgItemText(dlg, IDC_COMMENT, "");
    }
}

intptr_t DiaporamaDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    DiaporamaSettings* s = SettingsOf(dlg);
    switch (message) {
    case WM_INITDIALOG:
        // Without settings the controls keep their initial state; later handlers see a null
        // pointer and leave the settings work out.
        if (!lParam) {
            s_bStyleChanged = false;
            return 1;
        }
        s = reinterpret_cast<DiaporamaSettings*>(lParam);
        dlg->SetUserData(lParam);
        SetDlgItemText(dlg, IDC_FOLDER, s->Path);
        CheckDlgButton(dlg, IDC_SUBFOLDERS, s->IncludeSubFolders);
        // Posted instead of called, so the scan starts after this handler. It reads the folder and
        // the check box, which have just been filled from the settings.
        dlg->Post(WMU_DIAPORAMA_RESCAN);
        SetNumber(dlg, IDC_DURATION, s->Timer / 1000);
        CheckDlgButton(dlg, IDC_RANDOM, s->Random);
        CheckDlgButton(dlg, IDC_COMMENTS, s->EnableComments);
        SetNumber(dlg, IDC_POSX, s->Caption.PctPosX);
        SetNumber(dlg, IDC_POSY, s->Caption.PctPosY);
        SetNumber(dlg, IDC_WIDTH, s->Caption.PctLarg);
        SetNumber(dlg, IDC_HEIGHT, s->Caption.PctHaut);
        dlg->Post(WMU_DIAPORAMA_SAMPLE, 0, lParam);
        s_bStyleChanged = false;
        return 1;
    case WMU_DIAPORAMA_RESCAN:
        RescanImageFolder(dlg);
        return 1;
    case WMU_DIAPORAMA_SAMPLE:
        // The pointer travels in the message itself, so it is tested here and not through s.
        if (lParam) {
            DrawTextPreview(dlg, IDC_SAMPLE, "Quorvel", &reinterpret_cast<DiaporamaSettings*>(lParam)->Caption.Style);
        }
        return 1;
    case WM_TIMER:
        // The tick shows the growing count, and the first one that finds the scan finished stops
        // the timer and fills the list box.
        if (wParam == kScanTimer && g_DiaporamaDialogList) {
            SetNumber(dlg, IDC_COUNT, g_DiaporamaDialogList->GetCount());
            if (g_DiaporamaDialogList->IsScanned()) {
                dlg->KillTimer(kScanTimer);
                FillImageList(dlg);
            }
        }
        return 1;
    case WM_COMMAND: {
        const unsigned id = LoWord(wParam);
        // The notification code sits in the high word, so the list box is tested by halves. The
        // switch below compares the whole wParam, and its cases match only when the high word is
        // 0.
        if (id == IDC_IMAGES && HiWord(wParam) == LBN_SELCHANGE) {
            if (s) {
                ShowSelectedImage(dlg);
            }
            return 1;
        }
        switch (wParam) {
        // The list follows the box at once, but the setting itself is stored by OnClose.
        case IDC_SUBFOLDERS:
            RescanImageFolder(dlg);
            break;
        case IDC_BROWSE: {
            char chosen[kMaxPath] = {};
            if (BrowseForFolder(dlg, nullptr, -1, "Répertoire des images du diaporama", chosen, sizeof chosen,
                                false)) {
                // Only the edit and the list change here; OnClose later compares the edit with the
                // stored path. A cancelled choice leaves both as they were.
                SetDlgItemText(dlg, IDC_FOLDER, chosen);
                RescanImageFolder(dlg);
            }
            break;
        }
        case IDC_STYLE:
            // The style is edited directly in the settings; when it is applied, the flag remembers
            // it for the end code and the sample is redrawn.
            if (s && EditTextStyle(dlg, nullptr, &s->Caption.Style)) {
                s_bStyleChanged = true;
                dlg->Post(WMU_DIAPORAMA_SAMPLE, 0, reinterpret_cast<intptr_t>(s));
            }
            break;
        case IDC_SAVE:
            OnSave(dlg);
            break;
        default:
            break;
        }
        return 1;
    }
    case WM_CLOSE:
        OnClose(dlg);
        return 1;
    case WM_CTLCOLOREDIT:
        // Any non-zero answer counts as handled; 0 would let DialogLookProc give the edits the
        // look's field colour.
        return kSystemColours; // the edits keep the system's colours
    default:
        // Leaves the message to the default look, which paints the background and colours the
        // other controls.
        return 0;
    }
}

intptr_t RunDiaporamaDialog(HWND parent, DiaporamaSettings* settings, COLORREF background)
{
    // Set before the dialog runs, because its previews are drawn over this colour.
    g_DiaporamaDialogBackground = background;
    QWidget* owner = CDialog::FromHandle(parent);
    const intptr_t result =
        DialogBoxParam(kDiaporamaDialogTemplate, owner, DiaporamaDialogProc, reinterpret_cast<intptr_t>(settings));
    // The modal call has returned, so no handler of the dialog uses the list any more.
    g_DiaporamaDialogList.reset();
    return result;
}
