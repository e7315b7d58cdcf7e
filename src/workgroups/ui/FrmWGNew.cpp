/*
 * Runs the dialog that creates or edits a workgroup: one tab picks newsgroups from a server's
 * list, the other holds the reading, grouping and limit settings. LoadNewsgroups fills listing_
 * from the chosen server, filter and order; NewsgroupModel shows that same object by reference, so
 * changes to it must sit between the model's reset calls. Subscriptions gather as text entries in
 * lbSubscribed, which the model also reads to colour its rows. Ok saves the settings first and
 * then applies the entries, and closes the dialog only when both succeed. Hiding groups, adding a
 * custom one and queueing list downloads take effect at once, even if the dialog is later
 * cancelled.
 */
#include "workgroups/ui/FrmWGNew.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/text/HeaderWords.h"
#include "core/ui/EllipseEdit.h"
#include "core/ui/ListKeys.h"
#include "servers/GroupBrowse.h"
#include "servers/NewsgroupList.h"
#include "servers/ServerRecord.h"
#include "workgroups/SubscriptionConvert.h"
#include "workgroups/ui/SubscriptionDialogs.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {

namespace {
// The open editor, or null. The constructor sets it and the destructor clears it, so the static
// functions can reach the dialog without owning it.
FrmWGNew* g_instance = nullptr;

// Both helpers convert through UTF-8, so names survive the round trip between widgets and the
// std::string based functions.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void Notice(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}
}  // namespace

// The left list over the loaded vector: 150k groups stay cheap.
class NewsgroupModel final : public QAbstractTableModel {
public:
    // Neither argument is copied or owned. The listing and the list widget must both stay alive
    // for as long as a view can still query the model.
    NewsgroupModel(const TNewsgroupListing& listing, const QListWidget* chosen, QObject* parent)
        : QAbstractTableModel(parent), listing_(listing), chosen_(chosen) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // In a flat table only the invisible root has rows; answering 0 for a valid parent keeps
        // the tree view from looking for children under each group.
        return parent.isValid() ? 0 : static_cast<int>(listing_.Items.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 3; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("New") : section == 1 ? QStringLiteral("Newsgroup") : QStringLiteral("Count");
    }
    // The row number is the index into Items, with no mapping in between. Rows therefore appear in
    // the order in which the listing was loaded, and SelectedNames can turn a row straight back
    // into a group.
    QVariant data(const QModelIndex& index, int role) const override {
        const TNewsgroupItem& item = listing_.Items.at(static_cast<std::size_t>(index.row()));
        if (role == Qt::DisplayRole) {
            if (index.column() == 0)
                return item.State == TGroupState::New ? QStringLiteral("new")
                       : item.State == TGroupState::Unavailable ? QStringLiteral("n/a")
                                                                : QString();
            if (index.column() == 1)
                return Q(item.GroupName);  // an item view shows it as plain text
            return QString::number(item.MsgCount);
        }
        // A name turns red when the entry built from this group and the loaded server is already
        // in the subscribed list, ignoring case. The same group subscribed from another server
        // gives a different entry and stays uncoloured. This scan runs for each name the view
        // paints, so its cost grows with the number of subscriptions and not with the length of
        // the listing.
        if (role == Qt::ForegroundRole && index.column() == 1) {
            const QString entry = Q(SubscriptionEntryText({item.GroupName, listing_.ServerName}));
            for (int i = 0; i < chosen_->count(); ++i)
                if (chosen_->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0)
                    return QColor(Qt::red);
        }
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // The base class keeps the reset functions protected, but the dialog is what changes the
    // listing, so they are opened up here. Each begin needs its end on every path, exceptions
    // included.
    void beginResetModelPublic() { beginResetModel(); }
    void endResetModelPublic() { endResetModel(); }
    // Redraws the name colours after the subscribed list has changed; the group data is the same,
    // so selection and scroll position survive, which a reset would not allow. The guard matters
    // because an empty listing would give a last row of -1 and an invalid index.
    void Repaint() {
        if (rowCount() > 0)
            emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::ForegroundRole});
    }

private:
    const TNewsgroupListing& listing_;
    const QListWidget* chosen_;
};

// Gives null while no editor exists, so callers have to test the result.
FrmWGNew* FrmWGNew::Instance() { return g_instance; }

// Reloads the list only if the open editor is showing the server whose groups were stored. A zero
// ID is refused outright, so it cannot match an editor that reports zero as well.
void FrmWGNew::GroupListStored(int serverID) {
    if (g_instance && serverID != 0 && g_instance->ServerID() == serverID)
        g_instance->LoadNewsgroups();
}

