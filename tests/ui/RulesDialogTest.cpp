/*
 * Exercises the editor of the message rules through its real controls, and the text that labels a
 * rule. Most tests build a list of rules, pass it to Run with a set of actions, and check the list
 * once the modal editor has returned. The editor works on a copy: IDOK brings the changes back in
 * tree order, IDCANCEL drops them. Message boxes are answered by a hook that also records them, so
 * a test can check which questions and refusals the operator would have seen. Times are numbers of
 * the form HHMM and dates of the form YYYYMMDD throughout.
 */
#include "ui/RulesDialog.h"

#include "audio/CPreview.h"
#include "platform/Clock.h"
#include "platform/VirtualCard.h"
#include "support/TempAppFolder.h"
#include "support/WavFile.h"
#include "ui/MessageBox.h"
#include "ProgrammeTestHelpers.h"
#include "UiTestHelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Run finds the editor by this exact window title; if the two differ, its driver never gets to act
// on the editor.
const char kTitle[] = "Règles de diffusion des messages";

// Builds an enabled rule valid on seven days (mask 127) with a period of 15. Times are hours * 100
// + minutes, so 830 is 08:30 and the default end 2359 is 23:59. The other fields stay zero, and
// some tests rely on that, for instance for empty validity dates.
Regle MakeRule(const std::string& path, bool folder, uint32_t mode, uint32_t begin, uint32_t end = 2359)
{
    Regle r{};
    // Copies at most size - 1 bytes; the zeroed record supplies the terminator, and a longer path
    // would be cut.
    std::strncpy(r.Path, path.c_str(), sizeof r.Path - 1);
    r.Folder = folder ? 1 : 0;
    r.Enabled = 1;
    r.TimeMode = mode;
    r.TimeFrequency = 15;
    r.TimeBegin = begin;
    r.TimeEnd = end;
    r.TimeDaysMask = 127;
    return r;
}

// Compares two rules field by field. The strings go through strcmp, so bytes left behind a
// terminator do not count as a difference.
bool Same(const Regle& a, const Regle& b)
{
    // The tuple holds references into the rule, not copies. It must take its argument by
    // reference, or the tuple would refer to a record that is already gone.
    auto fields = [](const Regle& r) {
        return std::tie(r.Folder, r.Enabled, r.DirSelectMode, r.TimeMode, r.TimeFrequency, r.TimeUnit,
                        r.TimeBegin, r.TimeEnd, r.TimeDaysMask, r.ValidityMode, r.ValidityBegin,
                        r.ValidityEnd);
    };
    return std::strcmp(a.Path, b.Path) == 0 && std::strcmp(a.Description, b.Description) == 0 &&
           fields(a) == fields(b);
}

// Packs a date as the rules store it: 31 January 2020 gives 2020 * 10000 + 1 * 100 + 31 =
// 20200131.
uint32_t Ymd(const QDate& d)
{
    return uint32_t(d.year() * 10000 + d.month() * 100 + d.day());
}

QTreeWidget* Tree(CDialog* d)
{
    return d->ItemAs<QTreeWidget>(IDC_RULES_TREE);
}

QString EditText(CDialog* d, int id)
{
    return d->ItemAs<QLineEdit>(id)->text();
}

// The four time edits show white on red.
bool TimeEditsRed(CDialog* d)
{
    // The loop relies on the ids of the four time edits being consecutive, from the begin hour to
    // the end minute. One edit in other colours is enough to answer false.
    bool red = true;
    for (int id = IDC_RULES_EVERY_BEGIN_H; id <= IDC_RULES_EVERY_END_M; ++id) {
        const QPalette pal = d->Item(id)->palette();
        red = red && pal.color(QPalette::Base) == QColor(255, 0, 0) && pal.color(QPalette::Text) == Qt::white;
    }
    return red;
}

