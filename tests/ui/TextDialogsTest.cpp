/*
 * Opens the text dialogs and works them through their items by number, then checks what reaches
 * the caller's buffer, the style, the band or the folder. A modal dialog blocks its caller, so
 * each test builds a ModalDriver first; its callback returns false while the dialog is not there
 * and true once it has answered. The fixture's editor is shown without a modal loop, so its tests
 * click it directly and need a driver only for the input dialog that a click opens. Hooks stand in
 * for message boxes and the colour chooser. The last test closes editors while the band's scroll
 * thread reloads the same folder.
 */
#include "ui/InputTextDialog.h"
#include "ui/MessageBox.h"
#include "ui/TextStyleDialog.h"
#include "ui/TextsEditorDialog.h"

#include "platform/Paths.h"
#include "visual/CSynthe.h"

#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"
#include "support/BandSettings.h"
#include "support/TempAppFolder.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers the next input dialog titled title: types text and presses
// "Valider" (or the close box with cancel).
std::unique_ptr<ModalDriver> AnswerInput(const char* title, QString text, bool cancel = false)
{
    // Captured by value because the driver outlives this call. For title only the pointer is
    // copied, so the string must live as long as the driver; the literals passed here do.
    return std::make_unique<ModalDriver>([=] {
        CDialog* d = FindDialog(title);
        if (!d) {
            return false;
        }
        // The text goes in before either way out, so a cancelled dialog has something typed to
        // throw away.
        d->ItemAs<QLineEdit>(1001)->setText(text);
        if (cancel) {
            d->close();
        } else {
            d->ItemAs<QPushButton>(IDOK)->click();
        }
        return true;
    });
}

// Answers message boxes for as long as it lives: each box gets the preset answer, and its caption
// is logged in order. The hook points at this object, so the destructor has to clear it. Keep one
// at a time, as the end of any of them removes the hook.
struct MessageBoxLog final : CMessageBoxHook
{
    std::vector<std::string> captions;
    int answer = IDOK;
    MessageBoxLog() { InstallMessageBoxHook(this); }
    ~MessageBoxLog() override { InstallMessageBoxHook(nullptr); }
    int Answer(QWidget*, const char*, const char* caption, unsigned) override
    {
        captions.emplace_back(caption);
        return answer;
    }
};

} // namespace

TEST(InputTextDialog, AnswersAndCancels)
{
    // The size counts the terminator: "abcdef" into 4 bytes gives "abc". An empty answer is still
    // an answer, returning true and overwriting "avant" with "", whereas a cancel returns false
    // and leaves "avant" alone.
    struct Case
    {
        const char* typed;
        bool cancel;
        uint32_t size;
        bool result;
        const char* buffer;
    } cases[] = {
        {"nouveau", false, 256, true, "nouveau"}, {"", false, 256, true, ""},
        {"abcdef", false, 4, true, "abc"},        {"ignoré", true, 256, false, "avant"},
    };
    for (const Case& c : cases) {
        char buffer[256] = "avant";
        auto driver = AnswerInput("Nom du nouveau texte", QString::fromUtf8(c.typed), c.cancel);
        EXPECT_EQ(InputTextDialog(nullptr, "Nom du nouveau texte", buffer, c.size), c.result) << c.typed;
        EXPECT_STREQ(buffer, c.buffer) << c.typed;
    }
    // A null buffer or a zero size must fail before a dialog opens: no driver is waiting here to
    // close one.
    char none[4] = "x";
    EXPECT_FALSE(InputTextDialog(nullptr, "t", nullptr, 4));
    EXPECT_FALSE(InputTextDialog(nullptr, "t", none, 0));

    // Escape cancels; the initial value is offered in the edit.
    char buffer[256] = "initial";
    QString offered;
    ModalDriver esc([&] {
        CDialog* d = FindDialog("Nouveau nom du texte");
        if (!d) {
            return false;
        }
        // Copied out now, since the dialog has ended by the time the checks run.
        offered = d->ItemAs<QLineEdit>(1001)->text();
        QTest::keyClick(d, Qt::Key_Escape);
        return true;
    });
    EXPECT_FALSE(InputTextDialog(nullptr, "Nouveau nom du texte", buffer, sizeof buffer));
    EXPECT_EQ(offered, "initial");
    EXPECT_STREQ(buffer, "initial");
}

