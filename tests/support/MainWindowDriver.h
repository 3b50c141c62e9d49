#pragma once

#include "main/Formwl.h"

#include <QStringList>
#include <QTreeWidget>

// Drives the main window's tree and file list as a user's clicks do.
namespace testing {

inline QTreeWidgetItem* findNode(Formwl* w, const QString& text)
{
    return w->TV->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

inline void clickFolder(Formwl* w, QTreeWidgetItem* node)
{
    w->TV->setCurrentItem(node);
    w->TV_NodeClick(node);
    w->TV_Click();
}

inline void clickFolder(Formwl* w, const QString& text)
{
    clickFolder(w, findNode(w, text));
}

// Selects the listed item of that name, adding it to the list first when it is not there.
inline void selectFile(Formwl* w, const QString& name)
{
    const QList<QTreeWidgetItem*> found = w->LV->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) {
        w->LV->setCurrentItem(found.first());
        return;
    }
    w->LV->setColumnCount(qMax(1, w->LV->columnCount()));
    w->LV->setCurrentItem(new QTreeWidgetItem(w->LV, {name}));
}

inline QStringList listedNames(QTreeWidget* lv)
{
    QStringList names;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        names.append(lv->topLevelItem(i)->text(0));
    return names;
}

} // namespace testing
