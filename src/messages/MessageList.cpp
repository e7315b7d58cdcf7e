#include "messages/MessageList.h"

#include <algorithm>
#include <stdexcept>

#include "core/text/TextUtils.h"

namespace cvp {

MessageList::MessageList() = default;
MessageList::MessageList(MessageList&&) noexcept = default;
MessageList& MessageList::operator=(MessageList&&) noexcept = default;
MessageList::~MessageList() = default;

void MessageList::Clear() {
    *this = MessageList();
}

void MessageList::Reserve(std::size_t rows) {
    cols_.flags.reserve(rows);
    bits_.reserve(rows);
    tag_.reserve(rows);
    cols_.availParts.reserve(rows);
    cols_.totalParts.reserve(rows);
    cols_.totalLines.reserve(rows);
    cols_.totalBytes.reserve(rows);
    cols_.score.reserve(rows);
    cols_.msgDate.reserve(rows);
    cols_.expiry.reserve(rows);
    level_.reserve(rows);
    subtree_.reserve(rows);
    unreadBelow_.reserve(rows);
    parent_.reserve(rows);
    cols_.refHash.reserve(rows);
    cols_.subject.reserve(rows);
    cols_.sender.reserve(rows);
    cols_.messageRef.reserve(rows);
    perm_.reserve(rows);
    posOf_.reserve(rows);
}

void MessageList::AdoptColumns(RowColumns&& columns) {
    if (!empty() || cols_.Count() != 0)
        throw std::logic_error("MessageList::AdoptColumns on a list with rows");
    cols_ = std::move(columns);
    const std::size_t n = cols_.Count();
    bits_.assign(n, 0);
    tag_.assign(n, 0);
    level_.assign(n, 0);
    subtree_.assign(n, 0);
    unreadBelow_.assign(n, 0);
    parent_.assign(n, -1);
    if (cols_.refHash.size() != n) {
        cols_.refHash.resize(n);
        for (std::size_t id = 0; id < n; ++id)
            cols_.refHash[id] = RefHash(View(cols_.messageRef[id]));
    }
    posOf_.assign(n, UINT32_MAX);
    perm_.reserve(n);
}

std::size_t MessageList::AppendStored(std::size_t id, bool dummy, int tag, bool bold, std::int64_t parent) {
    const std::size_t i = size();
    if (parent >= static_cast<std::int64_t>(i) || id >= cols_.Count() || posOf_[id] != UINT32_MAX)
        throw std::logic_error("MessageList::AppendStored: bad row or parent");
    const std::int32_t parentId = parent < 0 ? -1 : static_cast<std::int32_t>(Id(static_cast<std::size_t>(parent)));
    bits_[id] = static_cast<std::uint8_t>((dummy ? kDummy : 0) | (bold ? kBold : 0));
    tag_[id] = static_cast<std::int16_t>(tag);
    level_[id] = parentId < 0 ? 0 : level_[static_cast<std::size_t>(parentId)] + 1;
    parent_[id] = parentId;
    perm_.push_back(static_cast<std::uint32_t>(id));
    posOf_[id] = static_cast<std::uint32_t>(i);
    return i;
}

MessageList::TextRef MessageList::Store(std::string_view bytes) { return cols_.keep.Put(bytes); }

std::size_t MessageList::Append(const RowData& row, std::int64_t parent) {
    TextRef s = Store(row.Subject);
    TextRef f = Store(row.Sender);
    TextRef m = Store(row.MessageRef);
    return AppendRefs(row, s, f, m, parent);
}

std::size_t MessageList::AppendRefs(const RowData& row, TextRef subject, TextRef sender, TextRef ref,
                                    std::int64_t parent) {
    const std::size_t i = size();
    if (parent >= static_cast<std::int64_t>(i))
        throw std::logic_error("MessageList::Append: parent after the row");
    const std::int32_t parentId = parent < 0 ? -1 : static_cast<std::int32_t>(Id(static_cast<std::size_t>(parent)));
    const std::size_t id = cols_.flags.size();
    cols_.flags.push_back(row.Flags);
    bits_.push_back(static_cast<std::uint8_t>((row.Dummy ? kDummy : 0) | (row.Bold ? kBold : 0)));
    tag_.push_back(static_cast<std::int16_t>(row.Tag));
    cols_.availParts.push_back(row.AvailParts);
    cols_.totalParts.push_back(row.TotalParts);
    cols_.totalLines.push_back(row.Lines);
    cols_.totalBytes.push_back(row.Size);
    cols_.score.push_back(row.Score);
    cols_.msgDate.push_back(row.Date);
    cols_.expiry.push_back(row.Expiry);
    level_.push_back(parentId < 0 ? 0 : level_[static_cast<std::size_t>(parentId)] + 1);
    subtree_.push_back(0);
    unreadBelow_.push_back(0);
    parent_.push_back(parentId);
    cols_.subject.push_back(subject);
    cols_.sender.push_back(sender);
    cols_.messageRef.push_back(ref);
    cols_.refHash.push_back(RefHash(View(ref)));
    perm_.push_back(static_cast<std::uint32_t>(id));
    posOf_.push_back(static_cast<std::uint32_t>(i));
    return i;
}

void MessageList::Finish() {
    RecountAll();
    RebuildIndex();
}

void MessageList::FinishAppendedRoots(std::size_t first) {
    const std::size_t n = size();
    for (std::size_t k = first; k < n; ++k)
        if (parent_[Id(k)] >= 0) {
            Finish();
            return;
        }
    for (std::size_t k = first; k < n; ++k) {
        const std::size_t id = Id(k);
        subtree_[id] = 0;
        unreadBelow_[id] = 0;
        if (!IsDummy(k)) {
            ++messages_;
            if (IsUnreadMessage(k))
                ++unread_;
        }
    }
    // The index stays at most half full, as RebuildIndex leaves it.
    if (slots_.size() < 2 * n)
        RebuildIndex();
    else
        IndexRows(first);
}

void MessageList::RecountAll() {
    const std::size_t n = size();
    std::fill(subtree_.begin(), subtree_.end(), 0u);
    std::fill(unreadBelow_.begin(), unreadBelow_.end(), 0u);
    messages_ = 0;
    unread_ = 0;
    // Children follow their parents, so one backward pass over the positions
    // adds each row into its parent after the row itself is complete.
    for (std::size_t k = n; k-- > 0;) {
        const std::size_t id = Id(k);
        const bool unread = IsUnreadMessage(k);
        if (!IsDummy(k)) {
            ++messages_;
            if (unread)
                ++unread_;
        }
        const std::int32_t p = parent_[id];
        if (p >= 0) {
            subtree_[static_cast<std::size_t>(p)] += subtree_[id] + 1;
            unreadBelow_[static_cast<std::size_t>(p)] += unreadBelow_[id] + (unread ? 1 : 0);
        }
    }
}

void MessageList::RebuildIndex() {
    const std::size_t n = size();
    std::size_t cap = 16;
    while (cap < n * 2)
        cap <<= 1;
    slots_.assign(cap, 0);
    IndexRows(0);
}

void MessageList::IndexRows(std::size_t first) {
    const std::size_t n = size();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = first; k < n; ++k) {
        const std::size_t id = perm_[k];
        std::size_t s = cols_.refHash[id] & mask;
        while (slots_[s] != 0)
            s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(id + 1);
    }
}

