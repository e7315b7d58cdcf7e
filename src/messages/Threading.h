#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "messages/MessageList.h"
#include "messages/RowColumns.h"
#include "engine/StatusFlags.h"

namespace cvp {

// The loaded headers of a threaded load (`TArticle` records), kept as
// arrays indexed by record number in the order the loader read them;
// containers made by threading are appended. The subject, sender and
// Message-ID go into `keep`, which the finished list takes over; thread
// subjects and References go into `scratch`, dropped after the build.
struct ArticleTable : RowColumns {

    // One loaded header.
    struct Input {
        std::string_view MessageRef;
        std::string_view ThreadSubject;
        std::string_view Subject;
        std::string_view Sender;
        std::string_view Reference;  // empty unless the loader keeps it
        TDateTime MsgDate = 0;
        double Expiry = 0;
        std::int64_t TotalLines = 0;
        std::int64_t TotalBytes = 0;
        std::int32_t AvailParts = 0;
        std::int32_t TotalParts = 0;
        std::int64_t ScoreValue = 0;
        int IsNew = 0;
        bool IsRead = false;
        StatusFlags Flags{};
        // The thread tracking's state and computed reply score, found while
        // the row was screened.
        int TrackState = 0;
        std::int64_t TrackScore = 0;
    };

    ByteArena scratch;  // thread subjects and References
    RowVector<TextRef> threadSubject, reference;
    RowVector<std::int8_t> isNew;
    RowVector<std::uint8_t> isRead;
    // Containers: 0 (their marks are looked up when the list is built).
    RowVector<std::int8_t> trackState;
    RowVector<std::int64_t> trackScore;
    // Made by threading (empty before): containers, records left out, and
    // the links (-1 none).
    RowVector<std::uint8_t> container, removed;
    RowVector<std::int32_t> firstChild, parent, nextSibling;

    std::size_t size() const { return msgDate.size(); }
    // The stored columns, for the list to take over once the rows are built.
    RowColumns& Columns() { return *this; }
    std::int32_t Add(const Input& in);
    // A container for a referenced Message-ID that is not loaded, filled from
    // the article whose reference made it (the sender only for an article
    // group).
    std::int32_t AddContainer(std::string_view ref, std::int32_t from, bool articleGroup);

    std::string_view Keep(TextRef r) const { return keep.View(r); }
    std::string_view Scratch(TextRef r) const { return scratch.View(r); }
    // Room for n records.
    void Reserve(std::size_t n);
    // Appends the records of tables read apart (before threading: no
    // containers, no links), in their order, on up to `threads` threads;
    // the parts are left empty.
    void Append(std::vector<ArticleTable>& parts, unsigned threads);
    std::string_view MessageRefOf(std::int32_t i) const { return Keep(messageRef[static_cast<std::size_t>(i)]); }
    std::string_view ReferenceOf(std::int32_t i) const { return Scratch(reference[static_cast<std::size_t>(i)]); }
    // Drops the thread subjects and References.
    void ReleaseScratch();
    // The list order of the loaded records when it is not their order of
    // reading (a permutation of 0..n-1); empty: the order of reading.
    std::vector<std::int32_t> listOrder;
};

// A References text that is an article-group key ("<~...").
inline bool IsArticleGroupKey(std::string_view reference) {
    return reference.size() >= 2 && reference[1] == '~';
}

// Reports progress of a long step: the header text and a percentage.
using ThreadProgress = std::function<void(const char* header, int percent)>;

// Threads the records by their References (`ThreadArticles`): later
// duplicates of a Message-ID are marked removed, every reference becomes a
// link of a chain (missing parents become containers, appended to the
// table; an article-group key makes one only while groupToggle is on), the
// last reference is the parent, loops are refused, and containers are pruned
// so that only thread roots with two or more replies remain. Returns the
// thread roots in list order (`MessageNodeList`). Iterative: any depth of
// chain is safe. Tables of at least `parallelFrom` records look their
// references up on several threads (the result is the same).
std::vector<std::int32_t> ThreadArticles(ArticleTable& t, bool groupToggle, const ThreadProgress& progress = {},
                                         std::int32_t parallelFrom = 100000);

// Orders the roots oldest first (or, with forumStyle, by the newest article
// along each thread's first-reply chain, newest first), then the replies of
// every parent oldest first (article-group members by subject).
void SortThreads(ArticleTable& t, std::vector<std::int32_t>& roots, bool forumStyle, bool sortFullSubject);
// Orders the roots by subject (full subject or thread subject, ASCII case
// folded; equal subjects oldest first), then the replies as SortThreads does.
void SortSubjects(ArticleTable& t, std::vector<std::int32_t>& roots, bool sortFullSubject);

// Visits a thread in pre-order: visit(article, parentRow) returns the row
// made for the article; the root gets parentRow -1. `rowParent` gives the
// parent row of a row made earlier. A template: a large load visits a
// million rows.
template <class Visit, class RowParent>
void WalkThread(const ArticleTable& t, std::int32_t root, Visit&& visit, RowParent&& rowParent) {
    const std::int64_t rootRow = visit(root, std::int64_t(-1));
    std::int64_t parentRow = rootRow;
    std::int32_t a = t.firstChild[static_cast<std::size_t>(root)];
    while (a >= 0) {
        const std::int64_t row = visit(a, parentRow);
        if (t.firstChild[static_cast<std::size_t>(a)] >= 0) {
            parentRow = row;
            a = t.firstChild[static_cast<std::size_t>(a)];
            continue;
        }
        // Climb until an ancestor below the root has a next sibling.
        while (a >= 0 && t.nextSibling[static_cast<std::size_t>(a)] < 0) {
            a = t.parent[static_cast<std::size_t>(a)];
            if (a == root || a < 0) {
                a = -1;
                break;
            }
            parentRow = rowParent(parentRow);
        }
        if (a >= 0)
            a = t.nextSibling[static_cast<std::size_t>(a)];
    }
}

}  // namespace cvp