// Works in a fixed order: build the widgets, fill them from the database, connect the signals,
// then load the first server. Filling comes before connecting so that setting stored values does
// not trigger reloads or enabling changes halfway through. editID empty means a new workgroup,
// which keeps the widget defaults.
FrmWGNew::FrmWGNew(Connection& gui, std::optional<int> editID, bool bodiesAsFiles, std::filesystem::path bodiesPath,
                   QWidget* parent)
    : QDialog(parent), gui_(gui), editID_(editID), bodiesAsFiles_(bodiesAsFiles), bodiesPath_(std::move(bodiesPath)) {
    g_instance = this;
    // Shared flag that tells the rest of the program an editor is open; the destructor takes it
    // back.
    Control().WorkgroupEditorOpen = true;
    setWindowTitle("Corvane Pro - Workgroup");
    auto* top = new QVBoxLayout(this);
    auto* desc = new QHBoxLayout;
    auto* lblDescription = new QLabel("&Description:");
    desc->addWidget(lblDescription);
    edtDescription = new QLineEdit;
    lblDescription->setBuddy(edtDescription);
    edtDescription->setMaxLength(100);
    desc->addWidget(edtDescription, 1);
    top->addLayout(desc);
    tabs = new QTabWidget;
    top->addWidget(tabs, 1);

    // Subscription Setup.
    auto* setup = new QWidget;
    auto* split = new QSplitter(Qt::Horizontal, setup);
    auto* sl = new QVBoxLayout(setup);
    sl->addWidget(split);
    auto* left = new QWidget;
    auto* ll = new QVBoxLayout(left);
    auto* srv = new QFormLayout;
    cmbServers = new QComboBox;
    auto* lblServer = new QLabel("&Server:");
    lblServer->setBuddy(cmbServers);
    srv->addRow(lblServer, cmbServers);
    edtFilter = new TEllipseEdit;
    edtFilter->setPlaceholderText("part of a group name");
    edtFilter->EllipsisButton()->setToolTip("Filter the list (Enter)");
    // The dialog sees this field's key presses first, in eventFilter; the two lists are hooked up
    // the same way further down.
    edtFilter->installEventFilter(this);
    auto* lblFilter = new QLabel("&Filter:");
    lblFilter->setBuddy(edtFilter);
    srv->addRow(lblFilter, edtFilter);
    ll->addLayout(srv);
    chkNewGroups = new QCheckBox("Only show ne&w groups");
    ll->addWidget(chkNewGroups);
    gradCaptionAvailable = new QLabel("Available Newsgroups - 0 groups");
    // The caption is later built from listing data, so it is fixed to plain text to keep
    // characters such as < from being read as markup.
    gradCaptionAvailable->setTextFormat(Qt::PlainText);
    gradCaptionAvailable->setStyleSheet("font-weight: bold; padding: 2px; background: palette(midlight);");
    ll->addWidget(gradCaptionAvailable);
    tvNewsgroups = new ListKeys<QTreeView>;
    tvNewsgroups->setRootIsDecorated(false);
    // Lets the view measure one row and assume the rest, which it needs in order to stay quick
    // with a very long list.
    tvNewsgroups->setUniformRowHeights(true);
    tvNewsgroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvNewsgroups->setSelectionBehavior(QAbstractItemView::SelectRows);
    ll->addWidget(tvNewsgroups, 1);
    auto* lb = new QHBoxLayout;
    btnGetAll = new QPushButton("Get &All");
    btnGetNew = new QPushButton("Get &New");
    btnDeleteGroup = new QPushButton("&Hide");
    btnCustom = new QPushButton("C&ustom");
    for (QPushButton* b : {btnGetAll, btnGetNew, btnDeleteGroup, btnCustom})
        lb->addWidget(b);
    ll->addLayout(lb);
    split->addWidget(left);

    auto* right = new QWidget;
    auto* rl = new QVBoxLayout(right);
    auto* subCaption = new QLabel("Subscribed Newsgroups");
    subCaption->setStyleSheet(gradCaptionAvailable->styleSheet());
    rl->addWidget(subCaption);
    lbSubscribed = new QListWidget;
    // With sorting on, a new item lands at its sorted place and not at the end, so code that adds
    // an entry has to look it up again before it can select it.
    lbSubscribed->setSortingEnabled(true);
    rl->addWidget(lbSubscribed, 1);
    auto* rb = new QHBoxLayout;
    auto* btnAdd = new QPushButton("Add >>");
    auto* btnRemove = new QPushButton("<< Remove");
    rb->addWidget(btnAdd);
    rb->addWidget(btnRemove);
    rl->addLayout(rb);
    split->addWidget(right);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    tabs->addTab(setup, " Subscription Setup ");

    // The model reads the subscribed list for its red marking.
    model_ = new NewsgroupModel(listing_, lbSubscribed, this);
    // Setting the model also creates the view's selection model. The currentChanged connection
    // near the end of the constructor depends on that, and would be lost if another model were
    // set.
    tvNewsgroups->setModel(model_);
    tvNewsgroups->header()->resizeSection(0, 45);
    tvNewsgroups->header()->resizeSection(1, 310);
    // A tree view's header ignores clicks unless told otherwise. The view's own sorting stays off,
    // because a click reloads the listing in the other order instead.
    tvNewsgroups->header()->setSectionsClickable(true);
    // The left list's popup: subscribing here or on several servers, hiding.
    tvNewsgroups->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    mnuAddToSubscribed = popup->addAction(QStringLiteral("&Add to subscribed groups list"), this, [this] { AddSelected(); });
    mnuSubscribeMultiServer =
        popup->addAction(QStringLiteral("Subscribe from &multiple server..."), this, [this] { SubscribeMultiServer(); });
    mnuSubscribeMultiServer->setToolTip(QStringLiteral("Subscribe to this news group from multiple servers"));
    popup->addSeparator();
    mnuDeleteGroup = popup->addAction(QStringLiteral("&Delete Group"), this, [this] { HideGroups(); });
    mnuDeleteGroup->setShortcut(QKeySequence::Delete);
    mnuDeleteGroup->setShortcutContext(Qt::WidgetShortcut);  // the list's own Del key does it (see eventFilter)
    // The states are worked out each time the popup opens, since the listing and the current row
    // change in between. The delete entry copies the Hide button, so the rule for it lives only in
    // UpdateButtons.
    connect(popup, &QMenu::aboutToShow, this, [this] {
        const bool focused = !listing_.Items.empty() && tvNewsgroups->currentIndex().isValid();
        mnuAddToSubscribed->setEnabled(focused);
        mnuSubscribeMultiServer->setEnabled(focused);
        mnuDeleteGroup->setEnabled(btnDeleteGroup->isEnabled());
    });
    // For a scrolling view the requested position is relative to the viewport, so it is mapped
    // from there and not from the widget, whose header would shift the popup.
    connect(tvNewsgroups, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(tvNewsgroups->viewport()->mapToGlobal(p)); });
    // The subscribed list's popup.
    lbSubscribed->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup2 = new QMenu(this);
    mnuRemoveSubscribed =
        popup2->addAction(QStringLiteral("Remove from subscribed group list"), this, [this] { RemoveCurrent(); });
    connect(popup2, &QMenu::aboutToShow, this, [this] {
        mnuRemoveSubscribed->setEnabled(lbSubscribed->count() > 0 && lbSubscribed->currentItem());
    });
    connect(lbSubscribed, &QWidget::customContextMenuRequested, this,
            [this, popup2](const QPoint& p) { popup2->popup(lbSubscribed->viewport()->mapToGlobal(p)); });
    tvNewsgroups->installEventFilter(this);
    lbSubscribed->installEventFilter(this);
    // The server choice is held as a replaceable function, so SubscribeMultiServer does not depend
    // on this particular dialog. Cancelling gives an empty vector, which the caller treats like
    // choosing no server.
    PickServers = [this]() -> std::vector<int> {
        FrmSubscribeMultiServer servers(gui_, ServerID(), this);
        return servers.exec() == QDialog::Accepted ? servers.SelectedServerIDs() : std::vector<int>{};
    };

    // Workgroup Settings: two columns of group boxes.
    auto* settings = new QWidget;
    auto* columns = new QHBoxLayout(settings);
    auto* col1 = new QVBoxLayout;
    auto* col2 = new QVBoxLayout;
    columns->addLayout(col1, 1);
    columns->addLayout(col2, 1);

    auto* saveBox = new QGroupBox(" Save attachments &to... ");
    auto* saveRow = new QHBoxLayout(saveBox);
    edtSaveFolder = new QLineEdit;
    auto* browse = new QPushButton("...");
    browse->setFixedWidth(32);
    chkSavePrompt = new QCheckBox("&Prompt");
    chkSavePrompt->setChecked(true);
    saveRow->addWidget(edtSaveFolder, 1);
    saveRow->addWidget(browse);
    saveRow->addWidget(chkSavePrompt);
    col1->addWidget(saveBox);

    auto* paneBox = new QGroupBox(" Message Pane ");
    auto* paneLay = new QVBoxLayout(paneBox);
    cmbPaneOptions = new QComboBox;
    cmbPaneOptions->addItems({"Leave the pane alone", "Open pane when browsing",
                              "Open pane when message is double-clicked", "Close pane when browsing"});
    cmbAutoZoom = new QComboBox;
    cmbAutoZoom->addItems({"No Zoom", "Zoom when message is double-clicked"});
    paneLay->addWidget(cmbPaneOptions);
    paneLay->addWidget(cmbAutoZoom);
    col1->addWidget(paneBox);

    auto* listBox = new QGroupBox(" Message List ");
    auto* listLay = new QFormLayout(listBox);
    cmbCharSet = new QComboBox;
    cmbCharSet->addItem("<Use global setting>");
    cmbCharSet->addItem("<Default>");
    // The character sets in the order of their numbers.
    for (int code = 0; code < 256; ++code)
        if (const std::string name = CharsetCodeToName(code); name != "<Default>")
            cmbCharSet->addItem(Q(name));
    // Leaves a new workgroup with no character set picked. Ok can then see an empty text and index
    // -1, and passes both to LocalCharSetOf.
    cmbCharSet->setCurrentIndex(-1);
    auto* lblCharSet = new QLabel("&Character Set:");
    lblCharSet->setBuddy(cmbCharSet);
    listLay->addRow(lblCharSet, cmbCharSet);
    cmbThreads = new QComboBox;
    cmbThreads->addItems({"Collapsed (Default)", "Expanded", "Expanded When Selected (Mouse Only)"});
    auto* lblThreads = new QLabel("Show &Threads:");
    lblThreads->setBuddy(cmbThreads);
    listLay->addRow(lblThreads, cmbThreads);
    col1->addWidget(listBox);

    auto* crossBox = new QGroupBox(" Cross-post Filtering ");
    auto* crossLay = new QVBoxLayout(crossBox);
    auto* crossRow = new QHBoxLayout;
    auto* lblCross = new QLabel("&Reject headers posted to more than");
    edtCrossPostLimit = new QSpinBox;
    // The spin boxes force any value into their range, also one read from the database: a stored
    // limit of 150 shows as 99, and 99 is what the next OK saves.
    edtCrossPostLimit->setRange(0, 99);
    lblCross->setBuddy(edtCrossPostLimit);
    crossRow->addWidget(lblCross);
    crossRow->addWidget(edtCrossPostLimit);
    crossRow->addWidget(new QLabel("groups"));
    crossRow->addStretch(1);
    crossLay->addLayout(crossRow);
    chkAutoQueueAllBodies = new QCheckBox("Automatically &download all bodies after retrieving headers");
    crossLay->addWidget(chkAutoQueueAllBodies);
    col1->addWidget(crossBox);
    col1->addStretch(1);

    auto* groupBox = new QGroupBox(" Message Grouping ");
    auto* groupLay = new QGridLayout(groupBox);
    chkSkipGrouping = new QCheckBox("Disable automatic message grouping");
    groupLay->addWidget(chkSkipGrouping, 0, 0, 1, 3);
    lblGroupLevel = new QLabel("Grouping Threshold");
    edtGroupLevel = new QSpinBox;
    edtGroupLevel->setRange(0, 100);
    lblGroupLevelNote = new QLabel("(0 = use global setting)");
    groupLay->addWidget(lblGroupLevel, 1, 0);
    groupLay->addWidget(edtGroupLevel, 1, 1);
    groupLay->addWidget(lblGroupLevelNote, 1, 2);
    cmbGroupingStyle = new QComboBox;
    cmbGroupingStyle->addItems({"Group messages using global settings",
                                "Group messages using standard grouping method",
                                "Group messages using simple character matching (specify number of characters "
                                "below)"});
    // Sizes the combo for about 24 characters instead of for its longest item, which would stretch
    // the whole column.
    cmbGroupingStyle->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbGroupingStyle->setMinimumContentsLength(24);
    groupLay->addWidget(cmbGroupingStyle, 2, 0, 1, 3);
    edtGroupCharCount = new QSpinBox;
    edtGroupCharCount->setRange(0, 100);
    lblGroupCharCount = new QLabel("characters (0 = use global setting)");
    groupLay->addWidget(edtGroupCharCount, 3, 1);
    groupLay->addWidget(lblGroupCharCount, 3, 2);
    lblGroupExclude = new QLabel("Grouping Exclusions");
    groupLay->addWidget(lblGroupExclude, 4, 0, 1, 3);
    edtGroupExclude = new QLineEdit;
    edtGroupExclude->setMaxLength(120);
    groupLay->addWidget(edtGroupExclude, 5, 0, 1, 3);
    groupLay->setColumnStretch(2, 1);
    col2->addWidget(groupBox);

    auto* layoutBox = new QGroupBox(" Layout to use for this Workgroup ");
    auto* layoutLay = new QVBoxLayout(layoutBox);
    cmbLayoutName = new QComboBox;
    // A layout name may be typed as well as picked, so loading and saving go by the text and not
    // by the index. Index -1 leaves the field blank for a new workgroup.
    cmbLayoutName->setEditable(true);
    cmbLayoutName->addItems(LayoutNameItems(gui_));
    cmbLayoutName->setCurrentIndex(-1);
    layoutLay->addWidget(cmbLayoutName);
    col2->addWidget(layoutBox);

    auto* limitBox = new QGroupBox(" Message limiter override ");
    auto* limitLay = new QGridLayout(limitBox);
    limitLay->addWidget(new QLabel("Display message limiter when there are more than:"), 0, 0, 1, 2);
    edtMsgLimit = new QSpinBox;
    edtMsgLimit->setRange(0, 1000000);
    limitLay->addWidget(edtMsgLimit, 1, 0);
    limitLay->addWidget(new QLabel("messages (0 = use global setting)"), 1, 1);
    limitLay->setColumnStretch(1, 1);
    col2->addWidget(limitBox);
    col2->addStretch(1);

    edtGroupExclude->setToolTip("Enter a regular expression to tell Corvane Pro characters that should be ignored "
                                "when grouping messages (Default: blank)");
    edtGroupLevel->setToolTip("Any value greater than zero will override the global threshold setting");
    edtMsgLimit->setToolTip("Allows you to limit how many headers are loaded rom the database for large groups");
    edtCrossPostLimit->setToolTip("If this setting is set to \"1\" or more, Corvane Pro\nwill discard any header "
                                  "cross-posted to more than\nthe selected number of newsgroups. (Default = 0)");
    tabs->addTab(settings, " Workgroup Settings ");

    auto* box = new QDialogButtonBox;
    btnOK = box->addButton("&OK", QDialogButtonBox::AcceptRole);
    box->addButton("&Cancel", QDialogButtonBox::RejectRole);
    top->addWidget(box);
    resize(820, 560);

    // Servers, then the row of an edited workgroup.
    {
        for (const auto& server : ServerNames(gui_))
            cmbServers->addItem(Q(server.second));
    }
    // Adding the first item to an empty combo selects it, so the selection is cleared here; the
    // real starting server is worked out at the end of the constructor.
    cmbServers->setCurrentIndex(-1);
    cmbServers->setEnabled(cmbServers->count() > 0);
    if (editID_) {
        // If the settings cannot be read, the widgets keep their defaults, and the subscriptions
        // below are still loaded.
        if (auto s = ReadWorkgroupSettings(gui_, *editID_)) {
            edtDescription->setText(Q(s->Description));
            // A negative code stands for the global setting at index 0. Other codes are found by
            // name, so one without a name of its own lands on "<Default>", while a name that is
            // not in the list gives -1 and selects nothing.
            cmbCharSet->setCurrentIndex(s->LocalCharSet < 0 ? 0
                                                            : cmbCharSet->findText(Q(CharsetCodeToName(s->LocalCharSet))));
            edtSaveFolder->setText(Q(s->SaveFolder));
            // The stored flag is the reverse of the checkbox: 1 means no prompt, and any other
            // value shows the box ticked. Ok turns it round again when saving.
            chkSavePrompt->setChecked(s->SkipSaveDialog != 1);
            // Keeps a stored value inside the four choices: 7 becomes 3 and -1 becomes 0. Without
            // this an index out of range would leave the combo empty.
            cmbPaneOptions->setCurrentIndex(std::clamp(s->PaneSetting, 0, 3));
            cmbAutoZoom->setCurrentIndex(std::clamp(s->AutoZoom, 0, 2));
            cmbThreads->setCurrentIndex(std::clamp(s->ThreadExpand, 0, 2));
            edtCrossPostLimit->setValue(s->CrossPostLimit);
            edtMsgLimit->setValue(s->MsgLimit);
            chkAutoQueueAllBodies->setChecked(s->AutoQueue == 1);
            chkSkipGrouping->setChecked(s->SkipGrouping == 1);
            edtGroupLevel->setValue(s->GroupThreshold);
            cmbGroupingStyle->setCurrentIndex(std::clamp(s->GroupStyle, 0, 2));
            edtGroupCharCount->setValue(s->GroupCharCount);
            edtGroupExclude->setText(Q(s->GroupExclude));
            cmbLayoutName->setCurrentText(Q(s->LayoutName));
        }
        for (const std::string& e : ReadSubscriptionEntries(gui_, *editID_))
            lbSubscribed->addItem(Q(e));
    }
    // Called by hand because the signals that normally trigger it are connected only below.
    ApplyEnabling();

    // The activated signal comes only from the user's choice, not from setCurrentIndex. That is
    // why the constructor calls LoadNewsgroups itself after picking the starting server.
    connect(cmbServers, &QComboBox::activated, this, [this] { LoadNewsgroups(); });
    connect(edtFilter, &QLineEdit::returnPressed, this, [this] { FilterList(); });
    connect(edtFilter, &TEllipseEdit::OnEllipsisClick, this, [this] { FilterList(); });
    connect(chkNewGroups, &QCheckBox::toggled, this, [this] { LoadNewsgroups(); });
    connect(tvNewsgroups->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Clicking the "New" column changes nothing. The other two set byCount_ and reload, since
        // the order is decided while loading; a second click on the same column repeats that order
        // and does not reverse it.
        if (section == 0)
            return;
        byCount_ = section == 2;
        LoadNewsgroups();
    });
    connect(tvNewsgroups, &QTreeView::doubleClicked, this, [this] { AddSelected(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddSelected(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RemoveCurrent(); });
    connect(lbSubscribed, &QListWidget::itemDoubleClicked, this, [this] { RemoveCurrent(); });
    connect(lbSubscribed, &QListWidget::itemClicked, this, [this] { LocateCurrent(); });
    connect(btnGetAll, &QPushButton::clicked, this, [this] { GetAll(); });
    connect(btnGetNew, &QPushButton::clicked, this, [this] { GetNew(); });
    connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { HideGroups(); });
    connect(btnCustom, &QPushButton::clicked, this, [this] { Custom(); });
    connect(cmbPaneOptions, &QComboBox::currentIndexChanged, this, [this] { ApplyEnabling(); });
    connect(chkSkipGrouping, &QCheckBox::toggled, this, [this] { ApplyEnabling(); });
    connect(cmbGroupingStyle, &QComboBox::currentIndexChanged, this, [this] { ApplyEnabling(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, "Select a destination folder for any attachments",
                                                              edtSaveFolder->text().trimmed());
        // A cancelled folder dialog returns an empty string, and the folder already entered is
        // kept.
        if (!dir.isEmpty())
            edtSaveFolder->setText(dir);
    });
    // The button box's accepted signal is left unconnected on purpose of control flow: OK runs Ok,
    // and the dialog closes only if that gets as far as accept.
    connect(btnOK, &QPushButton::clicked, this, [this] { Ok(); });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tvNewsgroups->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });

    // The editor opens on a server's newsgroups, whatever the number of
    // servers: that of the workgroup's first subscription, else the first
    // server that has newsgroups listed, else the first.
    if (cmbServers->count() > 0) {
        // Goes through the entries in their sorted order and stops at the first whose server is in
        // the combo, ignoring case. Entries naming a server that is not listed give -1 and are
        // passed over.
        int at = -1;
        for (int i = 0; i < lbSubscribed->count() && at < 0; ++i)
            at = cmbServers->findText(Q(ParseSubscriptionEntry(S(lbSubscribed->item(i)->text())).ServerName),
                                      Qt::MatchFixedString);
        if (at < 0)
            RunGuiCommand(
                "FirstServerWithNewsgroups",
                [&] { at = cmbServers->findText(Q(FirstServerWithNewsgroups(gui_)), Qt::MatchFixedString); }, {},
                QuietReport());
        // If neither search found a server, at is still -1 and becomes 0, the first in the combo.
        cmbServers->setCurrentIndex(std::max(at, 0));
        LoadNewsgroups();
    }
    // Needed as well when there are no servers, because LoadNewsgroups, which otherwise sets the
    // buttons, has not run then.
    UpdateButtons();
}

