/*
 * Edits a list of broadcast rules on a private copy and hands the result back only when the user
 * applies it. RunRulesDialog copies the rules into s_WorkingCopy, runs the modal dialog and copies
 * them back on a non-zero end code. The tree groups the rules by path and its items hold the
 * addresses of the copied rules, so the current item decides which rule the controls show and
 * change. Each change goes straight into the working copy and the item's label follows. Any change
 * to the set of rules must be followed by FillRuleTree, which renews those addresses.
 */
#include "ui/RulesDialog.h"

#include "audio/CMedia.h"
#include "audio/CPreview.h"
#include "core/MediaType.h"
#include "platform/Paths.h"
#include "schedule/Dates.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"

#include <QBrush>
#include <QComboBox>
#include <QDateEdit>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// The fixed-time edits and the "every" edits are both laid out here, and ShowRuleTimes shows one
// set at a time. The four icons at the bottom act as buttons: OnCommand answers their STN_CLICKED.
const DialogItem kItems[] = {
    {Ctl::TreeView, IDC_RULES_TREE, "", 10, 10, 465, 124, kBorder},
    {Ctl::GroupBox, -1, "Règle de diffusion", 12, 141, 274, 91},
    {Ctl::ComboList, IDC_RULES_TIMEMODE, "", 19, 154, 63, 60},
    {Ctl::Edit, IDC_RULES_FREQUENCY, "", 114, 154, 25, 14, kNumber | kBorder},
    {Ctl::ComboList, IDC_RULES_UNIT, "", 146, 154, 50, 60},
    {Ctl::Static, IDC_RULES_BETWEEN, "entre", 139, 171, 17, 8},
    {Ctl::Edit, IDC_RULES_EVERY_BEGIN_H, "", 121, 182, 20, 14, kNumber | kBorder},
    {Ctl::Static, 1008, "h", 144, 184, 6, 8},
    {Ctl::Edit, IDC_RULES_EVERY_BEGIN_M, "", 153, 182, 19, 14, kNumber | kBorder},
    {Ctl::Static, 1016, "mns", 175, 184, 16, 8},
    {Ctl::Static, 1010, "et", 145, 198, 8, 8},
    {Ctl::Edit, IDC_RULES_EVERY_END_H, "", 121, 209, 20, 14, kNumber | kBorder},
    {Ctl::Static, 1009, "h", 144, 211, 6, 8},
    {Ctl::Edit, IDC_RULES_EVERY_END_M, "", 153, 209, 19, 14, kNumber | kBorder},
    {Ctl::Static, 1015, "mns", 175, 211, 16, 8},
    {Ctl::Edit, IDC_RULES_FIXED_H, "", 19, 179, 20, 14, kNumber | kBorder},
    {Ctl::Static, 1004, "h", 42, 181, 6, 8},
    {Ctl::Edit, IDC_RULES_FIXED_M, "", 52, 179, 19, 14, kNumber | kBorder},
    {Ctl::Static, 1005, "mns", 74, 181, 16, 8},
    {Ctl::ComboList, IDC_RULES_DIRMODE, "", 17, 210, 85, 37},
    {Ctl::CheckBox, 1091, "Lundi", 215, 152, 55, 8},
    {Ctl::CheckBox, 1092, "Mardi", 215, 162, 55, 8},
    {Ctl::CheckBox, 1093, "Mercredi", 215, 173, 55, 8},
    {Ctl::CheckBox, 1094, "Jeudi", 215, 183, 55, 8},
    {Ctl::CheckBox, 1095, "Vendredi", 215, 194, 55, 8},
    {Ctl::CheckBox, 1096, "Samedi", 215, 204, 55, 8},
    {Ctl::CheckBox, 1097, "Dimanche", 215, 215, 55, 8},
    {Ctl::GroupBox, -1, "Validité de la règle", 295, 141, 176, 52},
    {Ctl::ComboList, IDC_RULES_VALIDITY, "", 304, 153, 63, 60},
    {Ctl::Static, IDC_RULES_FROM_LABEL, "Du", 306, 174, 10, 8},
    {Ctl::DatePicker, IDC_RULES_FROM, "", 322, 170, 58, 15},
    {Ctl::Static, IDC_RULES_TO_LABEL, "au", 386, 173, 9, 8},
    {Ctl::DatePicker, IDC_RULES_TO, "", 401, 170, 58, 15},
    {Ctl::CheckBox, IDC_RULES_ENABLED, "Activée", 408, 153, 40, 8},
    {Ctl::Icon, IDC_RULES_ADD_FILE, "", 297, 204, 21, 20, kNotify, 163},
    {Ctl::Icon, IDC_RULES_ADD_FOLDER, "", 327, 205, 21, 20, kNotify, 162},
    {Ctl::Icon, IDC_RULES_PREVIEW, "", 362, 204, 21, 20, kNotify, 224},
    {Ctl::Icon, IDC_RULES_DELETE, "", 392, 205, 21, 20, kNotify, 167},
    {Ctl::DefButton, IDOK, "Appliquer", 424, 197, 48, 14},
    {Ctl::Button, IDCANCEL, "Abandonner", 424, 212, 48, 14},
};

