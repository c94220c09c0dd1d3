#pragma once
#include "ui/CDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

// Clicks a control of a dialog near its left edge, where a check box or a
// radio has its box: Qt takes a click only on the box or on its text.
inline void ClickItem(CDialog* dlg, int id)
{
    QWidget* w = dlg->Item(id);
    QTest::mouseClick(w, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(6, w->height() / 2));
}

// Types into an edit as the operator does: everything selected, then keys.
inline void Type(CDialog* dlg, int id, const char* keys)
{
    auto* e = dlg->ItemAs<QLineEdit>(id);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(keys));
}

// Chooses a row of a combo box as a click in its list does.
inline void Choose(CDialog* dlg, int id, int index)
{
    auto* c = dlg->ItemAs<QComboBox>(id);
    c->setCurrentIndex(index);
    emit c->activated(index);
}

// The visible dialog of a title that has not ended, or null.
inline CDialog* FindDialog(const char* title)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<CDialog*>(w);
        if (d && d->isVisible() && !d->IsEnded() && d->windowTitle() == QString::fromUtf8(title)) {
            return d;
        }
    }
    return nullptr;
}
