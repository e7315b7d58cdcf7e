/*
 * Two dialogs show newsgroup statistics and edit a four-way expiration choice. The first reads its
 * figures and fills itself while it is constructed, and can open the second, which stays empty
 * until its load step runs. In both, the position in the expiration box is itself the value read
 * and saved. Apply starts disabled, is enabled by a choice in that box and is disabled again once
 * a save returns. Reads and saves in the second dialog, and saves in the first, go through
 * RunGuiCommand with a report that says how a failure is shown.
 */
#include "workgroups/ui/FrmGroupProperties.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
QLabel* Sunken(QWidget* parent) {
    auto* l = new QLabel(parent);
    // The frame makes the label look like a read-only field, and the minimum width keeps short
    // names from shrinking the dialog.
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Group names come from servers: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(300);
    return l;
}
}  // namespace

// The order is a contract: callers save the chosen index and turn a stored number back into an
// index, so 2 means "Expire unavailable messages" on both paths. Moving or inserting an entry
// would change the meaning of settings already stored. The limits 0 and 3 in the clamps follow the
// length of this list.
QStringList ExpirationItems(bool subscription) {
    return {subscription ? QStringLiteral("Use Workgroup Setting") : QStringLiteral("Use Global Setting"),
            QStringLiteral("Do not automatically expire messages"), QStringLiteral("Expire unavailable messages"),
            QStringLiteral("Expire and delete unavailable messages")};
}