// The idle icon is the one the template gives IDC_RULES_PREVIEW; SetPreviewState swaps the two.
constexpr int kIconPreviewIdle = 224;
constexpr int kIconPreviewPlaying = 226;
// The tree's images, by index.
const int kTreeBitmaps[] = {153, 150, 231, 228, 230, 233, 210, 312};

// An item keeps the address of its rule as an integer under this role. The working copy holds each
// rule through a unique_ptr, so the address survives the vector's growth and is lost only when the
// rule is erased or the copy is cleared.
constexpr int kRuleRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// The controls that make sense only with a rule selected; they are enabled and disabled together.
const int kRuleControls[] = {IDC_RULES_TIMEMODE,      IDC_RULES_FREQUENCY,   IDC_RULES_UNIT,
                             IDC_RULES_FIXED_H,       IDC_RULES_FIXED_M,     IDC_RULES_EVERY_BEGIN_H,
                             IDC_RULES_EVERY_BEGIN_M, IDC_RULES_EVERY_END_H, IDC_RULES_EVERY_END_M,
                             IDC_RULES_DIRMODE,       1091,                  1092,
                             1093,                    1094,                  1095,
                             1096,                    1097,                  IDC_RULES_VALIDITY,
                             IDC_RULES_ENABLED,       IDC_RULES_FROM,        IDC_RULES_TO};
const int kFixedGroup[] = {IDC_RULES_FIXED_H, IDC_RULES_FIXED_M, 1004, 1005};
// Visible in the "every" mode only. The bare numbers are the small labels between the edits, which
// must come and go with them.
const int kEveryGroup[] = {IDC_RULES_FREQUENCY,     IDC_RULES_UNIT, IDC_RULES_BETWEEN, IDC_RULES_EVERY_BEGIN_H,
                           IDC_RULES_EVERY_BEGIN_M, IDC_RULES_EVERY_END_H, IDC_RULES_EVERY_END_M,
                           1008,                    1016,           1010,              1009,
                           1015};
// The edits that RulesCtlColor turns red when the begin lies after the end.
const int kTimeEdits[] = {IDC_RULES_EVERY_BEGIN_H, IDC_RULES_EVERY_BEGIN_M, IDC_RULES_EVERY_END_H,
                          IDC_RULES_EVERY_END_M};

// The editor's state while it is open (one editor at a time).
std::vector<std::unique_ptr<Regle>> s_WorkingCopy;
// Set while an editor is open, which is how RunRulesDialog refuses a second one. As a QPointer it
// also becomes null if the dialog is destroyed.
QPointer<CDialog> s_pDlg;
HINSTANCE s_hInstance = nullptr;
ToolTip* s_pTips[4] = {};
bool s_bClearing = false;  // the tree is being emptied
bool s_bRestoring = false; // an edit is given back its last valid value

QTreeWidget* Tree()
{
    return s_pDlg ? s_pDlg->ItemAs<QTreeWidget>(IDC_RULES_TREE) : nullptr;
}

Regle* RuleOf(const QTreeWidgetItem* item)
{
    // Reads back what FillRuleTree stored. Roots carry a rule too, the first of their path, so a
    // null answer means no item or an item without an address.
    return item ? reinterpret_cast<Regle*>(item->data(0, kRuleRole).value<qulonglong>()) : nullptr;
}

void SetItemImage(QTreeWidgetItem* item, int image)
{
    // The image is an index into kTreeBitmaps, from 0 to 7, and not a bitmap number: index 2 loads
    // bitmap 231.
    item->setData(0, kImageRole, image);
    item->setIcon(0, QIcon(BitmapPixmap(kTreeBitmaps[image])));
}

bool PathExists(const Regle& rule)
{
    // A folder rule whose path now names a plain file counts as missing, and the other way round.
    return rule.Folder ? DirectoryExists(rule.Path) : FileExists(rule.Path);
}

Regle* GetSelectedRule()
{
    QTreeWidget* tree = Tree();
    return tree ? RuleOf(tree->currentItem()) : nullptr;
}

void SetRuleLabel(QTreeWidgetItem* item)
{
    const Regle* rule = RuleOf(item);
    if (!rule) {
        return;
    }
    char text[256];
    // The icon is worked out again along with the text, so enabling or disabling a rule shows at
    // once.
    FormatRuleLabel(*rule, text, sizeof text);
    item->setText(0, QString::fromUtf8(text));
    SetItemImage(item, GetRuleIcon(*rule));
}

void EnableRuleControls(CDialog* dlg, bool enable)
{
    for (int id : kRuleControls) {
        EnableDlgItem(dlg, id, enable);
    }
}

void WriteNumber(CDialog* dlg, int id, uint32_t value)
{
    // Sixteen bytes hold the longest value, 4294967295, with its terminator.
    char text[16];
    FormatText(text, sizeof text, "%u", value);
    SetDlgItemText(dlg, id, text);
}

// Shows a stored date in a picker. The day shown in place of an invalid date is display only: with
// the picker's signals blocked, nothing reaches the rule until the user picks a date.
void SetDate(CDialog* dlg, int id, uint32_t ymd)
{
    auto* picker = dlg->ItemAs<QDateEdit>(id);
    if (!picker) {
        return;
    }
    SYSTEMTIME d;
    DateFromYmd(ymd, &d);
    QDate date(d.wYear, d.wMonth, d.wDay);
    if (!date.isValid()) {
        // A range without its dates (read from a file written by hand) shows
        // today rather than whatever the picker showed before.
        SYSTEMTIME now;
        GetLocalTime(&now);
        date = QDate(now.wYear, now.wMonth, now.wDay);
    }
    const QSignalBlocker block(picker); // only the user's changes notify
    picker->setDate(date);
}