FrmWGNew::~FrmWGNew() {
    // The model reads listing_, which dies before the base class hides the
    // list; a shown editor would lay its rows out from freed memory.
    tvNewsgroups->setModel(nullptr);
    // The dialog is the model's parent and would delete it too, but only in the base destructor,
    // after listing_ is gone. Deleting it here takes it off the list of children, so it is not
    // deleted twice.
    delete model_;
    // Clears the shared state only if it still points here; had a second editor been built
    // meanwhile, its registration would stay intact.
    if (g_instance == this) {
        g_instance = nullptr;
        Control().WorkgroupEditorOpen = false;
    }
}

void FrmWGNew::FilterList() {
    if (ServerChosen("You must select a news server before filtering the newsgroup list."))
        LoadNewsgroups();
}

// Common guard for actions that need a server. When none is chosen it shows the caller's
// explanation itself, so callers simply return on false.
bool FrmWGNew::ServerChosen(const char* content) {
    if (!cmbServers->currentText().trimmed().isEmpty())
        return true;
    Notice("No news server selected", content);
    return false;
}

// Rebuilds the left list from the current server, filter, "new only" box and order, all read from
// the widgets. A call that arrives while a load is running is dropped, not queued, which keeps the
// model resets from nesting.
void FrmWGNew::LoadNewsgroups() {
    if (loading_)
        return;
    loading_ = true;
    ShowProgress("Unloading current group list...", "", false);
    // The old listing is released in a reset of its own before the new one is read, so two long
    // lists need not be in memory together and the view holds no stale rows.
    model_->beginResetModelPublic();
    listing_ = {};
    model_->endResetModelPublic();
    StepProgress("Retrieving group list...", "*", 0);
    try {
        // This reset spans the whole load, so the view does not ask for rows while listing_ is
        // being replaced. With no server chosen the listing simply stays empty.
        model_->beginResetModelPublic();
        if (!cmbServers->currentText().isEmpty()) {
            listing_ = LoadNewsgroupList(gui_, S(cmbServers->currentText()), S(edtFilter->text()),
                                         chkNewGroups->isChecked(), byCount_);
            StepProgress("Loading newsgroups for server...", "*", 100);
        }
        model_->endResetModelPublic();
    } catch (...) {
        // Before the exception goes on, the reset is ended, the progress window closed and
        // loading_ cleared. If loading_ stayed set, each later load would return at the first test
        // and the list would never fill again.
        model_->endResetModelPublic();
        CloseProgress();
        loading_ = false;
        throw;
    }
    CloseProgress();
    // Without a loaded server the caption keeps its previous text.
    if (listing_.ServerID != 0)
        gradCaptionAvailable->setText(Q(NewsgroupListCaption(listing_)));
    tvNewsgroups->header()->setSortIndicatorShown(true);
    // The arrow only reports the order asked for through byCount_: descending for counts,
    // ascending for names. It is set after each load because a header click moves the arrow by
    // itself.
    tvNewsgroups->header()->setSortIndicator(byCount_ ? 2 : 1, byCount_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    UpdateButtons();
    loading_ = false;
}

// Drops only the rows; the server ID and totals in listing_ stay. Clearing a vector keeps its
// capacity, so shrink_to_fit asks for the memory back as well. Both ways of closing the dialog
// come through here.
void FrmWGNew::ClearGroupsList() {
    model_->beginResetModelPublic();
    listing_.Items.clear();
    listing_.Items.shrink_to_fit();
    model_->endResetModelPublic();
}

// Cancel, Escape and the window's close button all end here, so overriding this one method covers
// them. The rows go before the base class hides the dialog.
void FrmWGNew::reject() {
    ShowProgress("Closing newsgroups...", "", false);
    ClearGroupsList();
    StepProgress("*", "*", 100);
    CloseProgress();
    QDialog::reject();
}

// Shows the clicked subscription in the left list. Only the group name is compared, exactly and
// with case, so an entry from another server also finds its group if the loaded server lists it.
// With no match the left selection stays as it was.
void FrmWGNew::LocateCurrent() {
    const QListWidgetItem* it = lbSubscribed->currentItem();
    if (!it)
        return;
    const std::string group = ParseSubscriptionEntry(S(it->text())).GroupName;
    for (std::size_t i = 0; i < listing_.Items.size(); ++i)
        if (listing_.Items[i].GroupName == group) {
            const QModelIndex idx = model_->index(static_cast<int>(i), 1);
            tvNewsgroups->setCurrentIndex(idx);
            // Replaces any earlier multiple selection, so that a following Add or Hide applies to
            // this row alone.
            tvNewsgroups->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tvNewsgroups->scrollTo(idx);
            return;
        }
}

// Returning true ends the key press here; anything not handled goes on to the dialog, where Enter
// would press the default button.
bool FrmWGNew::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter in the filter filters; it must not reach the default OK button.
        if (watched == edtFilter && enter) {
            FilterList();
            return true;
        }
        if (watched == tvNewsgroups && enter) {
            AddSelected();
            return true;
        }
        if (watched == tvNewsgroups && key == Qt::Key_Delete) {
            // Delete follows the Hide button's state, but the key is used up even when the button
            // is disabled.
            if (btnDeleteGroup->isEnabled())
                HideGroups();
            return true;
        }
        // Enter is always taken here, while Delete on an empty list is passed on.
        if (watched == lbSubscribed && (enter || (key == Qt::Key_Delete && lbSubscribed->count() > 0))) {
            RemoveCurrent();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Derives the button states from the loaded listing. Total decides, not the number of rows shown,
// and a nonzero ServerID is required because the queued jobs are addressed by it. Hide needs a
// current row too, so this has to run after each change of listing or current row.
void FrmWGNew::UpdateButtons() {
    const bool has = listing_.Total > 0;
    btnGetAll->setText(has ? "&Refresh" : "Get &All");
    btnGetAll->setEnabled(listing_.ServerID != 0);
    btnGetNew->setEnabled(has);
    btnDeleteGroup->setEnabled(has && tvNewsgroups->currentIndex().isValid());
}

// Returns the selected groups in display order, or the current row's group if nothing is selected.
// The names are copies, so they remain usable after the listing is changed or reset.
std::vector<std::string> FrmWGNew::SelectedNames() const {
    std::vector<int> rows;
    for (const QModelIndex& i : tvNewsgroups->selectionModel()->selectedRows())
        rows.push_back(i.row());
    if (rows.empty() && tvNewsgroups->currentIndex().isValid())
        rows.push_back(tvNewsgroups->currentIndex().row());
    // The selection model gives rows in no promised order; sorted, a selection of 7, 2, 5 is
    // handled as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (int r : rows)
        out.push_back(listing_.Items.at(static_cast<std::size_t>(r)).GroupName);
    return out;
}

void FrmWGNew::AddSelected() {
    if (listing_.Items.empty())
        return;
    std::vector<std::string> list = Entries();
    for (const std::string& name : SelectedNames()) {
        const std::string e = SubscriptionEntryText({name, listing_.ServerName});
        // AddSubscriptionEntry both tests and appends to the local list, so an entry already
        // subscribed, or added earlier in this loop, does not reach the widget a second time.
        if (AddSubscriptionEntry(list, e)) {
            lbSubscribed->addItem(Q(e));
            // Sorting has placed the item somewhere in the list, so it is found by its text and
            // made current. After several additions the last one added is current.
            const auto found = lbSubscribed->findItems(Q(e), Qt::MatchExactly);
            if (!found.isEmpty())
                lbSubscribed->setCurrentItem(found.first());
        }
    }
    model_->Repaint();
}

// Pairs each selected group with each picked server and adds the pairs that exist: two groups and
// three servers give at most six entries. The loaded server has no special role; it counts only if
// it was picked.
void FrmWGNew::SubscribeMultiServer() {
    if (listing_.Items.empty() || !tvNewsgroups->currentIndex().isValid())
        return;
    // The picker is tested first because calling an empty function object would throw; an unset
    // one counts as no server chosen.
    const std::vector<int> servers = PickServers ? PickServers() : std::vector<int>{};
    if (servers.empty())
        return;
    RunGuiCommand(
        "SubscribeMultiServer",
        [&] {
            // The picker returns IDs while subscription entries carry names, so the names are
            // collected once before the loops.
            std::map<int, std::string> names;
            for (const auto& [id, name] : ServerNames(gui_))
                names[id] = name;
            std::vector<std::string> list = Entries();
            for (const std::string& group : SelectedNames())
                for (int server : servers) {
                    // A server that does not carry the group is skipped without a message.
                    if (!NewsgroupOnServer(gui_, server, group))
                        continue;
                    const std::string e = SubscriptionEntryText({group, names[server]});
                    if (AddSubscriptionEntry(list, e)) {
                        lbSubscribed->addItem(Q(e));
                        const auto found = lbSubscribed->findItems(Q(e), Qt::MatchExactly);
                        if (!found.isEmpty())
                            lbSubscribed->setCurrentItem(found.first());
                    }
                }
        },
        {}, PromptReport("The servers' group lists could not be read"));
    model_->Repaint();
}

void FrmWGNew::RemoveCurrent() {
    if (QListWidgetItem* it = lbSubscribed->currentItem()) {
        // Deleting a list item also takes it out of its widget, so no separate removal is needed.
        // The repaint then lets the group lose its red colour in the left list.
        delete it;
        model_->Repaint();
    }
}

// Reads the widget's entries in their sorted order through the same check that adding uses, so
// duplicates under that rule collapse here too. The result is a separate copy; changing it does
// not touch the widget.
std::vector<std::string> FrmWGNew::Entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < lbSubscribed->count(); ++i)
        AddSubscriptionEntry(out, S(lbSubscribed->item(i)->text()));
    return out;
}

