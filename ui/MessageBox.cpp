/*
 * Shows a modal Qt message box described by Win32-style type flags and returns the matching ID
 * code, unless a hook is installed, which then answers in its place.
 */
#include "ui/MessageBox.h"

#include "ui/CDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

CMessageBoxHook* s_pHook = nullptr; // UI thread only

} // namespace

void InstallMessageBoxHook(CMessageBoxHook* hook)
{
    // The pointer is kept but not owned, so the hook must live as long as it is installed; null
    // brings the real boxes back.
    s_pHook = hook;
}

int MessageBox(QWidget* owner, const char* text, const char* caption, unsigned type)
{
    if (s_pHook) {
        return s_pHook->Answer(owner, text ? text : "", caption ? caption : "", type);
    }
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    // Text from the system's code uses CR LF between lines.
    box.setText(QString::fromUtf8(text ? text : "").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Bits 4 to 7 pick the icon and bits 0 to 3 the buttons: 0x24 is a question mark with Oui and
    // Non.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QAbstractButton* ok = nullptr;
    QAbstractButton* yes = nullptr;
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setEscapeButton(box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole));
        break;
    case MB_YESNO:
        yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
        box.setEscapeButton(box.addButton(QStringLiteral("Non"), QMessageBox::NoRole));
        break;
    // Any other button set gets a lone OK, which Escape also presses.
    default:
        ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setEscapeButton(ok);
        break;
    }
    RunModal(&box);
    QAbstractButton* clicked = box.clickedButton();
    if ((type & 0x0F) == MB_YESNO) {
        // Escape counts as Non, and a box that ended without a clicked button gives IDNO too,
        // since null differs from yes.
        return clicked == yes ? IDYES : IDNO;
    }
    if ((type & 0x0F) == MB_OKCANCEL) {
        return clicked == ok ? IDOK : IDCANCEL;
    }
    return IDOK;
}
