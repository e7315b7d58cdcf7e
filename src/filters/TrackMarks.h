#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

class Connection;
class Query;
class MessageList;
class MessageListController;
class MessagesHost;

// Marks of `trackmsgs.OfInterest`.
inline constexpr int kMarkOwnPost = 0;
inline constexpr int kMarkInteresting = 1;
inline constexpr int kMarkIgnored = 2;
// How long a mark lives.
inline constexpr double kTrackMarkDays = 60;

// Writes marks with one prepared statement: a Message-ID that is already
// marked keeps its older mark (the duplicate key is passed over); any other
// failure is thrown.
class TrackMarks {
public:
    TrackMarks(Connection& conn, TDateTime now);
    ~TrackMarks();
    TrackMarks(const TrackMarks&) = delete;
    TrackMarks& operator=(const TrackMarks&) = delete;

    // True when the mark was written, false when the Message-ID had one.
    bool WriteTrackMark(const std::string& messageRef, int ofInterest);
    // Deletes the interesting mark of each Message-ID (other marks stay).
    void DeleteInterest(const std::vector<std::string>& messageRefs);
    std::size_t Written() const { return written_; }

    // One mark through a writer of its own (the automation rules' use),
    // expiring 60 days after `now` (the clock's time when not given).
    static bool WriteTrackMark(Connection& conn, const std::string& messageRef, int ofInterest, TDateTime now);
    static bool WriteTrackMark(Connection& conn, const std::string& messageRef, int ofInterest);

private:
    Connection& conn_;
    TDateTime expires_;
    std::unique_ptr<Query> insert_;
    std::size_t written_ = 0;
};

// What the four thread commands need beside the list.
struct ThreadMarkOptions {
    TDateTime Now = 0;
    // `AutoQueueInteresting`: rows not retrieved are requested at priority 1.
    bool AutoQueueInteresting = false;
};

// The top-level rows that a thread command works on: selected, or with a
// selected descendant; with `selectableOnly` a descendant counts only when
// MessageSelectable (not hidden by the filter in force).
std::vector<std::size_t> ThreadRootsOfSelection(const MessageListController& list, bool selectableOnly);

// "Thread &Interesting" on the given roots: marks every message row of the
// threads (containers skipped), tags all rows 3, requests the rows not
// retrieved when asked. One transaction. Returns the marks written.
std::size_t MarkInteresting(MessageListController& list, const std::vector<std::size_t>& roots,
                            const ThreadMarkOptions& options);
// "Thread Un-Interesting": deletes the interesting marks of every message
// row and of each row's References; tags become 0. One transaction.
void MarkUninteresting(MessageListController& list, const std::vector<std::size_t>& roots);
// `IgnoreThread` over the roots; tags stay. One transaction.
std::size_t IgnoreThreads(MessageListController& list, const std::vector<std::size_t>& roots, TDateTime now);
// `IgnoreBranch`: the row and its own sub-tree. One transaction.
std::size_t IgnoreBranch(MessageListController& list, std::size_t index, TDateTime now);

}  // namespace cvp