// One style goes through all the runs below, so each starts from what the one before left: the
// cancelled run must leave it whole for the opacity runs, and those must keep the face for the
// last run.
TEST(TextStyleDialog, AppliesOnlyOnAppliquerAndStoresTheOpacityAsTyped)
{
    // Without a style the call returns at once; nothing here would answer a dialog.
    EXPECT_FALSE(EditTextStyle(nullptr, nullptr, nullptr));
    TextStyle style;
    style.FondCoul = 0x000000FF;
    style.TextCoul = 0x00FFFFFF;
    style.PctAlpha = 60;
    std::strcpy(style.FontName, "Visage Absent");
    SetChooseColourHook([](QWidget*, COLORREF* c) {
        *c = 0x00123456;
        return true;
    });

    // Colours changed, then the close box (Escape first does nothing).
    bool escapeKeptItOpen = false;
    {
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Charte Texte");
            if (!d) {
                return false;
            }
            ClickItem(d, 1134);
            ClickItem(d, 1139);
            QTest::keyClick(d, Qt::Key_Escape);
            QApplication::processEvents();
            // Read before the close() below, which ends the dialog whatever Escape did. The events
            // are processed first so that a close posted by Escape would show.
            escapeKeptItOpen = !d->IsEnded();
            d->close();
            return true;
        });
        EXPECT_FALSE(EditTextStyle(nullptr, nullptr, &style));
    }
    EXPECT_TRUE(escapeKeptItOpen);
    // The click on 1134 took 0x00123456 from the hook, yet the style still has 0x000000FF: the
    // dialog's choices reach the style only through button 1.
    EXPECT_EQ(style.FondCoul, 0x000000FFu);
    EXPECT_STREQ(style.FontName, "Visage Absent");

    // Opacity typed, face not listed: row 0 shown, face unchanged. Above
    // 100 % the style keeps what the edit shows (the band draws it at 100 %).
    const std::pair<const char*, int> opacities[] = {{"150", 150}, {"", 0}, {"42", 42}};
    for (auto [typed, stored] : opacities) {
        QString shownFace;
        // C++17 does not let a lambda capture a structured binding, hence the copy under the same
        // name.
        ModalDriver driver([&, typed = typed] {
            CDialog* d = FindDialog("Charte Texte");
            if (!d) {
                return false;
            }
            shownFace = d->ItemAs<QComboBox>(1011)->currentText();
            EXPECT_EQ(d->ItemAs<QComboBox>(1011)->currentIndex(), 0);
            d->ItemAs<QLineEdit>(1133)->setText(QString::fromUtf8(typed));
            d->ItemAs<QPushButton>(1)->click();
            return true;
        });
        ASSERT_TRUE(EditTextStyle(nullptr, nullptr, &style));
        EXPECT_EQ(style.PctAlpha, stored) << typed;
        EXPECT_STREQ(style.FontName, "Visage Absent");
        // Row 0 is a real face on display, so the unchanged FontName shows that a face merely
        // shown is not stored; it takes a choice in the list.
        EXPECT_FALSE(shownFace.isEmpty());
    }

    // A chosen row becomes the face; colours from the chooser; the sample.
    QString chosen;
    QImage sample;
    {
        ModalDriver driver([&] {
            CDialog* d = FindDialog("Charte Texte");
            if (!d) {
                return false;
            }
            auto* combo = d->ItemAs<QComboBox>(1011);
            // findText gives -1 for a face that is not listed, so this part needs Liberation Sans
            // installed; the check on chosen below tells when it is not.
            Choose(d, 1011, combo->findText("Liberation Sans"));
            ClickItem(d, 1134);
            QApplication::processEvents();
            chosen = combo->currentText();
            sample = d->ItemAs<QLabel>(1000)->pixmap().toImage();
            d->ItemAs<QPushButton>(1)->click();
            return true;
        });
        ASSERT_TRUE(EditTextStyle(nullptr, nullptr, &style));
    }
    EXPECT_EQ(chosen, "Liberation Sans");
    EXPECT_STREQ(style.FontName, "Liberation Sans");
    EXPECT_EQ(style.FondCoul, 0x00123456u);
    ASSERT_FALSE(sample.isNull());
    // A COLORREF holds red in its low byte: 0x00123456 is red 0x56, green 0x34, blue 0x12. The
    // pixel is taken by the bottom right corner, to hit the background and not the sample's
    // letters.
    EXPECT_EQ(sample.pixelColor(sample.width() - 2, sample.height() - 2), QColor(0x56, 0x34, 0x12));
    SetChooseColourHook(nullptr);
}

