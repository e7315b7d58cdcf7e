/*
 * Describes how far a message's download got by walking its part rows in ascending order and
 * sorting each part number into stored, waiting, refused or absent. Absent parts have no row, so
 * they are found as gaps between the rows and after the last one. The counts cover every such
 * part, while the lists behind the text stop at ten numbers each.
 */
#include "engine/MissingParts.h"

#include <algorithm>
#include <vector>

#include "schema/Schema108.h"

namespace cvp {

namespace {

// The first part numbers a message lacks that are listed by name.
constexpr std::size_t kListedMissingParts = 10;

// "parts 3, 5 and 7" (at most kListedMissingParts, then "and N more").
std::string PartList(const std::vector<std::int64_t>& numbers, std::int64_t count) {
    std::string out = count == 1 ? "part " : "parts ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // " and " goes before the last number only when the list is whole; a cut list keeps
        // commas, since "and N more" follows. Twelve parts from 1 on end in "9, 10 and 2 more".
        if (i > 0)
            out += i + 1 == numbers.size() && count == static_cast<std::int64_t>(numbers.size()) ? " and " : ", ";
        out += std::to_string(numbers[i]);
    }
    if (count > static_cast<std::int64_t>(numbers.size()))
        out += " and " + std::to_string(count - static_cast<std::int64_t>(numbers.size())) + " more";
    return out;
}

}  // namespace

std::string MissingPartsText(Connection& conn, std::int64_t workgroupID, const std::string& headerID,
                             const std::function<void(Query&)>& open) {
    std::int64_t total = 0, got = 0, absent = 0, waiting = 0, gone = 0;
    std::vector<std::int64_t> absentList, waitingList, goneList;
    Query h(conn);
    h.SQL.Add("select TotalParts from wgheaders where MessageRef=:MessageRef");
    h.ParamByName("MessageRef").SetString(headerID);
    open(h);
    // With no header row or a NULL total, 0 makes the closing skipTo add nothing: only gaps before
    // a known row count as absent.
    total = h.Eof() || h.Fields(0).IsNull() ? 0 : h.Fields(0).AsInteger();
    h.Close();
    Query q(conn);
    q.SQL.Add("select Part,GotPart from " + PartsTableName(static_cast<int>(workgroupID)) + " ");
    q.SQL.Add("where HeaderID=:HeaderID order by Part");
    q.ParamByName("HeaderID").SetString(headerID);
    open(q);
    // The numbers between the rows are parts the message never had.
    std::int64_t next = 1;
    auto skipTo = [&](std::int64_t part) {
        if (part <= next)
            return;
        // The whole gap is counted at once, so a huge one costs no more than ten loop steps.
        absent += part - next;
        for (std::int64_t k = next; k < part && absentList.size() < kListedMissingParts; ++k)
            absentList.push_back(k);
    };
    for (; !q.Eof(); q.Next()) {
        const std::int64_t part = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
        // Relies on the order by Part: a repeated number is below `next` and counts once, by its
        // first row. NULL, zero and negative numbers drop out too, as `next` starts at 1.
        if (part < next)
            continue;
        skipTo(part);
        next = part + 1;
        // GotPart: 1 stored, 0 still to be downloaded, 2 refused by every server.
        const std::int64_t state = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        if (state == 1) {
            ++got;
        } else if (state == 0) {
            ++waiting;
            if (waitingList.size() < kListedMissingParts)
                waitingList.push_back(part);
        } else {
            ++gone;
            if (goneList.size() < kListedMissingParts)
                goneList.push_back(part);
        }
    }
    // Counts the parts missing at the end: with a total of 5 and a last row of 3, `next` is 4 and
    // parts 4 and 5 are added.
    skipTo(total + 1);
    // The larger figure is used because rows can number more than the stored total: five stored
    // parts under a total of 3 read "5 of 5 parts".
    std::string text =
        std::to_string(got) + " of " + std::to_string(std::max(total, got + absent + waiting + gone)) + " parts";
    const bool imported = workgroupID == 0;
    if (absent > 0)
        text += "; " + PartList(absentList, absent) + (absent == 1 ? " is" : " are") +
                (imported ? " not in the NZB" : " not among the group's headers");
    if (waiting > 0)
        text += "; " + PartList(waitingList, waiting) + (waiting == 1 ? " is" : " are") + " not downloaded yet";
    if (gone > 0)
        text += "; " + PartList(goneList, gone) + (gone == 1 ? " is" : " are") + " not available on any server";
    return text;
}

std::string UnsavedIncompleteText(const std::string& missing) {
    return "Not saved, incomplete" + (missing.empty() ? std::string() : ": " + missing);
}

}  // namespace cvp
