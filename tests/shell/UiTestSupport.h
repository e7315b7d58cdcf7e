#pragma once
// Helpers of the window tests: an INI store in memory and a wait that keeps
// the Qt event loop running.
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>

#include "services/StartupServices.h"
#include "shell/MapIni.h"

namespace cvp::test {

// A navigator node by its depth, tag (Qt::UserRole) and parent's tag (0 for
// a root); null when there is none.
inline QTreeWidgetItem* FindNavigatorItem(QTreeWidget* tree, int depth, int tag, int parentTag) {
    QTreeWidgetItem* found = nullptr;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* it, int d) {
        const int ptag = it->parent() ? it->parent()->data(0, Qt::UserRole).toInt() : 0;
        if (!found && d == depth && it->data(0, Qt::UserRole).toInt() == tag && ptag == parentTag)
            found = it;
        for (int i = 0; i < it->childCount(); ++i)
            walk(it->child(i), d + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return found;
}

inline bool WaitFor(const std::function<bool()>& f, int ms = 5000) {
    for (int i = 0; i < ms / 10 && !f(); ++i)
        QTest::qWait(10);
    return f();
}

}  // namespace cvp::test
