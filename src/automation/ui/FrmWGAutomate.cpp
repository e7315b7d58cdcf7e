/*
 * Lists the automation rules and lets the user create, edit, delete, execute and switch them.
 * LoadRules is the centre: it fetches the rows, rebuilds the tree, restores a selection, applies
 * the sort and updates the actions, and the commands end in it after a change. Each item carries
 * its RecordID, through which Selected finds the row data again. Creating, editing and executing
 * are left to the openEditor_ callback, while deleting and switching go to RuleStore directly. The
 * loading_ flag keeps the rebuild from being taken for clicks on the check boxes.
 */
#include "automation/ui/FrmWGAutomate.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "automation/RuleStore.h"
#include "core/base/DateTime.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/ListKeys.h"
#include "services/ui/HelpFile.h"
#include "settings/CvpIni.h"

namespace cvp {

namespace {

TFrmWGAutomate* g_instance = nullptr;
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Uses the short format of the user's locale. Such text does not sort by time, so LoadRules stores
// the raw value beside it for RuleItem.
QString LastRunText(TDateTime value) {
    const DateParts d = DecodeDateTime(value);
    const QDateTime t(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second));
    return QLocale().toString(t, QLocale::ShortFormat);
}

// Rows sort by their text, numbers (Matches) by value, dates by time.
class RuleItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares by the number under Qt::UserRole when both items have one, otherwise by text in the
    // locale's order. Matches of 9 and 10 thus sort as 9, 10, where text would put "10" first.
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item outside a tree has no sort column, so column 0 is used.
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant a = data(col, Qt::UserRole), b = other.data(col, Qt::UserRole);
        if (a.isValid() && b.isValid())
            return a.toDouble() < b.toDouble();
        return text(col).localeAwareCompare(other.text(col)) < 0;
    }
};

}  // namespace

TFrmWGAutomate* TFrmWGAutomate::Instance() { return g_instance; }

