#pragma once
#include <QWidget>
#include <functional>
#include <map>

#include "services/ui/ShellRegistry.h"

class QLabel;
class QStackedWidget;

namespace cvp {

// The workspace pane (`pnlWorkspace`): `pnlWorkspaceTitle` over one page per
// view ("<form name>Page"), at most one of them on show. The eight views of
// the program's own form names keep their place, title and focus control;
// other form names get a page of their own.
class Workspace : public QWidget {
    Q_OBJECT
public:
    Workspace(const ShellRegistry& registry, QWidget* parent = nullptr);

    QLabel* pnlWorkspaceTitle = nullptr;

    // Makes the pages of the known form names in their order. `content`
    // builds a page's widget (null: a placeholder says the view is not
    // available); `splash` is told what is being made.
    using ContentMaker = std::function<QWidget*(const QString& name, const QString& caption, QWidget* page)>;
    void CreateKnownViews(const ContentMaker& content, const std::function<void(const char*)>& splash);
    // One more page (a form name the window does not know).
    QWidget* AddView(const QString& name, const QString& caption, const ContentMaker& content);

    // A view that lives outside the workspace (the connections pane): it has
    // no page, but ViewWidget finds it.
    void AddOutsideView(const QString& formName, QWidget* widget) { pluginViews_[formName] = widget; }

    QWidget* View(const QString& formName) const;
    QWidget* ViewWidget(const QString& formName) const;
    QString CurrentView() const;
    void RegisterView(const QString& formName, QWidget* widget, QWidget* focusWidget,
                      std::function<void()> updateButtons);
    // Shows the view, sets the title and the focus, and brings the commands
    // of the first four views up to date; a name without a view hides them all.
    void ShowForm(const QString& formName);

private:
    const ShellRegistry& registry_;
    QStackedWidget* stkWorkspace_ = nullptr;
    QWidget* pnlNoView_ = nullptr;
    std::map<QString, QWidget*> views_;        // the pages
    std::map<QString, QWidget*> pluginViews_;  // views a subsystem made
    std::map<QString, QWidget*> registeredFocus_;
    std::map<QString, std::function<void()>> registeredUpdates_;
};

}  // namespace cvp
