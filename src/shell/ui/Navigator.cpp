#include "shell/ui/Navigator.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "core/base/GuiCommand.h"
#include "core/ui/Drawing.h"
#include "services/CommandNames.h"
#include "services/StartupServices.h"
#include "services/ui/NavigatorImages.h"
#include "shell/CommandLine.h"

namespace cvp {

namespace {

// The roots: text, tag, image, the command a selection runs, the popup, the
// view that command shows.
struct NavRootDef {
    const char* text;
    int tag;
    int image;
    const char* command;
    const char* popup;
    const char* form;
};
const NavRootDef kNavRoots[] = {
    {"Servers", kNavServers, 8, cmd::ShowServers, "popServers", "FrmServers"},
    {"Workgroups", kNavWorkgroups, 10, cmd::ShowWorkgroups, "popWGRoot", "FrmWorkgroups"},
    {"Queue", kNavQueue, 14, cmd::ShowQueue, nullptr, "FrmQueue"},
    {"Automation", kNavAutomation, 12, cmd::ShowAutomation, "popAutomation", "FrmAutomation"},
    {"Scheduler", kNavScheduler, 9, cmd::ShowScheduler, "popSchedule", "FrmScheduler"},
    {"Downloaded Files", kNavDownloadedFiles, 4, cmd::ShowDownloadedFiles, "popDownloadedFiles", "FrmDownloadedFiles"},
    {"Event Log", kNavEventLog, 13, cmd::ShowEventLog, "popEvents", "FrmNotices"},
    // The Error Log's command also marks its errors as seen.
    {"Error Log", kNavErrorLog, 11, cmd::ShowErrorLog, "popErrorLog", "FrmErrorLog"},
};

const NavRootDef* RootDef(int tag) {
    for (const NavRootDef& r : kNavRoots)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

int Depth(const QTreeWidgetItem* item) {
    int d = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++d;
    return d;
}

// Every node, depth first.
std::vector<QTreeWidgetItem*> AllNodes(QTreeWidget* tree) {
    std::vector<QTreeWidgetItem*> order;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
        order.push_back(it);
        for (int i = 0; i < it->childCount(); ++i)
            walk(it->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return order;
}

}  // namespace

QLabel* PaneTitle(QWidget* parent, const QString& objectName, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(objectName);
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Until the theme paints them: the window text reads on the dark shade.
    l->setStyleSheet(QStringLiteral("QLabel { background: palette(dark); color: palette(window-text); "
                                    "font-weight: bold; padding: 3px 6px; }"));
    return l;
}

Navigator::Navigator(const ShellRegistry& registry, IniStore& ini, Hooks hooks, QWidget* parent)
    : QWidget(parent), registry_(registry), ini_(ini), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("pnlNavigator"));
    auto* navLay = new QVBoxLayout(this);
    navLay->setContentsMargins(0, 0, 0, 0);
    navLay->setSpacing(0);
    navLay->addWidget(PaneTitle(this, QStringLiteral("pnlNavigatorTitle"), tr("Navigator")));
    tvNavigator = new QTreeWidget(this);
    tvNavigator->setObjectName(QStringLiteral("tvNavigator"));
    tvNavigator->setHeaderHidden(true);
    tvNavigator->setColumnCount(1);
    tvNavigator->setSelectionMode(QAbstractItemView::SingleSelection);
    tvNavigator->setExpandsOnDoubleClick(false);
    tvNavigator->setContextMenuPolicy(Qt::CustomContextMenu);
    tvNavigator->setMouseTracking(true);
    SetVistaTreeGlyphs(tvNavigator);  // the Vista look (VistaLook is always on here)
    navLay->addWidget(tvNavigator);
    connect(tvNavigator, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!selecting_)
            tvNavigatorAfterSelectionChange();
    });
    connect(tvNavigator, &QTreeWidget::itemDoubleClicked, this, [this] { tvNavigatorDblClick(); });
    // The context-menu key; a right click is taken at the press below.
    connect(tvNavigator, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        tvNavigatorRightClick(tvNavigator->itemAt(pos), tvNavigator->viewport()->mapToGlobal(pos));
    });
    // The tree would select (and so open) the node under a right click: the
    // right button never reaches it, and only pops up the node's commands.
    tvNavigator->viewport()->installEventFilter(this);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tvNavigator->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool right = mouse->button() == Qt::RightButton ||
                               (mouse->type() == QEvent::MouseMove && (mouse->buttons() & Qt::RightButton) &&
                                !(mouse->buttons() & Qt::LeftButton));
            if (!right)
                return false;
            if (mouse->type() == QEvent::MouseButtonPress) {
                const QPoint pos = mouse->position().toPoint();
                tvNavigatorRightClick(tvNavigator->itemAt(pos), tvNavigator->viewport()->mapToGlobal(pos));
            }
            return true;
        }
        case QEvent::ContextMenu:
            // The press has popped up the menu already.
            return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
        default: return false;
    }
}

