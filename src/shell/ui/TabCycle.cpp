/*
 * Catches Tab presses for the whole application, finds which pane control the focused widget lies
 * in, and moves the focus to the next or previous pane. eventFilter takes the press, ControlName
 * names the pane, and Target picks the destination from that name and the view on show. With
 * FrmMessages on show and its preview open, Tab runs tvNavigator, tvMessages, edtMessagePane,
 * tvConnections and back to tvNavigator; Shift+Tab runs the same ring the other way.
 */
#include "shell/ui/TabCycle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QSplitter>
#include <QWidget>
#include <utility>
#include <vector>

namespace cvp {

TabCycle::TabCycle(QWidget* window, std::function<QString()> currentView,
                   std::function<QWidget*(const QString&)> viewWidget)
    : QObject(window), window_(window), currentView_(std::move(currentView)), viewWidget_(std::move(viewWidget)) {
    // Installed on the application, since a filter on the window alone would not see keys before
    // its child widgets handle them.
    qApp->installEventFilter(this);
}

TabCycle::~TabCycle() { qApp->removeEventFilter(this); }

QString TabCycle::ControlName(QWidget* w) {
    static const QStringList known{
        QStringLiteral("tvNavigator"), QStringLiteral("tvConnections"), QStringLiteral("tvServers"),
        QStringLiteral("tvWorkgroups"), QStringLiteral("tvQueue"),      QStringLiteral("tvMessages"),
        QStringLiteral("edtMessagePane"), QStringLiteral("edtErrorLog"), QStringLiteral("edtEventLog"),
        QStringLiteral("tvDLFiles"),    QStringLiteral("tvTrash")};
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (known.contains(p->objectName()))
            return p->objectName();
        // An item view outside the list counts as a pane too. Without a name it becomes "?tree",
        // which matches no case in Target, so Tab leads to the connections and Shift+Tab to the
        // navigator.
        if (qobject_cast<QAbstractItemView*>(p))
            return p->objectName().isEmpty() ? QStringLiteral("?tree") : p->objectName();
    }
    return {};
}

QWidget* TabCycle::Target(QWidget* focused, bool backward) const {
    const QString name = ControlName(focused);
    if (name.isEmpty())
        return nullptr;
    auto find = [this](const char* objectName) -> QWidget* {
        return window_->findChild<QWidget*>(QString::fromLatin1(objectName));
    };
    auto previewCollapsed = [this] {
        auto* split = window_->findChild<QSplitter*>(QStringLiteral("tdcSplitMessage"));
        // Sizes of {400, 2} count as collapsed, {300, 120} do not; without the splitter the
        // preview counts as open.
        return split && split->sizes().size() >= 2 && split->sizes()[1] <= 2;  // a minimised pane keeps 2 pixels
    };
    // The control of the visible view, in a given order of the views.
    const QString current = currentView_();
    auto visibleControl = [&](const std::vector<std::pair<const char*, const char*>>& order) -> QWidget* {
        for (const auto& [view, control] : order)
            if (current == QLatin1String(view)) {
                QWidget* v = viewWidget_(current);
                if (!v)
                    return nullptr;
                // findChild searches only below v, so a view that is itself the control needs this
                // test.
                if (v->objectName() == QLatin1String(control))
                    return v;
                return v->findChild<QWidget*>(QString::fromLatin1(control));
            }
        // A view missing from the order gives null, and eventFilter then leaves the focus where it
        // is.
        return nullptr;
    };
    QWidget* navigator = find("tvNavigator");
    if (!backward) {
        if (name == QLatin1String("tvNavigator"))
            return visibleControl({{"FrmServers", "tvServers"},
                                   {"FrmWorkgroups", "tvWorkgroups"},
                                   {"FrmErrorLog", "edtErrorLog"},
                                   {"FrmNotices", "edtEventLog"},
                                   {"FrmQueue", "tvQueue"},
                                   {"FrmDownloadedFiles", "tvDLFiles"},
                                   {"FrmTrash", "tvTrash"},
                                   {"FrmMessages", "tvMessages"}});
        if (name == QLatin1String("tvConnections"))
            return navigator;
        if (name == QLatin1String("tvMessages"))
            return previewCollapsed() ? find("tvConnections") : find("edtMessagePane");
        return find("tvConnections");
    }
    if (name == QLatin1String("edtMessagePane"))
        return find("tvMessages");
    if (name == QLatin1String("tvNavigator"))
        return find("tvConnections");
    if (name == QLatin1String("tvConnections"))
        return visibleControl({{"FrmServers", "tvServers"},
                               {"FrmWorkgroups", "tvWorkgroups"},
                               {"FrmErrorLog", "edtErrorLog"},
                               {"FrmMessages", previewCollapsed() ? "tvMessages" : "edtMessagePane"},
                               {"FrmNotices", "edtEventLog"},
                               {"FrmQueue", "tvQueue"},
                               {"FrmDownloadedFiles", "tvDLFiles"},
                               {"FrmTrash", "tvTrash"}});
    return navigator;
}

bool TabCycle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // The key goes to the control that has the focus.
            auto* focused = qobject_cast<QWidget*>(watched);
            // Presses also pass here for the native window object, which is no QWidget, and for
            // dialogs, whose window() differs; both keep Qt's own handling.
            if (focused && focused->window() == window_ && !ControlName(focused).isEmpty()) {
                // Shift+Tab usually arrives as Key_Backtab, but Key_Tab with Shift means the same.
                const bool backward = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                if (QWidget* target = Target(focused, backward))
                    target->setFocus(Qt::TabFocusReason);
                // Consumed even without a target; otherwise Qt would move the focus between the
                // controls inside the pane.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace cvp