std::int64_t MessageList::Find(std::string_view ref, bool messagesOnly) const {
    if (slots_.empty())
        return -1;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t h = RefHash(ref);
    // Every row with the Message-ID sits on one probe run; the first in list
    // order wins.
    std::int64_t best = -1;
    for (std::size_t s = h & mask; slots_[s] != 0; s = (s + 1) & mask) {
        const std::size_t id = slots_[s] - 1;
        if (cols_.refHash[id] != h || View(cols_.messageRef[id]) != ref || (messagesOnly && (bits_[id] & kDummy)))
            continue;
        const auto pos = static_cast<std::int64_t>(posOf_[id]);
        if (best < 0 || pos < best)
            best = pos;
    }
    return best;
}

bool MessageList::IsArticleGroup(std::size_t i) const {
    std::string_view r = MessageRef(i);
    return IsDummy(i) && r.size() >= 2 && r[0] == '<' && r[1] == '~';
}

std::string MessageList::FlagsText(std::size_t i) const {
    return IsDummy(i) ? std::string(kDummyFlags) : cvp::FlagsText(Flags(i));
}

std::string MessageList::ColumnText(std::size_t i, int column) const {
    const char dec = UserNumberFormat().decimalSeparator;
    switch (column) {
        case colFlags: return FlagsText(i);
        case colParts: return std::to_string(AvailParts(i)) + "/" + std::to_string(TotalParts(i));
        case colLines: return std::to_string(Lines(i));
        case colSize: return std::to_string(Size(i));
        case colDate: return FixedText(Date(i), 12, 4, dec);
        case colExpiry: return FixedText(Expiry(i), 12, 2, dec);
        case colSender: return std::string(Sender(i));
        case colMessageRef: return std::string(MessageRef(i));
        case colScore: return std::to_string(Score(i));
        default: return {};
    }
}

