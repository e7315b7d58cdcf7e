#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messages/ListFilters.h"

namespace cvp {

class Connection;

// The automatic reply scores (`AutoScoreReplies` and the `AS*` settings).
struct ReplyScores {
    long long MyPosts = 0;    // ASMyPosts
    long long Replies = 0;    // ASReplies
    long long Increment = 0;  // ASIncrement
};

// Tracking value of a `trackmsgs.OfInterest` (0 own post -> 1, 1
// interesting -> 3, 2 ignored -> 2); 0 for any other.
int TrackingValueOf(std::int64_t ofInterest);

// The tracked Message-IDs of one load (`TrackedMsgs`): an open-addressing
// hash of the exact texts. Read-only once built, so the loader threads
// share it.
class Tracking final : public TrackingTable {
public:
    explicit Tracking(ReplyScores scores = {}) : scores_(scores) {}

    // Enters a mark: blank Message-IDs and values other than 1-3 are passed
    // over, and the first mark of a Message-ID stays. True when entered.
    bool Add(std::string_view messageID, int trackingValue);
    std::size_t size() const { return count_; }
    // The tracking value of a Message-ID (exact text), 0 when unmarked.
    int Find(std::string_view messageID) const;

    void TrackedMessage(std::string_view messageRef, std::string_view references, int& trackState,
                        long long& score) const override;

private:
    void Grow();
    static std::uint64_t Hash(std::string_view s);
    // A cheap hash of a Message-ID's length and first 16 bytes (where
    // Message-IDs differ; their ends are shared), for the presence bits.
    static std::uint32_t QuickBit(std::string_view s);

    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t hash = 0;
        std::int32_t value = 0;  // 0: empty
    };
    ReplyScores scores_;
    std::string text_;  // every entered Message-ID, back to back
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    // One bit per QuickBit value of every entered Message-ID: small enough
    // to stay in the first-level cache, so that most look-ups (of unmarked
    // Message-IDs) end without hashing the whole text or probing the slots.
    static constexpr unsigned kPresenceBits = 17;
    std::vector<std::uint64_t> presence_;
};

// `LoadTrackedMsgs`: every row of `trackmsgs`; step(percent) follows the
// rows read and cannot cancel.
std::shared_ptr<const Tracking> LoadTrackedMsgs(Connection& gui, ReplyScores scores,
                                                const std::function<void(int)>& step = {});

// The Message-IDs of a References text: blanks and commas dropped, each
// ">" closes one (its gathered text trimmed, then ">").
std::vector<std::string> SplitReferences(std::string_view references);

}  // namespace cvp
