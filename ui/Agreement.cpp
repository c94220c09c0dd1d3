#include "ui/Agreement.h"

#include "core/Helpers.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "ui/CDialog.h"
#include "ui/MessageBox.h"

#include <QPlainTextEdit>

#include <string>
#include <sys/stat.h>

namespace {

const DialogItem kAgreementItems[] = {
    {Ctl::Edit, 1001, "", 11, 11, 378, 187, kReadOnly | kMultiLine | kVScroll | kBorder},
    {Ctl::Button, 1003, "ACCEPTER", 93, 206, 58, 14},
    {Ctl::Button, 1004, "REFUSER", 239, 206, 54, 14},
};

// A caption and no system menu, so no close box.
const DialogTemplate kAgreementTemplate = {
    "CLUF", 401, 229, "Ms Shell Dlg", 8, kDlgCentre, kAgreementItems, std::size(kAgreementItems),
};

void LoadAgreement(CDialog* dlg)
{
    struct stat st
    {
    };
    if (::stat("CLUF.txt", &st) != 0) {
        MessageBox(dlg, "Impossible d'accéder au CLUF", "Quorvel", MB_OK);
        EndDialog(dlg, 0);
        return;
    }
    // Read through the regular-file opener, so that a FIFO or a device under
    // the agreement's name never holds up the start; a folder, a FIFO or a
    // text far longer than any agreement cannot be read.
    std::string bytes;
    if (ReadRegularFile("CLUF.txt", kMaxUserTextBytes, &bytes) != ReadFileResult::Ok) {
        MessageBox(dlg, "Impossible de lire le CLUF", "Quorvel", MB_OK);
        EndDialog(dlg, 0);
        return;
    }
    if (bytes.empty()) {
        EndDialog(dlg, 0);
        return;
    }
    // Users' files come in CP1252 or UTF-8; the edit breaks lines at CR LF.
    const std::string text = DecodeUserText(FromCrLf(bytes.data(), bytes.size()));
    if (auto* edit = dlg->ItemAs<QPlainTextEdit>(1001)) {
        edit->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
}

} // namespace

intptr_t AgreementDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dlg->Post(WMU_LOAD_AGREEMENT);
        return 1;
    case WMU_LOAD_AGREEMENT:
        LoadAgreement(dlg);
        return 1;
    case WM_COMMAND:
        // The whole wParam is compared, so only plain clicks match; Escape and text changes do
        // nothing.
        if (wParam == 1003) {
            dlg->Post(WM_CLOSE, 1);
        } else if (wParam == 1004) {
            dlg->Post(WM_CLOSE, 0);
        }
        return 1;
    case WM_CLOSE:
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    default:
        return 0;
    }
}

bool ShowAgreement()
{
    return DialogBoxParam(kAgreementTemplate, nullptr, AgreementDlgProc, 0) != 0;
}
