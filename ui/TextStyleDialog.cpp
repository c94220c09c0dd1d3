/*
 * Runs a modal editor for one text style: face, text colour, background colour and opacity.
 * EditTextStyle copies the caller's style into s_working, runs the dialog on that copy, and copies
 * it back only when the result is not 0. TextStyleDlgProc writes each control change straight into
 * s_working, so closing needs no final read of the controls. Changes that the sample can show post
 * WMU_REPAINT_SAMPLE, whose handler redraws it from s_working.
 */
#include "ui/TextStyleDialog.h"

#include "platform/Paths.h"
#include "ui/DialogLook.h"
#include "visual/GdiFont.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// IDC_APPLY has the value of Win32's IDOK. The other ids link the rows of kItems to the branches
// of TextStyleDlgProc.
enum : int
{
    IDC_APPLY = 1,
    IDC_PREVIEW = 1000,
    IDC_FACE = 1011,
    IDC_OPACITY = 1133,
    IDC_BACK_COLOUR = 1134,
    IDC_TEXT_COLOUR = 1139,
    IDC_PERCENT = 1132,
};

const DialogItem kItems[] = {
    {Ctl::DefButton, IDC_APPLY, "Appliquer", 187, 121, 55, 14},
    {Ctl::ComboList, IDC_FACE, "", 37, 15, 190, 68, kSorted | kVScroll},
    {Ctl::Static, IDC_PREVIEW, "?", 18, 67, 225, 43, kBorder},
    {Ctl::Button, IDC_TEXT_COLOUR, "Couleur texte", 29, 41, 46, 14},
    {Ctl::Button, IDC_BACK_COLOUR, "Couleur fond", 93, 41, 45, 14},
    {Ctl::Static, -1, "Opacité fond", 160, 44, 42, 8},
    {Ctl::Edit, IDC_OPACITY, "", 205, 41, 20, 14, kNumber},
    {Ctl::Static, IDC_PERCENT, "%", 229, 44, 8, 8},
};

// The dialog is modal: one working copy (UI thread only).
TextStyle s_working;

// The hook lives in a function-local static, built on first use. Returning a reference lets
// SetChooseColourHook and ChooseColour work on the same object.
ChooseColourHook& ColourHook()
{
    static ChooseColourHook s_hook;
    return s_hook;
}

void AddFontFaces(QComboBox* combo)
{
    QStringList faces;
    for (const QString& face : QFontDatabase::families(QFontDatabase::Latin)) {
        // On Windows a leading '@' marks the vertical-writing variant of a face, so those names
        // stay out of the list.
        if (!face.startsWith(QLatin1Char('@'))) {
            faces.append(face);
        }
    }
    faces.sort();
    faces.removeDuplicates();
    combo->addItems(faces);
}

// Reads the control as a decimal number. Text that does not start with a number gives 0, and a
// value above 32 bits is held at 4294967295 instead of wrapping: "4294967296" does not become 0.
uint32_t ReadUnsigned(CDialog* dlg, int id)
{
    char digits[32] = {};
    GetDlgItemText(dlg, id, digits, sizeof digits);
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits, &end, 10);
    if (end == digits) {
        return 0;
    }
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

} // namespace

const DialogTemplate kTextStyleDialogTemplate = {
    "Charte Texte",   261, 146, "Ms Shell Dlg", 8, kDlgSysMenu | kDlgCentre | kDlgLook, kItems,
    std::size(kItems)};

bool ChooseColour(QWidget* owner, COLORREF* colour)
{
    if (!colour) {
        return false;
    }
    // The null check above comes first, so a hook is never called with a null colour.
    if (ColourHook()) {
        return ColourHook()(owner, colour);
    }
    // The custom-colour table lives only for this call: Qt keeps one for the
    // process (and the user's Qt settings), so it is emptied (white) first.
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        QColorDialog::setCustomColor(i, Qt::white);
    }
    QColorDialog dialog(ColorRefToQColor(*colour), owner);
    if (RunModal(&dialog) != QDialog::Accepted) {
        return false;
    }
    // Only red, green and blue are kept; a COLORREF built by RGB has no alpha.
    const QColor c = dialog.selectedColor();
    *colour = RGB(c.red(), c.green(), c.blue());
    return true;
}

void SetChooseColourHook(ChooseColourHook hook)
{
    // Setting an empty function brings the real colour dialog back, since ChooseColour tests the
    // hook before using it.
    ColourHook() = std::move(hook);
}