// Asks first, then only queues a job; nothing is fetched here. The open editor shows the result
// once GroupListStored is called for this server.
void FrmWGNew::GetAll() {
    if (!ServerChosen("You must select a news server in order to perform this action."))
        return;
    TaskDialog d;
    d.instruction = "Get all newsgroups for server \"" + S(cmbServers->currentText()) + "\"?";
    d.content = "Are you sure you want to get all available newsgroups for this news server?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    // Any answer other than Yes, including closing the question, leaves the queue alone.
    if (Prompts().Show(d).result != kResultYes)
        return;
    // The ID comes from the loaded listing and the name from the combo. They belong together
    // because choosing a server reloads the listing straight away.
    if (!QueueGroupListJob(gui_, listing_.ServerID, S(cmbServers->currentText()), Now()))
        return;
    Notice("\"Get All Newsgroups\" job added to Queue",
           "Your request has been submitted to the queue.\r\rYou can wait for the newsgroup retrieval to complete and "
           "the newsgroups will be displayed in the grid on the left, or you can close the Workgroup editor and "
           "return later.");
}

// Works like GetAll but without the question. The success notice appears only if the job was
// really queued.
void FrmWGNew::GetNew() {
    if (!ServerChosen("You must select a news server in order to perform this action."))
        return;
    if (!QueueNewGroupsJob(gui_, listing_.ServerID, S(cmbServers->currentText()), Now()))
        return;
    Notice("\"Get New Newsgroups\" job added to Queue",
           "Your request has been submitted to the queue.\r\rYou can wait for the newsgroup retrieval to complete and "
           "the newsgroups will be displayed in the grid on the left, or you can close the Workgroup editor and "
           "return later.");
}

