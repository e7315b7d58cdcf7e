/*
 * Builds the caption and rows of the Properties window from the header, parts, newsgroup and
 * server tables. A selection is first turned into a list of Message-IDs and container markers;
 * Build then shows either the details of one entry or a summary of several. The getters read the
 * header afresh on each call instead of sharing a cached one, so they can be called in any order.
 * The summary getters skip the markers and add up or compare the messages that are left.
 */
#include "messages/commands/Properties.h"

#include <cstdio>

#include "core/db/Query.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "core/text/UInt64Lib.h"
#include "messages/MessageList.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

constexpr const char* kNoParts = "* No parts available in database *";

// The two markers must match what SelectedRefs writes, since they travel in the same list as real
// Message-IDs.
bool IsEntry(const std::string& ref) { return ref != "THREAD" && ref != "GROUP"; }

std::string RangeText(std::uint64_t low, std::uint64_t high) { return UInt64ToStr(low) + "-" + UInt64ToStr(high); }

}  // namespace

std::vector<std::string> SelectedRefs(const MessageList& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows.Selected(i))
            continue;
        const std::string_view ref = rows.MessageRef(i);
        // For a dummy row, the prefix "<~" tells an article group from a thread container.
        if (!rows.IsDummy(i))
            out.emplace_back(ref);
        else
            out.emplace_back(ref.substr(0, 2) == "<~" ? "GROUP" : "THREAD");
    }
    return out;
}

