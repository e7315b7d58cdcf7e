#include "queue/ui/QueueModel.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "core/base/Ascii.h"
#include "queue/ui/QueueUi.h"

namespace cvp {

using namespace queue_ui;

namespace {

const char* const kCaptions[kQueueSections] = {"Status",   "Job",     "Errors",       "Auto-Save Destination", "Size",
                                               "Priority", "Expires", "Server/Group", "Message-ID"};

// The stored text a section shows and sorts by.
const std::string& SectionText(const QueueRow& row, int section) {
    if (section == qsJob)
        return row.Text;
    if (section == qsStatus)
        return row.Cells[qcolStatus];
    return row.Cells[static_cast<std::size_t>(section - 1)];
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `lowerNeedle` is lower case already.
bool ContainsIgnoringCase(std::string_view hay, std::string_view lowerNeedle) {
    if (lowerNeedle.empty())
        return true;
    auto it = std::search(hay.begin(), hay.end(), lowerNeedle.begin(), lowerNeedle.end(),
                          [](char a, char b) { return LowerAscii(a) == b; });
    return it != hay.end();
}

}  // namespace

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent), store_(std::make_shared<QueueRowStore>()) {
    store_->SetDeferRemoval(true);
}

const QueueRow* QueueModel::RowAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= visible_.size())
        return nullptr;
    const std::size_t i = visible_[static_cast<std::size_t>(row)];
    const std::int64_t tag = visibleTags_[static_cast<std::size_t>(row)];
    if (i < store_->Size() && store_->At(i).QueueRowTag == tag)
        return &store_->At(i);
    // A command compacted the store meanwhile: find the row by its tag.
    auto found = store_->FindByTag(tag);
    return found ? &store_->At(*found) : nullptr;
}

std::int64_t QueueModel::TagAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= visibleTags_.size())
        return 0;
    return visibleTags_[static_cast<std::size_t>(row)];
}

int QueueModel::RowOfTag(std::int64_t tag) const {
    auto i = store_->FindByTag(tag);
    if (!i || *i >= pos_.size())
        return -1;
    const int r = pos_[*i];
    return r >= 0 && TagAt(r) == tag ? r : -1;
}

void QueueModel::IndexPositions() {
    pos_.assign(store_->Size(), -1);
    visibleTags_.resize(visible_.size());
    for (std::size_t r = 0; r < visible_.size(); ++r) {
        pos_[visible_[r]] = static_cast<std::int32_t>(r);
        visibleTags_[r] = store_->At(visible_[r]).QueueRowTag;
    }
}

void QueueModel::ApplyFilterFlags() {
    const bool ascii = IsAscii(filter_);
    const std::string lower = LowerCaseAscii(filter_);
    const QString needle = Q(filter_);
    for (std::size_t i = 0; i < store_->Size(); ++i) {
        QueueRow& row = store_->At(i);
        if (filter_.empty())
            row.Hidden = false;
        else if (ascii)
            row.Hidden = !ContainsIgnoringCase(row.Text, lower);
        else
            row.Hidden = !WireText(row.Text).contains(needle, Qt::CaseInsensitive);
    }
}

void QueueModel::SortVisible() {
    if (sortSection_ < 0 || sortSection_ == qsStatus)
        return;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::vector<std::uint32_t> order(visible_.size());
    std::iota(order.begin(), order.end(), 0u);
    if (sortSection_ == qsSize) {
        std::vector<std::int64_t> keys(visible_.size());
        for (std::size_t r = 0; r < visible_.size(); ++r)
            keys[r] = SizeCellBytes(store_->At(visible_[r]).Cells[qcolSize]);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return descending ? keys[a] > keys[b] : keys[a] < keys[b];
        });
    } else {
        std::vector<std::string> keys(visible_.size());
        for (std::size_t r = 0; r < visible_.size(); ++r)
            keys[r] = LowerCaseAscii(SectionText(store_->At(visible_[r]), sortSection_));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return descending ? keys[a] > keys[b] : keys[a] < keys[b];
        });
    }
    std::vector<std::uint32_t> sorted(visible_.size());
    for (std::size_t r = 0; r < order.size(); ++r)
        sorted[r] = visible_[order[r]];
    visible_ = std::move(sorted);
}

void QueueModel::RebuildVisible() {
    visible_.clear();
    visible_.reserve(store_->Size());
    for (std::size_t i = 0; i < store_->Size(); ++i) {
        const QueueRow& row = store_->At(i);
        if (!row.Removed && !row.Hidden)
            visible_.push_back(static_cast<std::uint32_t>(i));
    }
    SortVisible();
    IndexPositions();
    pendingRemovals_ = false;
}

void QueueModel::Relayout(const std::function<void()>& change) {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<std::int64_t, int>> where;
    where.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        where.emplace_back(TagAt(i.row()), i.column());
    change();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [tag, column] : where) {
        const int r = RowOfTag(tag);
        after.push_back(r >= 0 ? index(r, column) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void QueueModel::Swap(std::shared_ptr<QueueRowStore> store) {
    beginResetModel();
    store_ = store ? std::move(store) : std::make_shared<QueueRowStore>();
    store_->SetDeferRemoval(true);
    sortSection_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    ApplyFilterFlags();
    RebuildVisible();
    endResetModel();
}

QueueRowStore::VerbEffect QueueModel::ApplyVerb(const QueueUpdateVerb& verb, const QueueViewFilter& filter) {
    QueueRowStore::VerbEffect e = store_->Apply(verb, filter);
    if (!e.Row)
        return e;
    if (e.Removed) {
        pendingRemovals_ = true;
    } else if (e.Changed && *e.Row < pos_.size() && pos_[*e.Row] >= 0) {
        const int r = pos_[*e.Row];
        emit dataChanged(index(r, 0), index(r, kQueueSections - 1));
    }
    return e;
}

void QueueModel::FlushRemovals() {
    if (!pendingRemovals_)
        return;
    Relayout([this] {
        std::vector<std::uint32_t> kept;
        kept.reserve(visible_.size());
        for (std::uint32_t i : visible_)
            if (!store_->At(i).Removed)
                kept.push_back(i);
        visible_ = std::move(kept);
        IndexPositions();
        pendingRemovals_ = false;
    });
}

void QueueModel::StoreChanged() {
    Relayout([this] { RebuildVisible(); });
}

void QueueModel::SetQuickFilter(const std::string& text) {
    Relayout([&] {
        filter_ = text;
        ApplyFilterFlags();
        RebuildVisible();
    });
}

void QueueModel::SortBy(int section, Qt::SortOrder order) {
    Relayout([&] {
        sortSection_ = section;
        sortOrder_ = order;
        RebuildVisible();
    });
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kQueueSections; }

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    const QueueRow* row = index.isValid() ? RowAt(index.row()) : nullptr;
    if (!row)
        return {};
    const int section = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (section) {
                case qsStatus: return Q(QueueStatusCell(*row, format_).Text);
                case qsJob: return WireText(row->Text);
                case qsSize: return Q(SizeCellText(row->Cells[qcolSize]));
                case qsExpires: return Q(ExpiresCellText(row->Cells[qcolExpires], format_));
                case qsAutoSave:
                case qsMessageID: return WireText(SectionText(*row, section));
                default: return Q(SectionText(*row, section));
            }
        case TagRole: return QVariant::fromValue<qlonglong>(row->QueueRowTag);
        case IconRole: return section == qsStatus ? QVariant(QueueStatusCell(*row).Icon) : QVariant();
        case CellRole: return Q(SectionText(*row, section));
        default: return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kQueueSections)
        return QString::fromLatin1(kCaptions[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace cvp
