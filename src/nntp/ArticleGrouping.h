#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/ArticleGroups.h"
#include "core/base/ByteArena.h"

namespace cvp {

// A pattern of the parser (PCRE2): case-insensitive, "." matching line
// breaks, with match and depth limits so that a user's pattern cannot run
// away. A pattern that does not compile matches nothing.
class ParserPattern {
public:
    ParserPattern() = default;
    explicit ParserPattern(std::string_view pattern) { Compile(pattern); }
    ~ParserPattern();
    ParserPattern(const ParserPattern&) = delete;
    ParserPattern& operator=(const ParserPattern&) = delete;

    bool Compile(std::string_view pattern);
    bool Ok() const { return code_ != nullptr; }
    // The first match in `subject`: its offset and length. False when there
    // is none, or a limit was reached.
    bool Find(std::string_view subject, std::size_t& offset, std::size_t& length) const;
    bool Matches(std::string_view subject) const {
        std::size_t o = 0, l = 0;
        return Find(subject, o, l);
    }

private:
    void Free();
    void* code_ = nullptr;
    void* data_ = nullptr;
    void* context_ = nullptr;
};

// ApplyGroupExclusion and the grouping rule itself: core/text/ArticleGroups.h.

class Connection;

// The headers of one workgroup as the grouping pass needs them, read from
// the embedded database in one plain scan and sorted in memory. The order
// is the one "order by Sender, ThreadSubject, MsgDate" gives there (NULLs
// first, numbers before texts before blobs, texts byte by byte), ties in
// row order.
class GroupingRows {
public:
    // A value as the embedded database stores it: its class in sort order.
    enum class Class : std::uint8_t { Null, Number, Text, Blob };
    // The texts of a row, one after the other in one block.
    enum TextField { Sender, Thread, MessageRef, Subject, Ref, DateText, TextFields };
    struct Row {
        const char* Texts = nullptr;
        std::uint32_t Length[TextFields] = {};
        std::int64_t RowID = 0;
        std::int64_t DateInteger = 0;
        double DateReal = 0;
        Class SenderClass = Class::Null, ThreadClass = Class::Null, DateClass = Class::Null;
        bool DateIsInteger = false;
    };

    // The not deleted headers of `workgroupID` with parts, but replies (the
    // grouper passes them over). `perRow` is called after each row read
    // (the pass's waits for the message list and the purge). The row ids of
    // the headers without parts (AvailParts 0, deleted or not) go to
    // `withoutParts` when given. False (and nothing kept) when there are
    // more than `maxRows` such headers.
    bool Read(Connection& conn, int workgroupID, const std::function<void()>& perRow = {},
              std::vector<std::int64_t>* withoutParts = nullptr, std::size_t maxRows = SIZE_MAX);
    // Sorts the rows into the grouping order, on up to `threads` threads
    // with at least `rowsPerThread` rows each.
    void Sort(unsigned threads, std::size_t rowsPerThread = 10000);
    // The k-th row in the order last sorted (read order before), and its
    // index in read order.
    const Row& At(std::size_t k) const { return rows_[order_[k]]; }
    std::size_t ReadIndexAt(std::size_t k) const { return order_[k]; }
    // The i-th row read.
    const Row& Read(std::size_t i) const { return rows_[i]; }
    std::size_t Size() const { return rows_.size(); }
    static std::string_view Text(const Row& r, TextField field) {
        std::size_t at = 0;
        for (int f = 0; f < field; ++f)
            at += r.Length[f];
        return std::string_view(r.Texts + at, r.Length[field]);
    }
    // True when `a` sorts before `b`.
    static bool Less(const Row& a, const Row& b);

private:
    char* Room(std::size_t bytes);
    // Huge pages for the large arrays: a few hundred page faults for a
    // million rows instead of a hundred thousand.
    RowVector<Row> rows_;
    RowVector<std::uint32_t> order_;
    struct Block {
        char* Data = nullptr;
        std::size_t Size = 0;
        Block(std::size_t size) : Data(static_cast<char*>(AllocateLarge(size))), Size(size) {}
        Block(Block&& b) noexcept : Data(std::exchange(b.Data, nullptr)), Size(b.Size) {}
        Block(const Block&) = delete;
        ~Block() { FreeLarge(Data, Size); }
    };
    std::vector<Block> blocks_;
    std::size_t used_ = 0;
};

}  // namespace cvp