// Gives each test a folder of sample media, recorded message boxes and a way to run the modal
// editor.
class RulesEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_cwd = std::filesystem::current_path(); // the file chooser moves it
        // The hook reads m_boxAnswer at the moment a box is asked, so a test can change the answer
        // while the editor is open. Boxes are kept as "caption: text".
        AnswerMessageBoxes([this](QWidget*, const char* text, const char* caption, unsigned) {
            m_boxes.push_back(std::string(caption) + ": " + text);
            return m_boxAnswer;
        });
        m_dir.Write("Spots/notes.txt", "texte");
        WriteWavFile(m_dir.File("Spots/stereo.wav"), MakePcmFormat(44100, 2, 16),
                     SineS16(44100, 2, 440, 0.5, 200));
        WriteWavFile(m_dir.File("Spots/mono.wav"), MakePcmFormat(44100, 1, 16), SineS16(44100, 1, 440, 0.5, 200));
        m_dir.Write("Spots/corrupt.wav", "RIFF\x04\0\0\0WAVEjunk");
        m_dir.Write("Spots/affiche.png", "x");
        std::filesystem::create_directories(m_dir.File("Dossier"));
    }
    void TearDown() override
    {
        // The hook captured this fixture, so it has to go before the fixture is destroyed.
        AnswerMessageBoxes(nullptr);
        std::filesystem::current_path(m_cwd);
    }

    // Runs the editor on rules, calls actions once it shows, then clicks the
    // button closeId; answers the editor's result.
    int Run(std::vector<Regle>* rules, const std::function<void(CDialog*)>& actions, int closeId)
    {
        // The driver answers false until the editor is visible. An ASSERT that fails inside
        // actions leaves only that lambda, so the closing click below is still posted and the
        // editor does not stay open.
        ModalDriver driver([&] {
            CDialog* d = FindDialog(kTitle);
            if (!d) {
                return false;
            }
            actions(d);
            // Queued, so the click is handled after this callback has returned instead of closing
            // the editor from within it.
            QMetaObject::invokeMethod(d->Item(closeId), "click", Qt::QueuedConnection);
            return true;
        });
        return RunRulesDialog(kNoWindow, nullptr, rules);
    }

    // Clicks "add a file" and picks path in the file chooser.
    static void AddFile(CDialog* d, const std::string& path)
    {
        // Set up before the click, because the chooser it opens is modal. This driver is nested in
        // the one of Run, which is still executing the actions.
        ModalDriver picker(PickFile(QString::fromStdString(path)));
        ClickItem(d, IDC_RULES_ADD_FILE);
    }

    TempAppFolder m_dir;
    std::filesystem::path m_cwd;
    std::vector<std::string> m_boxes;
    // Boxes are confirmed unless a test says otherwise.
    int m_boxAnswer = IDOK;
};

// Covers both time modes, both units, the three ways to pick from a folder and unknown values. The
// selection prefix appears for folders only, and an unknown time mode adds no text: folder mode 9
// with time mode 7 gives "Mode inconnu - ", while a file with time mode 7 gives an empty label.
TEST(RuleLabels, ReadAsTheOperatorSeesThem)
{
    struct Case
    {
        bool folder;
        uint8_t dirMode;
        uint32_t timeMode, unit, frequency, begin, end;
        const char* label;
    };
    const Case cases[] = {
        {false, 0, TimeModeEvery, TimeUnitMinutes, 15, 0, 2359, "Toutes les 15 mns entre 00h00 et 23h59"},
        {true, 0, TimeModeFixed, 0, 15, 830, 2359, "Un au hasard - A 08h30"},
        {false, 0, TimeModeEvery, TimeUnitHours, 2, 905, 1730, "Toutes les 2 heures entre 09h05 et 17h30"},
        {true, 1, TimeModeFixed, 0, 0, 1200, 0, "L'un après l'autre - A 12h00"},
        {true, 2, TimeModeFixed, 0, 0, 1200, 0, "Tous à chaque fois - A 12h00"},
        {true, 9, 7, 0, 0, 1200, 0, "Mode inconnu - "},
        {false, 0, 7, 0, 0, 1200, 0, ""},
    };
    for (const Case& c : cases) {
        // Times are padded in the label: a begin of 905 must read 09h05.
        Regle r = MakeRule("/x", c.folder, c.timeMode, c.begin, c.end);
        r.DirSelectMode = c.dirMode;
        r.TimeUnit = c.unit;
        r.TimeFrequency = c.frequency;
        char out[256];
        FormatRuleLabel(r, out, sizeof out);
        EXPECT_STREQ(out, c.label);
    }
}

