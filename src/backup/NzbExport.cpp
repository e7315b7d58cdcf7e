/*
 * Turns the selected messages into an NZB document. CollectNzbExportList flattens the selection
 * into Message-IDs, and ExportNzbFile looks up each one's header, group names and parts before
 * handing a filled NzbFile to NzbWriter. The writer's Begin has to come first and End last, with
 * the file entries between them. A message lacking parts or groups, or with a negative workgroup
 * or newsgroup, is counted and left out. The counts end up in NzbLeftOutText.
 */
#include "backup/NzbExport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "backup/CvpFormat.h"
#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/CodePages.h"
#include "messages/MessageList.h"
#include "messages/MessageListController.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

// The next code point of valid UTF-8 text.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    // The lead byte tells how many continuation bytes follow, each adding 6 bits. E2 82 AC has
    // two: 0x2 becomes 0x82, then 0x20AC, and i moves on by 3. There is no bounds check, so text
    // cut off inside a character must not be passed in.
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    std::uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n) + 1;
    return cp;
}

// The character ranges XML 1.0 allows. Most control characters, the surrogates, FFFE and FFFF fall
// outside, and even an escaped reference to them would make the document malformed.
bool XmlChar(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Splits at commas, trims each piece and drops empty ones: "a, ,b" gives "a" and "b".
std::vector<std::string> GroupPieces(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view piece = TrimView(text.substr(0, comma));
        if (!piece.empty())
            out.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::string NzbEncode(std::string_view text) {
    // Converted first, because NextCodePoint relies on valid UTF-8.
    const std::string utf8 = TextToUtf8(text);
    std::string out;
    out.reserve(utf8.size() + 16);
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = NextCodePoint(utf8, i);
        // The index has already moved past the character, so skipping it drops it whole.
        if (!XmlChar(cp))
            continue;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        // Written as references because an XML parser turns a literal tab or line break inside an
        // attribute into a space.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        // Copies the character's own bytes, from start up to the advanced index, without encoding
        // it again.
        default: out.append(utf8, start, i - start);
        }
    }
    return out;
}

std::int64_t NzbDateTime(TDateTime localValue) {
    using namespace std::chrono;
    // A date stored as a fraction of a day can land just below a whole second. Going through
    // milliseconds and rounding makes 99.999 seconds 100, where cutting off would give 99.
    const auto tp = ToTimePointLocal(localValue);
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(duration_cast<milliseconds>(tp.time_since_epoch()).count()) / 1000.0));
}

std::vector<std::string> CollectNzbExportList(MessageList& rows, const std::function<bool(std::size_t)>& selectable,
                                              bool hideMode) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!selectable(i))
            continue;
        if (!rows.IsDummy(i))
            ids.emplace_back(rows.MessageRef(i));
        const std::size_t below = rows.Descendants(i);
        // An expanded ordinary row stands for itself alone, as its children are judged on their
        // own turn. A collapsed row or an article group goes on to collect what lies below it.
        if (below == 0 || (rows.Expanded(i) && !rows.IsArticleGroup(i)))
            continue;
        // Descendants directly follow their row, so a row at 4 with 3 below covers 5 to 7. The
        // second test stops at the end of the list.
        for (std::size_t k = i + 1; k <= i + below && k < rows.size(); ++k) {
            if (hideMode && rows.Hidden(k))
                continue;
            if (!rows.IsDummy(k))
                ids.emplace_back(rows.MessageRef(k));
            // The outer loop still reaches this row. Deselecting it keeps a selectable test that
            // looks at the selection from adding its Message-ID a second time.
            rows.SetSelected(k, false);
        }
    }
    return ids;
}