uint32_t TodayYmd()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return uint32_t(YmdFromDate(&now));
}

void InvalidateTimeEdits(CDialog* dlg)
{
    // A change to one of the four values can alter the colour of all of them, so they are
    // refreshed together.
    for (int id : kTimeEdits) {
        dlg->RefreshItemColours(id);
    }
}

void ShowRuleValidity(CDialog* dlg, const Regle& rule)
{
    CheckDlgButton(dlg, IDC_RULES_ENABLED, rule.Enabled != 0);
    // The pickers are filled only in date-range mode; a permanent rule keeps its stored dates
    // while they are hidden.
    const bool range = rule.ValidityMode == ValidityDateRange;
    for (int id : {IDC_RULES_FROM, IDC_RULES_TO, IDC_RULES_FROM_LABEL, IDC_RULES_TO_LABEL}) {
        ShowDlgItem(dlg, id, range);
    }
    if (range) {
        SetDate(dlg, IDC_RULES_FROM, rule.ValidityBegin);
        SetDate(dlg, IDC_RULES_TO, rule.ValidityEnd);
    }
}

void ShowRuleTimes(CDialog* dlg, const Regle& rule)
{
    // In a mode that is neither fixed nor "every", both groups end up hidden.
    for (int id : kFixedGroup) {
        ShowDlgItem(dlg, id, rule.TimeMode == TimeModeFixed);
    }
    for (int id : kEveryGroup) {
        ShowDlgItem(dlg, id, rule.TimeMode == TimeModeEvery);
    }
    // The edits' change notifications store the same values back; copies
    // are written because each notification may rewrite the rule.
    const uint32_t begin = rule.TimeBegin;
    const uint32_t end = rule.TimeEnd;
    if (rule.TimeMode == TimeModeEvery) {
        if (auto* unit = dlg->ItemAs<QComboBox>(IDC_RULES_UNIT)) {
            // An index past the end of the list becomes -1, which leaves the box without a
            // selection: the unit list has one entry, so a unit of 1 shows as blank and stays in
            // the rule.
            unit->setCurrentIndex(int(rule.TimeUnit) < unit->count() ? int(rule.TimeUnit) : -1);
        }
        WriteNumber(dlg, IDC_RULES_FREQUENCY, rule.TimeFrequency);
        // Times are stored as hour * 100 + minute: 1435 is written as 14 and 35.
        WriteNumber(dlg, IDC_RULES_EVERY_BEGIN_H, begin / 100);
        WriteNumber(dlg, IDC_RULES_EVERY_BEGIN_M, begin % 100);
        WriteNumber(dlg, IDC_RULES_EVERY_END_H, end / 100);
        WriteNumber(dlg, IDC_RULES_EVERY_END_M, end % 100);
    } else if (rule.TimeMode == TimeModeFixed) {
        WriteNumber(dlg, IDC_RULES_FIXED_H, begin / 100);
        WriteNumber(dlg, IDC_RULES_FIXED_M, begin % 100);
    }
    // The edits' own notifications do not cover this: a begin or end that equals the text already
    // shown may change nothing in the edit while the colours must still follow the new rule.
    InvalidateTimeEdits(dlg);
}

void SetComboIndex(CDialog* dlg, int id, uint32_t index)
{
    if (auto* c = dlg->ItemAs<QComboBox>(id)) {
        c->setCurrentIndex(int(index) < c->count() ? int(index) : -1);
    }
}

void ShowRule(CDialog* dlg, const Regle& rule)
{
    SetComboIndex(dlg, IDC_RULES_TIMEMODE, rule.TimeMode);
    SetComboIndex(dlg, IDC_RULES_DIRMODE, rule.DirSelectMode);
    SetComboIndex(dlg, IDC_RULES_VALIDITY, rule.ValidityMode);
    for (int id = IDC_RULES_MONDAY; id <= IDC_RULES_SUNDAY; ++id) {
        // Each day's box carries its bit of the mask as user data, set by InitDialog. The loop
        // relies on the seven day ids being consecutive.
        const auto bit = uint32_t(GetWindowUserData(dlg->Item(id)));
        CheckDlgButton(dlg, id, (rule.TimeDaysMask & bit) != 0);
    }
    ShowRuleValidity(dlg, rule);
    ShowRuleTimes(dlg, rule);
    // How to pick a file matters only for a folder, so the list is hidden for a file rule.
    ShowDlgItem(dlg, IDC_RULES_DIRMODE, rule.Folder != 0);
}