// Five rules give four roots, because the first and third share a path and become two children of
// one root. Images are checked on roots and on rules: file, folder, audio, missing and disabled.
TEST_F(RulesEditor, OneRootPerPathWithItsRulesAndImages)
{
    const std::string spot = m_dir.File("Spots/stereo.wav");
    std::vector<Regle> rules = {
        MakeRule(spot, false, TimeModeEvery, 0),
        MakeRule(m_dir.File("Dossier"), true, TimeModeFixed, 830),
        MakeRule(spot, false, TimeModeFixed, 1200),
        MakeRule(m_dir.File("Spots/absent.mp3"), false, TimeModeFixed, 1300),
        MakeRule(m_dir.File("Spots/affiche.png"), false, TimeModeFixed, 1400),
    };
    // Disabled before the copy is taken, so that the comparison at the end expects it too.
    rules[4].Enabled = 0;
    const std::vector<Regle> before = rules;
    Run(
        &rules,
        [&](CDialog* d) {
            QTreeWidget* tree = Tree(d);
            ASSERT_EQ(tree->topLevelItemCount(), 4);
            QTreeWidgetItem* file = tree->topLevelItem(0);
            EXPECT_EQ(file->text(0).toStdString(), spot);
            EXPECT_EQ(file->data(0, Qt::UserRole + 1).toInt(), kRuleImageFileRoot);
            ASSERT_EQ(file->childCount(), 2);
            EXPECT_EQ(file->child(0)->text(0), "Toutes les 15 mns entre 00h00 et 23h59");
            EXPECT_EQ(file->child(1)->text(0), "A 12h00");
            EXPECT_EQ(file->child(0)->data(0, Qt::UserRole + 1).toInt(), kRuleImageAudio);

            QTreeWidgetItem* folder = tree->topLevelItem(1);
            EXPECT_EQ(folder->data(0, Qt::UserRole + 1).toInt(), kRuleImageFolderRoot);
            ASSERT_EQ(folder->childCount(), 1);
            EXPECT_EQ(folder->child(0)->text(0), "Un au hasard - A 08h30");
            EXPECT_EQ(folder->child(0)->data(0, Qt::UserRole + 1).toInt(), kRuleImageOther);

            QTreeWidgetItem* missing = tree->topLevelItem(2);
            EXPECT_TRUE(missing->text(0).endsWith(", *** INACCESSIBLE ***"));
            // The missing file keeps its rule in the tree; only the root's text and the rule's
            // image show that it cannot be reached.
            EXPECT_EQ(missing->child(0)->data(0, Qt::UserRole + 1).toInt(), kRuleImageMissing);
            EXPECT_EQ(tree->topLevelItem(3)->child(0)->data(0, Qt::UserRole + 1).toInt(), kRuleImageDisabled);

            // The first root's first rule is shown; a root is never left selected.
            EXPECT_EQ(tree->currentItem(), file->child(0));
            // Which controls are visible follows the selected rule: a periodic one shows the begin
            // and end edits, a fixed one the single time, and only a folder shows the selection
            // mode.
            EXPECT_TRUE(d->Item(IDC_RULES_EVERY_BEGIN_H)->isVisibleTo(d));
            EXPECT_FALSE(d->Item(IDC_RULES_FIXED_H)->isVisibleTo(d));
            EXPECT_FALSE(d->Item(IDC_RULES_DIRMODE)->isVisibleTo(d));
            // Selecting a root moves the selection on to its first rule, so the controls have a
            // rule to show.
            tree->setCurrentItem(folder);
            EXPECT_EQ(tree->currentItem(), folder->child(0));
            EXPECT_TRUE(d->Item(IDC_RULES_DIRMODE)->isVisibleTo(d));
            EXPECT_TRUE(d->Item(IDC_RULES_FIXED_H)->isVisibleTo(d));
            EXPECT_FALSE(d->Item(IDC_RULES_FREQUENCY)->isVisibleTo(d));
            // The edit shows the hour without padding, "8", although the label for the same 830
            // reads 08h30.
            EXPECT_EQ(EditText(d, IDC_RULES_FIXED_H), "8");
            EXPECT_EQ(EditText(d, IDC_RULES_FIXED_M), "30");

            // Changes go into the copy at once; "Abandonner" drops them.
            Type(d, IDC_RULES_FIXED_H, "9");
            ClickItem(d, IDC_RULES_ENABLED);
            EXPECT_EQ(folder->child(0)->data(0, Qt::UserRole + 1).toInt(), kRuleImageDisabled);
            EXPECT_EQ(folder->child(0)->text(0), "Un au hasard - A 09h30");
        },
        IDCANCEL);
    // The label and image did change in the editor, so an unchanged list here shows that the edits
    // went to the copy.
    ASSERT_EQ(rules.size(), before.size());
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_TRUE(Same(rules[i], before[i])) << i;
    }
}