// The colour chooser opens on the colour it is given and hands back the one
// chosen; its custom colours last for one call only, whatever an earlier call
// (or Qt's own settings) left.
TEST(ColourChooser, StartsFromTheColourAndForgetsItsCustomColours)
{
    // With a hook in place no QColorDialog would open for the drivers below to find.
    SetChooseColourHook(nullptr);
    // Qt keeps the custom colours in static storage shared by every QColorDialog of the process,
    // so this green would show in the next chooser unless it is cleared.
    QColorDialog::setCustomColor(5, Qt::green); // left by an earlier chooser
    auto customColours = [] {
        QList<QColor> colours;
        for (int i = 0; i < QColorDialog::customCount(); ++i) {
            colours << QColorDialog::customColor(i);
        }
        return colours;
    };
    const QList<QColor> empty(QColorDialog::customCount(), QColor(Qt::white));
    QColor shown;
    QList<QColor> customShown;
    COLORREF colour = 0x00123456;
    {
        ModalDriver driver([&] {
            auto* d = FindTopLevel<QColorDialog>();
            if (!d) {
                return false;
            }
            shown = d->currentColor();
            customShown = customColours();
            // Left in slot 2 during the first call; the second call must open with that slot white
            // again.
            QColorDialog::setCustomColor(2, Qt::red); // "Ajouter aux couleurs personnalisées"
            d->setCurrentColor(QColor(0, 0, 255));
            d->accept();
            return true;
        });
        EXPECT_TRUE(ChooseColour(nullptr, &colour));
    }
    EXPECT_EQ(shown, QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(customShown, empty);
    // Pure blue comes back as 0x00FF0000, blue being the third byte. The rejected second call must
    // leave this value in place.
    EXPECT_EQ(colour, 0x00FF0000u);
    {
        ModalDriver driver([&] {
            auto* d = FindTopLevel<QColorDialog>();
            if (!d) {
                return false;
            }
            customShown = customColours();
            d->reject();
            return true;
        });
        EXPECT_FALSE(ChooseColour(nullptr, &colour));
    }
    EXPECT_EQ(customShown, empty);
    EXPECT_EQ(colour, 0x00FF0000u);
}

// An open editor on a folder of two texts, bound to a band. The dialog receives the band's address
// as its parameter, so the band must outlive it.
class TextsEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written in reverse order, so that the a, b order of the rows comes from the editor and
        // not from the order of creation.
        ASSERT_TRUE(dir.Write("t/b.txt", "Bee"));
        ASSERT_TRUE(dir.Write("t/a.txt", "Ay"));
        folder = dir.Path() + "t";
        // Set before the dialog is built, which takes its folder field and its list from the
        // band's path.
        band.SetSourcePath(folder.c_str());
        dlg = std::make_unique<CDialog>(kTextsDialogTemplate, TextsDlgProc, nullptr, reinterpret_cast<intptr_t>(&band));
        dlg->show();
    }
    void TearDown() override
    {
        // Some tests close the editor themselves, so only one still open is closed here.
        if (dlg && !dlg->IsEnded()) {
            dlg->close();
        }
    }
    QStringList Rows() const
    {
        QStringList rows;
        auto* list = dlg->ItemAs<QListWidget>(1002);
        for (int i = 0; i < list->count(); ++i) {
            rows << list->item(i)->text();
        }
        return rows;
    }
    // Needs a selected row: currentItem() is null without one.
    QString Current() const { return dlg->ItemAs<QListWidget>(1002)->currentItem()->text(); }
    QString Shown() const { return dlg->ItemAs<QPlainTextEdit>(1008)->toPlainText(); }
    // Closes the dialog; whether the band's texts changed flag was set.
    bool CloseChanged()
    {
        // The close comes first because it is what hands the editor's outcome to the band.
        dlg->close();
        return band.TextsChanged();
    }

    // Members are destroyed in reverse order: the dialog goes before the band it points to, and
    // the folder goes last.
    TempAppFolder dir;
    std::string folder;
    CSynthe band;
    std::unique_ptr<CDialog> dlg;
};

