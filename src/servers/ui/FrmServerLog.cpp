/*
 * Shows the communication log of one server as a two-column list and can save it to a file. The
 * first show event runs LoadLog, which reads the rows through gui_ and passes them to the model in
 * one go; Refresh runs the same method again. Saving takes its lines from the model and not from
 * the database, so the file holds what the list last loaded.
 */
#include "servers/ui/FrmServerLog.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/ui/ListKeys.h"
#include "servers/CommLog.h"
#include "services/ui/WindowHelpers.h"

namespace cvp {

// Replaces the whole content inside a model reset, which makes attached views drop their indexes
// and current row. LoadLog therefore sets the current row again afterwards.
void CommLogModel::SetRows(std::vector<std::pair<QString, QString>> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}
int CommLogModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has children. Without the 0 for a valid
    // parent, the view would find the full list again beneath each row.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int CommLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }
QVariant CommLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const auto& r = rows_[static_cast<std::size_t>(index.row())];
    return index.column() == 0 ? r.first : r.second;
}
QVariant CommLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Date") : QStringLiteral("Event");
}

FrmServerLog::FrmServerLog(Connection& gui, int serverId, const QString& serverName, QWidget* parent)
    : QDialog(parent), gui_(gui), serverId_(serverId), serverName_(serverName) {
    setObjectName(QStringLiteral("FrmServerLog"));
    setWindowTitle(QStringLiteral("Server Log"));
    model_ = new CommLogModel(this);
    tvServerLog = new ListKeys<QTreeView>;
    tvServerLog->setObjectName(QStringLiteral("tvServerLog"));
    tvServerLog->setModel(model_);
    tvServerLog->setRootIsDecorated(false);
    tvServerLog->setUniformRowHeights(true);
    tvServerLog->setIndentation(4);
    tvServerLog->header()->resizeSection(0, 160);
    tvServerLog->header()->resizeSection(1, 330);
    btnSave = new QPushButton(QStringLiteral("&Save"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnRefresh = new QPushButton(QStringLiteral("&Refresh"));
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnClose = new QPushButton(QStringLiteral("&Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnRefresh);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    // The view and the buttons were created without a parent; adding them to the layout installed
    // on the dialog makes the dialog their owner.
    auto* all = new QVBoxLayout(this);
    all->addWidget(tvServerLog, 1);
    all->addLayout(buttons);
    resize(540, 400);
    connect(btnSave, &QPushButton::clicked, this, &FrmServerLog::btnSaveClick);
    connect(btnRefresh, &QPushButton::clicked, this, &FrmServerLog::LoadLog);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Returns an empty string when the user cancels, which btnSaveClick takes as "do nothing".
    AskSaveFile = [this](const QString& proposed) {
        QFileDialog dialog(this, QStringLiteral("Save log file..."), proposed,
                           QStringLiteral("Log Files (*.log)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Completes a name typed without a suffix: "server" becomes "server.log".
        dialog.setDefaultSuffix(QStringLiteral("log"));
        // AnyFile also accepts a name that does not exist yet, as a new log file needs.
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().front();
    };
}

void FrmServerLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event comes again after each hide and show, so the flag limits the automatic load to
    // the first; later loads come from Refresh.
    if (!loaded_) {
        loaded_ = true;
        LoadLog();
    }
}

void FrmServerLog::LoadLog() {
    loaded_ = true;
    ShowProgress("Loading log entries...", "Please wait...", false);
    // Rows gather in a local list first, so a DatabaseError halfway leaves the model with its
    // previous rows.
    std::vector<std::pair<QString, QString>> rows;
    try {
        RefreshConnection(gui_);
        for (const TCommLogRow& r : LoadCommLog(gui_, serverId_, [](int p) { StepProgress("*", "*", p); }))
            rows.emplace_back(DateTimeText(r.EventDate), WireText(r.EventText));
    } catch (const DatabaseError& e) {
        // Closes the progress display before the message appears; this early return would
        // otherwise skip the call below.
        CloseProgress();
        ShowDatabaseError("Unable to read the communication log", e);
        return;
    }
    model_->SetRows(std::move(rows));
    CloseProgress();
    // Moves to the last row, index 2 of 3 for example. An empty log is skipped because the row
    // would be -1.
    if (model_->rowCount() > 0) {
        const QModelIndex last = model_->index(model_->rowCount() - 1, 0);
        tvServerLog->setCurrentIndex(last);
        tvServerLog->scrollTo(last);
    }
}

// Copies the model's rows to standard strings and writes them to `file`. A failure is shown here
// as well as returned, so btnSaveClick can ignore the result.
bool FrmServerLog::SaveTo(const QString& file) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.reserve(model_->Rows().size());
    for (const auto& [date, text] : model_->Rows())
        lines.emplace_back(S(date), S(text));
    ShowProgress("Saving log file...", "Please wait...", false);
    const bool ok = SaveCommLog(std::filesystem::path(QFile::encodeName(file).toStdString()), lines,
                                [](int p) { StepProgress("*", "*", p); });
    CloseProgress();
    if (!ok)
        ShowNotice("Unable to create log file",
                   "Corvane Pro was not able to create the log file: \r\r" + S(file));
    return ok;
}

void FrmServerLog::btnSaveClick() {
    // The server name only shapes the proposed file name; the path written to is the one
    // AskSaveFile returns.
    const QString file = AskSaveFile(Q(ProposedLogFileName(S(serverName_))));
    if (!file.isEmpty())
        SaveTo(file);
}

}  // namespace cvp