bool GetComboSelText(CDialog* dlg, int id, char* out, size_t size)
{
    if (!out || size == 0) {
        return false;
    }
    // Emptied before the checks below, so a false answer leaves a terminated empty string and not
    // old bytes.
    out[0] = '\0';
    auto* combo = dlg ? dlg->ItemAs<QComboBox>(id) : nullptr;
    if (!combo || combo->currentIndex() < 0) {
        return false;
    }
    const QByteArray text = combo->currentText().toUtf8();
    CopyText(out, size, text.constData());
    return true;
}

void DrawTextPreview(CDialog* dlg, int id, const char* text, const TextStyle* style)
{
    if (!text || !style || !dlg) {
        return;
    }
    auto* control = dlg->ItemAs<QLabel>(id);
    if (!control) {
        return;
    }
    const QRect client = control->contentsRect();
    // A null pixmap cannot be painted on, so a control with an empty content area still gets a 1 x
    // 1 picture.
    QPixmap picture(client.size().expandedTo(QSize(1, 1)));
    picture.fill(ColorRefToQColor(style->FondCoul));
    QPainter dc(&picture);
    dc.setFont(MakeCellFont(style->FontName, 50, false));
    dc.setPen(ColorRefToQColor(style->TextCoul));
    dc.drawText(picture.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(text));
    // Painting must be finished before the pixmap is handed to the label.
    dc.end();
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    control->setPixmap(picture);
}

intptr_t TextStyleDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* combo = dlg->ItemAs<QComboBox>(IDC_FACE);
        AddFontFaces(combo);
        char number[16];
        FormatText(number, sizeof number, "%u", uint32_t(s_working.PctAlpha));
        SetDlgItemText(dlg, IDC_OPACITY, number);
        // Exact, case-sensitive match; otherwise row 0 while the working face
        // stays what it was.
        const int row =
            combo->findText(QString::fromUtf8(s_working.FontName), Qt::MatchExactly | Qt::MatchCaseSensitive);
        // An empty combo gets -1, Qt's "no selection".
        combo->setCurrentIndex(row >= 0 ? row : (combo->count() > 0 ? 0 : -1));
        dlg->Post(WMU_REPAINT_SAMPLE);
        return 1;
    }
    case WM_COMMAND: {
        const unsigned id = LoWord(wParam);
        const unsigned code = HiWord(wParam);
        // Tested before the BN_CLICKED filter below, which would drop it. No repaint is posted,
        // because the sample does not show the opacity.
        if (id == IDC_OPACITY && code == EN_CHANGE) {
            // Stored as typed, so the edit shows what the style holds; the
            // band keeps the opacity it draws to 0..100 %.
            s_working.PctAlpha = int32_t(ReadUnsigned(dlg, IDC_OPACITY));
            return 1;
        }
        if (id == IDC_FACE && code == CBN_SELCHANGE) {
            char face[sizeof s_working.FontName];
            if (GetComboSelText(dlg, IDC_FACE, face, sizeof face)) {
                // Clears the whole array first, so a short name such as "Arial" leaves no tail of
                // a longer one behind its terminator.
                std::memset(s_working.FontName, 0, sizeof s_working.FontName);
                CopyText(s_working.FontName, sizeof s_working.FontName, face);
            }
            dlg->Post(WMU_REPAINT_SAMPLE);
            return 1;
        }
        if (code != BN_CLICKED) {
            return 0;
        }
        if (id == IDC_APPLY) {
            // The 1 travels as wParam of WM_CLOSE, becomes the argument of EndDialog and makes
            // EditTextStyle copy the style back.
            dlg->Post(WM_CLOSE, 1);
            return 1;
        }
        if (id == IDC_BACK_COLOUR || id == IDC_TEXT_COLOUR) {
            // The chooser works on a local value, which reaches the style only when it answers
            // true.
            COLORREF colour = id == IDC_BACK_COLOUR ? s_working.FondCoul : s_working.TextCoul;
            if (ChooseColour(dlg, &colour)) {
                (id == IDC_BACK_COLOUR ? s_working.FondCoul : s_working.TextCoul) = colour;
                dlg->Post(WMU_REPAINT_SAMPLE);
            }
            return 1;
        }
        return 1; // everything else, Escape included, does nothing
    }
    case WMU_REPAINT_SAMPLE:
        DrawTextPreview(dlg, IDC_PREVIEW, "Quorvel", &s_working);
        return 1;
    case WM_CLOSE:
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    default:
        return 0;
    }
    (void)lParam;
}

bool EditTextStyle(QWidget* owner, HINSTANCE /*instance*/, TextStyle* style)
{
    if (!style) {
        return false;
    }
    // Reloaded on each call, so the edits of a cancelled dialog do not show up in the next one.
    s_working = *style;
    if (DialogBoxParam(kTextStyleDialogTemplate, owner, TextStyleDlgProc, 0) == 0) {
        return false;
    }
    *style = s_working;
    return true;
}
