#include "maintenance/ui/FrmTrash.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "appearance/ListLooks.h"
#include "core/base/ColourRules.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/Drawing.h"
#include "core/ui/ListKeys.h"
#include "maintenance/Delete.h"
#include "maintenance/TrashCommands.h"
#include "services/CommandNames.h"
#include "services/ListViewState.h"
#include "services/ServerViews.h"
#include "services/TrashView.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

constexpr ColourValue kCompleteColour = 0x00AFF5C6;    // RGB(198,245,175) as 0x00BBGGRR
constexpr ColourValue kIncompleteColour = 0x00B4A6FF;  // RGB(255,166,180)

// Stored header text as the user reads it: encoded words, then UTF-8 or Windows-1252.
QString Shown(std::string_view bytes) { return QString::fromStdString(HeaderTextToUtf8(bytes)); }

const char* kHowItems[] = {"<All>",
                           "Auto-delete after attachment processing",
                           "Auto-delete after Expired",
                           "Automation Rule",
                           "Ignored Thread or Branch",
                           "Kill Filter",
                           "Manual deletion",
                           "Scheduled Delete With Filter"};

}  // namespace

// --- model -----------------------------------------------------------------

int TrashModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int TrashModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QString TrashModel::DateText(const TrashRow& row) {
    if (!row.DateValid)
        return {};
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const auto ms = static_cast<qint64>(row.Date * 86400000.0 + (row.Date >= 0 ? 0.5 : -0.5));
    return base.addMSecs(ms).toString("yyyy-MM-dd hh:mm:ss");
}

QVariant TrashModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const TrashRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Subject: return Shown(r.Subject());
        case MsgID: return QString::fromUtf8(r.MessageRef().data(), static_cast<qsizetype>(r.MessageRef().size()));
        case MsgFlags: return QString(r.Complete ? "1" : "0") + (r.Retrieved ? "1" : "0");
        case Date: return DateText(r);
        case Author: return Shown(r.Sender());
        case HowDeleted: return QString::fromStdString(HowDeletedText(r.Code));
        }
        return {};
    case Qt::ToolTipRole:
        if (ProgressWindowOpen())
            return {};
        if (index.column() == Date)
            return DateText(r);
        if (index.column() == HowDeleted)
            return QString::fromStdString(HowDeletedText(r.Code));
        return data(index, Qt::DisplayRole);
    case Qt::UserRole:  // the code text
        return QString::fromStdString(r.Code);
    case Qt::FontRole:
        if (r.Retrieved) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::BackgroundRole: return ToQColor(r.Complete ? kCompleteColour : kIncompleteColour);
    }
    return {};
}

QVariant TrashModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* names[] = {"Subject", "MsgID", "MsgFlags", "Date", "Author", "How Deleted"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
        return QString(names[section]);
    return {};
}

