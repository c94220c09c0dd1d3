/*
 * Edits a caller's image path in place and shows the picture it names. The field's address travels
 * as lParam into the dialog's user data, while the background colour travels through a global that
 * is set before the dialog opens. Opening and browsing both end in DrawPreview; the caller's field
 * is written only in WM_CLOSE, and only when the edit's text differs from it.
 */
#include "ui/ImageFixeDialog.h"

#include "ui/DialogLook.h"
#include "ui/FilePickers.h"
#include "visual/Drawing.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstring>

COLORREF g_ImageFixeDialogBackground = 0;

namespace {

enum : int
{
    IDC_PREVIEW = 1001,
    IDC_BROWSE = 1002,
    IDC_IMAGE = 1003,
};

constexpr unsigned WMU_REPAINT_SAMPLE = 1025;

const DialogItem kItems[] = {
    {Ctl::Frame, IDC_PREVIEW, "", 7, 7, 229, 106, kSunken},
    {Ctl::Edit, IDC_IMAGE, "", 7, 122, 205, 13, kReadOnly},
    {Ctl::Button, IDC_BROWSE, "...", 216, 122, 20, 13},
};

// Draws the image into the preview's inside, fitted as on the screen.
void DrawPreview(CDialog* dlg, const char* path)
{
    auto* preview = qobject_cast<QLabel*>(dlg->Item(IDC_PREVIEW));
    if (!preview) {
        return;
    }
    // Sized to the label's inside, without its frame, so the sunken edge covers no part of the
    // picture.
    QImage picture = MakeSurface(preview->contentsRect().size());
    DrawImageFile(path, picture, g_ImageFixeDialogBackground);
    preview->setPixmap(QPixmap::fromImage(picture));
}

} // namespace

const DialogTemplate kImageFixeDialogTemplate = {
    "Image fixe", 243, 148, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t ImageFixeDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // Read before the switch, so during WM_INITDIALOG it does not yet hold the address stored
    // there; later messages see it.
    auto* image = reinterpret_cast<char*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        if (lParam) {
            dlg->SetUserData(lParam);
            SetDlgItemText(dlg, IDC_IMAGE, reinterpret_cast<const char*>(lParam));
            // Posted, so that the first drawing comes as a message of its own, with the user data
            // already set.
            dlg->Post(WMU_REPAINT_SAMPLE);
        }
        return 1;
    case WMU_REPAINT_SAMPLE:
        if (image) {
            SetDlgItemText(dlg, IDC_IMAGE, image);
            DrawPreview(dlg, image);
        }
        return 1;
    case WM_COMMAND:
        if (LoWord(wParam) == IDC_BROWSE && image) {
            char chosen[kMaxPath] = {};
            if (ChooseFile(dlg, chosen, "Fichiers image (*.jpg;*.jpeg;*.bmp;*.png)|*.jpg;*.jpeg;*.bmp;*.png|",
                           "Choisir le fichier image", 0, nullptr)) {
                SetDlgItemText(dlg, IDC_IMAGE, chosen);
                // Previews the choice from the local buffer; the caller's field keeps the old path
                // until the dialog closes.
                DrawPreview(dlg, chosen);
            }
            return 1;
        }
        return 0;
    case WM_CLOSE: {
        if (!image) {
            EndDialog(dlg, 0);
            return 1;
        }
        char edited[kMaxPath];
        GetDlgItemText(dlg, IDC_IMAGE, edited, sizeof edited);
        if (std::strcmp(edited, image) != 0) {
            // Copies kMaxPath bytes whatever the length of the path, so the field must have that
            // size.
            std::memcpy(image, edited, sizeof edited);
            EndDialog(dlg, 1);
        } else {
            EndDialog(dlg, 0);
        }
        return 1;
    }
    case WM_CTLCOLOREDIT:
        return kSystemColours; // the edits keep the system's colours
    default:
        return 0;
    }
}

intptr_t RunImageFixeDialog(HINSTANCE, HWND parent, char* image, COLORREF background)
{
    // Must precede DialogBoxParam, because the preview is drawn while that call runs.
    g_ImageFixeDialogBackground = background;
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kImageFixeDialogTemplate, owner, ImageFixeDialogProc,
                          reinterpret_cast<intptr_t>(image));
}
