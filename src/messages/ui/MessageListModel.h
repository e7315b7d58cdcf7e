#pragma once
#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "messages/RowPaint.h"

namespace cvp {

class MessageListController;

// The rows in view as a flat table (a projection of the list's absolute
// indexes, rebuilt on expand, collapse and filter), one column per header
// section. Texts are decoded per visible cell.
class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MessageListModel(MessageListController& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows were replaced or moved: a new projection, one reset.
    void Rebuild();
    // Top-level rows were appended from absolute row `first` on: those in
    // view are inserted behind the others, the rows before stay as they are.
    void AppendRows(std::size_t first);
    // Rows first..last (absolute) changed in place.
    void RowsChanged(std::size_t first, std::size_t last);
    std::size_t AbsoluteRow(int modelRow) const { return projection_[static_cast<std::size_t>(modelRow)]; }
    // The model row of an absolute row; -1 when it is not in view.
    int ModelRow(std::size_t absolute) const;
    const std::vector<std::uint32_t>& Projection() const { return projection_; }
    MessageListController& List() const { return list_; }

    // The drawing settings, taken from the settings snapshot.
    const PaintSettings& Paint() const { return paint_; }
    void RefreshPaintSettings();
    bool ListHasFocus = false;
    bool GroupToggle() const;
    // The hint of a subject: where the message came from (a database read).
    std::function<std::string(const std::string& messageRef)> SourceOfMessage;

    QString CellText(std::size_t row, int section) const;

private:
    MessageListController& list_;
    std::vector<std::uint32_t> projection_;
    PaintSettings paint_;
};

// A platform date-time as the system shows it: short date and long time.
QString MessageDateTimeText(double value);

}  // namespace cvp
