#include "core/ui/ToolbarLayout.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <charconv>

#include "core/base/IniFile.h"

namespace cvp {

namespace {

std::string Section(const QToolBar* t) { return t->objectName().toStdString() + "Buttons"; }

// The check box of a control item, or nullptr.
QCheckBox* CheckBoxOf(QToolBar* toolbar, QAction* a) {
    if (auto* wa = qobject_cast<QWidgetAction*>(a))
        if (auto* cb = qobject_cast<QCheckBox*>(wa->defaultWidget())) return cb;
    return qobject_cast<QCheckBox*>(toolbar->widgetForAction(a));
}

// Separators, buttons and submenus are keyed by their own names.
bool IsItem(QToolBar* toolbar, QAction* a) {
    if (CheckBoxOf(toolbar, a)) return false;
    return a->isSeparator() || !toolbar->widgetForAction(a) ||
           qobject_cast<QToolButton*>(toolbar->widgetForAction(a)) != nullptr;
}

}  // namespace

void SaveToolbarLayout(IniFile& ini, QToolBar* toolbar, int minWidth) {
    const std::string s = Section(toolbar);
    ini.WriteString(s, "ShowCaptions", toolbar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? "1" : "0");
    ini.WriteString(s, "MinWidth", std::to_string(minWidth));
    for (QAction* a : toolbar->actions()) {
        if (QCheckBox* cb = CheckBoxOf(toolbar, a)) {
            if (!cb->objectName().isEmpty()) ini.WriteString(s, cb->objectName().toStdString(), a->isVisible() ? "1" : "0");
        } else if (IsItem(toolbar, a) && !a->objectName().isEmpty()) {
            ini.WriteString(s, a->objectName().toStdString(), a->isVisible() ? "1" : "0");
        }
    }
}

void LoadToolbarLayout(IniFile& ini, QToolBar* toolbar) {
    const std::string s = Section(toolbar);
    toolbar->setUpdatesEnabled(false);
    int width = 0;
    if (ini.ReadString(s, "ShowCaptions", "0") == "1") {
        toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        const std::string text = ini.ReadString(s, "MinWidth", "0");
        const auto r = std::from_chars(text.data(), text.data() + text.size(), width);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) width = 50;
    }
    toolbar->setProperty("Tag", width);
    for (QAction* a : toolbar->actions()) {
        QCheckBox* cb = CheckBoxOf(toolbar, a);
        const QString name = cb ? cb->objectName() : a->objectName();
        if (!cb && !IsItem(toolbar, a)) continue;
        if (!name.isEmpty()) {
            const std::string v = ini.ReadString(s, name.toStdString(), "");
            if (!v.empty()) a->setVisible(v == "1");
        }
        if (width > 0 && !a->isSeparator() && !cb) {
            if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(a))) {
                int w = width;
                if (a->menu()) w += button->popupMode() == QToolButton::MenuButtonPopup ? 20 : 5;
                SetButtonMinimumWidth(button, w);
            }
        }
    }
    toolbar->setUpdatesEnabled(true);
}

void SetButtonMinimumWidth(QToolButton* button, int width) {
    button->setMinimumWidth(0);
    if (width > 0)
        button->setMinimumWidth(std::max(width, button->sizeHint().width()));
}

}  // namespace cvp