TFrmWGAutomate::TFrmWGAutomate(std::function<Connection*()> gui, std::filesystem::path dataFolder,
                               std::function<bool(std::int64_t, bool)> openEditor, QWidget* parent)
    : QWidget(parent), gui_(std::move(gui)), dataFolder_(std::move(dataFolder)), openEditor_(std::move(openEditor)) {
    // The newest view takes over the pointer; the destructor releases it only if it is still this
    // view's.
    g_instance = this;
    setObjectName(QStringLiteral("FrmWGAutomate"));
    setWindowTitle(tr("Automation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TBXAutomation = new QToolBar(this);
    TBXAutomation->setObjectName(QStringLiteral("TBXAutomation"));
    auto add = [this](QToolBar* bar, const char* name, const QString& caption) {
        QAction* a = bar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(caption);
        return a;
    };
    mnuNew = add(TBXAutomation, "mnuNew", tr("New"));
    mnuEdit = add(TBXAutomation, "mnuEdit", tr("Edit"));
    mnuDelete = add(TBXAutomation, "mnuDelete", tr("Delete"));
    TBXAutomation->addSeparator();
    mnuHelp = add(TBXAutomation, "mnuHelp", tr("Help"));
    layout->addWidget(TBXAutomation);

    tvAutoSettings = new ListKeys<QTreeWidget>(this);
    tvAutoSettings->setObjectName(QStringLiteral("tvAutoSettings"));
    tvAutoSettings->setRootIsDecorated(false);
    tvAutoSettings->setSelectionMode(QAbstractItemView::SingleSelection);
    tvAutoSettings->setUniformRowHeights(true);
    tvAutoSettings->setHeaderLabels({tr("Workgroup"), tr("Newsgroup"), tr("Rule"), tr("Action"), tr("Download"),
                                     tr("Last Run"), tr("Matches")});
    // One width for each of the seven header labels above, in the same order. The loop below and
    // the fits indices 4 to 6 rely on that order too.
    const int widths[] = {140, 200, 150, 200, 70, 120, 120};
    for (int i = 0; i < 7; ++i)
        tvAutoSettings->setColumnWidth(i, widths[i]);
    // Sortable before the fit, so that the captions leave room for the sort mark.
    tvAutoSettings->header()->setSectionsClickable(true);
    {
        std::vector<ColumnFit> fits;
        for (int w : widths)
            fits.push_back({w});
        // Download, Last Run and Matches also get sample texts. The dates are made with
        // LastRunText, so they have the form that the rows will show.
        fits[4].Typical = {QStringLiteral("Yes"), QStringLiteral("No")};
        fits[5].Typical = TypicalDates(LastRunText);
        fits[6].Typical = {QStringLiteral("1234567")};
        FitColumns(tvAutoSettings, std::move(fits));
    }
    // Without this policy the tree does not emit customContextMenuRequested, and popAutomation
    // would not open.
    tvAutoSettings->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tvAutoSettings);

    popAutomation = new QMenu(this);
    popAutomation->setObjectName(QStringLiteral("popAutomation"));
    auto item = [this](QMenu* m, const char* name, const QString& caption, const QString& keys, const QString& hint) {
        QAction* a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(QKeySequence(keys));
            // Limits the key to this view and its children. The action is also added to the view
            // itself, since a shortcut that belongs only to a closed popup menu would not react to
            // the focus here.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        a->setStatusTip(hint);
        return a;
    };
    mnuNewRule = item(popAutomation, "mnuNewRule", tr("&New Rule"), QStringLiteral("Ctrl+N"),
                      tr("Create a new Automation Rule"));
    mnuEditRule = item(popAutomation, "mnuEditRule", tr("&Edit Rule"), QStringLiteral("Ctrl+E"),
                       tr("Edit the selected Automation Rule"));
    mnuDeleteRule = item(popAutomation, "mnuDeleteRule", tr("&Delete Rule"), QStringLiteral("Del"),
                         tr("Delete selected Automation Rule"));
    popAutomation->addSeparator();
    mnuExecuteRule = item(popAutomation, "mnuExecuteRule", tr("E&xecute Rule"), {}, {});
    popAutomation->addSeparator();
    mnuEnableDisableRule =
        item(popAutomation, "mnuEnableDisableRule", tr("Enable/Disable Selected Rule"), QStringLiteral("Ins"), {});
    QMenu* all = popAutomation->addMenu(tr("All Rules..."));
    all->menuAction()->setObjectName(QStringLiteral("mnuAllRules"));
    mnuAllRulesEnable = item(all, "mnuAllRulesEnable", tr("&Enable"), QStringLiteral("Ctrl+Alt+E"), {});
    mnuAllRulesDisable = item(all, "mnuAllRulesDisable", tr("&Disable"), QStringLiteral("Ctrl+Alt+D"), {});
    QMenu* wg = popAutomation->addMenu(tr("Rules for Workgroup..."));
    wg->menuAction()->setObjectName(QStringLiteral("mnuWGRules"));
    mnuWGRulesEnable = item(wg, "mnuWGRulesEnable", tr("&Enable"), {}, {});
    mnuWGRulesDisable = item(wg, "mnuWGRulesDisable", tr("&Disable"), {}, {});

    // Toolbar button and menu entry share one handler, so both ways behave alike. The same holds
    // for Edit and Delete below.
    for (QAction* a : {mnuNew, mnuNewRule})
        connect(a, &QAction::triggered, this, [this] { mnuNewClick(); });
    for (QAction* a : {mnuEdit, mnuEditRule})
        connect(a, &QAction::triggered, this, [this] { mnuEditClick(); });
    for (QAction* a : {mnuDelete, mnuDeleteRule})
        connect(a, &QAction::triggered, this, [this] { mnuDeleteClick(); });
    connect(mnuExecuteRule, &QAction::triggered, this, [this] { mnuExecuteRuleClick(); });
    connect(mnuEnableDisableRule, &QAction::triggered, this, [this] { mnuEnableDisableRuleClick(); });
    connect(mnuAllRulesEnable, &QAction::triggered, this, [this] { SetAll(true); });
    connect(mnuAllRulesDisable, &QAction::triggered, this, [this] { SetAll(false); });
    connect(mnuWGRulesEnable, &QAction::triggered, this, [this] { SetWorkgroup(true); });
    connect(mnuWGRulesDisable, &QAction::triggered, this, [this] { SetWorkgroup(false); });
    connect(mnuHelp, &QAction::triggered, this, [] { OpenHelp(); });
    connect(tvAutoSettings, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popAutomation->popup(tvAutoSettings->viewport()->mapToGlobal(p)); });
    connect(tvAutoSettings, &QTreeWidget::itemDoubleClicked, this, [this] { mnuEditClick(); });
    connect(tvAutoSettings, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(tvAutoSettings, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int col) {
        // Filling the list raises this signal as well, for every text and value set. Only a change
        // in column 0 outside a load is the user's click on the check box.
        if (loading_ || col != 0)
            return;
        Connection* c = gui_();
        if (!c)
            return;
        // The store keeps "disabled", the box shows "enabled", so the value is inverted: ticking
        // the box passes false.
        RuleStore(*c).SetDisabled(it->data(0, Qt::UserRole + 1).toLongLong(), it->checkState(0) != Qt::Checked);
        // The signal comes from inside the item's own setData: reloading now
        // would delete the item under it, so the list reloads once it returns.
        QMetaObject::invokeMethod(this, [this] { LoadRules(); }, Qt::QueuedConnection);
    });
    // A header click sorts for this session only.
    connect(tvAutoSettings->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Column 0 is held as -1, the default order that the row query itself delivers. A second
        // click on the same column flips the direction, a different column starts ascending:
        // Matches clicked twice gives SortOrder 6 with SortAsc true, then false.
        const int order = section == 0 ? -1 : section;
        SortAsc = order == SortOrder ? !SortAsc : true;
        SortOrder = order;
        LoadRules();
    });
    // The rules of earlier runs are listed from the start: the main window
    // brings this view up without asking it to load.
    RunGuiCommand(
        "LoadRules", [this] { LoadRules(); }, {}, PromptReport("The automation rules could not be read"));
}

