#pragma once
#include "ui/CDialog.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

// Clicks a control of a dialog near its left edge, where a check box or a
// radio has its box: Qt takes a click only on the box or on its text.
inline void ClickItem(CDialog* dlg, int id)
{
    QWidget* w = dlg->Item(id);
    QTest::mouseClick(w, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(6, w->height() / 2));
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
