// Qt's own texts in the operator's language: the program's file picker, its
// colour chooser and a message box's standard buttons speak the locale's
// language where the distribution translates Qt, and stay in English (and
// work) where it does not.
#include "ui/QtTranslations.h"

#include "UiTestHelpers.h"
#include "support/Process.h"
#include "ui/FilePickers.h"
#include "ui/TextStyleDialog.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The texts a dialog of type T shows (buttons, labels, group titles) while
// open() runs it modally; it is then cancelled. Empty when no such dialog
// came within 10 s (every dialog shown is then cancelled, so open() returns).
template <class T> QStringList TextsWhileShown(const std::function<void()>& open)
{
    QStringList texts;
    QElapsedTimer clock;
    clock.start();
    ModalDriver driver([&] {
        auto* dialog = FindTopLevel<T>();
        if (!dialog) {
            if (clock.elapsed() < 10000) {
                return false;
            }
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " within 10 s";
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    d->reject();
                }
            }
            return true;
        }
        for (auto* b : dialog->template findChildren<QAbstractButton*>()) {
            texts << b->text();
        }
        for (auto* l : dialog->template findChildren<QLabel*>()) {
            texts << l->text();
        }
        for (auto* g : dialog->template findChildren<QGroupBox*>()) {
            texts << g->title();
        }
        dialog->reject();
        return true;
    });
    open();
    return texts;
}

QString CancelOfAMessageBox()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Cancel)->text();
}

} // namespace

TEST(QtTranslations, CommonDialogsSpeakTheLocalesLanguage)
{
    struct Case
    {
        const char* locale;
        bool translated;
        const char* cancel;
        const char* fileLabel;   // the file picker's folder label
        const char* colourLabel; // the colour chooser's custom colours
    };
    const Case cases[] = {
        {"fr_FR", true, "Annuler", "Voir dans :", "&Couleurs personnalisées"},
        {"fr_CA", true, "Annuler", "Voir dans :", "&Couleurs personnalisées"},
        {"de_DE", true, "Abbrechen", "Suchen in:", "&Benutzerdefinierte Farben"},
        // No translation of Qt for these: its own English texts.
        {"C", false, "Cancel", "Look in:", "&Custom colors"},
        {"sw_KE", false, "Cancel", "Look in:", "&Custom colors"},
    };
    SetChooseColourHook(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(InstallQtTranslations(QLocale(QString::fromLatin1(c.locale))), c.translated);
        EXPECT_EQ(CancelOfAMessageBox(), QString::fromUtf8(c.cancel));

        char path[260] = "";
        const QStringList file = TextsWhileShown<QFileDialog>([&] {
            EXPECT_FALSE(ChooseFile(nullptr, path, "Images (*.png)|*.png|", "Choisir l'image", 0, nullptr));
        });
        EXPECT_TRUE(file.contains(QString::fromUtf8(c.fileLabel))) << file.join(" | ").toStdString();
        EXPECT_TRUE(file.contains(QString::fromUtf8(c.cancel))) << file.join(" | ").toStdString();

        COLORREF colour = 0;
        const QStringList chooser =
            TextsWhileShown<QColorDialog>([&] { EXPECT_FALSE(ChooseColour(nullptr, &colour)); });
        EXPECT_TRUE(chooser.contains(QString::fromUtf8(c.colourLabel))) << chooser.join(" | ").toStdString();
        EXPECT_TRUE(chooser.contains(QString::fromUtf8(c.cancel))) << chooser.join(" | ").toStdString();
    }
    EXPECT_FALSE(InstallQtTranslations(QLocale::c())); // the rest of this run in English
    EXPECT_EQ(CancelOfAMessageBox(), "Cancel");
}

// The program takes the language from the system locale: this run again,
// under LANG=fr_FR.UTF-8, with only the test below it.
TEST(QtTranslations, AFrenchSystemLocaleGivesFrenchButtons)
{
    SpawnOptions options;
    options.env = {{"QUORVEL_TEST_SYSTEM_LOCALE_CHILD", "1"},
                   {"LANG", "fr_FR.UTF-8"},
                   {"LC_ALL", ""},
                   {"LC_MESSAGES", ""},
                   {"LANGUAGE", ""}};
    options.emptyRemoves = true;
    ChildProcess child = ChildProcess::Spawn(
        {"/proc/self/exe", "--gtest_filter=QtTranslationsChild.UnderTheSystemLocale"}, options);
    ASSERT_GT(child.Pid(), 0);
    EXPECT_EQ(child.Wait(60000), 0) << "the run under LANG=fr_FR.UTF-8 failed or did not end within 60 s";
}

// Run only by the test above, in its own process.
TEST(QtTranslationsChild, UnderTheSystemLocale)
{
    if (!std::getenv("QUORVEL_TEST_SYSTEM_LOCALE_CHILD")) {
        GTEST_SKIP() << "runs under AFrenchSystemLocaleGivesFrenchButtons";
    }
    EXPECT_EQ(QLocale::system().name(), "fr_FR");
    EXPECT_TRUE(InstallQtTranslations(QLocale::system()));
    EXPECT_EQ(CancelOfAMessageBox(), "Annuler");
}