// Rebuilds the tree from the working copy, with one root per distinct path and one child per rule.
// Rules on paths A, B and A give root A with two children and root B with one, roots in order of
// first appearance. The selection is lost, so callers select an item afterwards.
void FillRuleTree()
{
    QTreeWidget* tree = Tree();
    if (!tree) {
        return;
    }
    tree->setUpdatesEnabled(false);
    // Emptying the tree can move the current item and notify. After a deletion an old item may
    // still hold the address of a freed rule, so OnSelectionChanged must not follow it during the
    // clearing.
    s_bClearing = true;
    tree->clear();
    s_bClearing = false;
    for (const auto& owned : s_WorkingCopy) {
        Regle* rule = owned.get();
        QTreeWidgetItem* root = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !root; ++i) {
            const Regle* first = RuleOf(tree->topLevelItem(i));
            // Paths are compared byte for byte; two spellings of one folder get two roots.
            if (first && std::strcmp(first->Path, rule->Path) == 0) {
                root = tree->topLevelItem(i);
            }
        }
        if (!root) {
            root = new QTreeWidgetItem;
            QString text = QString::fromUtf8(rule->Path);
            // Tested once per root, when it is created; the children show a missing path through
            // their icon.
            if (!PathExists(*rule)) {
                text += QStringLiteral(", *** INACCESSIBLE ***");
            }
            root->setText(0, text);
            root->setData(0, kRuleRole, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(rule)));
            SetItemImage(root, rule->Folder ? kRuleImageFolderRoot : kRuleImageFileRoot);
            tree->addTopLevelItem(root);
        }
        // Giving the root as parent also appends the child to it, so no separate call is needed.
        auto* child = new QTreeWidgetItem(root);
        child->setData(0, kRuleRole, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(rule)));
        SetRuleLabel(child);
    }
    tree->setUpdatesEnabled(true);
}

// Selects the first root, which selects and shows its first rule; answers
// whether a root exists.
bool SelectFirstRoot()
{
    QTreeWidget* tree = Tree();
    if (!tree || tree->topLevelItemCount() == 0) {
        return false;
    }
    // The step from root to rule is made by OnSelectionChanged, when the tree reports the new
    // current item.
    tree->setCurrentItem(tree->topLevelItem(0));
    return true;
}

bool SelectRuleInTree(const Regle* rule)
{
    QTreeWidget* tree = Tree();
    if (!tree) {
        return false;
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        for (int c = 0; c < root->childCount(); ++c) {
            // Compared by address, so that of two rules with the same contents the one just added
            // is found. The answer goes to EnableRuleControls, which disables the controls when
            // the rule is not in the tree.
            if (RuleOf(root->child(c)) == rule) {
                tree->setCurrentItem(root->child(c));
                return true;
            }
        }
    }
    return false;
}

void OnSelectionChanged(CDialog* dlg)
{
    QTreeWidget* tree = Tree();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    if (s_bClearing || !item) {
        return;
    }
    if (!item->parent()) {
        // A root is never left selected: its first rule is.
        if (item->childCount() > 0) {
            // This raises a further notification for the child, and that one fills the controls;
            // hence the return without showing anything.
            tree->setCurrentItem(item->child(0));
        }
        return;
    }
    // One root open at a time.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        // Collapses the other roots in the same pass that opens the parent of the selected rule.
        root->setExpanded(root == item->parent());
    }
    if (const Regle* rule = RuleOf(item)) {
        ShowRule(dlg, *rule);
    }
}

void RefreshSelectedLabel()
{
    if (QTreeWidget* tree = Tree()) {
        // Roots are left out because their text is the path, which the controls cannot change.
        if (QTreeWidgetItem* item = tree->currentItem(); item && item->parent()) {
            SetRuleLabel(item);
        }
    }
}

// The largest value an edit takes; hours and minutes of a day only.
uint32_t EditLimit(int id)
{
    switch (id) {
    case IDC_RULES_FIXED_H:
    case IDC_RULES_EVERY_BEGIN_H:
    case IDC_RULES_EVERY_END_H:
        return 23;
    case IDC_RULES_FIXED_M:
    case IDC_RULES_EVERY_BEGIN_M:
    case IDC_RULES_EVERY_END_M:
        return 59;
    default:
        return 0xFFFFu; // the period, stored on 16 bits by the generation
    }
}

// The value an edit shows for the rule.
uint32_t EditValue(const Regle& rule, int id)
{
    switch (id) {
    case IDC_RULES_FREQUENCY:
        return rule.TimeFrequency;
    case IDC_RULES_FIXED_H:
    case IDC_RULES_EVERY_BEGIN_H:
        return rule.TimeBegin / 100;
    case IDC_RULES_FIXED_M:
    case IDC_RULES_EVERY_BEGIN_M:
        return rule.TimeBegin % 100;
    case IDC_RULES_EVERY_END_H:
        return rule.TimeEnd / 100;
    // Stands for the end minute, the one remaining edit that OnEditChanged passes here.
    default:
        return rule.TimeEnd % 100;
    }
}