void NzbWriter::Begin() {
    out_.Line("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    out_.Line(kNzbDoctype);
    out_.Line(std::string("<nzb xmlns=\"") + kNzbNamespace + "\">");
}

// Text values pass through NzbEncode; the numbers need no escaping. Groups and segments are
// written in the order they have in the NzbFile.
void NzbWriter::File(const NzbFile& file) {
    out_.Line("  <file poster=\"" + NzbEncode(file.Poster) + "\" date=\"" + std::to_string(file.Date) +
              "\" subject=\"" + NzbEncode(file.Subject) + "\">");
    out_.Line("    <groups>");
    for (const std::string& g : file.Groups)
        out_.Line("      <group>" + NzbEncode(g) + "</group>");
    out_.Line("    </groups>");
    out_.Line("    <segments>");
    for (const NzbSegment& s : file.Segments)
        out_.Line("      <segment bytes=\"" + std::to_string(s.Bytes) + "\" number=\"" + std::to_string(s.Number) +
                  "\">" + NzbEncode(s.MessageID) + "</segment>");
    out_.Line("    </segments>");
    out_.Line("  </file>");
}

void NzbWriter::End() { out_.Line("</nzb>"); }

NzbExportResult ExportNzbFile(Connection& conn, const std::vector<std::string>& messageIds,
                              const std::filesystem::path& target, const NzbExportStep& step) {
    NzbExportResult result;
    CvpWriter out(target);
    NzbWriter nzb(out);
    nzb.Begin();
    Query header(conn), group(conn), reference(conn);
    header.SQL.Add("select Subject,WorkgroupID,NewsgroupID,Sender,MsgDate,TotalParts,Reference from wgheaders");
    header.SQL.Add("where MessageRef=:MessageRef");
    group.SQL.Add("select GroupName from newsgroups where NewsgroupID=:NewsgroupID");
    NzbFile file;
    for (std::size_t n = 0; n < messageIds.size(); ++n) {
        if (step && !step(static_cast<int>((n + 1) * 100 / messageIds.size()))) {
            result.cancelled = true;
            break;
        }
        const std::string& id = messageIds[n];
        // Starts each message from an empty record; otherwise the segments of a skipped message
        // would be carried into the next one.
        file = NzbFile();
        std::int64_t wg = 0, ng = 0, totalParts = 0;
        std::string groupText;
        header.ParamByName("MessageRef").SetString(id);
        header.Open();
        // If the header row is gone, the workgroup stays 0 and the group text empty, so the
        // message ends up counted as without parts or without a newsgroup.
        if (!header.Eof()) {
            file.Subject = header.Fields(0).AsString();
            wg = header.Fields(1).AsInteger();
            ng = header.Fields(2).AsInteger();
            file.Poster = header.Fields(3).AsString();
            file.Date = header.Fields(4).IsNull() ? 0 : NzbDateTime(header.Fields(4).AsDateTime());
            totalParts = header.Fields(5).AsInteger();
            groupText = header.Fields(6).AsString();
        }
        header.Close();
        if (wg < 0 || ng < 0) {
            ++result.keptAfterRemoval;
            continue;
        }
        // In workgroup 0 the groups come from the Reference column read above. In other workgroups
        // that text is discarded and the newsgroup's name is looked up.
        if (wg != 0) {
            groupText.clear();
            group.ParamByName("NewsgroupID").SetInt(ng);
            group.Open();
            if (!group.Eof())
                groupText = group.Fields(0).AsString();
            group.Close();
        }
        // Built anew for each message, since the table name depends on the workgroup and cannot be
        // a bound parameter.
        Query parts(conn);
        parts.SQL.Add("select MessageRef,ByteCount,Part from " + PartsTableName(static_cast<int>(wg)) +
                      " where HeaderID=:HeaderID");
        parts.ParamByName("HeaderID").SetString(id);
        for (parts.Open(); !parts.Eof(); parts.Next()) {
            std::string_view ref = parts.Fields(0).AsView();
            // Segment ids are written without angle brackets: "<x1>" becomes "x1". Each bracket is
            // tested separately, so an id without them is unchanged.
            if (!ref.empty() && ref.front() == '<')
                ref.remove_prefix(1);
            if (!ref.empty() && ref.back() == '>')
                ref.remove_suffix(1);
            file.Segments.push_back({parts.Fields(2).AsInteger(), parts.Fields(1).AsInteger(), std::string(ref)});
        }
        parts.Close();
        // Tested before the groups, so a message lacking both is counted once, as without parts.
        if (file.Segments.empty()) {
            ++result.withoutParts;
            continue;
        }
        file.Groups = GroupPieces(groupText);
        if (file.Groups.empty()) {
            ++result.withoutGroup;
            continue;
        }
        // The parts query has no order of its own, so the segments are put in ascending part
        // number here.
        std::sort(file.Segments.begin(), file.Segments.end(),
                  [](const NzbSegment& a, const NzbSegment& b) { return a.Number < b.Number; });
        // Uses the header's total, not the number of segments found: 3 stored parts out of 5 still
        // give " (1/5)".
        file.Subject += " (1/" + std::to_string(totalParts) + ")";
        nzb.File(file);
        ++result.written;
    }
    // A cancelled run also gets here, so the closing tag is written before the commit. An
    // exception skips both.
    nzb.End();
    out.Commit();
    return result;
}

NzbExportResult ExportNzbSelection(MessageListController& list, Connection& conn,
                                   const std::filesystem::path& target, const NzbExportStep& step) {
    const auto ids = CollectNzbExportList(
        list.Rows(), [&list](std::size_t i) { return list.MessageSelectable(i); }, list.FilteredVisibility());
    return ExportNzbFile(conn, ids, target, step);
}

std::string NzbLeftOutText(const NzbExportResult& r) {
    // Cancelling alone gives no text, since messages not reached are in none of the three counts.
    if (r.LeftOut() == 0)
        return {};
    std::string s = std::to_string(r.LeftOut()) + " selected message" + (r.LeftOut() == 1 ? " was" : "s were") +
                    " left out of the file:";
    auto line = [&s](std::size_t n, const char* why) {
        if (n)
            s += "\n  " + std::to_string(n) + " " + why;
    };
    line(r.withoutParts, "without parts");
    line(r.withoutGroup, "without a newsgroup");
    line(r.keptAfterRemoval, "kept after their subscription was removed");
    return s;
}

}  // namespace cvp