// A missing header comes back with Found false and zero or empty values, so callers that add
// numbers need no special case. The field indexes below follow the column order of the select, so
// change both together.
MessageProperties::Header MessageProperties::ReadHeader(const std::string& ref) {
    Query q(gui_);
    q.SQL.Add("select WorkgroupID, NewsgroupID, TotalParts, AvailParts, Sender, Subject, TotalBytes, MsgDate");
    q.SQL.Add("from wgheaders where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(ref);
    q.Open();
    Header h;
    if (!q.Eof()) {
        auto num = [&](int c) { return q.Fields(c).IsNull() ? std::int64_t{0} : q.Fields(c).AsInteger(); };
        auto text = [&](int c) { return q.Fields(c).IsNull() ? std::string() : q.Fields(c).AsString(); };
        h.Found = true;
        h.WorkgroupID = num(0);
        h.NewsgroupID = num(1);
        h.TotalParts = num(2);
        h.AvailParts = num(3);
        h.Sender = text(4);
        h.Subject = text(5);
        // TotalBytes stays text here and is converted only when GetAvailSize adds it up.
        h.TotalBytes = text(6);
        h.MsgDate = q.Fields(7).IsNull() ? 0 : q.Fields(7).AsDateTime();
    }
    q.Close();
    return h;
}

std::string MessageProperties::GetSender(const std::string& ref) {
    Header h = ReadHeader(ref);
    return h.Found ? h.Sender : kMessageNotFound;
}

std::string MessageProperties::GetSubject(const std::string& ref) {
    Header h = ReadHeader(ref);
    return h.Found ? h.Subject : kMessageNotFound;
}

std::string MessageProperties::GetDate(const std::string& ref) {
    Header h = ReadHeader(ref);
    return h.Found ? format_.DateText(h.MsgDate) : kMessageNotFound;
}

// Looks up the group first and then its server, reusing one query that is closed and cleared in
// between. The two flags let callers decide how much missing data they accept: with no server row
// the text is ": group".
std::string MessageProperties::ServerAndGroup(std::int64_t newsgroupID, bool* groupFound, bool* serverFound) {
    Query q(gui_);
    q.SQL.Add("select ServerID, GroupName from newsgroups where NewsgroupID=:NG");
    q.ParamByName("NG").SetInt(newsgroupID);
    q.Open();
    *groupFound = !q.Eof();
    std::int64_t server = 0;
    std::string group;
    if (*groupFound) {
        server = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
        group = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
    }
    q.Close();
    *serverFound = false;
    // Without a newsgroup row there is no server number to look up, so serverFound stays false.
    if (!*groupFound)
        return {};
    q.SQL.Clear();
    q.SQL.Add("select ServerName from servers where ServerID=:S");
    q.ParamByName("S").SetInt(server);
    q.Open();
    std::string name;
    if (!q.Eof()) {
        *serverFound = true;
        name = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    }
    q.Close();
    return name + ": " + group;
}

std::string MessageProperties::GetNewsgroup(const std::string& ref) {
    Header h = ReadHeader(ref);
    if (!h.Found)
        return kMessageNotFound;
    // Workgroup 0 marks an imported message and is tested first, so no newsgroup is looked up for
    // it.
    if (h.WorkgroupID == 0)
        return "Imported Message";
    bool group = false, server = false;
    std::string text = ServerAndGroup(h.NewsgroupID, &group, &server);
    return group && server ? text : kMessageNotFound;
}

// The bounds and `any` belong to the caller and carry over between calls, which lets GetMultiRange
// widen one range over many messages. The table name depends on the workgroup and cannot be a
// bound parameter, so it is put into the SQL text, while the Message-ID is bound.
void MessageProperties::ArticleRange(std::int64_t workgroupID, const std::string& ref, bool& any,
                                     std::uint64_t& low, std::uint64_t& high) {
    Query q(gui_);
    q.SQL.Add("select MessageID from " + PartsTableName(static_cast<int>(workgroupID)) + " where HeaderID=:Ref");
    q.ParamByName("Ref").SetString(ref);
    for (q.Open(); !q.Eof(); q.Next()) {
        std::uint64_t n = 0;
        try {
            n = StrToUInt64(q.Fields(0).IsNull() ? std::string_view() : q.Fields(0).AsView());
        } catch (const EConvertError&) {
            continue;  // a damaged article number says nothing about the range
        }
        // Low starts at 0, which no number could undercut, so the first number read replaces it
        // through `any`. Numbers 120, 118, 125 give low 120, then 118, and high 120, then 125.
        if (!any || UInt64Compare(n, low) < 0)
            low = n;
        if (UInt64Compare(n, high) > 0)
            high = n;
        any = true;
    }
    q.Close();
}

std::string MessageProperties::GetArticleIndex(const std::string& ref) {
    Header h = ReadHeader(ref);
    if (!h.Found)
        return kNoParts;
    bool any = false;
    std::uint64_t low = 0, high = 0;
    ArticleRange(h.WorkgroupID, ref, any, low, high);
    // A single article shows as one number, such as "118", where several show as "118-125".
    return low == high ? UInt64ToStr(low) : RangeText(low, high);
}

// Walks the stored parts in ascending order and fills the gaps between them. `next` is the number
// expected now, and `last` is the one handled before. With a total of 10 and stored parts 1, 2 and
// 7, the rows are 1, 2, "Parts 3-6", 7, and then 8, 9 and 10 as missing.
std::vector<PropertyRow> MessageProperties::PartRows(const std::string& ref) {
    Header h = ReadHeader(ref);
    std::vector<PropertyRow> out;
    out.push_back({"Total Parts", std::to_string(h.TotalParts), kPropertyRow});
    Query q(gui_);
    q.SQL.Add("select Part, MessageRef, GotPart from " + PartsTableName(static_cast<int>(h.WorkgroupID)));
    q.SQL.Add("where HeaderID=:Ref order by Part");
    q.ParamByName("Ref").SetString(ref);
    std::int64_t next = 1, last = 0;
    // A run of four or more missing parts is one row: the total comes from
    // a subject and can be any number.
    auto missingRun = [&](std::int64_t from, std::int64_t to) {
        // The bounds are inclusive, so a difference of 3 means four parts: 3 to 6 is one row,
        // while 8 to 10 stays three rows.
        if (to - from >= 3) {
            out.push_back({"Parts " + std::to_string(from) + "-" + std::to_string(to), "[Missing]", kPropertyRow});
            return;
        }
        for (std::int64_t n = from; n <= to; ++n)
            out.push_back({"Part " + std::to_string(n), "[Missing]", kPropertyRow});
    };
    for (q.Open(); !q.Eof(); q.Next()) {
        std::int64_t part = 0;
        // A part number that is no number is no part of the list.
        if (q.Fields(0).IsNull() || !TryTextToInt64(q.Fields(0).AsView(), part))
            continue;
        if (next < part)
            missingRun(next, part - 1);
        // A part number stored twice is shown once, with the values of the row read first; this
        // relies on the order by Part above.
        if (part != last) {
            const bool got = !q.Fields(2).IsNull() && q.Fields(2).AsInteger() == 1;
            out.push_back({"Part " + std::to_string(part), q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString(),
                           got ? kPartWithBody : kPartWithoutBody});
        }
        last = part;
        next = part + 1;
    }
    q.Close();
    // Covers the parts after the last stored one. Stored parts beyond the stated total are still
    // listed and leave nothing to add here.
    if (last < h.TotalParts)
        missingRun(last + 1, h.TotalParts);
    return out;
}

// Returns a text when the selection has no single group to describe, and nullopt when both IDs are
// usable. The first message sets the IDs and later ones are compared with them; newsgroups are
// compared first, so a message differing in both reads as multiple newsgroups.
std::optional<std::string> MessageProperties::CommonGroup(const std::vector<std::string>& refs,
                                                         std::int64_t& workgroupID, std::int64_t& newsgroupID,
                                                         const char* noNewsgroup) {
    workgroupID = newsgroupID = 0;
    bool first = true;
    for (const std::string& ref : refs) {
        if (!IsEntry(ref))
            continue;
        const Header h = ReadHeader(ref);
        if (first) {
            workgroupID = h.WorkgroupID;
            newsgroupID = h.NewsgroupID;
            first = false;
        } else if (h.NewsgroupID != newsgroupID) {
            return "[Multiple Newsgroups]";
        } else if (h.WorkgroupID != workgroupID) {
            return "[Multiple Workgroups]";
        }
    }
    // Tested after the loop, so a mix of imported and other messages is reported as multiple
    // before this can apply.
    if (workgroupID == 0)
        return "[Imported Messages]";
    if (newsgroupID == 0)
        return noNewsgroup;
    return std::nullopt;
}

std::string MessageProperties::GetMultiNewsgroup(const std::vector<std::string>& refs) {
    std::int64_t wg = 0, ng = 0;
    if (auto ended = CommonGroup(refs, wg, ng, "* Unknown Newsgroup *"))
        return *ended;
    bool group = false, server = false;
    std::string text = ServerAndGroup(ng, &group, &server);
    // Unlike GetNewsgroup, a missing server row is accepted here, and the text then has an empty
    // server name.
    return group ? text : "* Unknown Newsgroup *";
}

std::string MessageProperties::GetMultiRange(const std::vector<std::string>& refs) {
    std::int64_t wg = 0, ng = 0;
    if (auto ended = CommonGroup(refs, wg, ng, "n/a"))
        return *ended;
    bool any = false;
    std::uint64_t low = 0, high = 0;
    // One workgroup number serves all messages, because CommonGroup has already ended the call if
    // they differ.
    for (const std::string& ref : refs)
        if (IsEntry(ref))
            ArticleRange(wg, ref, any, low, high);
    return RangeText(low, high);
}

std::string MessageProperties::GetTotalParts(const std::vector<std::string>& refs) {
    std::int64_t total = 0;
    for (const std::string& ref : refs)
        if (IsEntry(ref))
            total += ReadHeader(ref).TotalParts;
    return std::to_string(total);
}

std::string MessageProperties::GetAvailParts(const std::vector<std::string>& refs) {
    std::int64_t avail = 0, total = 0;
    for (const std::string& ref : refs)
        if (IsEntry(ref)) {
            const Header h = ReadHeader(ref);
            avail += h.AvailParts;
            total += h.TotalParts;
        }
    // The percentage is taken over the summed parts, not averaged per message, and is cut off
    // rather than rounded: 2 of 3 parts gives 200 / 3 = 66. A total of 0 shows 0 and avoids the
    // division.
    const std::int64_t percent = total == 0 ? 0 : avail * 100 / total;
    return std::to_string(avail) + " (" + std::to_string(percent) + "% Complete)";
}

// Both limits are exclusive: 1024 reads "1024 Bytes", 1536 reads "1.5K", and exactly 1048576 still
// reads "1024.0K".
std::string AvailSizeText(std::int64_t bytes, char decimalSeparator) {
    auto oneDecimal = [&](double v, const char* unit) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        std::string s(buf);
        for (char& c : s)
            if (c == '.')
                c = decimalSeparator;
        return s + unit;
    };
    if (bytes > 1048576)
        return oneDecimal(static_cast<double>(bytes) / 1048576.0, "M");
    if (bytes > 1024)
        return oneDecimal(static_cast<double>(bytes) / 1024.0, "K");
    return std::to_string(bytes) + " Bytes";
}