void OnEditChanged(CDialog* dlg, int id)
{
    Regle* rule = GetSelectedRule();
    // Writing back the old value raises another change notification; the flag stops it from being
    // handled as user input.
    if (!rule || s_bRestoring) {
        return;
    }
    char text[32];
    GetDlgItemText(dlg, id, text, sizeof text);
    // An edit emptied on the way to a new number leaves the rule with its previous value.
    if (text[0] == '\0') {
        return;
    }
    // A number too large for the type comes back from strtoul as its largest value, so the limit
    // test refuses it as well.
    const unsigned long v = std::strtoul(text, nullptr, 10);
    if (v > EditLimit(id)) {
        // An hour above 23 or a minute above 59 would be stored as a time
        // that sorts wrongly or never comes: the edit keeps its last value.
        s_bRestoring = true;
        // With TimeBegin at 1435, typing 25 in the hour puts 14 back in the edit and leaves the
        // rule unchanged.
        WriteNumber(dlg, id, EditValue(*rule, id));
        s_bRestoring = false;
        return;
    }
    const auto value = uint32_t(v);
    switch (id) {
    case IDC_RULES_FREQUENCY:
        rule->TimeFrequency = value;
        break;
    case IDC_RULES_FIXED_H:
    case IDC_RULES_EVERY_BEGIN_H:
        // The hour replaces the hundreds and keeps the minutes: 1435 with a new hour of 9 becomes
        // 935. The fixed time and the start of the period share TimeBegin, so switching modes
        // carries the value over.
        rule->TimeBegin = value * 100 + rule->TimeBegin % 100;
        break;
    case IDC_RULES_FIXED_M:
    case IDC_RULES_EVERY_BEGIN_M:
        // The minute replaces the last two digits: 1435 with 5 becomes 1405.
        rule->TimeBegin = (rule->TimeBegin / 100) * 100 + value;
        break;
    case IDC_RULES_EVERY_END_H:
        rule->TimeEnd = value * 100 + rule->TimeEnd % 100;
        break;
    case IDC_RULES_EVERY_END_M:
        rule->TimeEnd = (rule->TimeEnd / 100) * 100 + value;
        break;
    default:
        return;
    }
    // Takes the ids of the four begin and end edits as one unbroken range, as RulesCtlColor does;
    // they must stay consecutive.
    if (id >= IDC_RULES_EVERY_BEGIN_H && id <= IDC_RULES_EVERY_END_M) {
        InvalidateTimeEdits(dlg);
    }
    RefreshSelectedLabel();
}

uint32_t PickerYmd(CDialog* dlg, int id)
{
    auto* picker = dlg->ItemAs<QDateEdit>(id);
    const QDate d = picker ? picker->date() : QDate();
    // The result reads as year, month, day, so that a later date is a larger number: month 5 and
    // day 9 end it with 0509. Zero means no usable date.
    return d.isValid() ? uint32_t(d.year() * 10000 + d.month() * 100 + d.day()) : 0;
}

// Keeps the begin at or before the end by pulling the other date along. With a range from the 10th
// to the 20th of a month, moving the begin to the 25th sets both to the 25th.
void OnDateChanged(CDialog* dlg, int id)
{
    Regle* rule = GetSelectedRule();
    const uint32_t ymd = PickerYmd(dlg, id);
    if (!rule || ymd == 0) {
        return;
    }
    if (id == IDC_RULES_FROM) {
        rule->ValidityBegin = ymd;
        if (rule->ValidityEnd < ymd) {
            rule->ValidityEnd = ymd;
        }
    } else {
        rule->ValidityEnd = ymd;
        if (rule->ValidityBegin > ymd) {
            rule->ValidityBegin = ymd;
        }
    }
    // Shows the date that was pulled along. SetDate blocks the pickers' signals, so this does not
    // come back here.
    ShowRuleValidity(dlg, *rule);
}

// Appends a rule with its starting values to the working copy and answers its address; the copy
// keeps ownership. It will play every 15 minutes from 00h00 to 23h59, and 127 sets the seven day
// bits.
Regle* NewRule(const char* path, bool folder)
{
    auto rule = std::make_unique<Regle>();
    CopyText(rule->Path, sizeof rule->Path, path);
    rule->Folder = folder ? 1 : 0;
    rule->Enabled = 1;
    rule->DirSelectMode = DirSelectRandom;
    rule->TimeMode = TimeModeEvery;
    rule->TimeFrequency = 15;
    rule->TimeUnit = TimeUnitMinutes;
    rule->TimeBegin = 0;
    rule->TimeEnd = 2359;
    rule->TimeDaysMask = 127;
    rule->ValidityMode = ValidityPermanent;
    s_WorkingCopy.push_back(std::move(rule));
    return s_WorkingCopy.back().get();
}

void ShowAdded(CDialog* dlg, const Regle* rule)
{
    // The tree has to be rebuilt first, since the new rule has no item to select until then.
    FillRuleTree();
    EnableRuleControls(dlg, SelectRuleInTree(rule));
}

// Answers the refusal's text, null when the file may become a rule.
const char* CheckMessageFile(const char* path)
{
    const MediaType type = GetFileMediaType(path);
    if (type == kMediaNone) {
        return "Type de média non géré";
    }
    if (type != kMediaAudio) {
        return nullptr; // video and image files are taken as they are
    }
    // Audio is opened for a check of its format: it must be readable and have exactly two
    // channels, so a mono file is refused here. The probing object is released on return, and the
    // refusals are string literals, so their pointers stay valid.
    std::unique_ptr<CMedia> source = CreateMedia(GetMediaKind(path));
    if (!source) {
        return "Type de média non géré";
    }
    PCMWAVEFORMAT format{};
    if (!source->ProbeFormat(path, &format)) {
        return "Format du fichier non déterminé ou invalide";
    }
    if (format.nChannels != 2) {
        return "Seuls les fichiers stéréo sont supportés";
    }
    return nullptr;
}