// Builds all widgets in their most restricted state first, then reads the properties and opens up
// only what they permit. The node and column texts are passed to the read and not kept; the two
// IDs are kept because Apply and Details need them later.
FrmGroupProperties::FrmGroupProperties(Connection& gui, int workgroupID, int itemID, const TWorkgroupNodeRef& node,
                                       const TNodeColumnTexts& columns, QWidget* parent)
    : QDialog(parent), gui_(gui), workgroupID_(workgroupID), itemID_(itemID) {
    setWindowTitle(QStringLiteral("Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout();
    stObject = Sunken(this);
    stParent = Sunken(this);
    top->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    top->addWidget(stObject, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Parent:"), this), 1, 0);
    top->addWidget(stParent, 1, 1);
    lblAutoExpire = new QLabel(QStringLiteral("Header Expiration:"), this);
    cmbExpiration = new QComboBox(this);
    // The properties are not read yet, so the box starts with the global wording; item 0 is
    // reworded below if the node turns out to be a subscription.
    cmbExpiration->addItems(ExpirationItems(false));
    lblAutoExpire->setEnabled(false);
    cmbExpiration->setEnabled(false);
    top->addWidget(lblAutoExpire, 2, 0);
    top->addWidget(cmbExpiration, 2, 1);
    layout->addLayout(top);
    tvProperties = new QTreeWidget(this);
    tvProperties->setColumnCount(2);
    tvProperties->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    tvProperties->setRootIsDecorated(false);
    tvProperties->setColumnWidth(0, 275);
    tvProperties->setColumnWidth(1, 275);
    tvProperties->setMinimumSize(560, 240);
    layout->addWidget(tvProperties);
    auto* buttons = new QHBoxLayout();
    btnDetails = new QPushButton(QStringLiteral("&Details..."), this);
    btnDetails->setVisible(false);
    btnDetails->setEnabled(false);
    btnApply = new QPushButton(QStringLiteral("&Apply Changes"), this);
    btnApply->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    // As the default button, Close takes the Enter key, so Enter does not save a changed setting
    // by accident.
    btnClose->setDefault(true);
    buttons->addWidget(btnDetails);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, &FrmGroupProperties::btnApplyClick);
    connect(btnDetails, &QPushButton::clicked, this, &FrmGroupProperties::btnDetailsClick);

    props_ = ReadGroupProperties(gui_, workgroupID_, itemID_, node, columns);
    stObject->setText(WireText(props_.Object));
    stParent->setText(WireText(props_.Parent));
    for (const TPropertyRow& r : props_.Rows) {
        auto* item = new QTreeWidgetItem(tvProperties);
        item->setText(0, Q(r.Name));
        item->setText(1, WireText(r.Value));
    }
    // Changing the text in place keeps the other three entries and the current index; clearing and
    // refilling the box would reset the index.
    if (props_.SubscriptionItems)
        cmbExpiration->setItemText(0, ExpirationItems(true).at(0));
    if (props_.ExpirationEnabled) {
        lblAutoExpire->setEnabled(true);
        cmbExpiration->setEnabled(true);
        // A stored value outside the list still selects an entry: 7 becomes 3 and -1 becomes 0.
        // Without the clamp the box could end up with no selection, and Apply would then pass on
        // index -1.
        cmbExpiration->setCurrentIndex(std::clamp(props_.AutoExpire, 0, 3));
    }
    if (props_.Details) {
        btnDetails->setVisible(true);
        btnDetails->setEnabled(true);
    }
    // Connected only now because currentIndexChanged also fires for changes made by code;
    // connected earlier, setting the stored value above would already have enabled Apply.
    connect(cmbExpiration, &QComboBox::currentIndexChanged, this, [this] { btnApply->setEnabled(true); });
    btnApply->setEnabled(false);
}

void FrmGroupProperties::btnApplyClick() {
    RunGuiCommand(
        "btnApplyClick",
        [this] {
            ApplyGroupAutoExpire(gui_, workgroupID_, itemID_, cmbExpiration->currentIndex());
            // Reached only when the save returns normally. If it throws, this line is skipped and
            // Apply stays enabled, so the user can try again.
            btnApply->setEnabled(false);
        },
        {}, PromptReport("The setting could not be saved"));
}

void FrmGroupProperties::btnDetailsClick() {
    // The dialog lives on the stack, which works because exec blocks until it is closed. The
    // subscription count passed here serves only to scale the progress display. Load has to come
    // before exec, since the constructor reads no rows.
    FrmGroupDetails details(gui_, workgroupID_, props_.SubscriptionCount, this);
    details.Load();
    details.exec();
    btnApply->setEnabled(false);
}

// ---------------------------------------------------------------------------

FrmGroupDetails::FrmGroupDetails(Connection& gui, int workgroupID, int subscriptionCount, QWidget* parent)
    : QDialog(parent), gui_(gui), workgroupID_(workgroupID), subscriptionCount_(subscriptionCount) {
    setWindowTitle(QStringLiteral("Workgroup Details"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Header Expiration:"), this));
    cmbExpiration = new QComboBox(this);
    cmbExpiration->addItems(ExpirationItems(true));
    top->addWidget(cmbExpiration);
    top->addStretch();
    layout->addLayout(top);
    tvProperties = new QTreeWidget(this);
    // The order here must match the order of the texts built in Load, since both are joined by
    // index alone. A new column needs an entry here, a text there, and both literal 13s below
    // raised.
    static const struct {
        const char* caption;
        int width;
    } kColumns[] = {{"Newsgroup", 225},     {"Server", 100},     {"Last Update", 120}, {"Expiry", 65},
                    {"Server Count", 80},   {"Server Low", 80},  {"Server High", 80},  {"Total (Local)", 80},
                    {"Unread", 80},         {"Read", 80},        {"Deleted", 80},      {"Msg Completion", 120},
                    {"Parts Available", 120}};
    tvProperties->setColumnCount(13);
    QStringList headers;
    for (const auto& c : kColumns)
        headers << QString::fromLatin1(c.caption);
    tvProperties->setHeaderLabels(headers);
    for (int i = 0; i < 13; ++i)
        tvProperties->setColumnWidth(i, kColumns[i].width);
    tvProperties->setRootIsDecorated(false);
    tvProperties->setSelectionMode(QAbstractItemView::SingleSelection);
    tvProperties->setMinimumSize(900, 300);
    layout->addWidget(tvProperties);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnApply = new QPushButton(QStringLiteral("&Apply Changes"), this);
    btnApply->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, &FrmGroupDetails::btnApplyClick);
    connect(tvProperties, &QTreeWidget::itemSelectionChanged, this, &FrmGroupDetails::SelectionChanged);
    // Uses activated, which fires only for a choice made by the user. SelectionChanged sets the
    // index from code on every row change, and currentIndexChanged would report that as an edit.
    connect(cmbExpiration, &QComboBox::activated, this, [this] { btnApply->setEnabled(true); });
}

// Reads all rows first and builds the tree afterwards. If the read throws, the assignment to rows
// never happens, so the list stays empty instead of half filled.
void FrmGroupDetails::Load() {
    tvProperties->clear();
    std::vector<TSubscriptionDetails> rows;
    GuiCommandReport failed = PromptReport("The statistics could not be read");
    // The command closes the progress window itself as its last step, but a throw skips that step;
    // this flag asks the failure report to close it.
    failed.closeProgress = true;
    RunGuiCommand(
        "Load",
        [&] {
            ShowProgress("Gathering Statistics...", "Please wait...", true);
            // Called back during the read with a running number, which is turned into a percentage
            // of the expected subscriptions. The result of StepProgress is handed back to the
            // reader.
            rows = ReadSubscriptionDetails(gui_, workgroupID_, [this](int n) {
                return StepProgress("*", "*", StepPercent(n, subscriptionCount_));
            });
            CloseProgress();
        },
        {}, failed);
    const QLocale locale;
    for (const TSubscriptionDetails& d : rows) {
        auto* item = new QTreeWidgetItem(tvProperties);
        // The ID travels with the first column of the item, so SelectionChanged and btnApplyClick
        // can find the subscription without relying on the row number or the displayed name.
        item->setData(0, Qt::UserRole, d.NewsgroupID);
        const THeaderFigures& f = d.Figures;
        const QString lastUpdate = DateTimeText(d.LastUpdate);
        // One text per column, in the order of kColumns. A date that formats to blank is shown as
        // "Never". Expiry has two decimals in the user's locale, so 3.5 reads "3.50 days" where
        // the decimal sign is a point. The last two columns are shares: complete messages of the
        // total, and available parts of all parts.
        const QStringList texts{WireText(d.GroupName),
                                Q(d.ServerName),
                                lastUpdate.trimmed().isEmpty() ? QStringLiteral("Never") : lastUpdate,
                                locale.toString(d.Expiry, 'f', 2) + QStringLiteral(" days"),
                                QString::number(d.MessageCount),
                                Q(d.MessageLow),
                                Q(d.MessageHigh),
                                QString::number(f.Total),
                                QString::number(f.Unread),
                                QString::number(f.Read),
                                QString::number(f.Deleted),
                                Q(PercentText(f.Complete, f.Total)),
                                Q(PercentText(f.AvailParts, f.TotalParts))};
        for (int i = 0; i < texts.size(); ++i)
            item->setText(i, texts[i]);
    }
    // Selecting the first row triggers SelectionChanged, which loads that subscription's setting
    // into the box. With no rows the box keeps its present entry, and btnApplyClick returns early.
    if (tvProperties->topLevelItemCount() > 0)
        tvProperties->setCurrentItem(tvProperties->topLevelItem(0));
    btnApply->setEnabled(false);
}

// Shows the stored choice of the newly selected row. A choice not yet applied to the previous row
// is dropped, because the index is overwritten and Apply disabled. With no current row, or when
// the read fails, the box falls back to item 0, the workgroup setting.
void FrmGroupDetails::SelectionChanged() {
    QTreeWidgetItem* item = tvProperties->currentItem();
    int value = 0;
    if (item &&
        !RunGuiCommand(
            "SelectionChanged", [&] { value = SubscriptionAutoExpire(gui_, item->data(0, Qt::UserRole).toInt()); }, {},
            QuietReport()))
        value = 0;
    cmbExpiration->setCurrentIndex(std::clamp(value, 0, 3));
    btnApply->setEnabled(false);
}

void FrmGroupDetails::btnApplyClick() {
    // The target is the row that is current at the time of the click; with an empty list there is
    // none and nothing is saved.
    QTreeWidgetItem* item = tvProperties->currentItem();
    if (!item)
        return;
    RunGuiCommand(
        "btnApplyClick",
        [&] {
            ApplySubscriptionAutoExpire(gui_, item->data(0, Qt::UserRole).toInt(), cmbExpiration->currentIndex());
            btnApply->setEnabled(false);
        },
        {}, PromptReport("The setting could not be saved"));
}

}  // namespace cvp
