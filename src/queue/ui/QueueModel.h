#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/JobModel.h"
#include "queue/QueueViewText.h"

namespace cvp {

// The queue view's columns (header sections), by index.
enum QueueSection : int {
    qsStatus = 0,
    qsJob,
    qsErrors,
    qsAutoSave,
    qsSize,
    qsPriority,
    qsExpires,
    qsServer,
    qsMessageID,
};
inline constexpr int kQueueSections = 9;

// The rows of the queue view over one row store, without objects per row:
// a vector of the store's indexes in the order shown holds the quick filter
// and the sort. A rebuild arrives as a whole store and is swapped in with
// one reset; verbs change single rows in place; rows that go ("COMPLETE")
// leave the view in batches (FlushRemovals).
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role : int {
        TagRole = Qt::UserRole + 1,  // the row's QueueRowTag
        IconRole,                     // the status picture (section 0)
        CellRole,                     // the cell as stored
    };

    explicit QueueModel(QObject* parent = nullptr);

    // The rows as plain data, for the commands.
    QueueRowStore& Store() { return *store_; }
    const QueueRowStore& Store() const { return *store_; }
    const QueueRow* RowAt(int row) const;
    std::int64_t TagAt(int row) const;
    // The row shown for a tag; -1 when none.
    int RowOfTag(std::int64_t tag) const;

    // A rebuilt store replaces the rows; sorting ends (the rows come in the
    // query's order), the quick filter applies again.
    void Swap(std::shared_ptr<QueueRowStore> store);
    // One verb; the row found changes in place.
    QueueRowStore::VerbEffect ApplyVerb(const QueueUpdateVerb& verb, const QueueViewFilter& filter);
    bool HasPendingRemovals() const { return pendingRemovals_; }
    // Rows that went leave the view (one layout change).
    void FlushRemovals();
    // A command changed the store in place: show what it holds now, in the
    // current order and filter.
    void StoreChanged();

    // The quick filter: rows whose job text does not contain `text` (any
    // case) are hidden; "" shows every row.
    void SetQuickFilter(const std::string& text);
    const std::string& QuickFilter() const { return filter_; }

    // Sorts the shown rows: Size as numbers, the others as text ignoring
    // case; -1 the store's order.
    void SortBy(int section, Qt::SortOrder order);
    int SortSection() const { return sortSection_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

    void SetDateFormatter(DateTimeFormatter f) { format_ = std::move(f); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void Relayout(const std::function<void()>& change);
    void RebuildVisible();
    void SortVisible();
    void ApplyFilterFlags();
    void IndexPositions();

    std::shared_ptr<QueueRowStore> store_;
    std::vector<std::uint32_t> visible_;    // store indexes in the order shown
    std::vector<std::int64_t> visibleTags_;  // their tags (the view's rows survive a compaction)
    std::vector<std::int32_t> pos_;          // store index -> row shown, -1 none
    std::string filter_;
    int sortSection_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool pendingRemovals_ = false;
    DateTimeFormatter format_;
};

}  // namespace cvp