std::string MessageProperties::GetAvailSize(const std::vector<std::string>& refs) {
    std::int64_t sum = 0;
    for (const std::string& ref : refs)
        if (IsEntry(ref))
            sum += TextToInt64(ReadHeader(ref).TotalBytes);
    return AvailSizeText(sum, format_.DecimalSeparator);
}

// An empty list gives only a caption, one entry gives its details or container type, and several
// give a summary. Progress is reported only for the summary, and an empty `step` is allowed.
MessageProperties::View MessageProperties::Build(const std::vector<std::string>& refs,
                                                 const std::function<void(int)>& step) {
    auto progress = [&](int p) {
        if (step)
            step(p);
    };
    View v;
    if (refs.empty()) {
        v.Caption = "No messages selected...";
        return v;
    }
    if (refs.size() == 1) {
        v.Caption = "1 message selected...";
        const std::string& ref = refs.front();
        if (ref == "GROUP" || ref == "THREAD") {
            v.Rows.push_back({"Message Type", ref == "GROUP" ? "Group Container" : "Thread Container", kPropertyRow});
            return v;
        }
        v.Rows.push_back({"Sender", GetSender(ref), kPropertyRow});
        v.Rows.push_back({"Subject", GetSubject(ref), kPropertyRow});
        v.Rows.push_back({"Date Posted", GetDate(ref), kPropertyRow});
        v.Rows.push_back({"Source Newsgroup", GetNewsgroup(ref), kPropertyRow});
        v.Rows.push_back({"Article Index Range", GetArticleIndex(ref), kPropertyRow});
        for (PropertyRow& r : PartRows(ref))
            v.Rows.push_back(std::move(r));
        return v;
    }
    progress(15);
    // Containers are left out of the caption's count: two messages and one "THREAD" entry read "2
    // messages selected...".
    std::size_t messages = 0;
    for (const std::string& ref : refs)
        messages += IsEntry(ref) ? 1 : 0;
    v.Caption = std::to_string(messages) + " messages selected...";
    progress(30);
    v.Rows.push_back({"Source Newsgroup", GetMultiNewsgroup(refs), kPropertyRow});
    progress(45);
    v.Rows.push_back({"Article Index Range", GetMultiRange(refs), kPropertyRow});
    progress(60);
    v.Rows.push_back({"Total Parts", GetTotalParts(refs), kPropertyRow});
    progress(75);
    v.Rows.push_back({"Available Parts", GetAvailParts(refs), kPropertyRow});
    progress(100);
    v.Rows.push_back({"Size of Available Parts", GetAvailSize(refs), kPropertyRow});
    return v;
}

}  // namespace cvp