void FrmWGNew::HideGroups() {
    if (listing_.Items.empty() || !tvNewsgroups->currentIndex().isValid())
        return;
    TaskDialog d;
    d.instruction = "Hide selected newsgroup(s)?";
    d.content = "Are you sure you want to hide the selected newsgroups for this news server?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes) {
        UpdateButtons();
        return;
    }
    // The names are gathered before the reset below, which clears the view's selection. Only the
    // groups reported back as hidden are removed, so one that could not be hidden stays visible.
    const std::vector<std::string> hidden = HideNewsgroups(gui_, listing_.ServerID, SelectedNames());
    model_->beginResetModelPublic();
    for (const std::string& name : hidden) {
        auto& items = listing_.Items;
        // Rows are removed in place instead of reloading from the database. Each name walks the
        // whole list: ten names in 150,000 groups mean about 1.5 million comparisons.
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const TNewsgroupItem& i) { return i.GroupName == name; }),
                    items.end());
        // Matched is kept only for a filtered listing and stops at zero. With 12 matches and three
        // groups hidden it ends at 9, and the caption below is built from that.
        if (listing_.Filtered && listing_.Matched > 0)
            --listing_.Matched;
    }
    model_->endResetModelPublic();
    gradCaptionAvailable->setText(Q(NewsgroupListCaption(listing_)));
    // The reset has left no current row, so this disables Hide until a row is picked again.
    UpdateButtons();
}