TFrmWGAutomate::~TFrmWGAutomate() {
    if (g_instance == this)
        g_instance = nullptr;
}

// Missing entries give the default order, ascending. Any number but 1 in SortAsc means descending.
// std::stoi throws on text that is not a number; SortSettingsRead then stays false and LoadRules
// falls back to the defaults.
void TFrmWGAutomate::ReadSortSettings() {
    IniFile ini(CvpIniPath(dataFolder_));
    SortOrder = std::stoi(ini.ReadString("WGAutomate", "SortOrder", "-1"));
    SortAsc = std::stoi(ini.ReadString("WGAutomate", "SortAsc", "1")) == 1;
    SortSettingsRead = true;
}

// Rebuilds the whole list from the store. Items and rows_ are replaced, so pointers from
// Selected() do not survive this call.
void TFrmWGAutomate::LoadRules() {
    const QList<QTreeWidgetItem*> sel = tvAutoSettings->selectedItems();
    const int position = sel.isEmpty() ? 0 : tvAutoSettings->indexOfTopLevelItem(sel.front());
    // The settings are read once. Reading them at each load would undo the order chosen by a
    // header click. After a failure the defaults are set and marked as read, so the next load does
    // not try again.
    if (!SortSettingsRead && !RunGuiCommand(
                                 "ReadSortSettings", [this] { ReadSortSettings(); }, {}, QuietReport())) {
        SortOrder = -1;
        SortAsc = true;
        SortSettingsRead = true;
    }
    Connection* c = gui_();
    // Stays set until the rows are complete; otherwise each setCheckState below would write to the
    // database through the itemChanged handler.
    loading_ = true;
    // With sorting on, an item could move as soon as its sort column is set, while its other
    // columns are still empty.
    tvAutoSettings->setSortingEnabled(false);
    tvAutoSettings->clear();
    // Only the default order passes its direction to the query. An order by one of the other
    // columns is applied afterwards by ShowSortMark. Without a connection the list is empty.
    rows_ = c ? LoadRuleRows(*c, SortOrder == -1 && !SortAsc, Now()) : std::vector<RuleListRow>{};
    for (const RuleListRow& r : rows_) {
        auto* it = new RuleItem(tvAutoSettings);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, r.Enabled ? Qt::Checked : Qt::Unchecked);
        // Kept in UserRole + 1 because UserRole holds the sort value. Column 0 has no sort value
        // and is therefore compared by text.
        it->setData(0, Qt::UserRole + 1, static_cast<qlonglong>(r.RecordID));
        it->setText(0, Q(r.Workgroup));
        it->setText(1, Q(r.Newsgroup));
        it->setText(2, Q(r.Rule));
        it->setText(3, Q(r.Action));
        it->setText(4, Q(r.Download));
        if (r.LastRun) {
            it->setText(5, LastRunText(*r.LastRun));
            it->setData(5, Qt::UserRole, *r.LastRun);
        } else {
            // A rule that never ran sorts as time 0, ahead of those with later dates. It needs a
            // value so that RuleItem does not fall back to comparing text.
            it->setData(5, Qt::UserRole, 0.0);
        }
        it->setText(6, r.Matches ? QString::number(*r.Matches) : QString());
        // A missing count is shown blank but sorts as -1, so it stays apart from a real count of
        // 0.
        it->setData(6, Qt::UserRole, r.Matches ? static_cast<double>(*r.Matches) : -1.0);
    }
    loading_ = false;
    const int n = tvAutoSettings->topLevelItemCount();
    // The position is a row number, not a rule. If it is past the end, the first row is taken:
    // position 4 with 4 rows left selects row 0.
    if (n > 0)
        tvAutoSettings->setCurrentItem(tvAutoSettings->topLevelItem(position < n ? position : 0));
    ShowSortMark();
    UpdateButtons();
}

