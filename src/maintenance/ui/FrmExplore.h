#pragma once
#include <QAbstractTableModel>
#include <QDialog>

#include "maintenance/Explore.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace cvp {

// The rows the grid shows, read-only.
class ExploreRowsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(ExploreRows rows);
    void Clear() { SetRows({}); }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ExploreRows rows_;
};

// "Corvane Pro - Data Explorer": a table's first rows in a read-only grid,
// and Empty, which runs the table's emptying routine with the threads
// paused.
class FrmExplore : public QDialog {
    Q_OBJECT
public:
    explicit FrmExplore(QWidget* parent = nullptr);
    ~FrmExplore() override;

    QComboBox* cmbTableName = nullptr;
    QLineEdit* edtDescription = nullptr;
    QSpinBox* edtLimit = nullptr;
    QSpinBox* edtSkip = nullptr;
    QTableView* grdTable = nullptr;
    ExploreRowsModel* DSTable = nullptr;
    QPushButton* btnEmpty = nullptr;
    QPushButton* btnClose = nullptr;

    void cmbTableNameSelect();
    void OpenTable();
    void btnEmptyClick();
    void btnCloseClick();

private:
    const ExploreItem* Selected() const;
};

}  // namespace cvp
