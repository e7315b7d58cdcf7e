/*
 * Shows the state of one newsgroup on each listed server and toggles it for the current row. The
 * constructor loads the list once into list_ and builds one tree item per entry in the same order,
 * so an item's top-level index is also its index in list_.Rows. btnToggleClick depends on that
 * match to get from the current item to its record. Sorting the tree, or adding items to only one
 * of the two, would make a click change the wrong server.
 */
#include "servers/ui/FrmServerGroupAccess.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

FrmServerGroupAccess::FrmServerGroupAccess(Connection& gui, int newsgroupID, QWidget* parent)
    : QDialog(parent), gui_(gui) {
    setWindowTitle(QStringLiteral("Manage newsgroup access by server"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    for (const char* line :
         {"By enabling the option to skip a server if the newsgroup is not in a server's group list,",
          "you can tell Corvane Pro to avoid a server that you know will never have the article",
          "to be downloaded. Use this screen to enable/disable the above newsgroup for each",
          "server. You cannot disable the newsgroup on a server used to retrieve headers."}) {
        auto* l = new QLabel(QString::fromLatin1(line), this);
        l->setTextFormat(Qt::PlainText);
        layout->addWidget(l);
    }
    edtGroupName = new QLineEdit(this);
    edtGroupName->setReadOnly(true);
    edtGroupName->setBackgroundRole(QPalette::Button);
    layout->addWidget(edtGroupName);
    tvServerAccess = new QTreeWidget(this);
    tvServerAccess->setColumnCount(2);
    tvServerAccess->setHeaderLabels({QStringLiteral("Server"), QStringLiteral("Status")});
    tvServerAccess->setColumnWidth(0, 250);
    tvServerAccess->setColumnWidth(1, 225);
    tvServerAccess->setRootIsDecorated(false);
    tvServerAccess->setSelectionMode(QAbstractItemView::SingleSelection);
    tvServerAccess->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvServerAccess->setMinimumSize(490, 200);
    layout->addWidget(tvServerAccess, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnToggle = new QPushButton(QStringLiteral("&Enable/Disable"), this);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    buttons->addWidget(btnToggle);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnToggle, &QPushButton::clicked, this, &FrmServerGroupAccess::btnToggleClick);

    // The result stays in a member because btnToggleClick needs the group name and the rows again
    // on each click.
    list_ = LoadGroupAccess(gui_, newsgroupID);
    // The name came from a server: a line edit shows it as plain text.
    edtGroupName->setText(WireText(list_.GroupName));
    for (const TServerAccessRow& r : list_.Rows) {
        // Passing the tree as parent appends the item at the end and makes the tree its owner,
        // which keeps the items in the order of list_.Rows.
        auto* item = new QTreeWidgetItem(tvServerAccess);
        item->setText(0, Q(r.ServerName));
        item->setText(1, QString::fromLatin1(GroupAccessText(r.Access)));
        item->setData(0, Qt::UserRole, r.ServerID);
    }
    // Gives Enable/Disable a target from the start; with no rows there is no current item and a
    // click returns early.
    if (tvServerAccess->topLevelItemCount() > 0)
        tvServerAccess->setCurrentItem(tvServerAccess->topLevelItem(0));
}

void FrmServerGroupAccess::btnToggleClick() {
    QTreeWidgetItem* item = tvServerAccess->currentItem();
    if (!item || list_.GroupName.empty())
        return;
    const int index = tvServerAccess->indexOfTopLevelItem(item);
    // indexOfTopLevelItem gives -1 for an item that is not at the top level, so the sign is tested
    // before the cast to an unsigned index.
    if (index < 0 || index >= static_cast<int>(list_.Rows.size()))
        return;
    // A reference, not a copy: the state that ToggleGroupAccess leaves in the row is the one shown
    // below and the one the next click starts from.
    TServerAccessRow& row = list_.Rows[static_cast<std::size_t>(index)];
    // The lambda captures locals by reference, so it must not be kept and run after this method
    // has returned.
    RunGuiCommand(
        "btnToggleClick",
        [&] {
            RefreshConnection(gui_);
            // The status text is rewritten only on true; otherwise the item keeps its old text.
            if (ToggleGroupAccess(gui_, list_.GroupName, row))
                item->setText(1, QString::fromLatin1(GroupAccessText(row.Access)));
        },
        {}, PromptReport("The newsgroup access could not be changed"));
}

}  // namespace cvp
