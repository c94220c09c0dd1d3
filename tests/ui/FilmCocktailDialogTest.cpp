/*
 * Runs the film and cocktail dialogs through their close box and checks both the answer and the
 * settings left behind. The settings block travels to the dialog as an integer holding its
 * address, and results land in that same block, so it is declared before the dialog and outlives
 * it. Tables drive the first two tests: each row starts from a fresh block, makes at most one real
 * change, closes, then compares. The last test passes 0 in place of the address.
 */
#include "ui/CocktailDialog.h"
#include "ui/FilmDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

void SetChecked(CDialog* dlg, int id, bool on)
{
    // The id must name a check box of this dialog, as the pointer is used unchecked. setChecked
    // emits toggled but not clicked.
    dlg->ItemAs<QCheckBox>(id)->setChecked(on);
}

} // namespace

// Each field alone makes the close box answer 1 and lands in the settings;
// closing with nothing touched, or with the same values typed again, answers 0.
TEST(FilmDialog, CloseBoxAppliesEachFieldAndAnswersWhetherItChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog*)> edit;
        int result;
        const char* path;
        uint8_t muet;
    };
    // "same again" writes both controls yet expects 0: the answer depends on the values differing,
    // not on a control having been touched.
    const Case cases[] = {
        {"untouched", [](CDialog*) {}, 0, "/v/a.mp4", 0},
        {"same again",
         [](CDialog* d) {
             SetDlgItemText(d, 1000, "/v/a.mp4");
             SetChecked(d, 1002, false);
         },
         0, "/v/a.mp4", 0},
        {"file", [](CDialog* d) { SetDlgItemText(d, 1000, "/v/b.mkv"); }, 1, "/v/b.mkv", 0},
        {"mute", [](CDialog* d) { SetChecked(d, 1002, true); }, 1, "/v/a.mp4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmSettings settings;
        // Muet is not set here, so the 0 expected by the untouched row relies on the type's own
        // defaults.
        std::strcpy(settings.Path, "/v/a.mp4");
        CDialog dlg(kFilmDialogTemplate, FilmDialogProc, nullptr, reinterpret_cast<intptr_t>(&settings));
        dlg.show();
        QTest::qWait(20);
        auto* edit = dlg.ItemAs<QLineEdit>(1000);
        // Read-only stops typing, not SetDlgItemText, which is how the rows change the path.
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->text(), "/v/a.mp4");
        EXPECT_FALSE(IsDlgButtonChecked(&dlg, 1002));
        c.edit(&dlg);
        dlg.close();
        EXPECT_EQ(dlg.Result(), c.result);
        EXPECT_STREQ(settings.Path, c.path);
        EXPECT_EQ(settings.Muet, c.muet);
    }
}

TEST(CocktailDialog, CloseBoxAppliesEachFieldAndAnswersWhetherItChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(CDialog*)> edit;
        int result;
        CocktailVisuelSettings expected;
        // Milliseconds placed in the block before the dialog opens; one row overrides the default.
        uint32_t storedMs = 7000;
    };
    // Shown: folder /c, 7 s, sub-folders on, the rest off.
    auto base = [](uint32_t storedMs = 7000) {
        CocktailVisuelSettings s;
        std::strcpy(s.Path, "/c");
        s.DureeFixe = storedMs;
        s.IncludeSubFolders = 1;
        return s;
    };
    // Starts from the shown values, so a row names just the field it expects to differ.
    auto with = [&](const std::function<void(CocktailVisuelSettings&)>& f) {
        CocktailVisuelSettings s = base();
        f(s);
        return s;
    };
    // Time is stored in milliseconds but edited in whole seconds. 7500 shows as 7 and returns as 7
    // * 1000 = 7000, which counts as a change although nothing was touched. 99999999 s would be
    // 99999999000 ms, beyond 32 bits, and would wrap to 1215751192; it is held at 4294967 whole
    // seconds, 4294967000 ms. An empty box counts as 0.
    const Case cases[] = {
        {"untouched", [](CDialog*) {}, 0, base()},
        {"7500 ms shows as 7 s and comes back as 7000", [](CDialog*) {}, 1, base(), 7500},
        {"folder", [](CDialog* d) { SetDlgItemText(d, 1000, "/d"); }, 1,
         with([](auto& s) { std::strcpy(s.Path, "/d"); })},
        {"seconds", [](CDialog* d) { SetDlgItemText(d, 1003, "3"); }, 1,
         with([](auto& s) { s.DureeFixe = 3000; })},
        {"zero seconds", [](CDialog* d) { SetDlgItemText(d, 1003, ""); }, 1,
         with([](auto& s) { s.DureeFixe = 0; })},
        {"too many seconds are held, not wrapped", [](CDialog* d) { SetDlgItemText(d, 1003, "99999999"); }, 1,
         with([](auto& s) { s.DureeFixe = 4294967000u; })},
        {"sub-folders", [](CDialog* d) { SetChecked(d, 1006, false); }, 1,
         with([](auto& s) { s.IncludeSubFolders = 0; })},
        {"random", [](CDialog* d) { SetChecked(d, 1004, true); }, 1, with([](auto& s) { s.Random = 1; })},
        {"mute", [](CDialog* d) { SetChecked(d, 1005, true); }, 1, with([](auto& s) { s.Muet = 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CocktailVisuelSettings settings = base(c.storedMs);
        CDialog dlg(kCocktailDialogTemplate, CocktailDialogProc, nullptr,
                    reinterpret_cast<intptr_t>(&settings));
        dlg.show();
        QTest::qWait(20);
        EXPECT_TRUE(dlg.ItemAs<QLineEdit>(1000)->isReadOnly());
        EXPECT_EQ(dlg.ItemAs<QLineEdit>(1000)->text(), "/c");
        // Holds for the 7500 row too, because the fraction of a second is cut, not rounded.
        EXPECT_EQ(dlg.ItemAs<QLineEdit>(1003)->text(), "7");
        EXPECT_TRUE(IsDlgButtonChecked(&dlg, 1006));
        EXPECT_FALSE(IsDlgButtonChecked(&dlg, 1004));
        EXPECT_FALSE(IsDlgButtonChecked(&dlg, 1005));
        c.edit(&dlg);
        dlg.close();
        EXPECT_EQ(dlg.Result(), c.result);
        // Every field is compared in each row, so an edit that spilled into another setting would
        // show.
        EXPECT_STREQ(settings.Path, c.expected.Path);
        EXPECT_EQ(settings.DureeFixe, c.expected.DureeFixe);
        EXPECT_EQ(settings.IncludeSubFolders, c.expected.IncludeSubFolders);
        EXPECT_EQ(settings.Random, c.expected.Random);
        EXPECT_EQ(settings.Muet, c.expected.Muet);
    }
}

// Without a settings block both dialogs close with 0 and touch nothing.
TEST(FilmCocktailDialogs, WithoutSettingsTheCloseBoxAnswersZero)
{
    // Pointers, not copies: the address comparison below picks the procedure that belongs to the
    // template.
    for (const DialogTemplate* tpl : {&kFilmDialogTemplate, &kCocktailDialogTemplate}) {
        CDialog dlg(*tpl, tpl == &kFilmDialogTemplate ? FilmDialogProc : CocktailDialogProc, nullptr, 0);
        dlg.show();
        // With a settings block this edit would make the answer 1, so the 0 below comes from the
        // missing block and not from an untouched dialog.
        SetDlgItemText(&dlg, 1000, "/x");
        dlg.close();
        EXPECT_EQ(dlg.Result(), 0) << tpl->title;
    }
}