TEST_F(TextsEditor, NewSaveDeleteAndTheListFollowTheFolder)
{
    EXPECT_EQ(dlg->ItemAs<QLineEdit>(1127)->text().toStdString(), folder);
    EXPECT_EQ(Rows(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(Shown(), "Ay");

    {
        // Only the base name counts: the directories and ".doc" are dropped and ".txt" is added,
        // giving "nouveau.txt" in the editor's folder.
        auto answer = AnswerInput("Nom du nouveau texte", "C:\\docs\\nouveau.doc");
        ClickItem(dlg.get(), 1014);
    }
    EXPECT_EQ(Rows(), (QStringList{"a.txt", "b.txt", "nouveau.txt"}));
    EXPECT_EQ(Current(), "nouveau.txt");
    EXPECT_EQ(dir.Read("t/nouveau.txt"), "");

    // "Sauver" with an empty field writes nothing; with text it writes it.
    ClickItem(dlg.get(), 1015);
    EXPECT_EQ(dir.Read("t/nouveau.txt"), "");
    dlg->ItemAs<QPlainTextEdit>(1008)->setPlainText("Ligne 1\nLigne 2");
    ClickItem(dlg.get(), 1015);
    // The edit's "\n" line ends are written to disk as "\r\n".
    EXPECT_EQ(dir.Read("t/nouveau.txt"), "Ligne 1\r\nLigne 2");

    MessageBoxLog boxes;
    boxes.answer = IDCANCEL;
    ClickItem(dlg.get(), 1113);
    EXPECT_TRUE(FileExists(dir.File("t/nouveau.txt").c_str()));
    boxes.answer = IDOK;
    ClickItem(dlg.get(), 1113);
    EXPECT_FALSE(FileExists(dir.File("t/nouveau.txt").c_str()));
    // One question per click, whether refused or accepted.
    EXPECT_EQ(boxes.captions, (std::vector<std::string>{"Suppression du texte ?", "Suppression du texte ?"}));
    EXPECT_EQ(Current(), "a.txt");
    // The folder again holds just a.txt and b.txt, as at the start, so the flag records that texts
    // were added or deleted, not a difference between the first and last lists.
    EXPECT_TRUE(CloseChanged());
}

TEST_F(TextsEditor, RefusesToLoseOrHideTexts)
{
    MessageBoxLog boxes;
    // "Nouveau" onto an existing text asks first; No keeps it.
    boxes.answer = IDNO;
    {
        auto answer = AnswerInput("Nom du nouveau texte", "a");
        ClickItem(dlg.get(), 1014);
    }
    EXPECT_EQ(dir.Read("t/a.txt"), "Ay");
    boxes.answer = IDYES;
    {
        auto answer = AnswerInput("Nom du nouveau texte", "a");
        ClickItem(dlg.get(), 1014);
    }
    // Yes replaces the text with a new, empty one.
    EXPECT_EQ(dir.Read("t/a.txt"), "");
    ASSERT_EQ(boxes.captions.size(), 2u);

    // An empty name makes no hidden ".txt", neither new nor renamed.
    for (int button : {1014, 1017}) {
        auto answer = AnswerInput(button == 1014 ? "Nom du nouveau texte" : "Nouveau nom du texte", "");
        ClickItem(dlg.get(), button);
    }
    EXPECT_FALSE(FileExists(dir.File("t/.txt").c_str()));
    // Two boxes from the overwrite questions plus one for each empty name: a refused name is
    // reported, not silently ignored.
    EXPECT_EQ(boxes.captions.size(), 4u);

    // "Renommer" onto an existing name replaces nothing.
    dlg->ItemAs<QListWidget>(1002)->setCurrentRow(1); // b.txt
    {
        auto answer = AnswerInput("Nouveau nom du texte", "a");
        ClickItem(dlg.get(), 1017);
    }
    EXPECT_EQ(dir.Read("t/b.txt"), "Bee");
    EXPECT_TRUE(FileExists(dir.File("t/a.txt").c_str()));
    EXPECT_EQ(boxes.captions.back(), "Renommage impossible");
    // Onto a free name it renames and selects the new name.
    dlg->ItemAs<QListWidget>(1002)->setCurrentRow(1);
    {
        auto answer = AnswerInput("Nouveau nom du texte", "c");
        ClickItem(dlg.get(), 1017);
    }
    EXPECT_EQ(Rows(), (QStringList{"a.txt", "c.txt"}));
    EXPECT_EQ(Current(), "c.txt");
    // The contents followed the file to its new name.
    EXPECT_EQ(Shown(), "Bee");
}

TEST_F(TextsEditor, ClosingTellsWhetherTheFolderOrTheSetOfTextsChanged)
{
    // Saving a text's contents is not a change of the texts.
    dlg->ItemAs<QPlainTextEdit>(1008)->setPlainText("Ay ay");
    ClickItem(dlg.get(), 1015);
    EXPECT_FALSE(CloseChanged());
    {
        // The inner block gives the lock back before EditTexts below, whose close takes it too.
        std::scoped_lock lock(band.Lock());
        EXPECT_EQ(std::string(band.SourcePath()), folder);
    }

    // Another folder: the band's source path at the close, and a change.
    ASSERT_TRUE(dir.Write("u/z.txt", "Zed"));
    const std::string other = dir.Path() + "u";
    InstallTextsEditor();
    ModalDriver driver([&] {
        CDialog* d = FindDialog("Textes défilants");
        // The fixture's dialog is closed but still exists under the same title; the driver must
        // act on the one EditTexts opens.
        if (!d || d == dlg.get()) {
            return false;
        }
        SetDlgItemText(d, 1127, other.c_str());
        // Reloads the list from the folder just typed, which brings up its only text, "Zed".
        FillTextList(d, nullptr);
        EXPECT_EQ(d->ItemAs<QPlainTextEdit>(1008)->toPlainText(), "Zed");
        d->close();
        return true;
    });
    EXPECT_TRUE(band.EditTexts(nullptr));
    std::scoped_lock lock(band.Lock());
    EXPECT_EQ(std::string(band.SourcePath()), other);
}

// The editor's close compares and writes the band's source path while the
// band's scroll thread reloads the texts of a folder that keeps changing,
// which rewrites that path: both under the band's lock.
TEST(TextsEditorThreads, CloseBesideTheScrollThreadReloadingTheFolder)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("t/a.txt", "Ay"));
    const std::string folder = dir.Path() + "t";
    QWidget video;
    video.setGeometry(0, 0, 640, 360);
    SyntheConfig config = TickerSettings();
    config.PctHaut = 10;
    config.PctPosX = 5;
    config.PctPosY = 85;
    CSynthe band;
    ASSERT_TRUE(band.Create(&video, &config));
    ASSERT_TRUE(band.LoadTexts(nullptr, folder.c_str()));
    band.Enable(true);
    // Without the thread running, the closes below would have nothing to compete with.
    ASSERT_TRUE(band.IsScrollThreadRunning());

    std::atomic<bool> stop{false};
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a thread not yet joined ends the process.
    std::thread writer([&] {
        // The number makes each text differ from the last, so the scroll thread keeps finding
        // something to reload.
        for (int n = 0; !stop; ++n) {
            (void)dir.Write("t/a.txt", "Texte " + std::to_string(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Twenty rounds of 20 ms give about 400 ms of reloading, with a close at the end of each
    // round.
    for (int i = 0; i < 20; ++i) {
        CDialog dlg(kTextsDialogTemplate, TextsDlgProc, nullptr, reinterpret_cast<intptr_t>(&band));
        dlg.show();
        // The scroll thread reloads meanwhile; no event of the band's is
        // handled here, so only the band's lock orders it with the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dlg.close();
    }
    // Set before the join, which would otherwise wait for ever on the writer's loop.
    stop = true;
    writer.join();
    // Shows that the scroll thread did reload during the closes, without which the path check
    // below would prove little.
    EXPECT_NE(band.Text(), "Ay");
    std::scoped_lock lock(band.Lock());
    EXPECT_EQ(std::string(band.SourcePath()), folder);
}
