/*
 * Asks for one line of text, with an InputRequest carrying the title and the caller's buffer into
 * the dialog. The button and Escape do not end the dialog themselves: they post WM_CLOSE with the
 * answer in wParam, and that one place copies the text and ends the dialog.
 */
#include "ui/InputTextDialog.h"

#include "platform/Paths.h"
#include "ui/DialogLook.h"

#include <QLineEdit>
#include <QString>

#include <cstring>

namespace {

enum : int
{
    IDC_TEXT = 1001,
};

const DialogItem kItems[] = {
    {Ctl::DefButton, IDOK, "Valider", 116, 28, 54, 14},
    {Ctl::Edit, IDC_TEXT, "", 11, 9, 165, 14, kBorder},
};

// Lives on the stack of InputTextDialog; the dialog's pointer to it holds because the modal call
// returns only after the dialog has ended.
struct InputRequest
{
    char title[128];
    char* buffer;
    uint32_t size;
};

} // namespace

const DialogTemplate kInputTextDialogTemplate = {
    "Dialog", 186, 50, "Ms Shell Dlg", 8, kDlgSysMenu | kDlgCentre | kDlgLook, kItems, std::size(kItems)};

intptr_t InputTextDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* request = reinterpret_cast<InputRequest*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        if (lParam) {
            request = reinterpret_cast<InputRequest*>(lParam);
            dlg->SetUserData(lParam);
            SetDlgItemText(dlg, IDC_TEXT, request->buffer);
            dlg->setWindowTitle(QString::fromUtf8(request->title));
        }
        return 1;
    case WM_COMMAND:
        if (wParam == IDOK) {
            dlg->Post(WM_CLOSE, 1);
        } else if (wParam == IDCANCEL) {
            dlg->Post(WM_CLOSE, 0);
        }
        return 1;
    case WM_CLOSE:
        // Only an accepted close writes to the buffer; with wParam 0 the initial text stays.
        if (wParam && request) {
            GetDlgItemText(dlg, IDC_TEXT, request->buffer, request->size);
        }
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    case WM_CTLCOLOREDIT:
        return kSystemColours; // the text field keeps the system's colours
    default:
        return 0;
    }
}

bool InputTextDialog(QWidget* parent, const char* title, char* buffer, uint32_t size)
{
    if (!buffer || size == 0) {
        return false;
    }
    InputRequest request{};
    // A null title becomes an empty one; the field has room for 127 bytes and the terminator.
    CopyText(request.title, sizeof request.title, title ? title : "");
    request.buffer = buffer;
    request.size = size;
    return DialogBoxParam(kInputTextDialogTemplate, parent, InputTextDlgProc,
                          reinterpret_cast<intptr_t>(&request)) != 0;
}