void AddFileRule(CDialog* dlg)
{
    char path[kMaxPath] = "";
    if (!ChooseFile(dlg, path,
                    "Tous (*.*)|*.*|"
                    "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|"
                    "Fichiers vidéo (*.wmv;*.mpg;*.avi;*.mp4;*.mts;*.m2t;*.m2ts;*.ts;*.mkv;*.mov;*.vob;*.3gp)|"
                    "*.wmv;*.mpg;*.avi;*.mp4;*.mts;*.m2t;*.m2ts;*.ts;*.mkv;*.mov;*.vob;*.3gp|"
                    "Fichiers image (*.jpg;*.jpeg;*.bmp;*.png)|*.jpg;*.jpeg;*.bmp;*.png|",
                    "Ajouter un message", 0, nullptr)) {
        return;
    }
    // The check comes before NewRule, so a refused file leaves no trace in the working copy.
    if (const char* refusal = CheckMessageFile(path)) {
        MessageBox(dlg, refusal, "Choix du média", MB_OK);
        return;
    }
    ShowAdded(dlg, NewRule(path, false));
}

void AddFolderRule(CDialog* dlg)
{
    char folder[kMaxPath] = "";
    // Unlike a file, the folder is taken without a look at its contents.
    if (!BrowseForFolder(dlg, nullptr, -1, "Répertoire des messages", folder, sizeof folder, false)) {
        return;
    }
    ShowAdded(dlg, NewRule(folder, true));
}

void DeleteRule(CDialog* dlg)
{
    QTreeWidget* tree = Tree();
    QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
    if (!item) {
        return;
    }
    if (const Regle* rule = RuleOf(item)) {
        if (MessageBox(dlg, "Confirmez-vous la suppression de la règle ?", "Suppression de règles",
                       MB_OKCANCEL) == IDOK) {
            for (auto it = s_WorkingCopy.begin(); it != s_WorkingCopy.end(); ++it) {
                // Found by address, so of two identical rules the selected one goes.
                if (it->get() == rule) {
                    s_WorkingCopy.erase(it);
                    break;
                }
            }
        }
    }
    // Must follow an erased rule at once, as its item still holds the freed address. The rebuild
    // also happens when the user declines, and the selection then returns to the first rule.
    FillRuleTree();
    // Once the last rule is gone there is no root, and the rule controls are disabled.
    EnableRuleControls(dlg, SelectFirstRoot());
}

void SetPreviewState(CDialog* dlg, bool playing)
{
    SetWindowUserData(dlg->Item(IDC_RULES_PREVIEW), playing ? 1 : 0);
    SetDlgItemIcon(dlg, IDC_RULES_PREVIEW, playing ? kIconPreviewPlaying : kIconPreviewIdle);
}

void TogglePreview(CDialog* dlg)
{
    const Regle* rule = GetSelectedRule();
    // Only a file rule with an audio file can be previewed; for any other selection the click does
    // nothing.
    if (!rule || rule->Folder || GetFileMediaType(rule->Path) != kMediaAudio) {
        return;
    }
    if (!g_Preview.IsPlaying()) {
        // The icon changes before playback starts. It returns to idle through the other branch or
        // through WMU_PREVIEW_END, for which Play is given the dialog's handle.
        SetPreviewState(dlg, true);
        g_Preview.Play(rule->Path, dlg->Handle());
    } else {
        (void)g_Preview.Stop();
        SetPreviewState(dlg, false);
    }
}

void OnCommand(CDialog* dlg, int id, unsigned code)
{
    switch (id) {
    case IDOK:
        // The first parameter of WM_CLOSE becomes the dialog's end code: 1 applies the working
        // copy, 0 drops it. Both buttons pass through the same clean-up there.
        dlg->Post(WM_CLOSE, 1, 0);
        return;
    case IDCANCEL:
        dlg->Post(WM_CLOSE, 0, 0);
        return;
    case IDC_RULES_ADD_FILE:
        if (code == STN_CLICKED) {
            AddFileRule(dlg);
        }
        return;
    case IDC_RULES_ADD_FOLDER:
        if (code == STN_CLICKED) {
            AddFolderRule(dlg);
        }
        return;
    case IDC_RULES_DELETE:
        if (code == STN_CLICKED) {
            DeleteRule(dlg);
        }
        return;
    case IDC_RULES_PREVIEW:
        if (code == STN_CLICKED) {
            TogglePreview(dlg);
        }
        return;
    default:
        break;
    }
    Regle* rule = GetSelectedRule();
    // Edits are handled apart from the rest because OnEditChanged looks up the selected rule and
    // copes with there being none.
    if (code == EN_CHANGE) {
        OnEditChanged(dlg, id);
        return;
    }
    if (!rule) {
        return;
    }
    if (id == IDC_RULES_TIMEMODE && code == CBN_SELCHANGE) {
        // The position in the list is stored as the mode, so the entries added in InitDialog must
        // stay in the order of the mode values. The same holds for the validity list.
        rule->TimeMode = uint32_t(dlg->ItemAs<QComboBox>(id)->currentIndex());
        ShowRuleTimes(dlg, *rule);
        RefreshSelectedLabel();
    } else if (id == IDC_RULES_VALIDITY && code == CBN_SELCHANGE) {
        rule->ValidityMode = uint32_t(dlg->ItemAs<QComboBox>(id)->currentIndex());
        if (rule->ValidityMode == ValidityDateRange) {
            // Only a date still at 0 is set to today; dates from an earlier range come back as
            // they were.
            if (rule->ValidityBegin == 0) {
                rule->ValidityBegin = TodayYmd();
            }
            if (rule->ValidityEnd == 0) {
                rule->ValidityEnd = TodayYmd();
            }
        }
        ShowRuleValidity(dlg, *rule);
    } else if (id >= IDC_RULES_MONDAY && id <= IDC_RULES_SUNDAY && code == BN_CLICKED) {
        // Clearing Tuesday, whose bit is 4, takes a full mask of 127 to 123; checking it again
        // restores 127.
        const auto bit = uint32_t(GetWindowUserData(dlg->Item(id)));
        if (IsDlgButtonChecked(dlg, id)) {
            rule->TimeDaysMask |= bit;
        } else {
            rule->TimeDaysMask &= ~bit;
        }
    } else if (id == IDC_RULES_ENABLED && code == BN_CLICKED) {
        rule->Enabled = IsDlgButtonChecked(dlg, id) ? 1 : 0;
        RefreshSelectedLabel();
    }
}

