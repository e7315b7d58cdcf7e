#pragma once
// Helpers of the window tests: an INI store in memory and a wait that keeps
// the Qt event loop running.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Whether a menu of that title lists the action.
inline bool InMenu(QAction* action, const QString& title) {
    for (QObject* o : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o); menu && menu->title() == title)
            return true;
    return false;
}

// A top-level window of type W on show once one appears (a window that is
// not modal: a search window, the compose window); null after `ms`.
template <class W>
W* ShownWindow(int ms = 5000) {
    W* found = nullptr;
    WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* x = qobject_cast<W*>(w); x && x->isVisible())
                    found = x;
            return found != nullptr;
        },
        ms);
    return found;
}

// The accelerator letters that more than one control of a window claims,
// one "Alt+X: caption | caption" line each. A control claims its letter when
// it is shown in the window and is a button (push, check, radio, tool), a
// group box or a label that stands for a buddy.
inline std::vector<std::string> MnemonicClashes(QWidget* window) {
    std::map<QString, QStringList> byKey;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            text = l->text();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            byKey[key.toString()] << text;
    }
    std::vector<std::string> clashes;
    for (const auto& [key, captions] : byKey)
        if (captions.size() > 1)
            clashes.push_back((key + ": " + captions.join(QStringLiteral(" | "))).toStdString());
    return clashes;
}

// Runs `act`, which opens a modal window of type W (named `name` when
// given), and hands the window to `look` while it is open; `look` closes
// it. False when none opened.
template <class W>
bool WhileOpen(const std::function<void()>& act, const std::function<void(W&)>& look, const QString& name = {}) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (seen || !w || (!name.isEmpty() && w->objectName() != name))
            return;
        seen = true;
        poll.stop();
        look(*w);
    });
    poll.start();
    act();
    poll.stop();
    return seen;
}

}  // namespace cvp::test