void FrmWGNew::Custom() {
    if (!ServerChosen("You must first select a news server in order to add a custom newsgroup."))
        return;
    // Asks again, with an empty field, for as long as the name is not accepted; only success or
    // Cancel leaves the loop.
    for (;;) {
        bool ok = false;
        const QString typed = QInputDialog::getText(this, "Add a custom newsgroup", "Newsgroup:", QLineEdit::Normal,
                                                    QString(), &ok);
        if (!ok)
            return;
        if (const auto name = AddCustomNewsgroup(gui_, listing_.ServerID, S(typed))) {
            LoadNewsgroups();
            // Searches for the name that was returned, not the text typed. The reload still
            // applies the filter and the "new only" box, so the new group may not be among the
            // rows, and then nothing is selected.
            for (std::size_t i = 0; i < listing_.Items.size(); ++i)
                if (listing_.Items[i].GroupName == *name) {
                    const QModelIndex idx = model_->index(static_cast<int>(i), 1);
                    tvNewsgroups->setCurrentIndex(idx);
                    tvNewsgroups->scrollTo(idx);
                    break;
                }
            UpdateButtons();
            return;
        }
    }
}

void FrmWGNew::ApplyEnabling() {
    const int pane = cmbPaneOptions->currentIndex();
    // Zoom has a meaning only for the two choices that open the pane, 1 and 2. Any other choice
    // sets it back to "No Zoom", so switching from 1 to 3 and back loses the earlier zoom setting.
    if (pane != 1 && pane != 2)
        cmbAutoZoom->setCurrentIndex(0);
    cmbAutoZoom->setEnabled(pane == 1 || pane == 2);
    const bool grouping = !chkSkipGrouping->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblGroupLevel, edtGroupLevel, lblGroupLevelNote, lblGroupExclude,
                                                      edtGroupExclude, cmbGroupingStyle})
        w->setEnabled(grouping);
    // The character count needs grouping to be on and the third style, index 2, to be chosen.
    // Ticking the disable box therefore greys it out whatever the style is.
    const bool chars = grouping && cmbGroupingStyle->currentIndex() == 2;
    edtGroupCharCount->setEnabled(chars);
    lblGroupCharCount->setEnabled(chars);
}