void InitDialog(CDialog* dlg)
{
    // Comes first because Tree() finds the tree through this pointer, and the filling and
    // selection below depend on it.
    s_pDlg = dlg;
    s_pTips[0] = CreateToolTip(IDC_RULES_ADD_FILE, dlg, "Ajouter une règle pour un fichier message");
    s_pTips[1] = CreateToolTip(IDC_RULES_ADD_FOLDER, dlg,
                               "Ajouter une règle pour tous les fichiers messages d'un répertoire");
    s_pTips[2] = CreateToolTip(IDC_RULES_PREVIEW, dlg, "Préécouter (message audio seulement)");
    s_pTips[3] = CreateToolTip(IDC_RULES_DELETE, dlg, "Supprimer la règle");

    const std::pair<int, std::vector<const char*>> lists[] = {
        {IDC_RULES_TIMEMODE, {"Toutes les", "A heure fixe"}},
        {IDC_RULES_UNIT, {"minutes"}},
        {IDC_RULES_DIRMODE, {"Un fichier au hasard"}},
        {IDC_RULES_VALIDITY, {"Permanente", "Plage de dates"}},
    };
    // The lists are filled before a rule is selected, because SetComboIndex compares the index
    // with the number of entries and would show nothing in an empty list.
    for (const auto& [id, entries] : lists) {
        if (auto* c = dlg->ItemAs<QComboBox>(id)) {
            for (const char* e : entries) {
                c->addItem(QString::fromUtf8(e));
            }
        }
    }
    // Monday to Saturday are bits 1 to 6, Sunday bit 0.
    for (int i = 0; i < 7; ++i) {
        // Gives 2 for Monday, up to 64 for Saturday, and 1 for Sunday, where (6 + 1) % 7 is 0.
        // ShowRule reads these bits back, so they must be set before the tree selects its first
        // rule.
        SetWindowUserData(dlg->Item(IDC_RULES_MONDAY + i), intptr_t(1) << ((i + 1) % 7));
    }
    if (QTreeWidget* tree = Tree()) {
        tree->setIconSize(QSize(16, 16));
        QPalette pal = tree->palette();
        pal.setColor(QPalette::Base, ColorRefToQColor(UI_COLOR_FIELD));
        pal.setColor(QPalette::Text, ColorRefToQColor(UI_COLOR_TEXT));
        tree->setPalette(pal);
    }
    FillRuleTree();
    // With an empty list the rule controls start disabled, while the icons for adding a rule stay
    // usable.
    EnableRuleControls(dlg, SelectFirstRoot());
    SetPreviewState(dlg, false);
}

const QBrush* WhiteBrush()
{
    // Static because the caller receives its address and uses the brush after this function has
    // returned.
    static const QBrush s_brush(Qt::white);
    return &s_brush;
}

intptr_t RulesCtlColor(unsigned message, uintptr_t hdc, intptr_t id)
{
    if (message == WM_CTLCOLOREDIT) {
        const Regle* rule = GetSelectedRule();
        const bool timeEdit = id >= IDC_RULES_EVERY_BEGIN_H && id <= IDC_RULES_EVERY_END_M;
        // A period from 2200 to 0600 is marked, while an equal begin and end is not. The
        // fixed-time edits stay normal, as TimeEnd has no part in that mode.
        if (timeEdit && rule && rule->TimeBegin > rule->TimeEnd) {
            // A begin after the end gives no occurrence: the four edits say so.
            SetTextColor(hdc, RGB(255, 255, 255));
            SetBkColor(hdc, RGB(255, 0, 0));
            // The red shows behind the text only in opaque mode; the normal case switches to
            // transparent and leaves the white brush visible.
            SetBkMode(hdc, OPAQUE);
        } else {
            SetTextColor(hdc, UI_COLOR_TEXT);
            SetBkMode(hdc, TRANSPARENT);
        }
        return reinterpret_cast<intptr_t>(WhiteBrush());
    }
    // Everything that is not an edit takes the window's own brush.
    SetTextColor(hdc, UI_COLOR_TEXT);
    SetBkMode(hdc, TRANSPARENT);
    return reinterpret_cast<intptr_t>(g_hbrWindow);
}

} // namespace