// Makes several edits on one rule and checks that they add up instead of overwriting each other.
TEST_F(RulesEditor, AppliedChangesComeBackInTreeOrder)
{
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeEvery, 0)};
    const int r = Run(
        &rules,
        [&](CDialog* d) {
            Type(d, IDC_RULES_FREQUENCY, "30");
            ClickItem(d, IDC_RULES_SUNDAY);   // bit 0 off
            ClickItem(d, IDC_RULES_MONDAY);   // bit 1 off
            ClickItem(d, IDC_RULES_ENABLED);  // disabled
            Choose(d, IDC_RULES_TIMEMODE, 1); // fixed time
            EXPECT_TRUE(d->Item(IDC_RULES_FIXED_H)->isVisibleTo(d));
            EXPECT_FALSE(d->Item(IDC_RULES_EVERY_BEGIN_H)->isVisibleTo(d));
            // The fixed time is stored in TimeBegin, like the begin of a period. It starts at 0,
            // becomes 700 with the hour and 745 with the minutes.
            Type(d, IDC_RULES_FIXED_H, "7");
            Type(d, IDC_RULES_FIXED_M, "45");
            EXPECT_EQ(Tree(d)->currentItem()->text(0), "A 07h45");
        },
        IDOK);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(rules.size(), 1u);
    // The period typed before the switch to a fixed time is kept, although that mode does not show
    // it.
    EXPECT_EQ(rules[0].TimeFrequency, 30u);
    // Sunday is bit 0 and Monday bit 1, so clearing both leaves 127 - 3 = 124.
    EXPECT_EQ(rules[0].TimeDaysMask, 127u & ~3u);
    EXPECT_EQ(rules[0].Enabled, 0);
    EXPECT_EQ(rules[0].TimeMode, uint32_t(TimeModeFixed));
    EXPECT_EQ(rules[0].TimeBegin, 745u);
}

// An hour above 23, a minute above 59 and a period above 65535 minutes are
// refused key by key: the edit keeps the value before the key.
TEST_F(RulesEditor, TimesOutsideTheDayAndPeriodsAbove16BitsAreRefusedWhereTyped)
{
    // Keys are typed one by one over the selected old value; shown is what the edit must hold
    // afterwards, and the numbers are what the rule must hold after IDOK.
    struct Case
    {
        int id;
        const char* keys;
        const char* shown;
        uint32_t begin, end;
        uint32_t frequency = 15;
    };
    // The rule starts at 08:00 and ends at 23:59, every 15 minutes.
    const Case cases[] = {
        {IDC_RULES_EVERY_BEGIN_M, "75", "7", 807, 2359},   // 08h75 would sort before 09:00
        {IDC_RULES_EVERY_BEGIN_M, "130", "13", 813, 2359}, // "130" would turn 08:00 into 09:30
        {IDC_RULES_EVERY_BEGIN_H, "24", "2", 200, 2359},
        {IDC_RULES_EVERY_END_H, "23", "23", 800, 2359},
        {IDC_RULES_EVERY_END_M, "60", "6", 800, 2306},
        {IDC_RULES_FREQUENCY, "90", "90", 800, 2359, 90},
        {IDC_RULES_FREQUENCY, "65535", "65535", 800, 2359, 65535},
        // The day's generation takes the period on 16 bits: 65537 would
        // repeat the file every minute.
        {IDC_RULES_FREQUENCY, "65537", "6553", 800, 2359, 6553},
    };
    for (const Case& c : cases) {
        // A fresh rule per case, so that one refused value cannot carry over into the next.
        std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeEvery, 800)};
        Run(
            &rules,
            [&](CDialog* d) {
                // For "75" the 7 is taken and gives 807; the 5 would make 75, above 59, and is
                // dropped. For the hour "24" the 2 is taken, giving 200, and the 4 is dropped.
                Type(d, c.id, c.keys);
                EXPECT_EQ(EditText(d, c.id), c.shown) << c.keys;
            },
            IDOK);
        EXPECT_EQ(rules[0].TimeBegin, c.begin) << c.keys;
        EXPECT_EQ(rules[0].TimeEnd, c.end) << c.keys;
        EXPECT_EQ(rules[0].TimeFrequency, c.frequency) << c.keys;
    }
    std::vector<Regle> fixed = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeFixed, 800)};
    Run(
        &fixed,
        [&](CDialog* d) {
            Type(d, IDC_RULES_FIXED_H, "25");
            Type(d, IDC_RULES_FIXED_M, "99");
        },
        IDOK);
    // "25" keeps the 2 and "99" keeps the 9, so the fixed time is 02:09. The limits hold for these
    // edits as well as for the periodic ones.
    EXPECT_EQ(fixed[0].TimeBegin, 209u);
}