void MessageList::SetFlags(std::size_t i, const StatusFlags& flags) {
    if (IsDummy(i))
        return;
    const std::size_t id = Id(i);
    const bool wasUnread = !IsReadChar(cols_.flags[id][sfReadKeep]);
    cols_.flags[id] = flags;
    const bool unread = !IsReadChar(flags[sfReadKeep]);
    if (wasUnread == unread)
        return;
    if (flagBatch_ > 0) {
        countsStale_ = true;
        return;
    }
    if (unread)
        ++unread_;
    else
        --unread_;
    for (std::int32_t p = parent_[id]; p >= 0; p = parent_[static_cast<std::size_t>(p)]) {
        auto& c = unreadBelow_[static_cast<std::size_t>(p)];
        c = unread ? c + 1 : c - 1;
    }
}

void MessageList::EndFlagBatch() {
    if (flagBatch_ > 0)
        --flagBatch_;
    if (flagBatch_ == 0 && countsStale_) {
        countsStale_ = false;
        RecountAll();
    }
}

void MessageList::MarkDummy(std::size_t i) {
    if (IsDummy(i))
        return;
    const std::size_t id = Id(i);
    const bool unread = IsUnreadMessage(i);
    --messages_;
    if (unread) {
        --unread_;
        for (std::int32_t p = parent_[id]; p >= 0; p = parent_[static_cast<std::size_t>(p)])
            --unreadBelow_[static_cast<std::size_t>(p)];
    }
    bits_[id] |= kDummy;
}

void MessageList::MakeContainer(std::size_t i) {
    MarkDummy(i);
    const std::size_t id = Id(i);
    cols_.availParts[id] = 0;
    cols_.totalParts[id] = 0;
    cols_.totalLines[id] = 0;
    cols_.sender[id] = TextRef{};
    cols_.messageRef[id] = TextRef{};
}

void MessageList::ExpandAll(bool on) {
    for (auto& b : bits_)
        b = static_cast<std::uint8_t>(on ? (b | kExpanded) : (b & ~kExpanded));
}

void MessageList::ClearSelection() {
    for (auto& b : bits_)
        b = static_cast<std::uint8_t>(b & ~kSelected);
}

std::size_t MessageList::SelectedCount() const {
    std::size_t n = 0;
    for (auto b : bits_)
        n += (b & kSelected) ? 1 : 0;
    return n;
}

std::vector<std::uint32_t> MessageList::Roots() const {
    std::vector<std::uint32_t> roots;
    Roots(roots);
    return roots;
}

void MessageList::Roots(std::vector<std::uint32_t>& out) const {
    out.clear();
    for (std::size_t i = 0; i < size(); i += Descendants(i) + 1)
        out.push_back(static_cast<std::uint32_t>(i));
}

void MessageList::ReorderRoots(const std::vector<std::uint32_t>& rootsInOrder) {
    ReorderRoots(rootsInOrder.data(), rootsInOrder.size());
}

void MessageList::ReorderRoots(const std::uint32_t* rootsInOrder, std::size_t count) {
    // The new order is written into the spare array, which the old one then
    // becomes: re-sorting touches no new memory.
    RowVector<std::uint32_t>& perm = permSpare_;
    perm.clear();
    perm.reserve(size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t r = rootsInOrder[k];
        if (r >= size() || parent_[Id(r)] >= 0)
            throw std::logic_error("MessageList::ReorderRoots: not a top-level row");
        const std::uint32_t end = r + Descendants(r);
        if (perm.size() + (end - r) + 1 > size())
            throw std::logic_error("MessageList::ReorderRoots: every top-level row once");
        perm.insert(perm.end(), perm_.begin() + r, perm_.begin() + end + 1);
    }
    if (perm.size() != size())
        throw std::logic_error("MessageList::ReorderRoots: every top-level row once");
    perm_.swap(perm);
    for (std::size_t k = 0; k < perm_.size(); ++k)
        posOf_[perm_[k]] = static_cast<std::uint32_t>(k);
}

