#include "queue/ui/FrmQueueInfo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "queue/QueueInfo.h"
#include "queue/ui/QueueUi.h"

namespace cvp {

using namespace queue_ui;

FrmQueueInfo::FrmQueueInfo(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmQueueInfo"));
    setWindowTitle(QStringLiteral("Corvane Pro - Queue Status"));
    grdQInfo = new QTableWidget(0, 5);
    grdQInfo->setObjectName(QStringLiteral("grdQInfo"));
    grdQInfo->setHorizontalHeaderLabels({QStringLiteral("Server"), QStringLiteral("MB Queued"), QStringLiteral("Jobs"),
                                         QStringLiteral("Held"), QStringLiteral("Errors")});
    grdQInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdQInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdQInfo->verticalHeader()->hide();
    grdQInfo->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c)
        grdQInfo->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    btnClose = new QPushButton(QStringLiteral("&Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* v = new QVBoxLayout(this);
    v->addWidget(grdQInfo, 1);
    v->addLayout(buttons);
    resize(480, 260);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmQueueInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_)
        FormShow();
}

void FrmQueueInfo::FormShow() {
    shown_ = true;
    std::vector<QueueInfoRow> rows;
    RunGuiCommand(
        "FormShow", [&] { rows = LoadQueueInfo(gui_); }, {}, PromptReport("The queue statistics cannot be read"));
    rows.push_back(QueueInfoTotals(rows));
    grdQInfo->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QueueInfoRow& row = rows[static_cast<std::size_t>(r)];
        const QString cells[5] = {WireText(row.ServerName), Q(QueuedMBText(row.Bytes)), QString::number(row.Jobs),
                                  QString::number(row.Held), QString::number(row.Errors)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdQInfo->setItem(r, c, item);
        }
    }
}

}  // namespace cvp
