/*
 * Opens the fixed-image dialog twice on one picture, first leaving its path alone and then
 * changing it, and compares the preview pixels, the end code and the path found in the caller's
 * buffer afterwards.
 */
#include "ui/ImageFixeDialog.h"

#include "support/TempAppFolder.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The preview shows the image fitted on the background; closing applies and
// answers whether the image changed.
TEST(ImageFixeDialog, PreviewAndCloseBoxResult)
{
    TempAppFolder dir;
    QImage picture(40, 80, QImage::Format_RGB32); // portrait: background beside it
    picture.fill(QColor(250, 100, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("a.png"))));
    g_ImageFixeDialogBackground = 0x0000FF00; // green

    for (bool change : {false, true}) {
        SCOPED_TRACE(change);
        // Both input and output of the dialog: it names the picture to show and holds the edited
        // path after the close, so it has to outlive the dialog.
        char image[260];
        std::strcpy(image, dir.File("a.png").c_str());
        CDialog dlg(kImageFixeDialogTemplate, ImageFixeDialogProc, nullptr,
                    reinterpret_cast<intptr_t>(image));
        dlg.show();
        QTest::qWait(50);
        auto* edit = dlg.ItemAs<QLineEdit>(1003);
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->text(), QString::fromStdString(dir.File("a.png")));
        const QImage preview = dlg.ItemAs<QLabel>(1001)->pixmap().toImage();
        ASSERT_FALSE(preview.isNull());
        EXPECT_EQ(preview.pixelColor(preview.width() / 2, preview.height() / 2), QColor(250, 100, 0));
        EXPECT_EQ(preview.pixelColor(2, preview.height() / 2), QColor(0, 255, 0));
        if (change) {
            // Read-only stops typing, not setText(), so the test can change the path here without
            // going through a file picker.
            edit->setText(QString::fromStdString(dir.File("b.png")));
        }
        dlg.close();
        EXPECT_EQ(dlg.Result(), change ? 1 : 0);
        EXPECT_EQ(std::string(image), dir.File(change ? "b.png" : "a.png"));
    }
}