namespace {
template <class T>
void Gather(RowVector<T>& v, const std::vector<std::uint32_t>& ids) {
    RowVector<T> out;
    out.reserve(ids.size());
    for (std::uint32_t k : ids)
        out.push_back(v[k]);
    v.swap(out);
}
}  // namespace

void MessageList::RemoveRows(const std::vector<std::uint8_t>& remove) {
    const std::size_t n = size();
    // Kept rows, in list order, become ids 0.. of the compacted store.
    std::vector<std::uint32_t> keptIds;
    std::vector<std::int32_t> newId(cols_.flags.size(), -1);
    // up[id]: the row itself when it stays, else its nearest staying ancestor.
    std::vector<std::int32_t> up(cols_.flags.size(), -1);
    keptIds.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t id = Id(k);
        const bool gone = k < remove.size() && remove[k];
        const std::int32_t p = parent_[id];
        if (!gone) {
            newId[id] = static_cast<std::int32_t>(keptIds.size());
            keptIds.push_back(static_cast<std::uint32_t>(id));
            up[id] = static_cast<std::int32_t>(id);
        } else {
            up[id] = p < 0 ? -1 : up[static_cast<std::size_t>(p)];
        }
    }
    if (keptIds.size() == n)
        return;
    RowVector<std::int32_t> newParent(keptIds.size());
    for (std::size_t k = 0; k < keptIds.size(); ++k) {
        const std::int32_t p = parent_[keptIds[k]];
        const std::int32_t a = p < 0 ? -1 : up[static_cast<std::size_t>(p)];
        newParent[k] = a < 0 ? -1 : newId[static_cast<std::size_t>(a)];
    }
    Gather(cols_.flags, keptIds);
    Gather(bits_, keptIds);
    Gather(tag_, keptIds);
    Gather(cols_.availParts, keptIds);
    Gather(cols_.totalParts, keptIds);
    Gather(cols_.totalLines, keptIds);
    Gather(cols_.totalBytes, keptIds);
    Gather(cols_.score, keptIds);
    Gather(cols_.msgDate, keptIds);
    Gather(cols_.expiry, keptIds);
    Gather(cols_.subject, keptIds);
    Gather(cols_.sender, keptIds);
    Gather(cols_.messageRef, keptIds);
    Gather(cols_.refHash, keptIds);
    parent_ = std::move(newParent);
    const std::size_t m = keptIds.size();
    level_.assign(m, 0);
    for (std::size_t k = 0; k < m; ++k)
        level_[k] = parent_[k] < 0 ? 0 : level_[static_cast<std::size_t>(parent_[k])] + 1;
    subtree_.assign(m, 0);
    unreadBelow_.assign(m, 0);
    perm_.resize(m);
    posOf_.resize(m);
    for (std::size_t k = 0; k < m; ++k)
        perm_[k] = posOf_[k] = static_cast<std::uint32_t>(k);
    Finish();
}

std::size_t MessageList::MemoryBytes() const {
    auto b = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return cols_.keep.MemoryBytes() + b(cols_.flags) + b(bits_) + b(tag_) + b(cols_.availParts) + b(cols_.totalParts) + b(cols_.totalLines) + b(cols_.totalBytes) +
           b(cols_.score) + b(cols_.msgDate) + b(cols_.expiry) + b(level_) + b(subtree_) + b(unreadBelow_) + b(parent_) +
           b(cols_.refHash) + b(cols_.subject) + b(cols_.sender) + b(cols_.messageRef) + b(slots_) + b(perm_) + b(posOf_) + b(permSpare_) +
           b(scratch_.roots) + b(scratch_.sorted) + b(scratch_.keys) + b(scratch_.keysOut) + b(scratch_.places) +
           b(scratch_.placesOut);
}

}  // namespace cvp
