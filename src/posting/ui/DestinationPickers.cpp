/*
 * Two dialogs that choose where a message is posted. FrmSendToGroup offers the servers and the
 * groups of the chosen one, and collects groups in a sorted list without duplicates. Its caller
 * sets ServerID and calls AddSelected before showing it, then reads ServerID and Selected
 * afterwards. FrmSendToNGInWG offers a ready list of group and server pairs and returns the
 * current one through Chosen.
 */
#include "posting/ui/DestinationPickers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/Ascii.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

FrmSendToGroup::FrmSendToGroup(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setWindowTitle(QStringLiteral("Corvane Pro - Post Message To..."));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    auto* g = new QGridLayout(this);
    cmbServers = new QComboBox(this);
    lbNewsgroups = new QListWidget(this);
    lbSelected = new QListWidget(this);
    elledtFilter = new QLineEdit(this);
    QAction* ellipsis = elledtFilter->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                                QLineEdit::TrailingPosition);
    ellipsis->setToolTip(QStringLiteral("Apply the filter"));
    connect(ellipsis, &QAction::triggered, this, [this] { elledtFilterEllipsisClick(); });
    connect(elledtFilter, &QLineEdit::returnPressed, this, [this] { elledtFilterEllipsisClick(); });
    g->addWidget(new QLabel(QStringLiteral("Server:"), this), 0, 0);
    g->addWidget(cmbServers, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Filter:"), this), 1, 0);
    g->addWidget(elledtFilter, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Available Newsgroup(s):"), this), 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Selected Newsgroup(s):"), this), 2, 2);
    g->addWidget(lbNewsgroups, 3, 0, 1, 2);
    g->addWidget(lbSelected, 3, 2);
    g->addWidget(new QLabel(QStringLiteral("(Double-click to add or remove newsgroups)"), this), 4, 0, 1, 3);
    buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    g->addWidget(buttons, 5, 0, 1, 3);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. That is
    // why FormShow calls cmbServersSelect itself.
    connect(cmbServers, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmbServersSelect(i); });
    connect(lbNewsgroups, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { lbNewsgroupsDblClick(i); });
    connect(lbSelected, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { lbSelectedDblClick(i); });
    resize(560, 420);
}

void FrmSendToGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing fills the lists, so showing the window again keeps what the user
    // chose. FormShow sets the flag, so calling it directly beforehand counts as that first time.
    if (!shown_)
        FormShow();
}

void FrmSendToGroup::AddSelected(const std::string& group) {
    if (lbSelected->findItems(Q(group), Qt::MatchExactly).isEmpty())
        lbSelected->addItem(Q(group));
    // The list does not sort by itself, so each place that adds an item sorts afterwards.
    SortSelected();
}

void FrmSendToGroup::SortSelected() { lbSelected->sortItems(); }

std::vector<std::string> FrmSendToGroup::Selected() const {
    std::vector<std::string> out;
    for (int i = 0; i < lbSelected->count(); ++i)
        out.push_back(S(lbSelected->item(i)->text()));
    return out;
}

void FrmSendToGroup::FormShow() {
    shown_ = true;
    cmbServers->clear();
    int found = -1;
    for (const ServerChoice& server : ServersByName(gui_)) {
        if (server.ServerID == ServerID)
            found = cmbServers->count();
        // The id travels in the visible text, as in "Main:12", and SelectedServerID reads it back
        // from there. Changing this format means changing that method too.
        cmbServers->addItem(Q(server.ServerName + ":" + std::to_string(server.ServerID)));
    }
    if (found >= 0) {
        cmbServers->setCurrentIndex(found);
        cmbServersSelect(found);
    } else {
        // The first item added to an empty combo box becomes current, so the box has to be cleared
        // to show that no server is chosen. The caller's selected groups stay untouched in this
        // case.
        cmbServers->setCurrentIndex(-1);
    }
}

int FrmSendToGroup::SelectedServerID() const {
    const std::string text = S(cmbServers->currentText());
    // The last colon is used because the server name may contain colons itself: "News:119:7" gives
    // 7. Empty text has no colon and gives -1.
    const std::size_t colon = text.rfind(':');
    return colon == std::string::npos ? -1 : NumberOr(text.substr(colon + 1), -1);
}

