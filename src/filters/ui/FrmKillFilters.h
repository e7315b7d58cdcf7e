#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "filters/FilterEdit.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace cvp {

class TFrmFilterEdit;

// "Corvane Pro - Kill Filters": every kill filter with its scope; New,
// Edit, Delete, and the action of a hit (mark read or delete).
class TFrmKillFilters : public QDialog {
    Q_OBJECT
public:
    explicit TFrmKillFilters(Connection& gui, QWidget* parent = nullptr);

    QTableWidget* grdKillFilters = nullptr;
    QGroupBox* rgrpOptions = nullptr;
    QRadioButton *rbMarkRead = nullptr, *rbDelete = nullptr;
    QPushButton *btnNew = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnClose = nullptr;
    // The upper-cased field of the sorted column.
    std::string SortField;

    void grdKillFiltersTitleClick(int column);
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void rgrpOptionsClick();
    void UpdateButtons();
    // The FilterID of the current row, 0 when none.
    std::int64_t CurrentFilterID() const;
    // The ORDER BY the grid shows now.
    const std::string& OrderBy() const { return orderBy_; }

    // Runs the kill-filter editor (tests answer it); the default shows it modally.
    std::function<int(TFrmFilterEdit&)> EditorExec;

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Row = KillFilterGridRow;
    void OpenQuery(std::int64_t focusID);
    int RunEditor(TFrmFilterEdit& editor);
    Connection& gui_;
    std::vector<Row> rows_;
    std::string orderBy_;
    int sortColumn_ = 2;
    bool descending_ = false;
    bool showing_ = false;
};

// The main menu's "&Kill Filters".
void ShowKillFilters(Connection& gui, QWidget* parent);

}  // namespace cvp
