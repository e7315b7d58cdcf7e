#include "maintenance/ui/FrmExplore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>

#include "core/base/DatabaseEngine.h"
#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "maintenance/ui/StorageWorker.h"
#include "services/ui/WindowHelpers.h"
#include "settings/Settings.h"

namespace cvp {

void ExploreRowsModel::SetRows(ExploreRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ExploreRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
}

int ExploreRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.columns.size());
}

QVariant ExploreRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const auto& row = rows_.rows.at(static_cast<std::size_t>(index.row()));
    const auto column = static_cast<std::size_t>(index.column());
    const std::string& cell = row.at(column);
    // A date-time reads as one, not as the day number the database keeps.
    if (column < rows_.dates.size() && rows_.dates[column])
        if (const std::optional<TDateTime> when = TextToDateTime(cell))
            return DateTimeText(*when);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QVariant ExploreRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return QString::fromStdString(rows_.columns.at(static_cast<std::size_t>(section)));
}

FrmExplore::FrmExplore(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmExplore"));
    setWindowTitle(QStringLiteral("Corvane Pro - Data Explorer"));
    resize(760, 480);
    auto* top = new QVBoxLayout(this);
    auto* bar = new QGridLayout;
    cmbTableName = new QComboBox(this);
    cmbTableName->setObjectName(QStringLiteral("cmbTableName"));
    for (const ExploreItem& i : ExploreItems())
        cmbTableName->addItem(QString::fromLatin1(i.item));
    cmbTableName->setCurrentIndex(-1);
    edtDescription = new QLineEdit(QStringLiteral("<- select a table"), this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setReadOnly(true);
    edtDescription->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
    edtLimit = new QSpinBox(this);
    edtLimit->setObjectName(QStringLiteral("edtLimit"));
    edtLimit->setRange(1, kMaxExploreLimit);
    edtLimit->setValue(1000);
    edtSkip = new QSpinBox(this);
    edtSkip->setObjectName(QStringLiteral("edtSkip"));
    edtSkip->setRange(0, 2000000000);
    edtSkip->setValue(0);
    bar->addWidget(new QLabel(QStringLiteral("Table:"), this), 0, 0);
    bar->addWidget(cmbTableName, 0, 1);
    bar->addWidget(edtDescription, 0, 2);
    bar->addWidget(new QLabel(QStringLiteral("Limit:"), this), 0, 3);
    bar->addWidget(edtLimit, 0, 4);
    bar->addWidget(new QLabel(QStringLiteral("Start:"), this), 0, 5);
    bar->addWidget(edtSkip, 0, 6);
    bar->setColumnStretch(2, 1);
    top->addLayout(bar);
    DSTable = new ExploreRowsModel(this);
    grdTable = new QTableView(this);
    grdTable->setObjectName(QStringLiteral("grdTable"));
    grdTable->setModel(DSTable);
    grdTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTable->setAlternatingRowColors(true);
    grdTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTable->verticalHeader()->setDefaultSectionSize(grdTable->fontMetrics().height() + 4);
    top->addWidget(grdTable, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnEmpty = new QPushButton(QStringLiteral("&Empty"), this);
    btnEmpty->setObjectName(QStringLiteral("btnEmpty"));
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Return presses no button: Empty destroys data, and a Return meant for
    // the table list or a spin box must not close the window either.
    for (QPushButton* b : {btnEmpty, btnClose})
        b->setAutoDefault(false);
    buttons->addWidget(btnEmpty);
    buttons->addWidget(btnClose);
    top->addLayout(buttons);
    connect(cmbTableName, &QComboBox::activated, this, [this] { cmbTableNameSelect(); });
    connect(btnEmpty, &QPushButton::clicked, this, [this] { btnEmptyClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
}

FrmExplore::~FrmExplore() = default;

const ExploreItem* FrmExplore::Selected() const {
    if (cmbTableName->currentIndex() < 0)
        return nullptr;
    return FindExploreItem(cmbTableName->currentText().toStdString());
}

void FrmExplore::cmbTableNameSelect() {
    const ExploreItem* item = Selected();
    if (!item)
        return;
    edtDescription->setText(QString::fromLatin1(item->description));
    DSTable->Clear();
    if (!item->grid) {
        Prompts().Show(ExploreCannotLoadDialog());
        return;
    }
    if (Prompts().Show(ExploreLoadQuestion()).result == kResultYes)
        OpenTable();
}

void FrmExplore::OpenTable() {
    const ExploreItem* item = Selected();
    Connection* conn = StorageMaintConnection();
    if (!item || !conn)
        return;
    std::string table = item->item;
    for (char& c : table)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int start = edtSkip->value(), limit = edtLimit->value();
    RunGuiCommand("Load table", [&] {
        ExploreRows rows;
        RunOffGui([&] {
            auto lock = WaitMaintenanceLock();
            conn->Connect();
            rows = LoadExploreRows(*conn, DatabaseEngine(), table, start, limit);
        });
        DSTable->SetRows(std::move(rows));
    }, {}, WindowCommandReport("Explore", "Cannot load selected table..."));
}

void FrmExplore::btnEmptyClick() {
    const ExploreItem* item = Selected();
    if (!item)
        return;
    if (item->routine == ExploreRoutine::Refused) {
        Prompts().Show(ExploreRefusal(*item));
        return;
    }
    if (Prompts().Show(ExploreEmptyQuestion(*item)).result != kResultYes)
        return;
    DSTable->Clear();
    Connection* conn = StorageMaintConnection();
    if (!conn)
        return;
    // The threads stop writing while the tables are emptied under them.
    MaintenancePause pause;
    if (!pause.Take())
        return;
    const std::string header = ExploreProgressHeader(item->routine);
    if (!header.empty())
        ShowProgress(header, "Please wait...", false);
    ExploreOptions options;
    if (auto s = CurrentSettings()) {
        options.BodiesAsFiles = s->BodiesAsFiles;
        options.BodiesPath = s->BodiesPath;
    }
    bool wake = false;
    RunGuiCommand("Empty", [&] { RunOffGui([&] { wake = RunExploreRoutine(*conn, item->routine, options, GuiMaintSink()); }); },
                  {}, WindowCommandReport("Explore", "The table could not be emptied"));
    if (!header.empty())
        CloseProgress();
    pause.Release();
    if (wake)
        Control().DeleteEvent.Set();
}

void FrmExplore::btnCloseClick() {
    reject();
}

}  // namespace cvp
