#pragma once
#include "programme/CAudioProgram.h"
#include "schedule/CGrille.h"
#include "ui/CDialog.h"

#include <vector>

// The modal editor "Règles de diffusion des messages". It edits a working
// copy of the rules; every change of a control goes into the selected rule
// of the copy at once. UI thread only.

// Control ids.
enum : int
{
    IDC_RULES_TREE = 1003,
    IDC_RULES_TIMEMODE = 1066,
    IDC_RULES_FREQUENCY = 1072,
    IDC_RULES_UNIT = 1013,
    IDC_RULES_BETWEEN = 1006,
    IDC_RULES_EVERY_BEGIN_H = 1101,
    IDC_RULES_EVERY_BEGIN_M = 1102,
    IDC_RULES_EVERY_END_H = 1103,
    IDC_RULES_EVERY_END_M = 1104,
    IDC_RULES_FIXED_H = 1098,
    IDC_RULES_FIXED_M = 1099,
    IDC_RULES_DIRMODE = 1001,
    IDC_RULES_MONDAY = 1091, // to 1097, Sunday
    IDC_RULES_SUNDAY = 1097,
    IDC_RULES_VALIDITY = 1081,
    IDC_RULES_FROM_LABEL = 1012,
    IDC_RULES_FROM = 1108,
    IDC_RULES_TO_LABEL = 1011,
    IDC_RULES_TO = 1110,
    IDC_RULES_ENABLED = 40000,
    IDC_RULES_ADD_FILE = 1111,
    IDC_RULES_ADD_FOLDER = 1112,
    IDC_RULES_PREVIEW = 1007,
    IDC_RULES_DELETE = 1113,
};

// Images of the rules tree (Qt::UserRole + 1 of each item holds its index).
enum : int
{
    kRuleImageFileRoot = 0,
    kRuleImageFolderRoot = 1,
    kRuleImageAudio = 2,
    kRuleImageVideo = 3,
    kRuleImageImage = 4,
    kRuleImageOther = 5,
    kRuleImageMissing = 6,
    kRuleImageDisabled = 7,
};

// Edits a copy of *rules. Answers 1 when closed with "Appliquer" (*rules then
// holds the edited rules, in the editor's order), 0 otherwise (*rules is
// untouched).
int RunRulesDialog(HWND parent, HINSTANCE instance, std::vector<Regle>* rules);

intptr_t RulesDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kRulesTemplate;

// The text of a rule's tree item ("Toutes les 15 mns entre 00h00 et 23h59").
void FormatRuleLabel(const Regle& rule, char* out, size_t size);
// The tree image of a rule.
int GetRuleIcon(const Regle& rule);
