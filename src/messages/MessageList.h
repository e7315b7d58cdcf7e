#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/base/ByteArena.h"
#include "messages/RowColumns.h"
#include "engine/StatusFlags.h"

namespace cvp {

// The rows of the message list (`MessageRow`), kept as arrays in pre-order:
// the position of a row is its absolute index (every parent before its
// descendants; rows inside collapsed threads and rows hidden by a filter
// included). Subjects, senders and Message-IDs live in one byte arena; a
// hash finds a row by its Message-ID. Column texts are made on demand.
//
// One object belongs to one thread at a time: the loader builds a new list on
// its thread, then hands it to the GUI thread, which swaps it in.
class MessageList {
public:
    // The columns of a row (`ColumnText` 0 to 8).
    enum Column : int {
        colFlags = 0,
        colParts,
        colLines,
        colSize,
        colDate,
        colExpiry,
        colSender,
        colMessageRef,
        colScore,
    };

    // A text in the arena.
    using TextRef = ByteArena::Ref;

    // What a new row holds. Texts are bytes as stored.
    struct RowData {
        std::string_view Subject;
        std::string_view Sender;
        std::string_view MessageRef;
        StatusFlags Flags{};
        bool Dummy = false;  // container, article group or placeholder
        std::int32_t AvailParts = 0;
        std::int32_t TotalParts = 0;
        std::int64_t Lines = 0;
        std::int64_t Size = 0;
        TDateTime Date = 0;
        double Expiry = 0;
        std::int64_t Score = 0;
        int Tag = 0;
        bool Bold = false;
    };

    MessageList();
    MessageList(MessageList&&) noexcept;
    MessageList& operator=(MessageList&&) noexcept;
    ~MessageList();

    std::size_t size() const { return perm_.size(); }
    bool empty() const { return perm_.empty(); }
    void Clear();
    void Reserve(std::size_t rows);

    // --- building (pre-order) -----------------------------------------------
    // Appends a row as the last descendant so far: parent -1 for a top-level
    // row, else a row that is an ancestor-or-self of the last row. Returns the
    // new row's index. Finish() must follow the last append.
    std::size_t Append(const RowData& row, std::int64_t parent = -1);
    // The same with texts already in this list's arena.
    std::size_t AppendRefs(const RowData& row, TextRef subject, TextRef sender, TextRef ref, std::int64_t parent);
    // Stores bytes in the arena (for AppendRefs).
    TextRef Store(std::string_view bytes);
    // Takes over the loader's columns (ids 0..n-1) before the first append;
    // rows are then placed by id with AppendStored, and ids never placed are
    // simply not in the list.
    void AdoptColumns(RowColumns&& columns);
    // Places stored row `id` as the last descendant so far (see Append).
    std::size_t AppendStored(std::size_t id, bool dummy, int tag, bool bold, std::int64_t parent);
    // Subtree sizes, unread counts and the Message-ID index after appends.
    void Finish();
    // The same after top-level rows were appended from row `first` on to a
    // finished list, in time for those rows alone (a search lists its rows
    // a page at a time behind those it listed before).
    void FinishAppendedRoots(std::size_t first);

