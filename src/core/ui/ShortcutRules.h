#pragma once
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QKeyEvent;
class QWidget;

namespace cvp {

// Which key shortcuts answer a key while a widget has the focus, by the rules
// of context that Qt's shortcut map applies to actions and QShortcut objects
// (window, application, widget, widget with children). Two that answer the
// same key make it ambiguous: Qt then fires neither.

// The actions and QShortcut objects of `focus`'s window that answer `key`
// while `focus` has the focus. Hidden actions never answer; with
// `enabledOnly` false a disabled one counts too (it may be enabled later).
std::vector<QObject*> ShortcutsAnswering(QWidget* focus, const QKeySequence& key, bool enabledOnly);

// Whether the object answers only while the focus is on its widget or inside
// it (a view's own key), not anywhere in its window.
bool IsOwnKey(const QObject* shortcut);

// Whether `focus` (or a widget above it) takes the key for itself before any
// shortcut does, as a text control takes Ctrl+X: Qt's shortcut override,
// asked without the help of OwnKeysFirst.
bool ControlTakesKey(QWidget* focus, const QKeySequence& key);

// The view's own key that OwnKeysFirst lets win for `key` in `focus`: the one
// enabled own key that answers there when the control does not take the key
// itself; null when there is none, or more than one (a clash of the view's
// own).
QObject* OwnKeyFor(QWidget* focus, const QKeySequence& key);

// What a key press asks for, as a one-key sequence.
QKeySequence KeyOf(const QKeyEvent& event);

// Lets a view's own keys go before the main window's while the focus is
// inside the view: Ctrl+A selects the queue's jobs rather than running Edit,
// Select All, which then serves every other place. Installed on the
// application; it acts only on the focus widget's key events.
class OwnKeysFirst : public QObject {
public:
    explicit OwnKeysFirst(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The own key taken at the shortcut override, fired at its key press.
    QPointer<QWidget> pendingFocus_;
    QKeySequence pendingKey_;
    QPointer<QObject> pending_;
};

}  // namespace cvp
