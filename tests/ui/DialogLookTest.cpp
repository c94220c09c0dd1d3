/*
 * Paints dialogs built from small templates into an image and compares pixels and palette entries
 * with the expected colours. The two templates share their items and differ in kDlgLook, while the
 * two procedures either answer 0 or choose colours themselves, which separates the default look
 * from an override. The painting tests create the shared UI resources before their dialogs; the
 * tool tip and colour value tests do without them.
 */
#include "ui/DialogLook.h"

#include "ui/CDialog.h"

#include <QImage>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Leaves the look to the dialog's default procedure.
intptr_t NoLookProc(CDialog*, unsigned, uintptr_t, intptr_t)
{
    return 0;
}

// Keeps the system's colours for edits and takes the field brush elsewhere.
intptr_t OwnLookProc(CDialog*, unsigned message, uintptr_t wParam, intptr_t)
{
    if (message == WM_CTLCOLOREDIT) {
        return kSystemColours;
    }
    // The read-only edit 1015 arrives with this message, not with WM_CTLCOLOREDIT, so it takes the
    // field brush here while the editable 1072 keeps the system's colours.
    if (message == WM_CTLCOLORSTATIC) {
        return LookCtlColor(wParam, g_hbrField);
    }
    return 0;
}

const DialogItem kItems[] = {
    {Ctl::Static, 1002, "0 dB", 12, 130, 28, 8, kCentre},
    {Ctl::Edit, 1072, "15", 114, 154, 25, 14, kNumber},
    {Ctl::Edit, 1015, "/chemin", 10, 100, 80, 14, kReadOnly},
    {Ctl::Icon, 1066, "", 204, 47, 21, 20, kNotify, 155},
};
const DialogTemplate kTemplate = {
    "Look", 270, 200, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};
const DialogTemplate kPlainTemplate = {"Plain", 270,         200,    "MS Sans Serif",
                                       8,       kDlgSysMenu, kItems, std::size(kItems)};

QColor PixelAt(const QImage& img, int x, int y)
{
    return img.pixelColor(x, y);
}

} // namespace

TEST(DialogLook, ColoursFollowTheStandardRule)
{
    CreateUIResources();
    CDialog dlg(kTemplate, NoLookProc, nullptr, 0);
    dlg.show();
    const QImage img = dlg.grab().toImage();
    // Optional copy to look at; whether it could be saved does not affect the test.
    if (const char* dir = std::getenv("QUORVEL_SCREENSHOTS")) {
        img.save(QString::fromLocal8Bit(dir) + "/dialog-look.png");
    }
    const QColor background(255, 187, 17), field(255, 203, 76);
    EXPECT_EQ(PixelAt(img, 3, 3), background); // the client area
    EXPECT_EQ(PixelAt(img, 400, 320), background);
    // An editable field's inside gets the field brush.
    const QRect edit = dlg.Item(1072)->geometry();
    // Taken just under the top edge, away from the frame and the digits, whose pixels have other
    // colours.
    EXPECT_EQ(PixelAt(img, edit.center().x(), edit.top() + 3), field);
    // A read-only edit counts as a static: the window brush.
    const QRect ro = dlg.Item(1015)->geometry();
    // The right end is sampled because the text starts at the left.
    EXPECT_EQ(PixelAt(img, ro.right() - 4, ro.center().y()), background);
    // Read from the palette, since the pixels of smoothed text blend with the background.
    EXPECT_EQ(dlg.Item(1002)->palette().color(QPalette::WindowText), QColor(33, 35, 58));
    DeleteUIResources();
}

// What a procedure answers wins over the default look; a dialog without the
// look keeps the system's colours throughout.
TEST(DialogLook, TheProcedureOverridesTheDefaultAndThePlainDialogHasNone)
{
    CreateUIResources();
    const QColor background(255, 187, 17), field(255, 203, 76);
    {
        // The inner scope destroys the dialog before DeleteUIResources is called at the end of the
        // test.
        CDialog dlg(kTemplate, OwnLookProc, nullptr, 0);
        dlg.show();
        const QImage img = dlg.grab().toImage();
        EXPECT_EQ(PixelAt(img, 3, 3), background);
        const QRect edit = dlg.Item(1072)->geometry();
        const QColor inside = PixelAt(img, edit.center().x(), edit.top() + 3);
        // The system's colour depends on the platform and style, so the test can only say which
        // colours it must not be.
        EXPECT_NE(inside, field);
        EXPECT_NE(inside, background);
        const QRect ro = dlg.Item(1015)->geometry();
        EXPECT_EQ(PixelAt(img, ro.right() - 4, ro.center().y()), field);
    }
    {
        CDialog dlg(kPlainTemplate, NoLookProc, nullptr, 0);
        dlg.show();
        const QImage img = dlg.grab().toImage();
        EXPECT_NE(PixelAt(img, 3, 3), background);
        EXPECT_NE(dlg.Item(1002)->palette().color(QPalette::WindowText), QColor(33, 35, 58));
    }
    DeleteUIResources();
}

TEST(DialogLook, ToolTipsByControlId)
{
    CDialog dlg(kTemplate, NoLookProc, nullptr, 0);
    // An id that is not in the template, a null dialog and a null text are each refused with a
    // null result.
    EXPECT_EQ(CreateToolTip(4242, &dlg, "absent"), nullptr);
    EXPECT_EQ(CreateToolTip(1066, nullptr, "x"), nullptr);
    EXPECT_EQ(CreateToolTip(1066, &dlg, nullptr), nullptr);
    ToolTip* tip = CreateToolTip(1066, &dlg, "Régler les niveaux audio");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(dlg.Item(1066)->toolTip(), QString::fromUtf8("Régler les niveaux audio"));
    // Qt otherwise shows tool tips only in the active window.
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_AlwaysShowToolTips));
    DestroyToolTip(&dlg, tip);
    EXPECT_TRUE(dlg.Item(1066)->toolTip().isEmpty());
}

TEST(DialogLook, ColourRefsAreBgr)
{
    // Red sits in the lowest byte: RGB(255, 187, 17) is 0x11BBFF. QColor takes red first, so the
    // conversion has to reorder the bytes.
    EXPECT_EQ(RGB(255, 187, 17), UI_COLOR_BACKGROUND);
    EXPECT_EQ(RGB(96, 103, 175), UI_COLOR_VUMETER);
    EXPECT_EQ(ColorRefToQColor(UI_COLOR_TEXT), QColor(33, 35, 58));
}