TEST_F(RulesEditor, ABeginAfterTheEndShowsTheTimesInRed)
{
    // The first rule starts at 18:00 and ends at 09:00, so it opens in red; the second, 08:00 to
    // 09:00, is in order.
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeEvery, 1800, 900),
                                MakeRule(m_dir.File("Spots/mono.wav"), false, TimeModeEvery, 800, 900)};
    Run(
        &rules,
        [&](CDialog* d) {
            EXPECT_TRUE(TimeEditsRed(d));
            // Only the time edits are coloured; the period next to them stays white.
            EXPECT_EQ(d->Item(IDC_RULES_FREQUENCY)->palette().color(QPalette::Base), QColor(Qt::white));
            // 07:00 comes before 09:00, so the red goes as soon as the hour is typed. The 6 typed
            // below moves the end to 06:00, before 07:00, and the red comes back.
            Type(d, IDC_RULES_EVERY_BEGIN_H, "07");
            EXPECT_FALSE(TimeEditsRed(d));
            EXPECT_EQ(d->Item(IDC_RULES_EVERY_BEGIN_H)->palette().color(QPalette::Base), QColor(Qt::white));
            Type(d, IDC_RULES_EVERY_END_H, "6");
            EXPECT_TRUE(TimeEditsRed(d));
            // Another rule shows its own state.
            Tree(d)->setCurrentItem(Tree(d)->topLevelItem(1));
            EXPECT_FALSE(TimeEditsRed(d));
        },
        IDOK);
    // Red is a warning and not a refusal: IDOK still brings back a begin of 700 with an end of
    // 600.
    EXPECT_EQ(rules[0].TimeBegin, 700u);
    EXPECT_EQ(rules[0].TimeEnd, 600u);
}

TEST_F(RulesEditor, DateRangeStartsTodayAndItsEndsMoveEachOther)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const QDate today(now.wYear, now.wMonth, now.wDay);
    Regle undated = MakeRule(m_dir.File("Dossier"), true, TimeModeFixed, 1000);
    undated.ValidityMode = ValidityDateRange; // written by hand without its dates
    // Its dates are in the past, so they cannot be confused with today when the selection moves
    // between rules.
    Regle dated = MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeFixed, 1000);
    dated.ValidityMode = ValidityDateRange;
    dated.ValidityBegin = 20200101;
    dated.ValidityEnd = 20200131;
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/mono.wav"), false, TimeModeEvery, 0), dated,
                                undated};
    Run(
        &rules,
        [&](CDialog* d) {
            auto* from = d->ItemAs<QDateEdit>(IDC_RULES_FROM);
            auto* to = d->ItemAs<QDateEdit>(IDC_RULES_TO);
            EXPECT_FALSE(from->isVisibleTo(d));
            // Turning the range on must fill both dates with today, since this rule has none yet.
            Choose(d, IDC_RULES_VALIDITY, 1);
            EXPECT_TRUE(from->isVisibleTo(d));
            EXPECT_EQ(from->date(), today);
            EXPECT_EQ(to->date(), today);
            from->setDate(today.addDays(10)); // after "au": "au" follows
            EXPECT_EQ(to->date(), today.addDays(10));
            to->setDate(today.addDays(3)); // before "Du": "Du" follows
            EXPECT_EQ(from->date(), today.addDays(3));

            // A dated rule shows its dates, then an undated one shows today,
            // not the dates shown before.
            Tree(d)->setCurrentItem(Tree(d)->topLevelItem(1));
            EXPECT_EQ(from->date(), QDate(2020, 1, 1));
            EXPECT_EQ(to->date(), QDate(2020, 1, 31));
            Tree(d)->setCurrentItem(Tree(d)->topLevelItem(2));
            EXPECT_EQ(from->date(), today);
            EXPECT_EQ(to->date(), today);
        },
        IDOK);
    EXPECT_EQ(rules[0].ValidityMode, uint32_t(ValidityDateRange));
    // The begin was pushed to today + 10 and took the end along; the end then went back to today +
    // 3 and took the begin along. Both are therefore stored as today + 3.
    EXPECT_EQ(rules[0].ValidityBegin, Ymd(today.addDays(3)));
    EXPECT_EQ(rules[0].ValidityEnd, Ymd(today.addDays(3)));
    // This rule and the next were only selected. Showing a rule must not write to it, even when
    // the date edits display today for dates that are 0.
    EXPECT_TRUE(Same(rules[1], dated));
    EXPECT_TRUE(Same(rules[2], undated)); // shown, not stored
}

