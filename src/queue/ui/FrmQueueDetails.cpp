#include "queue/ui/FrmQueueDetails.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "queue/ui/QueueUi.h"

namespace cvp {

using namespace queue_ui;

namespace {
constexpr int kErrorColumn = 1;
constexpr int kServerColumn = 3;
}  // namespace

FrmQueueDetails::FrmQueueDetails(Connection& gui, const std::vector<QueueDetailRow>& rows, ThreadControl& control,
                                 QWidget* parent)
    : QDialog(parent), gui_(gui), control_(control) {
    setObjectName(QStringLiteral("FrmQueueDetails"));
    setWindowTitle(QStringLiteral("Job Details"));
    TBXToolbarQueueDetails = new QToolBar;
    TBXToolbarQueueDetails->setObjectName(QStringLiteral("TBXToolbarQueueDetails"));
    TBXToolbarQueueDetails->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbxRetryButton = TBXToolbarQueueDetails->addAction(QStringLiteral("Retry"), this, &FrmQueueDetails::tbxRetryClick);
    tbxRetryButton->setObjectName(QStringLiteral("tbxRetryButton"));
    tbxRestartCycleButton = TBXToolbarQueueDetails->addAction(QStringLiteral("Restart Server Cycle"), this,
                                                              &FrmQueueDetails::tbxRestartCycleClick);
    tbxRestartCycleButton->setObjectName(QStringLiteral("tbxRestartCycleButton"));

    tvQueueDetails = new QTreeWidget;
    tvQueueDetails->setObjectName(QStringLiteral("tvQueueDetails"));
    tvQueueDetails->setRootIsDecorated(false);
    tvQueueDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvQueueDetails->setHeaderLabels(
        {QStringLiteral("Job"), QStringLiteral("Error Condition"), QStringLiteral("Size"), QStringLiteral("Server/Group")});
    tvQueueDetails->header()->resizeSection(0, 320);
    tvQueueDetails->header()->resizeSection(1, 220);
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem(
            {WireText(r.Description), WireText(r.ErrCondition), Q(r.SizeText), Q(r.ServerText)});
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(r.QueueID));
        tvQueueDetails->addTopLevelItem(item);
    }
    popQueueDetails = new QMenu(this);
    popQueueDetails->setObjectName(QStringLiteral("popQueueDetails"));
    tbxRetry = popQueueDetails->addAction(QStringLiteral("&Retry"), this, &FrmQueueDetails::tbxRetryClick);
    tbxRetry->setObjectName(QStringLiteral("tbxRetry"));
    tbxRestartCycle =
        popQueueDetails->addAction(QStringLiteral("Restart Server &Cycle"), this, &FrmQueueDetails::tbxRestartCycleClick);
    tbxRestartCycle->setObjectName(QStringLiteral("tbxRestartCycle"));
    tbxSkipServer = popQueueDetails->addAction(QStringLiteral("S&kip Current Server/Group"), this,
                                               &FrmQueueDetails::tbxSkipServerClick);
    tbxSkipServer->setObjectName(QStringLiteral("tbxSkipServer"));
    tvQueueDetails->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvQueueDetails, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popQueueDetails->exec(tvQueueDetails->viewport()->mapToGlobal(p)); });

    auto* v = new QVBoxLayout(this);
    v->addWidget(TBXToolbarQueueDetails);
    v->addWidget(tvQueueDetails, 1);
    resize(820, 320);
}

std::vector<std::int64_t> FrmQueueDetails::SelectedIDs() const {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < tvQueueDetails->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* item = tvQueueDetails->topLevelItem(i); item->isSelected())
            ids.push_back(item->data(0, Qt::UserRole).toLongLong());
    return ids;
}

void FrmQueueDetails::Apply(const std::vector<QueueDetailChange>& changes) {
    for (const auto& c : changes) {
        for (int i = 0; i < tvQueueDetails->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tvQueueDetails->topLevelItem(i);
            if (item->data(0, Qt::UserRole).toLongLong() != c.QueueID)
                continue;
            if (c.ClearError)
                item->setText(kErrorColumn, QString());
            if (c.ServerText && !c.ServerText->empty())
                item->setText(kServerColumn, Q(*c.ServerText));
        }
    }
}

void FrmQueueDetails::tbxRetryClick() { Apply(RetryDetailJobs(gui_, SelectedIDs(), control_)); }

void FrmQueueDetails::tbxRestartCycleClick() { Apply(RestartDetailCycle(gui_, SelectedIDs(), control_)); }

void FrmQueueDetails::tbxSkipServerClick() { Apply(SkipDetailServer(gui_, SelectedIDs(), control_)); }

}  // namespace cvp
