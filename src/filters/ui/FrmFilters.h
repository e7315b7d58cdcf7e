#pragma once
#include <QDialog>
#include <functional>

#include "core/db/Connection.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvp {

class TFrmFilterBuilder;

// The locale's short date and long time of a day number, without the time
// when it is midnight.
std::string FilterDateText(double day);

// "Message Filters": every saved filter with its criteria as lines; New,
// Edit, Delete, and Apply to choose the filter for the list.
class TFrmFilters : public QDialog {
    Q_OBJECT
public:
    // activeFilterID: the filter in force; Apply writes the choice back.
    TFrmFilters(Connection& gui, int& activeFilterID, QWidget* parent = nullptr);

    void LoadFilters();
    void btnApplyClick();
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    // Focuses the first row (display order) whose tag is `tag`.
    void FocusTag(int tag);

    // Runs the filter editor (tests answer it); the default shows it modally.
    std::function<int(TFrmFilterBuilder&)> EditorExec;

    QTreeWidget* tvFilters = nullptr;
    QPushButton *btnNew = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnApply = nullptr,
                *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The filter row of the focused row (its own, or its criterion line's); null when none.
    QTreeWidgetItem* FocusedFilterRow() const;
    Connection& gui_;
    int& active_;
    bool shown_ = false;
};

}  // namespace cvp
