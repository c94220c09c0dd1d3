/*
 * Shows a licence text in a modal dialog and tells the caller whether it was accepted.
 * Initialisation only posts a message, so the file is read once the dialog's event loop is running
 * and can show a message box over it. Both buttons post WM_CLOSE with their answer in wParam,
 * which becomes the dialog's result. Every failure to load ends the dialog with 0, the same as a
 * refusal.
 */
#include "ui/Agreement.h"

#include "platform/TextFile.h"
#include "ui/CDialog.h"
#include "ui/MessageBox.h"

#include <QPlainTextEdit>

#include <cstdio>
#include <memory>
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

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen("CLUF.txt", "rb"));
    if (!file) {
        MessageBox(dlg, "Impossible d'accéder au CLUF", "Quorvel", MB_OK);
        EndDialog(dlg, 0);
        return;
    }
    // Only a regular file's size is meaningful here; anything else goes on to the read below.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        EndDialog(dlg, 0);
        return;
    }
    // Read the whole file; a folder or an unreadable file fails here.
    std::string bytes;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.append(chunk, n);
    }
    // The loop stops on a zero read both at the end of the file and on an error; this tells them
    // apart.
    if (std::ferror(file.get())) {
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
