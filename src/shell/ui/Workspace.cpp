#include "shell/ui/Workspace.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "services/ListViewState.h"
#include "shell/ui/Navigator.h"

namespace cvp {

namespace {

// The workspace views in the order ShowForm treats them.
struct ViewDef {
    const char* name;
    const char* caption;  // the page's caption
    const char* title;    // the workspace title while it is shown
    const char* focus;    // the control that takes the focus
    const char* splash;   // the splash text while it is made, or null
};
const ViewDef kViews[] = {
    {"FrmServers", "Servers", "Workspace - Servers", "tvServers", "Loading Servers..."},
    {"FrmWorkgroups", "Workgroups", "Workspace - Workgroups", "tvWorkgroups", "Loading Workgroups..."},
    {"FrmQueue", "Queue", "Workspace - Queue", "tvQueue", nullptr},
    {"FrmMessages", "Messages", "Workspace - Messages", "tvMessages", "Creating views..."},
    {"FrmErrorLog", "Error Log", "Workspace - Error Log", "edtErrorLog", nullptr},
    {"FrmNotices", "Event Log", "Workspace - Event Log", "edtEventLog", nullptr},
    {"FrmDownloadedFiles", "Downloaded Files", "Workspace - Downloaded Files", "tvDLFiles", nullptr},
    {"FrmTrash", "Trash", "Workspace - Trash", "tvTrash", nullptr},
};
// The views ShowForm brings up to date after showing them.
constexpr int kViewsWithButtons = 4;
// The views of the Automation and Scheduler roots (placeholders until a
// subsystem registers them).
const ViewDef kExtraViews[] = {
    {"FrmAutomation", "Automation", "Workspace - Automation", nullptr, nullptr},
    {"FrmScheduler", "Scheduler", "Workspace - Scheduler", nullptr, nullptr},
};

// The views, one on show. However wide a view's bars are, the stack may be
// as narrow as 40 pixels (the widest view must not keep the navigator from
// growing); in height it needs what the view on show needs (its bars, a
// line of its list), so that the panes around it give way before they
// squeeze the view past its bars. Views not on show ask for nothing.
class ViewStack : public QStackedWidget {
public:
    explicit ViewStack(QWidget* parent) : QStackedWidget(parent) {
        setMinimumWidth(kLeastWidth);
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize minimumSizeHint() const override {
        const QWidget* shown = currentWidget();
        return {kLeastWidth, std::max(kLeastHeight, shown ? shown->minimumSizeHint().height() : 0)};
    }

private:
    static constexpr int kLeastWidth = 40, kLeastHeight = 100;
};

const ViewDef* Def(const QString& formName) {
    for (const ViewDef& v : kViews)
        if (formName == QLatin1String(v.name))
            return &v;
    for (const ViewDef& v : kExtraViews)
        if (formName == QLatin1String(v.name))
            return &v;
    return nullptr;
}

}  // namespace

Workspace::Workspace(const ShellRegistry& registry, QWidget* parent) : QWidget(parent), registry_(registry) {
    setObjectName(QStringLiteral("pnlWorkspace"));
    auto* wsLay = new QVBoxLayout(this);
    wsLay->setContentsMargins(0, 0, 0, 0);
    wsLay->setSpacing(0);
    pnlWorkspaceTitle = PaneTitle(this, QStringLiteral("pnlWorkspaceTitle"), tr("Workspace"));
    wsLay->addWidget(pnlWorkspaceTitle);
    stkWorkspace_ = new ViewStack(this);
    stkWorkspace_->setObjectName(QStringLiteral("stkWorkspace"));
    setMinimumWidth(40);
    pnlNoView_ = new QWidget(stkWorkspace_);
    pnlNoView_->setObjectName(QStringLiteral("pnlNoView"));
    stkWorkspace_->addWidget(pnlNoView_);
    wsLay->addWidget(stkWorkspace_);
}

QWidget* Workspace::AddView(const QString& name, const QString& caption, const ContentMaker& make) {
    auto* page = new QWidget(stkWorkspace_);
    page->setObjectName(name + QStringLiteral("Page"));
    page->setWindowTitle(caption);
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    QWidget* content = make ? make(name, caption, page) : nullptr;
    if (content && registry_.View(name))
        pluginViews_[name] = content;
    if (!content) {
        // No subsystem has registered this view (yet).
        auto* label = new QLabel(tr("%1 is not available in this build.").arg(caption), page);
        label->setAlignment(Qt::AlignCenter);
        label->setObjectName(name);
        content = label;
    }
    lay->addWidget(content);
    stkWorkspace_->addWidget(page);
    views_[name] = page;
    return page;
}

void Workspace::CreateKnownViews(const ContentMaker& content, const std::function<void(const char*)>& splash) {
    for (const ViewDef& v : kViews) {
        if (v.splash && splash)
            splash(v.splash);
        AddView(QString::fromLatin1(v.name), tr(v.caption), content);
    }
    for (const ViewDef& v : kExtraViews)
        AddView(QString::fromLatin1(v.name), tr(v.caption), content);
}

QWidget* Workspace::View(const QString& formName) const {
    auto it = views_.find(formName);
    return it == views_.end() ? nullptr : it->second;
}

QWidget* Workspace::ViewWidget(const QString& formName) const {
    if (auto it = pluginViews_.find(formName); it != pluginViews_.end())
        return it->second;
    QWidget* page = View(formName);
    if (!page || !page->layout() || page->layout()->count() == 0)
        return nullptr;
    return page->layout()->itemAt(0)->widget();
}

QString Workspace::CurrentView() const {
    QWidget* page = stkWorkspace_->currentWidget();
    for (const auto& [name, p] : views_)
        if (p == page)
            return name;
    return {};
}

void Workspace::RegisterView(const QString& formName, QWidget* widget, QWidget* focusWidget,
                             std::function<void()> updateButtons) {
    if (!widget)
        return;
    QWidget* page = View(formName);
    if (!page) {
        page = new QWidget(stkWorkspace_);
        page->setObjectName(formName + QStringLiteral("Page"));
        page->setWindowTitle(formName);
        new QVBoxLayout(page);
        page->layout()->setContentsMargins(0, 0, 0, 0);
        stkWorkspace_->addWidget(page);
        views_[formName] = page;
    }
    // The placeholder (or the view it replaces) goes.
    while (QLayoutItem* item = page->layout()->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    widget->setParent(page);
    page->layout()->addWidget(widget);
    pluginViews_[formName] = widget;
    registeredFocus_[formName] = focusWidget;
    registeredUpdates_[formName] = std::move(updateButtons);
}

void Workspace::ShowForm(const QString& formName) {
    const ViewDef* def = Def(formName);
    QWidget* page = View(formName);
    if (!page) {
        // A name that matches no view hides them all.
        stkWorkspace_->setCurrentWidget(pnlNoView_);
        return;
    }
    if (formName == QLatin1String("FrmMessages")) {
        ListViewState& list = ListView();
        if (!list.MessageViewName().empty())
            pnlWorkspaceTitle->setText(tr("Workspace - Messages - ") + QString::fromStdString(list.MessageViewName()));
        else if (!list.MyPostsView())
            pnlWorkspaceTitle->setText(tr("Workspace - Messages"));
        // The My Posts view keeps the title its loader set.
    } else {
        pnlWorkspaceTitle->setText(def ? tr(def->title) : tr("Workspace - ") + page->windowTitle());
    }
    stkWorkspace_->setCurrentWidget(page);
    QWidget* view = ViewWidget(formName);
    QWidget* focus = nullptr;
    const ViewPlugin* plugin = registry_.View(formName);
    if (auto it = registeredFocus_.find(formName); it != registeredFocus_.end())
        focus = it->second;
    else if (plugin && plugin->FocusControl && view)
        focus = plugin->FocusControl(view);
    if (!focus && def && def->focus && view)
        focus = view->objectName() == QLatin1String(def->focus)
                    ? view
                    : view->findChild<QWidget*>(QString::fromLatin1(def->focus));
    if (!focus)
        focus = view;
    if (focus)
        focus->setFocus();
    bool withButtons = false;
    for (int i = 0; i < kViewsWithButtons; ++i)
        withButtons = withButtons || def == &kViews[i];
    if (withButtons) {
        if (auto it = registeredUpdates_.find(formName); it != registeredUpdates_.end() && it->second)
            it->second();
        else if (plugin && plugin->UpdateButtons && view)
            plugin->UpdateButtons(view);
        if (focus)
            focus->update();
    }
}

}  // namespace cvp
