#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <vector>

#include "core/db/Connection.h"

class QPushButton;
class QTreeView;

namespace cvp {

// The rows of a communication log: the date as the user reads it and the
// server's line, decoded.
class CommLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(std::vector<std::pair<QString, QString>> rows);
    const std::vector<std::pair<QString, QString>>& Rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::pair<QString, QString>> rows_;
};

// One server's communication log, oldest first, with the newest entry
// focused; it can be saved as a text file.
class FrmServerLog : public QDialog {
    Q_OBJECT
public:
    FrmServerLog(Connection& gui, int serverId, const QString& serverName, QWidget* parent = nullptr);

    QTreeView* tvServerLog = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnClose = nullptr;
    CommLogModel* Model() const { return model_; }

    void LoadLog();
    void btnSaveClick();
    // Writes the shown rows to `file`; false (after telling the user) when
    // it cannot be written.
    bool SaveTo(const QString& file);
    // Asks for the file to save to; empty when cancelled. Tests replace it.
    std::function<QString(const QString& proposedName)> AskSaveFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Connection& gui_;
    int serverId_;
    QString serverName_;
    CommLogModel* model_ = nullptr;
    bool loaded_ = false;
};

}  // namespace cvp