// Goes from a refused deletion to an empty tree, then tries once more with nothing selected.
TEST_F(RulesEditor, DeletingAsksAndTheLastRuleLeavesTheControlsDisabled)
{
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeEvery, 0),
                                MakeRule(m_dir.File("Spots/mono.wav"), false, TimeModeEvery, 0)};
    Run(
        &rules,
        [&](CDialog* d) {
            m_boxAnswer = IDCANCEL;
            ClickItem(d, IDC_RULES_DELETE);
            EXPECT_EQ(Tree(d)->topLevelItemCount(), 2);
            m_boxAnswer = IDOK;
            ClickItem(d, IDC_RULES_DELETE);
            ASSERT_EQ(Tree(d)->topLevelItemCount(), 1);
            // After a deletion the selection passes to a rule that is left, so the controls stay
            // usable.
            EXPECT_EQ(Tree(d)->currentItem(), Tree(d)->topLevelItem(0)->child(0));
            EXPECT_TRUE(d->Item(IDC_RULES_TIMEMODE)->isEnabled());
            ClickItem(d, IDC_RULES_DELETE);
            EXPECT_EQ(Tree(d)->topLevelItemCount(), 0);
            for (int id : {IDC_RULES_TIMEMODE, IDC_RULES_FREQUENCY, IDC_RULES_EVERY_BEGIN_H, IDC_RULES_MONDAY,
                           IDC_RULES_VALIDITY, IDC_RULES_ENABLED, IDC_RULES_FROM, IDC_RULES_TO}) {
                EXPECT_FALSE(d->Item(id)->isEnabled()) << id;
            }
            ClickItem(d, IDC_RULES_DELETE); // nothing selected: nothing asked
        },
        IDOK);
    EXPECT_TRUE(rules.empty());
    // Three boxes for four clicks: one refused, two confirmed, and none for the click on the empty
    // tree.
    EXPECT_EQ(m_boxes, std::vector<std::string>(3, "Suppression de règles: Confirmez-vous la suppression de la règle ?"));
}

TEST_F(RulesEditor, AddedFilesAreCheckedBeforeTheyBecomeRules)
{
    struct Case
    {
        // Relative to the test's folder, which the fixture fills.
        const char* file;
        const char* box; // null: added
    };
    const Case cases[] = {
        {"Spots/stereo.wav", nullptr},
        {"Spots/affiche.png", nullptr}, // images are taken as they are
        {"Spots/mono.wav", "Choix du média: Seuls les fichiers stéréo sont supportés"},
        {"Spots/notes.txt", "Choix du média: Type de média non géré"},
        {"Spots/corrupt.wav", "Choix du média: Format du fichier non déterminé ou invalide"},
    };
    for (const Case& c : cases) {
        // The fixture lives through the whole loop, so boxes of the case before must be dropped.
        m_boxes.clear();
        std::vector<Regle> rules;
        Run(
            &rules,
            [&](CDialog* d) {
                // The list is empty, so the controls start disabled. They become enabled only if
                // the file was accepted, which makes their state the first sign of the outcome.
                EXPECT_FALSE(d->Item(IDC_RULES_TIMEMODE)->isEnabled());
                AddFile(d, m_dir.File(c.file));
                EXPECT_EQ(d->Item(IDC_RULES_TIMEMODE)->isEnabled(), c.box == nullptr) << c.file;
            },
            IDOK);
        if (c.box) {
            EXPECT_TRUE(rules.empty()) << c.file;
            EXPECT_EQ(m_boxes, std::vector<std::string>{c.box});
            continue;
        }
        ASSERT_EQ(rules.size(), 1u) << c.file;
        EXPECT_TRUE(m_boxes.empty());
        // A new rule gets the same defaults as MakeRule: enabled, every 15 minutes from 00:00 to
        // 23:59, seven days a week and no dates.
        Regle expected = MakeRule(m_dir.File(c.file), false, TimeModeEvery, 0, 2359);
        EXPECT_TRUE(Same(rules[0], expected)) << c.file;
    }
}

