#pragma once
#include <optional>
#include <string>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "core/text/UInt64Lib.h"

// The arithmetic and checks of the header range dialog: the article range a
// subscription last reported, the track-bar positions, the start field's
// exit check and the OK checks. Article numbers are unsigned 64-bit and
// compared unsigned throughout.

namespace cvp {

// The stored range of a subscription, read when the dialog is shown.
struct TRangeSubscription {
    int NewsgroupID = 0;
    int WorkgroupID = 0;
    int ServerID = 0;
    std::string GroupName;
    bool Updated = false;  // LastUpdate is set
    TDateTime LastUpdate = 0;
    UInt64 MessageLow = 0;
    UInt64 MessageHigh = 0;
};

// The first workgrpdtl row of the newsgroup and its newsgroups row. A
// range text that is empty or no number reads as 0; both are 0 when the
// subscription was never updated.
TRangeSubscription ReadRangeSubscription(Connection& gui, int newsgroupId);

// The article number of a track-bar position 0-100: the low end at 0, the
// high end at 100, else low + (span div 100) * position. An empty group
// (high below low) has the span 0.
UInt64 RangePosition(UInt64 low, UInt64 high, int position);

// The "Selected Range" text: end minus start, 0 when the end is below the
// start or either field holds no number.
std::string SelectedRangeText(const std::string& startText, const std::string& endText);

// Reads a field as an article number; nullopt for a blank text, letters, a
// sign or a value beyond 64 bits.
std::optional<UInt64> ParseArticleNumber(const std::string& text);

// Message ids of the range dialog (information messages R1 to R7).
enum class TRangeMessage { None, R1, R2, R3, R4, R5, R6, R7 };
struct TRangeText {
    std::string Instruction, Content;
};
TRangeText RangeMessageText(TRangeMessage message);

// The two fields after a check, and the message it shows.
struct TRangeFields {
    std::string Start, End;
    TRangeMessage Message = TRangeMessage::None;
};

// The start field's exit check: an unreadable start or end is put back to
// the known low or high end; a start outside the known range is pulled into
// it; a typed start above the end moves the end up to it.
TRangeFields StartExit(const std::string& start, const std::string& end, UInt64 low, UInt64 high);
// The end field's exit check, the mirror image: an end outside the known
// range is pulled into it; an end below the start pulls the start down.
TRangeFields EndExit(const std::string& start, const std::string& end, UInt64 low, UInt64 high);

// The OK checks in their order (R1 to R7); Message None means the range is
// accepted. The fields come back as the check left them.
TRangeFields CheckRange(const std::string& start, const std::string& end, UInt64 low, UInt64 high);

}  // namespace cvp