void Navigator::LoadNavBar() {
    const bool was = selecting_;
    selecting_ = true;
    tvNavigator->setUpdatesEnabled(false);
    tvNavigator->clear();
    for (const NavRootDef& r : kNavRoots) {
        auto* item = new QTreeWidgetItem(tvNavigator, QStringList(tr(r.text)));
        item->setData(0, Qt::UserRole, r.tag);
        item->setIcon(0, NavBarImage(r.image));
    }
    tvNavigator->setUpdatesEnabled(true);
    selecting_ = was;
}

QTreeWidgetItem* Navigator::NavigatorRoot(int tag) const {
    for (int i = 0; i < tvNavigator->topLevelItemCount(); ++i)
        if (tvNavigator->topLevelItem(i)->data(0, Qt::UserRole).toInt() == tag)
            return tvNavigator->topLevelItem(i);
    return nullptr;
}

void Navigator::SelectNavigatorNode(QTreeWidgetItem* node) {
    const bool was = selecting_;
    selecting_ = true;
    if (node) {
        tvNavigator->setCurrentItem(node);
        tvNavigator->scrollToItem(node);
    } else {
        tvNavigator->clearSelection();
    }
    selecting_ = was;
}

void Navigator::FollowView(const QString& formName) {
    QTreeWidgetItem* node = nullptr;
    for (const NavRootDef& r : kNavRoots)
        if (formName == QLatin1String(r.form))
            node = NavigatorRoot(r.tag);
    if (!node)
        for (const auto& [tag, branch] : registry_.Branches())
            if (branch.NodeOnView && (node = branch.NodeOnView(formName)) != nullptr)
                break;
    if (node == tvNavigator->currentItem() && (!node || node->isSelected()))
        return;
    SelectNavigatorNode(node);
}

int Navigator::RootTagOf(const QTreeWidgetItem* node) const {
    while (node->parent())
        node = node->parent();
    return node->data(0, Qt::UserRole).toInt();
}

void Navigator::tvNavigatorAfterSelectionChange() {
    const QList<QTreeWidgetItem*> selected = tvNavigator->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    if (!item->parent()) {
        if (const NavRootDef* r = RootDef(item->data(0, Qt::UserRole).toInt()); r && hooks_.RunCommand)
            hooks_.RunCommand(QString::fromLatin1(r->command));
        return;
    }
    if (const NavigatorBranch* b = registry_.Branch(RootTagOf(item)); b && b->Select)
        b->Select(item);
}

void Navigator::tvNavigatorDblClick() {
    const QList<QTreeWidgetItem*> selected = tvNavigator->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    if (item->parent()) {
        if (const NavigatorBranch* b = registry_.Branch(RootTagOf(item)); b && b->DoubleClick && Depth(item) <= 2)
            b->DoubleClick(item);
    }
    tvNavigatorAfterSelectionChange();
}

QString Navigator::PopupOf(QTreeWidgetItem* item) const {
    if (!item)
        return {};
    if (!item->parent()) {
        const NavRootDef* r = RootDef(item->data(0, Qt::UserRole).toInt());
        return r && r->popup ? QString::fromLatin1(r->popup) : QString();
    }
    const NavigatorBranch* b = registry_.Branch(RootTagOf(item));
    return b && b->RightClick ? b->RightClick(item) : QString();
}

void Navigator::tvNavigatorRightClick(QTreeWidgetItem* item, const QPoint& globalPos) {
    const QString popup = PopupOf(item);
    if (!popup.isEmpty() && hooks_.ShowPopup)
        hooks_.ShowPopup(popup, globalPos);
}

void Navigator::SaveLastView() {
    const QList<QTreeWidgetItem*> selected = tvNavigator->selectedItems();
    const std::vector<QTreeWidgetItem*> order = AllNodes(tvNavigator);
    std::size_t index = 0;
    if (!selected.isEmpty())
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == selected.front())
                index = i;
    RunGuiCommand(
        "SaveLastView", [&] { ini_.Write("Navigator", "LastView", std::to_string(index)); }, {},
        OwnReport([this](const std::string& error) {
            if (hooks_.ReportError)
                hooks_.ReportError("The last view could not be saved", error);
        }));
}

void Navigator::RestoreView() {
    const auto saved = ParseInteger(ini_.Read("Navigator", "LastView", "0"));
    const std::vector<QTreeWidgetItem*> order = AllNodes(tvNavigator);
    if (order.empty())
        return;
    const long long index = saved && *saved >= 0 && *saved < static_cast<long long>(order.size()) ? *saved : 0;
    selecting_ = true;
    tvNavigator->setCurrentItem(order[static_cast<std::size_t>(index)]);
    selecting_ = false;
    tvNavigatorDblClick();
}

}  // namespace cvp