    // --- row access ---------------------------------------------------------
    std::string_view Subject(std::size_t i) const { return View(cols_.subject[Id(i)]); }
    std::string_view Sender(std::size_t i) const { return View(cols_.sender[Id(i)]); }
    std::string_view MessageRef(std::size_t i) const { return View(cols_.messageRef[Id(i)]); }
    TextRef SubjectRef(std::size_t i) const { return cols_.subject[Id(i)]; }
    bool IsDummy(std::size_t i) const { return (bits_[Id(i)] & kDummy) != 0; }
    // The flags; meaningless on DUMMY rows.
    const StatusFlags& Flags(std::size_t i) const { return cols_.flags[Id(i)]; }
    // colFlags as the list shows it: nine characters or "DUMMY".
    std::string FlagsText(std::size_t i) const;
    int Tag(std::size_t i) const { return tag_[Id(i)]; }
    std::int32_t AvailParts(std::size_t i) const { return cols_.availParts[Id(i)]; }
    std::int32_t TotalParts(std::size_t i) const { return cols_.totalParts[Id(i)]; }
    std::int64_t Lines(std::size_t i) const { return cols_.totalLines[Id(i)]; }
    std::int64_t Size(std::size_t i) const { return cols_.totalBytes[Id(i)]; }
    TDateTime Date(std::size_t i) const { return cols_.msgDate[Id(i)]; }
    double Expiry(std::size_t i) const { return cols_.expiry[Id(i)]; }
    std::int64_t Score(std::size_t i) const { return cols_.score[Id(i)]; }
    std::uint32_t Level(std::size_t i) const { return level_[Id(i)]; }
    std::int64_t Parent(std::size_t i) const {
        const std::int32_t p = parent_[Id(i)];
        return p < 0 ? -1 : static_cast<std::int64_t>(posOf_[static_cast<std::size_t>(p)]);
    }
    // The number of all descendants (rows i+1 .. i+Descendants(i)).
    std::uint32_t Descendants(std::size_t i) const { return subtree_[Id(i)]; }
    // Message rows below i whose read character is unread ('0' or '2').
    std::uint32_t UnreadBelow(std::size_t i) const { return unreadBelow_[Id(i)]; }
    bool Bold(std::size_t i) const { return (bits_[Id(i)] & kBold) != 0; }
    bool Expanded(std::size_t i) const { return (bits_[Id(i)] & kExpanded) != 0; }
    bool Selected(std::size_t i) const { return (bits_[Id(i)] & kSelected) != 0; }
    bool Hidden(std::size_t i) const { return (bits_[Id(i)] & kHidden) != 0; }
    bool IsUnreadMessage(std::size_t i) const { return !IsDummy(i) && !IsReadChar(cols_.flags[Id(i)][sfReadKeep]); }
    // The article-group row of a regrouped set ("<~" Message-ID).
    bool IsArticleGroup(std::size_t i) const;
    // ColumnText 0 to 8 in the list's forms (colDate with 4 decimals,
    // colExpiry with 2, the user's decimal separator).
    std::string ColumnText(std::size_t i, int column) const;

    // --- changes --------------------------------------------------------------
    // Rewrites the flags of a message row (unread counts follow). DUMMY rows
    // are left alone.
    void SetFlags(std::size_t i, const StatusFlags& flags);
    // Many flag changes at once: the unread counts are made again once, at
    // the end, instead of along each changed row's chain of parents (in a
    // thread thousands of replies deep that chain is the thread).
    void BeginFlagBatch() { ++flagBatch_; }
    void EndFlagBatch();
    // Writes "DUMMY" into a row (a command is about to remove it).
    void MarkDummy(std::size_t i);
    // Turns a message row into a thread container that keeps its subject,
    // columns and children: "DUMMY", parts "0/0", lines 0, no sender and no
    // Message-ID (Find no longer sees it).
    void MakeContainer(std::size_t i);
    void SetTag(std::size_t i, int tag) { tag_[Id(i)] = static_cast<std::int16_t>(tag); }
    void SetBold(std::size_t i, bool on) { SetBit(i, kBold, on); }
    void SetHidden(std::size_t i, bool on) { SetBit(i, kHidden, on); }
    void SetExpanded(std::size_t i, bool on) { SetBit(i, kExpanded, on); }
    void ExpandAll(bool on);
    void SetSelected(std::size_t i, bool on) { SetBit(i, kSelected, on); }
    void ClearSelection();
    std::size_t SelectedCount() const;
    void SetSubjectRef(std::size_t i, TextRef subject) { cols_.subject[Id(i)] = subject; }
    void SetParts(std::size_t i, std::int32_t avail, std::int32_t total) {
        cols_.availParts[Id(i)] = avail;
        cols_.totalParts[Id(i)] = total;
    }
    void SetLines(std::size_t i, std::int64_t v) { cols_.totalLines[Id(i)] = v; }
    void SetSize(std::size_t i, std::int64_t v) { cols_.totalBytes[Id(i)] = v; }
    void SetScore(std::size_t i, std::int64_t v) { cols_.score[Id(i)] = v; }