// The escape marks work only in a LIKE that names "!" as its escape character. The filter "50%_a"
// becomes "%50!%!_a%". The "!" is escaped as well, or one typed by the user would change the
// meaning of the character after it.
std::string FrmSendToGroup::LikePattern(std::string_view filter) {
    std::string p = "%";
    for (char c : filter) {
        if (c == '%' || c == '_' || c == '!')
            p += '!';
        p += c;
    }
    return p + "%";
}

void FrmSendToGroup::FillGroups(int serverID, const std::string& filter) {
    lbNewsgroups->clear();
    // An empty filter is passed on as an empty pattern, not as "%%".
    const std::string pattern = filter.empty() ? std::string() : LikePattern(filter);
    for (const std::string& group : ServerGroupNames(gui_, serverID, pattern))
        lbNewsgroups->addItem(Q(group));
}

void FrmSendToGroup::cmbServersSelect(int index) {
    if (index < 0)
        return;
    const int id = SelectedServerID();
    if (id < 0)
        return;
    ServerID = id;
    // Filled without the filter on purpose of the loop below: it removes selected groups that are
    // not in this list, and a filtered list would also cost the user groups that were merely
    // hidden.
    FillGroups(id, {});
    // Runs backwards because taking an item out moves the later rows up. takeItem hands over
    // ownership, so the item is deleted here.
    for (int i = lbSelected->count() - 1; i >= 0; --i)
        if (lbNewsgroups->findItems(lbSelected->item(i)->text(), Qt::MatchExactly).isEmpty())
            delete lbSelected->takeItem(i);
}

void FrmSendToGroup::elledtFilterEllipsisClick() {
    // Without a chosen server there is nothing to filter.
    const int id = SelectedServerID();
    if (cmbServers->currentIndex() < 0 || id < 0)
        return;
    ServerID = id;
    // Narrows only the available groups. The selected ones are not compared with the filtered list
    // and stay.
    FillGroups(id, Trim(S(elledtFilter->text())));
}

void FrmSendToGroup::lbNewsgroupsDblClick(QListWidgetItem* item) {
    if (!item)
        return;
    // Double-clicking an available group toggles it: it is added when not yet selected and removed
    // when it is.
    const auto found = lbSelected->findItems(item->text(), Qt::MatchExactly);
    if (found.isEmpty()) {
        lbSelected->addItem(item->text());
        SortSelected();
    } else {
        delete lbSelected->takeItem(lbSelected->row(found.front()));
    }
}

void FrmSendToGroup::lbSelectedDblClick(QListWidgetItem* item) {
    if (item)
        delete lbSelected->takeItem(lbSelected->row(item));
}

FrmSendToNGInWG::FrmSendToNGInWG(const std::vector<NavigatorChoice>& choices, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Corvane Pro - Post Message To..."));
    auto* v = new QVBoxLayout(this);
    tvGroups = new QTreeWidget(this);
    tvGroups->setRootIsDecorated(false);
    tvGroups->setSelectionMode(QAbstractItemView::SingleSelection);
    tvGroups->setHeaderLabels({QStringLiteral("Newsgroup"), QStringLiteral("Server")});
    // Constructing an item with the tree as parent appends it and gives the tree ownership, so the
    // pointer is not kept.
    for (const auto& c : choices)
        new QTreeWidgetItem(tvGroups, {Q(c.GroupName), Q(c.ServerName)});
    tvGroups->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    v->addWidget(tvGroups);
    buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    // With no entries OK is disabled. Otherwise the first row is made current, so that OK has an
    // entry to return without a click.
    if (tvGroups->topLevelItemCount() == 0) {
        ok->setEnabled(false);
    } else {
        tvGroups->setCurrentItem(tvGroups->topLevelItem(0));
    }
    connect(tvGroups, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            accept();
    });
    resize(460, 320);
}

NavigatorChoice FrmSendToNGInWG::Chosen() const {
    QTreeWidgetItem* item = tvGroups->currentItem();
    if (!item)
        return {};
    // Column 0 is the group and column 1 the server, in the order the constructor filled them.
    // With no current row both come back empty.
    return {S(item->text(0)), S(item->text(1))};
}

}  // namespace cvp
