#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace cvp {

// Tab and Shift+Tab in the main window move the focus between its panes
// (navigator, the control of the view on show, the message pane, the
// connections) instead of between the controls of one pane. The cycle sees
// the keys before the controls do; keys with Ctrl or Alt are left alone.
class TabCycle : public QObject {
    Q_OBJECT
public:
    // `currentView` names the view on show; `viewWidget` gives a view's widget.
    TabCycle(QWidget* window, std::function<QString()> currentView,
             std::function<QWidget*(const QString&)> viewWidget);
    ~TabCycle() override;

    // The control that takes the focus from `focused`; null when the key is
    // left to the control.
    QWidget* Target(QWidget* focused, bool backward) const;
    // The named pane control `w` belongs to; empty when none.
    static QString ControlName(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<QString()> currentView_;
    std::function<QWidget*(const QString&)> viewWidget_;
};

}  // namespace cvp
