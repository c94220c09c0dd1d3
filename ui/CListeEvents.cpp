#include "ui/CListeEvents.h"

#include "schedule/CCalendrier.h"
#include "schedule/CJournee.h"
#include "ui/DialogLook.h"
#include "ui/RulesDialog.h"
#include "core/Trace.h"
#include "schedule/ScheduleMessages.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

CListeEvents g_ListeEvents;
HWND g_hListeEventsDlg = kNoWindow;

namespace {

// Positions are dialog units: the list's 216 units become 324 pixels, enough for the 300 pixels of
// columns. The icon needs kNotify, without which its clicks would not reach the procedure as
// WM_COMMAND.
const DialogItem kItems[] = {
    {Ctl::ListView, IDC_EVENTS_LIST, "", 7, 7, 216, 187, kBorder},
    {Ctl::Icon, IDC_EVENTS_RULES, "", 195, 199, 21, 20, kNotify, 206},
};

struct Column
{
    const char* heading;
    int width; // pixels
    Qt::Alignment alignment;
};
const Column kColumns[] = {
    {"Heure", 50, Qt::AlignLeft | Qt::AlignVCenter},
    {"Type", 100, Qt::AlignHCenter | Qt::AlignVCenter},
    {"", 150, Qt::AlignHCenter | Qt::AlignVCenter},
};

// The dialog's state. The pointer clears itself when the dialog goes with
// its owner without a WM_CLOSE.
QPointer<CDialog> s_pDlg;
HINSTANCE s_hInstance = nullptr;
ToolTip* s_pRulesTip = nullptr;

QTreeWidget* List()
{
    return s_pDlg ? s_pDlg->ItemAs<QTreeWidget>(IDC_EVENTS_LIST) : nullptr;
}

// Counts the whole rows that fit in the view, measured on the first row: a 300-pixel viewport with
// 17-pixel rows gives 17. An empty list has no row to measure and answers 1, so callers never
// compute with zero.
int RowsPerPage(QTreeWidget* list)
{
    const int rowHeight =
        list->topLevelItemCount() > 0 ? list->visualItemRect(list->topLevelItem(0)).height() : 0;
    return rowHeight > 0 ? std::max(1, list->viewport()->height() / rowHeight) : 1;
}

void EnsureRowVisible(QTreeWidget* list, int row)
{
    if (QTreeWidgetItem* item = list->topLevelItem(row)) {
        list->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

void SelectRow(QTreeWidget* list, int row)
{
    // topLevelItem answers null for a row out of range, which makes the call do nothing.
    if (QTreeWidgetItem* item = list->topLevelItem(row)) {
        list->setCurrentItem(item);
        item->setSelected(true);
    }
}

void SetUpList(QTreeWidget* list)
{
    list->setColumnCount(int(std::size(kColumns)));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows); // full-row selection
    // Selecting a row does not scroll by itself: the scroll position is set
    // on purpose by Fill and SelectCurrentRow.
    list->setAutoScroll(false);
    auto* header = new QTreeWidgetItem;
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        header->setText(c, QString::fromUtf8(kColumns[c].heading));
        header->setTextAlignment(c, kColumns[c].alignment);
        list->setColumnWidth(c, kColumns[c].width);
    }
    // The tree widget takes ownership of the header item here.
    list->setHeaderItem(header);
    list->header()->setStretchLastSection(false);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, ColorRefToQColor(UI_COLOR_BACKGROUND));
    pal.setColor(QPalette::Text, ColorRefToQColor(UI_COLOR_TEXT));
    list->setPalette(pal);
}

// The rules editor on a copy of the rules; "Appliquer" replaces the rules,
// saves them and has today's programme generated again, whose end refreshes
// the list.
void EditRules(CDialog* dlg)
{
    std::vector<Regle> rules = g_Grille.CopyRules();
    if (!RunRulesDialog(dlg->Handle(), s_hInstance, &rules)) {
        return;
    }
    g_Grille.ReplaceRules(rules);
    if (!g_Grille.Save()) {
        Trace(true, "Regles.ini non enregistré : %s\n", g_Grille.GetPath());
    }
    g_Calendrier.SetSuspended(true, WMU_GENERATE_DAY, GenRegenerateToday);
}

} // namespace