void TrashModel::SetRows(std::vector<TrashRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TrashModel::Sort(int section, bool descending, TDateTime now) {
    beginResetModel();
    SortTrashRows(rows_, section, descending, now);
    endResetModel();
}

// --- delegate --------------------------------------------------------------

namespace {
// A selected row stands this far apart from the light green and pink rows,
// as the selection of every other list does from its rows.
constexpr double kRowsApart = 3.0;

bool ApartFromTheRows(ColourValue c) {
    return ContrastRatio(c, kCompleteColour) >= kRowsApart && ContrastRatio(c, kIncompleteColour) >= kRowsApart;
}

// The colour most of a row shows: its median line by lightness.
ColourValue MedianLine(std::vector<ColourValue> lines) {
    const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
    std::nth_element(lines.begin(), middle, lines.end(),
                     [](ColourValue a, ColourValue b) { return ContrastRatio(a, 0) < ContrastRatio(b, 0); });
    return *middle;
}

// A selected row's lines and text: the style's fill of the lists' selection,
// shaded towards black as a whole (the glass keeps its fade, the flat fill
// stays solid) until both the row's body and the line behind the middle of
// its text stand apart from the row colours; the text in the colour the
// style prefers where it reads there, else black or white.
struct SelectionLook {
    std::vector<ColourValue> Lines;
    ColourValue Text = 0;
};

SelectionLook SelectionLookOf(int style, bool focused, int height, ColourValue select, ColourValue hide,
                              ColourValue back, ColourValue preferredText) {
    const std::vector<ColourValue> lines = SelectedRowLines(style, focused, height, select, hide, back);
    SelectionLook look{lines, 0};
    if (lines.empty())
        return look;
    const auto apart = [&look] {
        return ApartFromTheRows(look.Lines[look.Lines.size() / 2]) && ApartFromTheRows(MedianLine(look.Lines));
    };
    for (int kept = 95; kept > 0 && !apart(); kept -= 5)
        for (std::size_t i = 0; i < lines.size(); ++i)
            look.Lines[i] = MixColors(lines[i], 0, kept);
    look.Text = ReadableTextOn(ColourEnvironment{}, look.Lines[look.Lines.size() / 2], {preferredText});
    return look;
}

// Every cell of a selected row is painted alike, and a repaint paints many:
// the last few looks, by what they are made of (GUI thread only).
const SelectionLook& CachedSelectionLook(int style, bool focused, int height, ColourValue select, ColourValue hide,
                                         ColourValue back, ColourValue preferredText) {
    using Key = std::tuple<int, bool, int, ColourValue, ColourValue, ColourValue, ColourValue>;
    static std::vector<std::pair<Key, SelectionLook>> cache;
    const Key key{style, focused, height, select, hide, back, preferredText};
    for (const auto& [k, look] : cache)
        if (k == key)
            return look;
    if (cache.size() >= 8)
        cache.erase(cache.begin());
    cache.emplace_back(key, SelectionLookOf(style, focused, height, select, hide, back, preferredText));
    return cache.back().second;
}
}  // namespace

void TrashRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto s = CurrentSettings();
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus || (option.widget && option.widget->hasFocus());
    const bool complete = index.sibling(index.row(), TrashModel::MsgFlags).data().toString().startsWith('1');
    // Within the row: a fill beyond it would stay on the next row's lines
    // once the selection moves on, as the list repaints only the rows that
    // changed.
    const QRect fill = option.rect;
    painter->save();
    QColor text = option.palette.color(QPalette::Text);
    if (selected) {
        // The workgroup lists' selection, drawn as every list draws its own,
        // shaded where it would not show on the row colours.
        const ListLook look = ListLookOf(ListGroup::Workgroups, *s,
                                         ColourEnvironmentFrom(*s, [](ColourValue c) { return ResolveColour(c); }));
        const int style = look.HighlightStyle;
        // The glass prefers the list's text colour, the other fills the
        // selection's; either gives way to black or white where it would
        // not read on the shaded fill.
        const ColourValue preferred = ResolveColour(style == lhsGlass ? look.Text
                                                    : focused         ? look.SelectedText
                                                                      : look.UnfocusedText);
        const SelectionLook& row =
            CachedSelectionLook(style, focused, fill.height(), ResolveColour(look.SelectedBack),
                                ResolveColour(look.UnfocusedBack), ResolveColour(look.Background), preferred);
        FillRows(*painter, fill, row.Lines);
        text = ToQColor(row.Text);
    } else {
        painter->fillRect(fill, ToQColor(complete ? kCompleteColour : kIncompleteColour));
    }
    QFont font = option.font;
    font.setBold(index.sibling(index.row(), TrashModel::MsgFlags).data().toString().endsWith('1'));
    painter->setFont(font);
    painter->setPen(text);
    const QRect r = option.rect.adjusted(3, 0, -2, 0);
    const QString shown = QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

// --- window ----------------------------------------------------------------

TFrmTrash::TFrmTrash(TrashHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName("FrmTrash");
    setWindowTitle("Trash");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName("pnlFilter");
    panel->setFixedHeight(124);
    auto* grid = new QGridLayout(panel);
    auto label = [&](const char* text, int row, int col) { grid->addWidget(new QLabel(text, panel), row, col); };
    cmbWorkgroup = new QComboBox(panel);
    cmbWorkgroup->setObjectName("cmbWorkgroup");
    cmbNewsgroup = new QComboBox(panel);
    cmbNewsgroup->setObjectName("cmbNewsgroup");
    edtSubject = new QLineEdit(panel);
    edtSubject->setObjectName("edtSubject");
    edtAuthor = new QLineEdit(panel);
    edtAuthor->setObjectName("edtAuthor");
    chkComplete = new QCheckBox("Only Complete", panel);
    chkComplete->setObjectName("chkComplete");
    chkRetrieved = new QCheckBox("Only Retrieved", panel);
    chkRetrieved->setObjectName("chkRetrieved");
    cmbHowDeleted = new QComboBox(panel);
    cmbHowDeleted->setObjectName("cmbHowDeleted");
    for (const char* item : kHowItems)
        cmbHowDeleted->addItem(item);
    btnLoad = new QPushButton("&Find", panel);
    btnLoad->setObjectName("btnLoad");
    btnLoad->setFlat(true);
    label("Workgroup", 0, 0);
    grid->addWidget(cmbWorkgroup, 0, 1);
    label("Newsgroup", 0, 2);
    grid->addWidget(cmbNewsgroup, 0, 3);
    label("Subject Contains", 1, 0);
    grid->addWidget(edtSubject, 1, 1);
    label("Author Contains", 1, 2);
    grid->addWidget(edtAuthor, 1, 3);
    grid->addWidget(chkComplete, 2, 0);
    grid->addWidget(chkRetrieved, 2, 1);
    label("How Deleted", 2, 2);
    grid->addWidget(cmbHowDeleted, 2, 3);
    grid->addWidget(btnLoad, 2, 4);

    toolbar_ = new QToolBar(panel);
    toolbar_->setObjectName("TBXToolbar1");
    tbtnRefresh = toolbar_->addAction("Refresh");
    tbtnRefresh->setObjectName("tbtnRefresh");
    tbtnRefresh->setToolTip("Refresh");
    toolbar_->addSeparator();
    tbtnRestoreSelected = toolbar_->addAction("Restore Selected Messages");
    tbtnRestoreSelected->setObjectName("tbtnRestoreSelected");
    tbtnRestoreAllMessages = toolbar_->addAction("Restore All Messages");
    tbtnRestoreAllMessages->setObjectName("tbtnRestoreAllMessages");
    toolbar_->addSeparator();
    tbtnPurgeSelected = toolbar_->addAction("Purge Selected Messages");
    tbtnPurgeSelected->setObjectName("tbtnPurgeSelected");
    auto* tools = new QMenu(toolbar_);
    tbtnBackgroundPurge = tools->addAction("&Background Purge");
    tbtnBackgroundPurge->setObjectName("tbtnBackgroundPurge");
    tbtnBackgroundPurge->setToolTip("Purge deleted messages using background processing");
    tbtnPowerPurge = tools->addAction("&Power Purge");
    tbtnPowerPurge->setObjectName("tbtnPowerPurge");
    tbtnPowerPurge->setToolTip("Purge delete messages (all online activity will be stopped while this is running)");
    tools->addSeparator();
    tbtnPPSettings = tools->addAction("Power Purge &Settings");
    tbtnPPSettings->setObjectName("tbtnPPSettings");
    tbtnPPSettings->setToolTip("Configure Power Purge Settings");
    auto* toolsButton = new QToolButton(toolbar_);
    toolsButton->setObjectName("tbtnTools");
    toolsButton->setText("Tools");
    toolsButton->setMenu(tools);
    toolsButton->setPopupMode(QToolButton::InstantPopup);
    toolbar_->addWidget(toolsButton);
    grid->addWidget(toolbar_, 3, 0, 1, 5);
    layout->addWidget(panel);

    tvTrash_ = new ListKeys<QTableView>(this);
    tvTrash_->setObjectName("tvTrash");
    model_ = new TrashModel(tvTrash_);
    tvTrash_->setModel(model_);
    tvTrash_->setItemDelegate(new TrashRowDelegate(tvTrash_));
    tvTrash_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvTrash_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvTrash_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTrash_->setWordWrap(false);
    tvTrash_->verticalHeader()->hide();
    tvTrash_->verticalHeader()->setDefaultSectionSize(17);
    // Rows of one height: a list of some hundred thousand rows is laid out
    // without asking each row for its size.
    tvTrash_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvTrash_->horizontalHeader()->setFixedHeight(17 + 4);
    tvTrash_->horizontalHeader()->setSectionsClickable(true);
    tvTrash_->horizontalHeader()->setHighlightSections(false);
    tvTrash_->setColumnWidth(TrashModel::Subject, 425);
    tvTrash_->setColumnWidth(TrashModel::Date, 140);
    tvTrash_->setColumnWidth(TrashModel::Author, 200);
    tvTrash_->setColumnWidth(TrashModel::HowDeleted, 300);
    tvTrash_->setColumnHidden(TrashModel::MsgID, true);
    tvTrash_->setColumnHidden(TrashModel::MsgFlags, true);
    {
        // Rows of retrieved messages are bold.
        std::vector<ColumnFit> fits(6);
        fits[TrashModel::Subject] = {425, {}, true};
        fits[TrashModel::Date] = {140, TypicalDates([](TDateTime d) {
                                      TrashRow r;
                                      r.DateValid = true;
                                      r.Date = d;
                                      return TrashModel::DateText(r);
                                  }),
                                  true};
        fits[TrashModel::Author] = {200, {}, true};
        fits[TrashModel::HowDeleted] = {300, {QString::fromStdString(HowDeletedText("D"))}, true};
        FitColumns(tvTrash_, std::move(fits));
    }
    tvTrash_->setContextMenuPolicy(Qt::CustomContextMenu);
    tvTrash_->viewport()->installEventFilter(this);
    layout->addWidget(tvTrash_, 1);

    popTrash = new QMenu(this);
    popTrash->setObjectName("popTrash");
    mnuRestoreSelected = popTrash->addAction("&Restore Selected Messages");
    mnuRestoreSelected->setObjectName("mnuRestoreSelected");
    mnuRestoreSelected->setShortcut(QKeySequence("Ctrl+R"));
    mnuRestoreAllMessages = popTrash->addAction("Restore &All Messages");
    mnuRestoreAllMessages->setObjectName("mnuRestoreAllMessages");
    popTrash->addSeparator();
    mnuSelectAll = popTrash->addAction("&Select All");
    mnuSelectAll->setObjectName("mnuSelectAll");
    mnuSelectAll->setShortcut(QKeySequence("Ctrl+A"));
    popTrash->addSeparator();
    mnuPurgeSelected = popTrash->addAction("&Purge Selected Messages");
    mnuPurgeSelected->setObjectName("mnuPurgeSelected");
    mnuPurgeSelected->setShortcut(QKeySequence("Ctrl+P"));
    for (QAction* a : {mnuRestoreSelected, mnuSelectAll, mnuPurgeSelected}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tvTrash_->addAction(a);
    }

    connect(cmbWorkgroup, &QComboBox::currentIndexChanged, this, [this] { SetupNGList(); });
    connect(btnLoad, &QPushButton::clicked, this, [this] { LoadTrash(); });
    connect(tbtnRefresh, &QAction::triggered, this, [this] { LoadTrash(); });
    connect(tbtnRestoreSelected, &QAction::triggered, this, [this] { RestoreSelected(); });
    connect(mnuRestoreSelected, &QAction::triggered, this, [this] { RestoreSelected(); });
    connect(tbtnRestoreAllMessages, &QAction::triggered, this, [this] { RestoreAllMessages(); });
    connect(mnuRestoreAllMessages, &QAction::triggered, this, [this] { RestoreAllMessages(); });
    connect(tbtnPurgeSelected, &QAction::triggered, this, [this] { PurgeSelected(); });
    connect(mnuPurgeSelected, &QAction::triggered, this, [this] { PurgeSelected(); });
    connect(mnuSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
    // The purge buttons run the main window's commands.
    const std::pair<QAction*, const char*> hostCommands[] = {
        {tbtnBackgroundPurge, cmd::PurgeDeletedMessages},
        {tbtnPowerPurge, cmd::PowerPurge},
        {tbtnPPSettings, cmd::PowerPurgeSettings},
    };
    for (const auto& [action, command] : hostCommands) {
        action->setProperty(kCommandProperty, QString::fromLatin1(command));
        connect(action, &QAction::triggered, this, [this, command = command] { host_.RunCommand(command); });
    }
    connect(tvTrash_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popTrash->popup(tvTrash_->viewport()->mapToGlobal(at)); });
    connect(tvTrash_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { HeaderColumnClick(section); });
    connect(tvTrash_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    ApplyLook();
    // A purge removes rows behind the list: a list on view reads its rows
    // again, one not on view when it is next shown.
    QPointer<TFrmTrash> self(this);
    TrashOutOfDate() = [self] {
        if (!self || self->model_->Rows().empty())
            return;
        if (self->isVisible())
            self->LoadTrash();
        else
            self->reloadOnShow_ = true;
    };
}

void TFrmTrash::ApplyLook() {
    const auto s = CurrentSettings();
    QPalette p = tvTrash_->palette();
    p.setColor(QPalette::Base, ToQColor(ResolveColour(s->WGBackground)));
    p.setColor(QPalette::Text, ToQColor(ResolveColour(s->WGFontColor)));
    tvTrash_->setPalette(p);
}

void TFrmTrash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
    if (event->spontaneous())
        return;
    // The list shows what the Trash holds: it is read when it is first
    // shown, and again when messages went into the Trash or left it while
    // it was not on view. Without a database it waits.
    std::int64_t now = -1;
    RunGuiCommand(
        "TrashCount", [&] { now = TrashMessageCount(host_.Gui()); }, {}, QuietReport());
    if (now < 0)
        return;
    if (reloadOnShow_ || now != loadedTrashCount_) {
        reloadOnShow_ = false;
        LoadTrash();
    }
}

void TFrmTrash::FormShow() {
    sortColumn_ = 0;
    SetupWGList();
    UpdateButtons();
}

void TFrmTrash::SetupWGList() {
    const QSignalBlocker block(cmbWorkgroup);
    workgroupIDs_ = {0};
    newsgroupIDs_ = {0};
    cmbWorkgroup->clear();
    cmbNewsgroup->clear();
    cmbWorkgroup->addItem("[Any Workgroup]");
    cmbNewsgroup->addItem("[Any Newsgroup]");
    RunGuiCommand(
        "SetupWGList",
        [&] {
            for (const TrashChoice& c : TrashWorkgroupChoices(host_.Gui())) {
                cmbWorkgroup->addItem(Shown(c.Name));
                workgroupIDs_.push_back(c.ID);
            }
        },
        {}, OwnReport([](const std::string& error) {
            // No database yet: the combos offer the "Any" items only.
            if (IsDatabaseError(std::current_exception()))
                ShowMessage("Unable to read the workgroups", error, TaskIcon::Error);
        }));
    cmbWorkgroup->addItem("Imported Messages (NZB)");
    workgroupIDs_.push_back(0);
    cmbWorkgroup->setCurrentIndex(0);
    cmbNewsgroup->setCurrentIndex(0);
}

void TFrmTrash::SetupNGList() {
    newsgroupIDs_ = {0};
    cmbNewsgroup->clear();
    cmbNewsgroup->addItem("[Any Newsgroup]");
    const int index = cmbWorkgroup->currentIndex();
    const std::int64_t id = index >= 0 && index < static_cast<int>(workgroupIDs_.size()) ? workgroupIDs_[index] : 0;
    if (id != 0) {
        RunGuiCommand(
            "SetupNGList",
            [&] {
                for (const TrashChoice& c : TrashNewsgroupChoices(host_.Gui(), id)) {
                    cmbNewsgroup->addItem(Shown(c.Name));
                    newsgroupIDs_.push_back(c.ID);
                }
            },
            {}, PromptReport("Unable to read the newsgroups"));
    }
    cmbNewsgroup->setCurrentIndex(0);
}

TrashFilter TFrmTrash::Filter() const {
    TrashFilter f;
    const int wg = cmbWorkgroup->currentIndex();
    if (wg > 0 && wg < static_cast<int>(workgroupIDs_.size())) {
        f.ByWorkgroup = true;
        f.WorkgroupID = workgroupIDs_[wg];
    }
    const int ng = cmbNewsgroup->currentIndex();
    if (ng > 0 && ng < static_cast<int>(newsgroupIDs_.size())) {
        f.ByNewsgroup = true;
        f.NewsgroupID = newsgroupIDs_[ng];
    }
    f.Subject = edtSubject->text().toStdString();
    f.Author = edtAuthor->text().toStdString();
    f.HowDeleted = HowDeletedFilterCode(cmbHowDeleted->currentIndex());
    f.OnlyComplete = chkComplete->isChecked();
    f.OnlyRetrieved = chkRetrieved->isChecked();
    return f;
}

void TFrmTrash::LoadTrash() {
    if (loading_)
        return;
    loading_ = true;
    // The old rows go at once: one reset, not one removal per row.
    const auto unloadTotal = model_->Rows().size();
    if (unloadTotal > 0) {
        ShowProgress("Unloading messages...", "(ESC to cancel...)", true);
        StepProgress("*", "*", 100);
        model_->SetRows({});
        CloseProgress();
    }
    QApplication::processEvents();
    tvTrash_->horizontalHeader()->setSortIndicatorShown(false);
    ShowProgress("Loading matching messages...", "(ESC to cancel...)", true);
    std::vector<TrashRow> rows;
    GuiCommandReport failed = PromptReport("Unable to load the Trash");
    failed.closeProgress = true;
    RunGuiCommand(
        "LoadTrash",
        [&] {
            LoadTrashRows(host_.Gui(), Filter(), rows, [](std::int64_t n, std::int64_t count) {
                return StepProgress("*", "*",
                                    count > 0 ? static_cast<int>(std::min<std::int64_t>(100, n * 100 / count)) : 100);
            });
            loadedTrashCount_ = TrashMessageCount(host_.Gui());
        },
        {}, failed);
    SortTrashRows(rows, sortColumn_, sortDescending_, Now());
    model_->SetRows(std::move(rows));
    tvTrash_->horizontalHeader()->setSortIndicator(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    tvTrash_->horizontalHeader()->setSortIndicatorShown(true);
    CloseProgress();
    loading_ = false;
    UpdateButtons();
}

void TFrmTrash::SortTree(int section, bool descending) {
    tvTrash_->horizontalHeader()->setSortIndicator(section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    tvTrash_->horizontalHeader()->setSortIndicatorShown(true);
    if (section == TrashModel::MsgID || section == TrashModel::MsgFlags)
        return;
    model_->Sort(section, descending, Now());
}

void TFrmTrash::HeaderColumnClick(int section) {
    const int current = tvTrash_->horizontalHeader()->isSortIndicatorShown()
                            ? tvTrash_->horizontalHeader()->sortIndicatorSection()
                            : 0;
    if (section == current) {
        sortDescending_ = !sortDescending_;
        SortTree(section, sortDescending_);
    } else {
        sortDescending_ = false;
        SortTree(section, false);
        sortColumn_ = section;
    }
}

void TFrmTrash::UpdateButtons() {
    const bool any = model_->rowCount() > 0;
    const bool selected = tvTrash_->selectionModel() && tvTrash_->selectionModel()->hasSelection();
    tbtnRestoreSelected->setEnabled(selected);
    mnuRestoreSelected->setEnabled(selected);
    tbtnRestoreAllMessages->setEnabled(any);
    mnuRestoreAllMessages->setEnabled(any);
    mnuSelectAll->setEnabled(any);
}

std::vector<std::string> TFrmTrash::SelectedKeys() const {
    std::vector<int> rows;
    for (const QModelIndex& i : tvTrash_->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> keys;
    for (int r : rows)
        keys.emplace_back(model_->Rows()[static_cast<std::size_t>(r)].MessageRef());
    return keys;
}

void TFrmTrash::AfterChange(bool rebuildNavigator) {
    if (rebuildNavigator) {
        StepProgress("Updating Workgroups...", "Please wait...", 100);
        if (host_.LoadWorkgroups)
            host_.LoadWorkgroups();
        // Restored messages belong in the open list again.
        if (ListView().ListOutOfDate)
            ListView().ListOutOfDate();
    }
    CloseProgress();
    LoadTrash();
    if (host_.WakeDeleteThread)
        host_.WakeDeleteThread();
}

namespace {
TrashStep ProgressStep(std::size_t total) {
    return [total](std::size_t done) {
        return StepProgress("*", "*", total ? static_cast<int>(std::min<std::size_t>(100, done * 100 / total)) : 100);
    };
}
}  // namespace

void TFrmTrash::RestoreSelected() {
    const auto keys = SelectedKeys();
    if (keys.empty()) {
        ShowMessage("No messages are selected", "You have not selected any messages to restore...",
                    TaskIcon::Information);
        return;
    }
    ShowProgress("Restoring selected messages...", "ESC to Cancel...", true);
    TrashRunResult r;
    RunGuiCommand(
        "RestoreSelected", [&] { r = RestoreMessages(host_.Gui(), keys, ProgressStep(keys.size())); }, {},
        OwnReport([&r](const std::string& error) { r.Error = error; }));
    if (!r.Error.empty())
        ShowMessage("Unable to restore the messages", r.Error, TaskIcon::Error);
    AfterChange(true);
}

void TFrmTrash::RestoreAllMessages() {
    TaskDialog d;
    d.id = "RestoreAllMessages";
    d.icon = TaskIcon::Question;
    d.instruction = "Restore ALL messages from the Trash?";
    d.content = "This will move all messages in the Trash back into the Workgroup or subfolder from which they were "
                "deleted.\r\rAre you sure you want to continue?";
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    ShowProgress("Restoring All Messages...", "Please wait...", false);
    RunGuiCommand(
        "RestoreAll", [&] { RestoreAll(host_.Gui()); }, {}, PromptReport("Unable to restore the messages"));
    AfterChange(true);
}

void TFrmTrash::PurgeSelected() {
    const auto keys = SelectedKeys();
    if (keys.empty()) {
        ShowMessage("No messages are selected", "You have not selected any messages to purge...",
                    TaskIcon::Information);
        return;
    }
    ShowProgress("Purging selected messages...", "ESC to cancel...", true);
    TrashRunResult r;
    RunGuiCommand(
        "PurgeSelected",
        [&] {
            r = cvp::PurgeSelected(host_.Gui(), keys, host_.BodiesAsFiles ? host_.BodiesAsFiles() : false,
                                   host_.BodiesPath ? host_.BodiesPath() : std::string(), SharedPurgePendingList(),
                                   ProgressStep(keys.size()));
        },
        {}, OwnReport([&r](const std::string& error) { r.Error = error; }));
    if (!r.Error.empty())
        ShowMessage("Unable to purge the messages", r.Error, TaskIcon::Error);
    AfterChange(false);
}

void TFrmTrash::SelectAll() { tvTrash_->selectAll(); }

void TFrmTrash::HowDeleteHandler(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    const std::string code = model_->Rows()[static_cast<std::size_t>(row)].Code;
    const char c = code.empty() ? 'M' : code[0];
    TaskDialog d;
    d.id = std::string("HowDeleted") + c;
    d.icon = TaskIcon::Information;
    switch (c) {
    case 'M':
        d.instruction = "Message was manually deleted";
        d.content = "The selected message was deleted from the message list.";
        break;
    case 'D':
        d.instruction = "Message was auto-deleted after attachment processing";
        d.content = "See Settings -> Article Retrieval if you want to adjust this setting.";
        break;
    case 'E':
        d.instruction = "Message was deleted because it has expired";
        d.content = "You can adjust how Corvane Pro handles expired articles by adjusting the global expiration "
                    "settings or by configuring each Workgroup or newsgroup individually.";
        break;
    case 'I':
        d.instruction = "Message was deleted as \"Ignored\"";
        d.content = "Message was deleted because it references an ignored thread or branch.";
        break;
    case 'K': {
        d.instruction = "Message was deleted using a Kill Filter";
        std::int64_t id = 0;
        try {
            id = std::stoll(code.substr(2));
        } catch (...) {
            id = 0;
        }
        if (id > 0) {
            std::string author, subject;
            RunGuiCommand(
                "HowDeleteHandler", [&] { KillFilterTexts(host_.Gui(), id, author, subject); }, {}, QuietReport());
            auto part = [](const char* name, const std::string& v) {
                return std::string(name) + (v == "*" ? "[Any]" : v.empty() ? "<undefined>" : v);
            };
            if (!author.empty() || !subject.empty())
                d.content = part("Author: ", author) + "\r" + part("Subject: ", subject);
        }
        if (host_.HasCommand && host_.HasCommand(cmd::KillFilters))
            d.buttons.push_back({100, "&Edit Filters"});
        if (Prompts().Show(d).result == 100)
            host_.RunCommand(cmd::KillFilters);
        return;
    }
    default: return;
    }
    Prompts().Show(d);
}

bool TFrmTrash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvTrash_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            const QModelIndex at = tvTrash_->indexAt(me->position().toPoint());
            if (at.isValid() && at.column() == TrashModel::HowDeleted) {
                // After the press has selected the row.
                const int row = at.row();
                QMetaObject::invokeMethod(this, [this, row] { HowDeleteHandler(row); }, Qt::QueuedConnection);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- registration ----------------------------------------------------------

namespace {
// Panel 1: a trash can, filled while the Trash holds messages (1), busy (2
// loading a batch, 14 converting marks), empty (0).
QPixmap TrashPicture(int image) {
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor edge = image == 2 ? QColor(200, 120, 0) : image == 14 ? QColor(40, 90, 200) : QColor(90, 90, 90);
    g.setPen(edge);
    g.setBrush(image == 0 ? QColor(235, 235, 235) : QColor(170, 170, 170));
    g.drawRect(3, 4, 8, 9);
    g.drawLine(2, 3, 12, 3);
    g.drawLine(6, 1, 8, 1);
    return p;
}
}  // namespace

void RegisterTrashUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = "FrmTrash";
    view.Caption = "Trash";
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        TrashHost host;
        host.Gui = []() -> Connection& {
            DataModule* dm = ActiveDataModule();
            if (!dm)
                throw std::runtime_error("no database is open");
            Connection& c = dm->Conn(Role::GUI);
            c.Connect();
            return c;
        };
        QPointer<ShellHost> m(&main);
        host.RunCommand = [m](const QString& name) { return m && m->RunCommand(name); };
        host.HasCommand = [m](const QString& name) { return m && m->HasCommand(name); };
        host.LoadWorkgroups = [] { LoadWorkgroupsHook(); };
        host.WakeDeleteThread = [] { Control().DeleteEvent.Set(); };
        host.BodiesAsFiles = [] { return CurrentSettings()->BodiesAsFiles; };
        host.BodiesPath = [] { return CurrentSettings()->BodiesPath; };
        return new TFrmTrash(std::move(host), parent);
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        auto* t = dynamic_cast<TFrmTrash*>(v);
        return t ? static_cast<QWidget*>(t->List()) : v;
    };
    view.UpdateButtons = [](QWidget* v) {
        if (auto* t = dynamic_cast<TFrmTrash*>(v))
            t->UpdateButtons();
    };
    registry.AddView(std::move(view));

    StatusPanelPlugin panel;
    panel.Panel = 1;
    panel.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        label->setObjectName("TrashPanelImage");
        label->setPixmap(TrashPicture(0));
        QPointer<QLabel> guard(label);
        label->setProperty("image", 0);
        SetDeleteImageSink([guard](int image) {
            if (guard) {
                guard->setPixmap(TrashPicture(image));
                guard->setProperty("image", image);
            }
        });
        // The count stays in the panel's own text, next to the picture.
        QPointer<ShellHost> m(&main);
        QMetaObject::invokeMethod(
            label,
            [m] {
                if (!m)
                    return;
                if (auto* text = m->findChild<QLabel*>("StatusBarMainText1"))
                    text->show();
            },
            Qt::QueuedConnection);
        return label;
    };
    // The PowerPurge launch shows its picture here while the purge runs.
    panel.ShowImage = [](QWidget* slot, int image) {
        if (auto* label = slot ? slot->findChild<QLabel*>("TrashPanelImage") : nullptr) {
            label->setPixmap(TrashPicture(image));
            label->setProperty("image", image);
        }
    };
    registry.AddStatusPanel(std::move(panel));
}

}  // namespace cvp