    // Removes the rows whose entry in `remove` is set, in one compaction. The
    // children of a removed row move up to its parent. The arena is kept.
    void RemoveRows(const std::vector<std::uint8_t>& remove);

    // Reorders the top-level rows, each with its subtree, so that
    // `rootsInOrder` (indexes of the current top-level rows, each once) is
    // the new order. Flags, selection and Message-ID lookups follow.
    void ReorderRoots(const std::vector<std::uint32_t>& rootsInOrder);
    void ReorderRoots(const std::uint32_t* rootsInOrder, std::size_t count);
    // The indexes of the top-level rows in list order.
    std::vector<std::uint32_t> Roots() const;
    void Roots(std::vector<std::uint32_t>& out) const;

    // Working memory of the sorts, kept with the rows so that sorting a
    // large list again touches no new pages. What it holds means nothing
    // between calls.
    struct SortScratch {
        std::vector<std::uint32_t> roots, sorted;
        RowVector<std::uint64_t> keys, keysOut;
        RowVector<std::uint32_t> places, placesOut;
    };
    SortScratch& Scratch() { return scratch_; }

    // --- finding --------------------------------------------------------------
    // The first row (in list order) whose Message-ID equals `ref` exactly;
    // with messagesOnly, DUMMY rows are passed over. -1 when none.
    std::int64_t Find(std::string_view ref, bool messagesOnly = false) const;

    // --- counts -----------------------------------------------------------
    struct Counts {
        std::size_t Messages = 0;
        std::size_t Unread = 0;
    };
    // Rows that are not DUMMY, and those of them that are unread.
    Counts CountMessages() const { return {messages_, unread_}; }

    // --- storage order ---------------------------------------------------------
    // Rows by id, the order their texts lie in the arena: ids run from 0 to
    // IdCount() - 1; PositionOfId is -1 for an id that is not in the list.
    std::size_t IdCount() const { return posOf_.size(); }
    std::int64_t PositionOfId(std::size_t id) const {
        const std::uint32_t p = posOf_[id];
        return p == UINT32_MAX ? -1 : static_cast<std::int64_t>(p);
    }

    // Bytes held by the rows (arrays, arena and index), for the benchmarks.
    std::size_t MemoryBytes() const;
    const ByteArena& Arena() const { return cols_.keep; }

private:
    static constexpr std::uint8_t kDummy = 1, kExpanded = 2, kSelected = 4, kHidden = 8, kBold = 16;

    std::string_view View(TextRef r) const { return cols_.keep.View(r); }
    void SetBit(std::size_t i, std::uint8_t bit, bool on) {
        if (on)
            bits_[Id(i)] |= bit;
        else
            bits_[Id(i)] = static_cast<std::uint8_t>(bits_[Id(i)] & ~bit);
    }
    // Rows are stored by id (their order of appending); perm_ gives the id
    // at each position, posOf_ the position of each id. Reordering rows
    // rewrites only these two, and the Message-ID index (by id) stays valid.
    std::size_t Id(std::size_t pos) const { return perm_[pos]; }
    void RebuildIndex();
    // Enters rows `first` on into an index with room for them.
    void IndexRows(std::size_t first);
    void RecountAll();

    RowColumns cols_;
    RowVector<std::uint8_t> bits_;
    RowVector<std::int16_t> tag_;
    RowVector<std::uint32_t> level_, subtree_, unreadBelow_;
    RowVector<std::int32_t> parent_;  // the parent's id
    RowVector<std::uint32_t> perm_, posOf_;
    RowVector<std::uint32_t> permSpare_;  // the next perm_ of ReorderRoots
    SortScratch scratch_;
    // Message-ID index: open addressing over row ids + 1 (0 empty).
    RowVector<std::uint32_t> slots_;
    std::size_t messages_ = 0, unread_ = 0;
    int flagBatch_ = 0;
    bool countsStale_ = false;
};

}  // namespace cvp