const DialogTemplate kListeEventsTemplate = {
    "Programmation du jour", 230, 223, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

bool CListeEvents::Open(HWND parent, HINSTANCE instance)
{
    // A second Open leaves the existing dialog alone and answers false.
    if (s_pDlg) {
        return false;
    }
    s_hInstance = instance;
    // The cast gives null when the receiver is not a widget, and the dialog then has no owner.
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    CreateDialogParam(kListeEventsTemplate, owner, ListeEventsDlgProc, reinterpret_cast<intptr_t>(this));
    return true;
}

bool CListeEvents::Refresh()
{
    return s_pDlg ? Reload() : false;
}

bool CListeEvents::SelectCurrent()
{
    return s_pDlg ? SelectCurrentRow() : false;
}

// The order matters: Fill first restores the user's selection and scroll position, then
// SelectCurrentRow overrides them if an event is still pending. With none pending, the restored
// state stays.
bool CListeEvents::Reload()
{
    (void)Fill();
    (void)SelectCurrentRow();
    return true;
}

bool CListeEvents::Fill()
{
    QTreeWidget* list = List();
    if (!list) {
        return false;
    }
    // Selection, top row and page size must be read before clear(), which deletes the items they
    // are measured on. A current item that is not selected counts as no selection, -1.
    QTreeWidgetItem* current = list->currentItem();
    const int selected = current && current->isSelected() ? list->indexOfTopLevelItem(current) : -1;
    QTreeWidgetItem* topItem = list->itemAt(0, 0);
    const int top = topItem ? list->indexOfTopLevelItem(topItem) : 0;
    const int perPage = RowsPerPage(list);

    list->clear();
    CJournee* day = g_Calendrier.GetJournee();
    const QBrush field(ColorRefToQColor(UI_COLOR_FIELD));
    uint8_t attached = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    char typeName[32];
    char displayName[kMaxPath];
    // The loop ends when GetEventInfo answers false for an index past the last event. Attached
    // events are skipped, so a row number can be smaller than the event's index in the day.
    for (int32_t i = 0; day->GetEventInfo(i, &attached, &hour, &minute, typeName, displayName); ++i) {
        if (attached) {
            continue;
        }
        char time[16];
        // Both parts are padded to two digits: hour 8, minute 5 gives "08:05".
        FormatText(time, sizeof time, "%02u:%02u", unsigned(hour), unsigned(minute));
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::fromUtf8(time));
        item->setText(1, QString::fromUtf8(typeName));
        item->setText(2, QString::fromUtf8(displayName));
        for (int c = 0; c < int(std::size(kColumns)); ++c) {
            item->setTextAlignment(c, kColumns[c].alignment);
            item->setBackground(c, field);
        }
        list->addTopLevelItem(item);
    }
    // Lays the new rows out now, so that the scroll range already holds them
    // when a row is made visible below.
    list->doItemsLayout();

    // The old row number is kept, not the old event: with row 9 selected and six rows left, row 5
    // is selected. For the scroll, a former top row of 3 with 8 rows per page makes row 10
    // visible.
    if (selected >= 0 && list->topLevelItemCount() > 0) {
        SelectRow(list, std::min(selected, list->topLevelItemCount() - 1));
        // Back to the scroll position of before the refill, as far as the
        // new rows allow: the last row of that page made visible.
        EnsureRowVisible(list, std::min(top + perPage - 1, list->topLevelItemCount() - 1));
    }
    return true;
}

bool CListeEvents::SelectCurrentRow()
{
    QTreeWidget* list = List();
    if (!list) {
        return false;
    }
    uint32_t index = 0;
    uint32_t row = 0;
    // The list holds exactly the events that are not virgules, in list
    // order, so the event's row among those is its row in the list.
    if (!g_Calendrier.GetJournee()->FindFirstPending(false, &index, &row) ||
        int(row) >= list->topLevelItemCount()) {
        // With nothing pending the selection is left untouched, and this still counts as success.
        return true;
    }
    // Aims half a page beyond the pending row, so that scrolling down also shows what follows it.
    // With row 10, 8 rows per page and 30 rows, row 14 is brought into view; near the end the
    // target is held to the last row.
    const int target = std::min(int(row) + RowsPerPage(list) / 2, list->topLevelItemCount() - 1);
    EnsureRowVisible(list, target);
    SelectRow(list, int(row));
    list->setFocus();
    return true;
}

intptr_t ListeEventsDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* self = reinterpret_cast<CListeEvents*>(dlg->UserData());
    if (IsCtlColorMessage(message)) {
        return LookCtlColor(wParam, g_hbrField); // every control, edits or not
    }
    switch (message) {
    case WM_INITDIALOG:
        dlg->SetUserData(lParam);
        self = reinterpret_cast<CListeEvents*>(lParam);
        s_pDlg = dlg;
        g_hListeEventsDlg = dlg->Handle();
        // A list that went with its owner got no WM_CLOSE: its tip goes now.
        DestroyToolTip(dlg, s_pRulesTip);
        s_pRulesTip = CreateToolTip(IDC_EVENTS_RULES, dlg, "Règles des messages");
        if (auto* list = dlg->ItemAs<QTreeWidget>(IDC_EVENTS_LIST)) {
            SetUpList(list);
        }
        if (self) {
            (void)self->Reload();
        }
        return 1;
    case WM_COMMAND:
        switch (wParam) {
        case IDOK:
            dlg->Post(WM_CLOSE, 0, 0);
            break;
        case IDC_EVENTS_RULES:
            EditRules(dlg);
            break;
        default:
            break;
        }
        return 1;
    case WM_CLOSE:
        DestroyToolTip(dlg, s_pRulesTip);
        s_pRulesTip = nullptr;
        s_pDlg = nullptr;
        g_hListeEventsDlg = kNoWindow;
        DestroyWindow(dlg);
        return 1;
    default:
        return 0;
    }
}