// Saves in two steps, settings and then subscriptions. Either step can fail and leave the dialog
// open with its contents intact, so OK can be pressed again.
void FrmWGNew::Ok() {
    TWorkgroupSettings s;
    s.Description = S(edtDescription->text());
    s.SaveFolder = S(edtSaveFolder->text());
    s.SkipSaveDialog = chkSavePrompt->isChecked() ? 0 : 1;
    s.LocalCharSet = LocalCharSetOf(S(cmbCharSet->currentText()), cmbCharSet->currentIndex());
    s.PaneSetting = cmbPaneOptions->currentIndex();
    s.AutoZoom = cmbAutoZoom->currentIndex();
    s.ThreadExpand = cmbThreads->currentIndex();
    s.CrossPostLimit = edtCrossPostLimit->value();
    s.MsgLimit = edtMsgLimit->value();
    s.AutoQueue = chkAutoQueueAllBodies->isChecked() ? 1 : 0;
    s.SkipGrouping = chkSkipGrouping->isChecked() ? 1 : 0;
    // With grouping disabled the threshold and, further down, the exclusions are stored empty,
    // while the style and character count are saved as they stand.
    s.GroupThreshold = s.SkipGrouping ? 0 : edtGroupLevel->value();
    s.GroupStyle = cmbGroupingStyle->currentIndex();
    s.GroupCharCount = edtGroupCharCount->value();
    s.GroupExclude = s.SkipGrouping ? std::string() : S(edtGroupExclude->text());
    s.LayoutName = S(cmbLayoutName->currentText());
    // After a failed pass a new workgroup is edited, so a second OK finishes it.
    const std::optional<int> target = editID_ ? editID_ : createdID_;
    const std::optional<int> W = SaveWorkgroup(gui_, s, target);
    // Shows the folder as it stands in the settings after the save call, even if that call failed.
    edtSaveFolder->setText(Q(s.SaveFolder));
    if (!W)
        return;
    // Remembered before the subscriptions are applied, since a failure there returns early.
    // editID_ stays empty, so ApplySubscriptions is still told that this is not an edit.
    if (!editID_)
        createdID_ = *W;
    const TSubscriptionPass pass = ApplySubscriptions(gui_, *W, editID_.has_value(), Entries(), bodiesAsFiles_, bodiesPath_);
    if (!pass.Completed)
        return;
    // Set only after a completed pass, so a half-finished workgroup does not count as saved.
    savedID_ = *W;
    // Purely informative: the workgroup is already saved here, and however this window is closed,
    // the editor goes on to close.
    if (!pass.Skipped.empty()) {
        QDialog skipped(this);
        skipped.setWindowTitle("Skipped Subscriptions");
        auto* l = new QVBoxLayout(&skipped);
        auto* banner = new QLabel(
            "The following subscriptions were not processed because they are already subscribed\n"
            "in another Workgroup. You can move subscriptions from one group to another\n"
            "by dragging the newsgroup in the Workgroups View...");
        banner->setTextFormat(Qt::PlainText);
        banner->setAlignment(Qt::AlignCenter);
        l->addWidget(banner);
        auto* edtGroups = new QPlainTextEdit;
        edtGroups->setReadOnly(true);
        edtGroups->setLineWrapMode(QPlainTextEdit::NoWrap);
        std::string text;
        for (const auto& e : pass.Skipped)
            text += e + "\n";
        edtGroups->setPlainText(Q(text));
        l->addWidget(edtGroups);
        auto* ok = new QPushButton("&OK");
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, &skipped, &QDialog::reject);
        l->addWidget(ok, 0, Qt::AlignRight);
        skipped.exec();
    }
    ShowProgress("Closing newsgroups...", "Please wait...", false);
    // Accepting does not pass through reject, so the rows have to be released here as well.
    ClearGroupsList();
    CloseProgress();
    accept();
}

}  // namespace cvp