const DialogTemplate kRulesTemplate = {
    "Règles de diffusion des messages", 487, 247, "Ms Shell Dlg", 8, kDlgCentre, kItems, std::size(kItems)};

// Builds the tree label from the rule alone. A file rule with frequency 15, begin 0 and end 2359
// gives "Toutes les 15 mns entre 00h00 et 23h59", and a fixed folder rule at 935 gives "Un au
// hasard - A 09h35". With an unknown time mode only the folder prefix remains, which is empty for
// a file.
void FormatRuleLabel(const Regle& rule, char* out, size_t size)
{
    const char* prefix = "";
    if (rule.Folder) {
        switch (rule.DirSelectMode) {
        case DirSelectRandom:
            prefix = "Un au hasard - ";
            break;
        case DirSelectInTurn:
            prefix = "L'un après l'autre - ";
            break;
        case DirSelectAll:
            prefix = "Tous à chaque fois - ";
            break;
        default:
            prefix = "Mode inconnu - ";
            break;
        }
    }
    const unsigned bh = rule.TimeBegin / 100;
    const unsigned bm = rule.TimeBegin % 100;
    const unsigned eh = rule.TimeEnd / 100;
    const unsigned em = rule.TimeEnd % 100;
    if (rule.TimeMode == TimeModeEvery) {
        FormatText(out, size, "%sToutes les %u %s entre %02uh%02u et %02uh%02u", prefix, rule.TimeFrequency,
                   rule.TimeUnit == TimeUnitHours ? "heures" : "mns", bh, bm, eh, em);
    } else if (rule.TimeMode == TimeModeFixed) {
        FormatText(out, size, "%sA %02uh%02u", prefix, bh, bm);
    } else {
        FormatText(out, size, "%s", prefix);
    }
}

// The first match wins: a disabled rule shows as disabled even if its path is missing, and a
// missing path hides the media type. Folders share the image of files with no known type.
int GetRuleIcon(const Regle& rule)
{
    if (!rule.Enabled) {
        return kRuleImageDisabled;
    }
    if (!PathExists(rule)) {
        return kRuleImageMissing;
    }
    if (rule.Folder) {
        return kRuleImageOther;
    }
    switch (GetFileMediaType(rule.Path)) {
    case kMediaAudio:
        return kRuleImageAudio;
    case kMediaVideo:
        return kRuleImageVideo;
    case kMediaImage:
        return kRuleImageImage;
    default:
        return kRuleImageOther;
    }
}

int RunRulesDialog(HWND parent, HINSTANCE instance, std::vector<Regle>* rules)
{
    // Without a list, or while an editor is already open, the answer is 0 and the working copy of
    // the open editor is left alone.
    if (!rules || s_pDlg) {
        return 0;
    }
    s_hInstance = instance;
    s_WorkingCopy.clear();
    for (const Regle& r : *rules) {
        // Each rule is copied, so abandoning the dialog leaves the caller's list as it was.
        s_WorkingCopy.push_back(std::make_unique<Regle>(r));
    }
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    const intptr_t r = DialogBoxParam(kRulesTemplate, owner, RulesDlgProc, 0);
    if (r != 0) {
        // The whole list is replaced, which carries over additions and deletions as well as edits.
        // Pointers the caller held into its vector are no longer valid afterwards.
        rules->clear();
        for (const auto& rule : s_WorkingCopy) {
            rules->push_back(*rule);
        }
    }
    s_WorkingCopy.clear();
    return r != 0 ? 1 : 0;
}

intptr_t RulesDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dlg);
        return 1;
    case WM_COMMAND:
        OnCommand(dlg, int(LoWord(wParam)), HiWord(wParam));
        return 1;
    case WM_NOTIFY:
        // Here wParam is the id of the control that notifies: the tree for a new selection, a
        // picker for a new date.
        if (wParam == uintptr_t(IDC_RULES_TREE)) {
            OnSelectionChanged(dlg);
        } else if (wParam == uintptr_t(IDC_RULES_FROM) || wParam == uintptr_t(IDC_RULES_TO)) {
            OnDateChanged(dlg, int(wParam));
        }
        return 1;
    case WMU_PREVIEW_END:
        (void)g_Preview.Stop();
        // Puts the icon back to idle when the preview ends without a click.
        SetPreviewState(dlg, false);
        return 1;
    case WM_PAINT:
        PaintBackground(dlg, reinterpret_cast<QPainter*>(wParam));
        return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // For these messages wParam is the drawing context and lParam the id of the control, by
        // which the time edits are recognised.
        return RulesCtlColor(message, wParam, lParam);
    case WM_CLOSE:
        // The preview was given this dialog's handle, so it is stopped before the dialog ends.
        if (g_Preview.IsPlaying()) {
            (void)g_Preview.Stop();
        }
        for (ToolTip*& tip : s_pTips) {
            DestroyToolTip(dlg, tip);
            tip = nullptr;
        }
        // Cleared before the dialog ends: a notification arriving after this finds no tree and no
        // selected rule, and a later RunRulesDialog is accepted.
        s_pDlg = nullptr;
        EndDialog(dlg, intptr_t(wParam));
        return 1;
    default:
        return 0;
    }
}
