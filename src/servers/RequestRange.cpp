/*
 * Turns article range texts and track-bar positions into checked numbers and back into text. The
 * known low and high ends that ReadRangeSubscription fetches come into the other functions as
 * plain arguments, so nothing is remembered between calls. StartExit, EndExit and CheckRange share
 * ParseBoth and return an adjusted copy of the two fields with a message code, which
 * RangeMessageText turns into words. Reading goes through ParseArticleNumber, which answers
 * unreadable text with nullopt, not an exception.
 */
#include "servers/RequestRange.h"

#include "core/db/Query.h"

namespace cvp {

namespace {
UInt64 NumberOrZero(const Field& f) {
    if (f.IsNull())
        return 0;
    // Text that does not parse gives the same 0 as a null column, so callers cannot tell the two
    // apart.
    return ParseArticleNumber(f.AsString()).value_or(0);
}
}  // namespace

std::optional<UInt64> ParseArticleNumber(const std::string& text) {
    try {
        return StrToUInt64(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

TRangeSubscription ReadRangeSubscription(Connection& gui, int newsgroupId) {
    TRangeSubscription r;
    r.NewsgroupID = newsgroupId;
    Query q(gui);
    q.SQL.Add("select WorkgroupID, LastUpdate, MessageLow, MessageHigh from workgrpdtl");
    q.SQL.Add("where NewsgroupID=:NewsgroupID");
    // Several workgroups may hold the newsgroup; the order makes the row with the lowest
    // WorkgroupID the one read, so repeated calls agree.
    q.SQL.Add("order by WorkgroupID");
    q.ParamByName("NewsgroupID").SetInt(newsgroupId);
    q.Open();
    if (!q.Eof()) {
        r.WorkgroupID = static_cast<int>(q.Fields(0).AsInteger());
        // A null LastUpdate counts as 0, the mark for never updated; the range columns are then
        // not read and both ends stay 0.
        const TDateTime updated = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsDateTime();
        if (updated != 0) {
            r.Updated = true;
            r.LastUpdate = updated;
            r.MessageLow = NumberOrZero(q.Fields(2));
            r.MessageHigh = NumberOrZero(q.Fields(3));
        }
    }
    q.Close();

    // Runs whether or not a subscription row was found. Without a newsgroups row, GroupName stays
    // empty and ServerID 0, and no error is raised here.
    Query g(gui);
    g.SQL.Add("select GroupName, ServerID from newsgroups");
    g.SQL.Add("where NewsgroupID=:NewsgroupID");
    g.ParamByName("NewsgroupID").SetInt(newsgroupId);
    g.Open();
    if (!g.Eof()) {
        r.GroupName = g.Fields(0).AsString();
        r.ServerID = static_cast<int>(g.Fields(1).AsInteger());
    }
    g.Close();
    return r;
}

UInt64 RangePosition(UInt64 low, UInt64 high, int position) {
    if (position <= 0)
        return low;
    if (position >= 100)
        return high;
    const UInt64 span = high < low ? 0 : high - low;
    // Dividing first keeps the product within the span, so it cannot overflow, but drops the
    // remainder: 1000 to 1250 at position 50 gives 1000 + 2 * 50 = 1100, and position 99 gives
    // 1198. A span under 100 stays at low until position 100.
    return low + (span / 100) * static_cast<UInt64>(position);
}

std::string SelectedRangeText(const std::string& startText, const std::string& endText) {
    auto start = ParseArticleNumber(startText);
    auto end = ParseArticleNumber(endText);
    // The subtraction is unsigned and would wrap to a huge number with end below start, so that
    // case has to leave first.
    if (!start || !end || *end < *start)
        return "0";
    return UInt64ToStr(*end - *start);
}

TRangeText RangeMessageText(TRangeMessage message) {
    const std::string update =
        "\r\rClick \"Update Range\" to get the latest values for the lowest and highest available article indexes.";
    switch (message) {
        case TRangeMessage::R1:
            return {"Invalid start value", "The start of the range must be number greater than zero."};
        case TRangeMessage::R2:
            return {"Invalid end value", "The end of the range must be number greater than zero."};
        case TRangeMessage::R3: return {"Invalid range", "The start of the range must be greater than zero."};
        case TRangeMessage::R4: return {"Invalid range", "The end of the range must be greater than zero."};
        case TRangeMessage::R5:
            return {"Invalid range", "The end of the range cannot be less than the starting value."};
        case TRangeMessage::R6:
            return {"Invalid range",
                    "The start of the range cannot be less than the lowest known article index for the group." +
                        update};
        case TRangeMessage::R7:
            return {"Invalid range",
                    "The end of the range cannot be greater than the highest known article index for the group." +
                        update};
        case TRangeMessage::None: break;
    }
    return {};
}

namespace {
// Both fields as numbers, or the message of the first that is none (that
// field put back to the known end).
bool ParseBoth(TRangeFields& f, UInt64 low, UInt64 high, UInt64& start, UInt64& end) {
    // The start is tried first: with two unreadable fields R1 is set and End stays as typed. The
    // output numbers are written only when both texts parse.
    auto s = ParseArticleNumber(f.Start);
    if (!s) {
        f.Start = UInt64ToStr(low);
        f.Message = TRangeMessage::R1;
        return false;
    }
    auto e = ParseArticleNumber(f.End);
    if (!e) {
        f.End = UInt64ToStr(high);
        f.Message = TRangeMessage::R2;
        return false;
    }
    start = *s;
    end = *e;
    return true;
}
}  // namespace

TRangeFields StartExit(const std::string& startText, const std::string& endText, UInt64 low, UInt64 high) {
    TRangeFields f{startText, endText};
    UInt64 start = 0, end = 0;
    if (!ParseBoth(f, low, high, start, end))
        return f;
    if (start > high)
        f.Start = UInt64ToStr(high);
    else if (start < low)
        f.Start = UInt64ToStr(low);
    if (start > end)
        f.End = UInt64ToStr(start);
    return f;
}

TRangeFields EndExit(const std::string& startText, const std::string& endText, UInt64 low, UInt64 high) {
    TRangeFields f{startText, endText};
    UInt64 start = 0, end = 0;
    if (!ParseBoth(f, low, high, start, end))
        return f;
    if (end > high)
        f.End = UInt64ToStr(high);
    else if (end < low)
        f.End = UInt64ToStr(low);
    if (end < start)
        f.Start = UInt64ToStr(end);
    return f;
}

TRangeFields CheckRange(const std::string& startText, const std::string& endText, UInt64 low, UInt64 high) {
    TRangeFields f{startText, endText};
    UInt64 start = 0, end = 0;
    if (!ParseBoth(f, low, high, start, end))
        return f;
    // The first failing test wins, and R3 to R5 leave the texts as typed. With a known range of
    // 100 to 200, fields 50 and 300 give R6 and Start "100"; End keeps "300" until the next check
    // gives R7.
    if (start < 1)
        f.Message = TRangeMessage::R3;
    else if (end < 1)
        f.Message = TRangeMessage::R4;
    else if (end < start)
        f.Message = TRangeMessage::R5;
    else if (start < low) {
        f.Message = TRangeMessage::R6;
        f.Start = UInt64ToStr(low);
    } else if (end > high) {
        f.Message = TRangeMessage::R7;
        f.End = UInt64ToStr(high);
    }
    return f;
}

}  // namespace cvp
