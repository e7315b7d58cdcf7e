/*
 * Fills a list with the workgroups or subscriptions read from the database, marks the rows chosen
 * earlier and hands the user's choice back. The constructor builds the widgets and loads the rows;
 * each row keeps its tag in the item's user data, so tag and text stay together. OK collects the
 * selected rows through Chosen, stores their tags and closes the dialog only when the store
 * succeeded. Loading and storing both refresh the connection first and turn a DatabaseError into a
 * message.
 */
#include "servers/ui/FrmGetNewHeaders.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/db/DatabaseError.h"
#include "core/ui/DialogButtons.h"
#include "servers/NewHeadersPicker.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

FrmGetNewHeaders::FrmGetNewHeaders(Connection& gui, int workgroupId, const std::optional<TWorkgroupNodeRef>& focused,
                                   QWidget* parent)
    : QDialog(parent), gui_(gui), workgroupId_(workgroupId) {
    setObjectName(QStringLiteral("FrmGetNewHeaders"));
    // An id above 0 lists the newsgroups of that workgroup. The flag also decides the title, the
    // column caption and how the row text is converted.
    const bool groups = workgroupId_ > 0;
    setWindowTitle(groups ? QStringLiteral("Get New Headers for Multiple Newsgroups in ") +
                                (focused ? WireText(focused->Text) : QString())
                          : QStringLiteral("Get New Headers for Multiple Workgroups"));
    tvWGList = new QTreeWidget;
    tvWGList->setObjectName(QStringLiteral("tvWGList"));
    tvWGList->setColumnCount(1);
    tvWGList->setHeaderLabels({groups ? QStringLiteral("Newsgroups") : QStringLiteral("Workgroup")});
    tvWGList->setRootIsDecorated(false);
    tvWGList->setIndentation(4);
    tvWGList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvWGList->setExpandsOnDoubleClick(false);
    btnAll = new QPushButton(QStringLiteral("&All"));
    btnAll->setObjectName(QStringLiteral("btnAll"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAll);
    buttons->addStretch(1);
    AddOkCancel(buttons, this, nullptr, btnOK, btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(tvWGList, 1);
    all->addLayout(buttons);
    resize(380, 360);
    connect(btnAll, &QPushButton::clicked, this, &FrmGetNewHeaders::btnAllClick);
    connect(btnOK, &QPushButton::clicked, this, &FrmGetNewHeaders::btnOKClick);

    std::optional<int> focusedTag;
    if (focused)
        focusedTag = focused->NodeTag;
    std::vector<TPickerRow> rows;
    try {
        RefreshConnection(gui_);
        rows = LoadPickerRows(gui_, workgroupId_, focusedTag);
    } catch (const DatabaseError& e) {
        // After a failed read rows is still empty, so the dialog opens with an empty list.
        ShowDatabaseError("Unable to read the list", e);
    }
    QTreeWidgetItem* first = nullptr;
    for (const TPickerRow& r : rows) {
        auto* item = new QTreeWidgetItem(tvWGList, {groups ? WireText(r.Text) : Q(r.Text)});
        item->setData(0, Qt::UserRole, r.Tag);
        item->setSelected(r.Selected);
        if (r.Selected && !first)
            first = item;
    }
    // NoUpdate moves the current row without touching the selection. A plain setCurrentItem would
    // select this row alone and drop the other preselected ones.
    if (first)
        tvWGList->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
}

void FrmGetNewHeaders::btnAllClick() { tvWGList->selectAll(); }

std::vector<std::pair<int, QString>> FrmGetNewHeaders::Chosen() const {
    std::vector<std::pair<int, QString>> out;
    for (int i = 0; i < tvWGList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvWGList->topLevelItem(i);
        if (item->isSelected())
            out.emplace_back(item->data(0, Qt::UserRole).toInt(), item->text(0));
    }
    return out;
}

int FrmGetNewHeaders::RowCount() const { return tvWGList->topLevelItemCount(); }

void FrmGetNewHeaders::btnOKClick() {
    std::vector<int> tags;
    for (const auto& [tag, text] : Chosen())
        tags.push_back(tag);
    try {
        RefreshConnection(gui_);
        StorePickerChoice(gui_, workgroupId_, tags);
    } catch (const DatabaseError& e) {
        // The dialog stays open after a failed store, so the selection is still there for another
        // try.
        ShowDatabaseError("Unable to store the choice", e);
        return;
    }
    accept();
}

}  // namespace cvp
