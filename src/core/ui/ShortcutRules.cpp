#include "core/ui/ShortcutRules.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QWidget>
#include <set>

namespace cvp {

namespace {

// Set while ControlTakesKey asks the focus: OwnKeysFirst stays out of it.
bool g_asking = false;

bool HasKey(const QList<QKeySequence>& keys, const QKeySequence& key) {
    for (const QKeySequence& k : keys)
        if (!k.isEmpty() && k == key)
            return true;
    return false;
}

// Whether a shortcut of this context, anchored at `anchor`, answers while
// `focus` has the focus.
bool AnchorAnswers(Qt::ShortcutContext context, const QWidget* anchor, const QWidget* focus) {
    if (!anchor->isVisible() || !anchor->isEnabled())
        return false;
    switch (context) {
        case Qt::ApplicationShortcut: return true;
        case Qt::WidgetShortcut: return anchor == focus;
        case Qt::WidgetWithChildrenShortcut:
            // Up to the window, through the popups a widget owns.
            for (const QWidget* w = focus; w; w = w->parentWidget()) {
                if (w == anchor)
                    return true;
                if (w->isWindow() && w->windowType() != Qt::Popup)
                    break;
            }
            return false;
        case Qt::WindowShortcut: return anchor->window() == focus->window();
    }
    return false;
}

// An action answers through any widget it was added to; one in a menu
// answers through the menu's own entry (a menu bar's menu through the bar).
bool ActionAnswers(Qt::ShortcutContext context, const QAction* a, const QWidget* focus, int depth = 0) {
    if (depth > 16)
        return false;
    for (QObject* o : a->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            if (ActionAnswers(context, menu->menuAction(), focus, depth + 1))
                return true;
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            if (AnchorAnswers(context, w, focus))
                return true;
        }
    }
    return false;
}

bool Answers(QObject* o, const QKeySequence& key, const QWidget* focus, bool enabledOnly) {
    if (auto* a = qobject_cast<QAction*>(o))
        return a->isVisible() && (!enabledOnly || a->isEnabled()) && HasKey(a->shortcuts(), key) &&
               ActionAnswers(a->shortcutContext(), a, focus);
    if (auto* s = qobject_cast<QShortcut*>(o)) {
        const auto* anchor = qobject_cast<const QWidget*>(s->parent());
        return (!enabledOnly || s->isEnabled()) && HasKey(s->keys(), key) && anchor &&
               AnchorAnswers(s->context(), anchor, focus);
    }
    return false;
}

}  // namespace

std::vector<QObject*> ShortcutsAnswering(QWidget* focus, const QKeySequence& key, bool enabledOnly) {
    std::vector<QObject*> out;
    if (!focus || key.isEmpty())
        return out;
    QWidget* window = focus->window();
    std::set<QObject*> seen;
    auto consider = [&](QObject* o) {
        if (seen.insert(o).second && Answers(o, key, focus, enabledOnly))
            out.push_back(o);
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets)
        for (QAction* a : w->actions())
            consider(a);
    for (QShortcut* s : window->findChildren<QShortcut*>())
        consider(s);
    return out;
}

bool IsOwnKey(const QObject* shortcut) {
    Qt::ShortcutContext c = Qt::WindowShortcut;
    if (auto* a = qobject_cast<const QAction*>(shortcut))
        c = a->shortcutContext();
    else if (auto* s = qobject_cast<const QShortcut*>(shortcut))
        c = s->context();
    return c == Qt::WidgetShortcut || c == Qt::WidgetWithChildrenShortcut;
}

bool ControlTakesKey(QWidget* focus, const QKeySequence& key) {
    if (!focus || key.isEmpty())
        return false;
    const QKeyCombination k = key[0];
    QKeyEvent probe(QEvent::ShortcutOverride, k.key(), k.keyboardModifiers());
    probe.ignore();
    const bool was = g_asking;
    g_asking = true;
    QCoreApplication::sendEvent(focus, &probe);
    g_asking = was;
    return probe.isAccepted();
}

QObject* OwnKeyFor(QWidget* focus, const QKeySequence& key) {
    if (!focus || key.isEmpty())
        return nullptr;
    // Only the focus chain can hold a key of its own.
    QObject* found = nullptr;
    std::set<QObject*> seen;
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        for (QAction* a : w->actions()) {
            if (!seen.insert(a).second || !IsOwnKey(a) || !Answers(a, key, focus, true))
                continue;
            if (found)
                return nullptr;  // two of the view's own: left to Qt, which reports it
            found = a;
        }
        if (w->isWindow())
            break;
    }
    for (QShortcut* s : focus->window()->findChildren<QShortcut*>())
        if (IsOwnKey(s) && seen.insert(s).second && Answers(s, key, focus, true)) {
            if (found)
                return nullptr;
            found = s;
        }
    if (!found || ControlTakesKey(focus, key))
        return nullptr;
    return found;
}

QKeySequence KeyOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
        key == Qt::Key_Meta)
        return {};
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

bool OwnKeysFirst::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || g_asking)
        return false;
    auto* focus = qobject_cast<QWidget*>(watched);
    // The focus widget's own event, not its parents' turns with it.
    if (!focus || focus != QApplication::focusWidget())
        return false;
    const QKeySequence key = KeyOf(*static_cast<QKeyEvent*>(event));
    if (type == QEvent::ShortcutOverride) {
        pending_ = nullptr;
        QObject* own = OwnKeyFor(focus, key);
        if (!own)
            return false;
        // The key press comes to the focus widget now instead of the shortcut.
        pendingFocus_ = focus;
        pendingKey_ = key;
        pending_ = own;
        event->accept();
        return true;
    }
    if (!pending_ || pendingFocus_ != focus || pendingKey_ != key)
        return false;
    QPointer<QObject> own = pending_;
    pending_ = nullptr;
    if (auto* a = qobject_cast<QAction*>(own.data())) {
        if (a->isEnabled())
            a->trigger();
    } else if (auto* s = qobject_cast<QShortcut*>(own.data())) {
        if (s->isEnabled())
            emit s->activated();
    }
    return true;
}

}  // namespace cvp