TEST_F(RulesEditor, ANewFileGoesUnderItsOwnRootAndIsSelected)
{
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/mono.wav"), false, TimeModeFixed, 1000)};
    Run(
        &rules,
        [&](CDialog* d) {
            AddFile(d, m_dir.File("Spots/stereo.wav"));
            // The same file a second time is not refused as a duplicate: it becomes a second rule
            // under the root made by the first.
            AddFile(d, m_dir.File("Spots/stereo.wav"));
            QTreeWidget* tree = Tree(d);
            ASSERT_EQ(tree->topLevelItemCount(), 2);
            ASSERT_EQ(tree->topLevelItem(1)->childCount(), 2);
            EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(1));
            EXPECT_EQ(EditText(d, IDC_RULES_FREQUENCY), "15");
        },
        IDOK);
    // One rule from the start and two added.
    EXPECT_EQ(rules.size(), 3u);
}

// Adds a virtual sound card to the editor's fixture, so that listening to a file does not depend
// on real hardware.
class RulesEditorThreads : public RulesEditor
{
protected:
    void SetUp() override
    {
        RulesEditor::SetUp();
        VirtualCard::Settings s;
        s.enabled = true;
        VirtualCard::SetSettings(s);
    }
    // Playback is stopped before the card's settings are put back as the environment gives them,
    // and the base fixture is torn down last.
    void TearDown() override
    {
        (void)g_Preview.Stop();
        VirtualCard::LoadFromEnvironment();
        RulesEditor::TearDown();
    }
};

TEST_F(RulesEditorThreads, PreListenPlaysAudioFilesOnlyAndNeverOutlivesTheEditor)
{
    std::vector<Regle> rules = {MakeRule(m_dir.File("Spots/stereo.wav"), false, TimeModeFixed, 1000),
                                MakeRule(m_dir.File("Dossier"), true, TimeModeFixed, 1000),
                                MakeRule(m_dir.File("Spots/affiche.png"), false, TimeModeFixed, 1000)};
    Run(
        &rules,
        [&](CDialog* d) {
            QWidget* preview = d->Item(IDC_RULES_PREVIEW);
            // The button toggles: the first click starts the file and the second stops it. Its
            // user data follows, 1 while playing and 0 after.
            ClickItem(d, IDC_RULES_PREVIEW);
            EXPECT_TRUE(g_Preview.IsPlaying());
            EXPECT_EQ(GetWindowUserData(preview), 1);
            ClickItem(d, IDC_RULES_PREVIEW);
            EXPECT_FALSE(g_Preview.IsPlaying());
            EXPECT_EQ(GetWindowUserData(preview), 0);
            // Root 1 is a folder and root 2 an image. Selecting the root lands on its rule, and
            // the button must then start nothing.
            for (int root : {1, 2}) {
                Tree(d)->setCurrentItem(Tree(d)->topLevelItem(root));
                ClickItem(d, IDC_RULES_PREVIEW);
                EXPECT_FALSE(g_Preview.IsPlaying()) << root;
            }
            // Left playing on purpose when the actions end, so that the check after Run shows that
            // closing the editor stops it, even by IDCANCEL.
            Tree(d)->setCurrentItem(Tree(d)->topLevelItem(0));
            ClickItem(d, IDC_RULES_PREVIEW);
            EXPECT_TRUE(g_Preview.IsPlaying());
        },
        IDCANCEL);
    EXPECT_FALSE(g_Preview.IsPlaying());
}

} // namespace