// Sets the arrow in the header and, for columns 1 to 6, sorts the items as well. In the default
// order the rows already arrive sorted, so only the mark is set. Values outside these ranges show
// no mark.
void TFrmWGAutomate::ShowSortMark() {
    if (!SortSettingsRead)
        ReadSortSettings();
    QHeaderView* h = tvAutoSettings->header();
    const Qt::SortOrder dir = SortAsc ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (SortOrder < 0) {
        h->setSortIndicatorShown(true);
        h->setSortIndicator(0, dir);
    } else if (SortOrder >= 1 && SortOrder <= 6) {
        h->setSortIndicatorShown(true);
        tvAutoSettings->sortItems(SortOrder, dir);
        h->setSortIndicator(SortOrder, dir);
    } else {
        h->setSortIndicatorShown(false);
    }
}

// Returns a pointer into rows_, or null when nothing is selected. It is valid only until the next
// LoadRules.
const RuleListRow* TFrmWGAutomate::Selected() const {
    const QList<QTreeWidgetItem*> sel = tvAutoSettings->selectedItems();
    if (sel.isEmpty())
        return nullptr;
    const qlonglong id = sel.front()->data(0, Qt::UserRole + 1).toLongLong();
    for (const RuleListRow& r : rows_)
        if (r.RecordID == id)
            return &r;
    return nullptr;
}

// Returns 0 for no selection. mnuEditClick has to stop on it, because openEditor_ takes an id of 0
// as a request for a new rule.
std::int64_t TFrmWGAutomate::SelectedRecordID() const {
    const RuleListRow* r = Selected();
    return r ? r->RecordID : 0;
}

void TFrmWGAutomate::UpdateButtons() {
    const RuleListRow* r = Selected();
    for (QAction* a : {mnuEdit, mnuDelete, mnuEditRule, mnuDeleteRule, mnuEnableDisableRule, mnuWGRulesEnable,
                       mnuWGRulesDisable})
        a->setEnabled(r != nullptr);
    // Stricter than the other actions: the rule must be enabled and not expired.
    // mnuExecuteRuleClick repeats the test.
    mnuExecuteRule->setEnabled(r && r->Enabled && !r->Expired);
    mnuNew->setEnabled(true);
    mnuNewRule->setEnabled(true);
}

void TFrmWGAutomate::mnuNewClick() {
    // The editor returns true when the list has to be read again, so a false result leaves the
    // list and its selection alone.
    if (openEditor_ && openEditor_(0, false))
        LoadRules();
}

void TFrmWGAutomate::mnuEditClick() {
    const std::int64_t id = SelectedRecordID();
    if (id && openEditor_ && openEditor_(id, false))
        LoadRules();
}

void TFrmWGAutomate::mnuExecuteRuleClick() {
    const RuleListRow* r = Selected();
    if (!r || !r->Enabled || r->Expired || !openEditor_)
        return;
    // The second argument asks the editor to execute the rule. Its result is ignored and the list
    // is reloaded in any case, since a run can change Last Run and Matches.
    openEditor_(r->RecordID, true);
    LoadRules();
}

// The id is copied before the question is shown, so the rule that gets deleted is the one selected
// at the click, even if the list changes meanwhile.
void TFrmWGAutomate::mnuDeleteClick() {
    const std::int64_t id = SelectedRecordID();
    Connection* c = gui_();
    if (!id || !c)
        return;
    TaskDialog d;
    d.instruction = "Delete selected Automation Rule?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    RuleStore(*c).Delete(id);
    LoadRules();
}

void TFrmWGAutomate::mnuEnableDisableRuleClick() {
    const RuleListRow* r = Selected();
    Connection* c = gui_();
    if (!r || !c)
        return;
    // Passing the current Enabled as the new "disabled" value flips the rule: an enabled rule gets
    // true and is switched off.
    RuleStore(*c).SetDisabled(r->RecordID, r->Enabled);
    LoadRules();
}

void TFrmWGAutomate::SetAll(bool enabled) {
    if (Connection* c = gui_()) {
        // nullopt sets no workgroup limit, so the change covers all rules. The flag is inverted
        // because the store takes "disabled".
        RuleStore(*c).SetDisabledAll(std::nullopt, !enabled);
        LoadRules();
    }
}

void TFrmWGAutomate::SetWorkgroup(bool enabled) {
    const RuleListRow* r = Selected();
    Connection* c = gui_();
    if (!r || !c)
        return;
    // The workgroup is that of the selected rule, so without a selection there is nothing to
    // switch. Its other rules change along with it.
    RuleStore(*c).SetDisabledAll(r->WorkgroupID, !enabled);
    LoadRules();
}

}  // namespace cvp
