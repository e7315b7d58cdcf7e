#include "engine/EngineViews.h"
#include "engine/ui/FrmConnections.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/ui/ShellRegistry.h"

namespace cvp {

namespace {
enum Column { colConnection = 0, colTask, colProgress, colStatus, colCount };
constexpr int kIdRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
}  // namespace

FrmConnections::FrmConnections(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmConnections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tvConnections = new QTreeWidget(this);
    tvConnections->setObjectName(QStringLiteral("tvConnections"));
    tvConnections->setRootIsDecorated(false);
    tvConnections->setUniformRowHeights(true);
    tvConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    tvConnections->setHeaderLabels({tr("Connection"), tr("Task"), tr("Progress"), tr("Status")});
    tvConnections->header()->setStretchLastSection(true);
    tvConnections->setColumnWidth(colConnection, 190);
    tvConnections->setColumnWidth(colTask, 320);
    tvConnections->setColumnWidth(colProgress, 70);
    layout->addWidget(tvConnections);
}

FrmConnections::~FrmConnections() = default;

QTreeWidgetItem* FrmConnections::Find(std::uint64_t id) const {
    const auto key = static_cast<qulonglong>(id);
    for (int i = 0; i < tvConnections->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvConnections->topLevelItem(i);
        if (item->data(colConnection, kIdRole).toULongLong() == key)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem* FrmConnections::Add(std::uint64_t id, bool atTop) {
    auto* item = new QTreeWidgetItem();
    item->setData(colConnection, kIdRole, static_cast<qulonglong>(id));
    item->setTextAlignment(colProgress, Qt::AlignRight | Qt::AlignVCenter);
    if (atTop)
        tvConnections->insertTopLevelItem(0, item);
    else
        tvConnections->addTopLevelItem(item);
    return item;
}

void FrmConnections::ShowRow(std::uint64_t id, const std::string& caption, const std::string& task, int cycleMode) {
    QTreeWidgetItem* item = Find(id);
    if (item && cycleMode != 0) {
        delete item;
        item = nullptr;
    }
    if (!item)
        item = Add(id, cycleMode == 1);
    item->setText(colConnection, Q(caption));
    item->setText(colTask, Q(task));
}

void FrmConnections::RemoveRow(std::uint64_t id) { delete Find(id); }

void FrmConnections::UpdateConnStatus(std::uint64_t id, int progress, const std::string& text) {
    QTreeWidgetItem* item = Find(id);
    if (!item)
        return;
    item->setText(colProgress, progress >= 0 && progress <= 100 ? QString::number(progress) + QStringLiteral("%")
                                                                 : QString());
    item->setText(colStatus, Q(text));
    item->setData(colStatus, Qt::UserRole, QStringLiteral("P%1:T%2").arg(progress).arg(Q(text)));
    if (text == "Idle")
        item->setText(colTask, QString());
}

void ConnectPane(FrmConnections* pane) {
    QPointer<FrmConnections> p(pane);
    ConnectionViewSinks sinks;
    sinks.ShowRow = [p](std::uint64_t id, const std::string& caption, const std::string& task, int mode) {
        if (p)
            p->ShowRow(id, caption, task, mode);
    };
    sinks.RemoveRow = [p](std::uint64_t id) {
        if (p)
            p->RemoveRow(id);
    };
    sinks.UpdateStatus = [p](std::uint64_t id, int progress, const std::string& text) {
        if (p)
            p->UpdateConnStatus(id, progress, text);
    };
    SetConnectionViewSinks(std::move(sinks));
    QObject::connect(pane, &QObject::destroyed, [] { SetConnectionViewSinks({}); });
}

void RegisterEngineUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmConnections");
    view.Caption = QStringLiteral("Connections");
    view.Create = [](FrmMain&, QWidget* parent) -> QWidget* {
        auto* pane = new FrmConnections(parent);
        ConnectPane(pane);
        return pane;
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        auto* pane = qobject_cast<FrmConnections*>(v);
        return pane ? static_cast<QWidget*>(pane->tvConnections) : v;
    };
    registry.AddView(std::move(view));
}

}  // namespace cvp
