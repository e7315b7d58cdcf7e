// Mouse input as the window system delivers it. QTest's widget overloads
// hand the event straight to the widget; these go through the top-level
// window, so that a modal window blocks them and a right click asks for
// the context menu, as a real click does.
#pragma once
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

namespace cvp::test {

inline void SystemClick(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint pos = {},
                        Qt::KeyboardModifiers modifiers = {}) {
    if (pos.isNull())
        pos = w->rect().center();
    QWindow* window = w->window()->windowHandle();
    QTest::mouseClick(window, button, modifiers, window->mapFromGlobal(w->mapToGlobal(pos)));
}

// A toolbar item's click: on its button, or, when the toolbar is too
// narrow to show it, through the toolbar's extension button and its menu.
// False when the item is on no toolbar or could not be reached.
inline bool ClickToolbarItem(QAction* item) {
    for (QObject* o : item->associatedObjects()) {
        auto* bar = qobject_cast<QToolBar*>(o);
        if (!bar)
            continue;
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(item)); b && b->isVisible()) {
            SystemClick(b);
            return true;
        }
        auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        if (!more || !more->isVisible())
            return false;
        bool clicked = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (menu->actions().contains(item)) {
                SystemClick(menu, Qt::LeftButton, menu->actionGeometry(item).center());
                clicked = true;
            } else {
                menu->close();
            }
        });
        SystemClick(more);
        QTest::qWait(150);
        return clicked;
    }
    return false;
}

}  // namespace cvp::test
