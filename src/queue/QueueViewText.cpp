/*
 * Turns queue rows and job figures into the texts and the icon of the queue view, and reads from
 * the database the few values those texts need. The formatting functions touch no connection and
 * keep no state, so a caller runs the readers first and passes their results in. Cells hold raw
 * values as text, such as a day number or a byte count, and one that does not parse yields a
 * fallback and no exception. The readers each use a query of their own and let database errors
 * through to the caller.
 */
#include "queue/QueueViewText.h"

#include <cmath>
#include <cstdio>

#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Formatted(TDateTime value, const DateTimeFormatter& format) {
    return format ? format(value) : PlainDateTime(value);
}

// A day number written with "." or ",".
std::optional<double> DayNumber(std::string_view text) {
    // Both separators are tried, so "45000.5" and "45000,5" give the same number whichever way the
    // cell was written.
    double v = 0;
    if (TryTextToDouble(text, '.', v) || TryTextToDouble(text, ',', v))
        return v;
    return std::nullopt;
}

std::string OneDecimal(double v) { return FixedText(v, 18, 1, UserNumberFormat().decimalSeparator); }

}  // namespace

ServerNames ReadServerNames(Connection& conn) {
    ServerNames names;
    Query q(conn);
    // NOLOCK lets SQL Server read without waiting for other sessions' locks, at the price of
    // possibly seeing an uncommitted row.
    q.SQL.Add(conn.EngineKind() == Engine::MSSQL ? "select ServerID, ServerName from servers with (NOLOCK)"
                                                  : "select ServerID, ServerName from servers");
    // A null id is filed under 0, and a repeated id keeps the name read last.
    for (q.Open(); !q.Eof(); q.Next())
        names[q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger()] = Trim(q.Fields(1).AsView());
    q.Close();
    return names;
}

std::string JobServerText(const ServerNames& names, std::int64_t serverPriority, std::int64_t nextServerID,
                          std::int64_t serverID) {
    auto nameOf = [&](std::int64_t id) {
        auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    };
    // Priority 0 names the job's own server. Otherwise a nonzero next server wins, and only
    // without one does group 2 read "Priority Group 2". An id that has no entry gives an empty
    // text.
    if (serverPriority == 0)
        return nameOf(serverID);
    return nextServerID != 0 ? nameOf(nextServerID) : "Priority Group " + std::to_string(serverPriority);
}

// The caller must have added the head of the statement first, since this appends the where line
// and binds its value at once.
void AddRowCondition(Query& q, const QueueRow& row) {
    if (row.IsMessageRow()) {
        q.SQL.Add("where HeaderID=:RowKey");
        q.ParamByName("RowKey").SetString(row.Cells[qcolHeaderID]);
    } else {
        q.SQL.Add("where QueueID=:RowKey");
        q.ParamByName("RowKey").SetInt(row.QueueRowTag);
    }
}

std::string PlainDateTime(TDateTime value) {
    const DateParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
    return buf;
}

// The cases are tested in order and the first one wins: errors, hold, empty status, busy. A job
// both in error and on hold therefore shows the error icon, with the text of its T tag if it has
// one.
StatusCellView QueueStatusCell(const QueueRow& row, const DateTimeFormatter& format) {
    const std::string& status = row.Cells[qcolStatus];
    StatusCellView v;
    v.Text = GetQueueTagValue(status, "T");
    if (row.Cells[qcolErrors] != "0") {
        if (v.Text.empty())
            v.Text = "(Double-click to view errors)";
        v.Icon = qsiError;
    } else if (GetQueueTagValue(status, "H") == "1") {
        v.Icon = qsiHeld;
        if (v.Text.empty()) {
            v.Text = "Queue and Hold";
        } else if (StartsWith(v.Text, "NZB:")) {
            // "NZB: Retry after " and a day number: the words and the date.
            const std::string number = v.Text.size() > 17 ? v.Text.substr(17) : std::string();
            // The words "NZB: Retry after " are 17 characters long, so what follows is the day
            // number. If that does not parse, the text stays as it was with " (raw)" added.
            if (auto d = DayNumber(number))
                v.Text = v.Text.substr(0, 17) + Formatted(*d, format);
            else
                v.Text += " (raw)";
        }
    } else if (v.Text.empty()) {
        v.Text = "Pending";
        v.Icon = qsiPending;
    } else {
        v.Icon = qsiWorking;
        for (const char* p : {"Auto", "Decoding", "Processing Par2", "7-Zip", "UnRar"})
            if (StartsWith(v.Text, p))
                v.Icon = qsiPostProcessing;
    }
    return v;
}

std::int64_t SizeCellBytes(std::string_view sizeCell) {
    std::int64_t v = 0;
    return TryTextToInt64(sizeCell, v) ? v : 0;
}

std::string SizeCellText(std::string_view sizeCell) {
    const std::int64_t bytes = SizeCellBytes(sizeCell);
    return bytes == 0 ? "0" : FormatSize(bytes);
}

std::string ExpiresCellText(std::string_view expiresCell, const DateTimeFormatter& format) {
    auto d = DayNumber(expiresCell);
    return d ? Formatted(*d, format) : std::string();
}

std::string QueueSelectionSizeText(std::int64_t bytes) {
    if (bytes <= 0)
        return "n/a";
    if (bytes <= 1024)
        return std::to_string(bytes) + " Bytes";
    return FormatSize(bytes);
}

std::string SelectionETA(std::int64_t bytes, double rateKBs) {
    // The negated comparison also turns away a NaN rate, which a plain rateKBs <= 0 would let
    // through.
    if (!(rateKBs > 0) || bytes <= 0)
        return {};
    // The rate is rounded to whole kilobytes: 90,000,000 bytes at 500 give 30,000,000 a minute and
    // so ", 3 min", while 83 minutes read ", 1:23 hrs". A rate under 0.5 rounds to 0, which the
    // test in the next line keeps out of the division.
    const std::int64_t perMinute = static_cast<std::int64_t>(std::llround(rateKBs)) * 1000 * 60;
    const std::int64_t minutes = perMinute > 0 ? bytes / perMinute : 0;
    if (minutes > 60) {
        const std::int64_t m = minutes % 60;
        return ", " + std::to_string(minutes / 60) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + " hrs";
    }
    if (minutes >= 1)
        return ", " + std::to_string(minutes) + " min";
    const std::int64_t perSecond = static_cast<std::int64_t>(std::llround(rateKBs * 1000));
    const std::int64_t seconds = perSecond > 0 ? bytes / perSecond : 0;
    return seconds != 0 ? ", " + std::to_string(seconds) + " sec" : std::string();
}

std::string SelectionSummary(std::size_t count, bool plural, std::int64_t bytes, double rateKBs) {
    const std::string head = plural ? std::to_string(count) + " jobs selected (" : std::string("1 job selected (");
    return head + QueueSelectionSizeText(bytes) + ")" + SelectionETA(bytes, rateKBs);
}

std::string QueueHintText(const QueueRow& row, std::optional<std::int64_t> remainingBytes,
                          const std::vector<std::string>& errorDetails, const DateTimeFormatter& format) {
    std::string h;
    h += "Job: " + row.Text + "\r";
    h += "Auto-Save: " + row.Cells[qcolAutoSave] + "\r";
    if (remainingBytes) {
        const std::int64_t b = *remainingBytes;
        // The limits are exclusive: 1572864 bytes give 1.5M, while exactly 1048576 still falls to
        // the K branch as 1024.0K.
        if (b > 1048576)
            h += "Size: " + OneDecimal(static_cast<double>(b) / 1048576.0) + "M Remaining\r";
        else if (b > 1024)
            h += "Size: " + OneDecimal(static_cast<double>(b) / 1024.0) + "K Remaining\r";
        else
            h += "Size: " + std::to_string(b) + " Bytes Remaining\r";
    } else {
        h += "Size: n/a\r";
    }
    h += "Priority: " + row.Cells[qcolPriority] + "\r";
    h += "Expires: " + ExpiresCellText(row.Cells[qcolExpires], format) + "\r";
    h += "Server/Group: " + row.Cells[qcolServer] + "\r";
    if (row.Cells[qcolErrors] != "0") {
        h += "-------- Error Details --------\r";
        for (const auto& e : errorDetails)
            h += e + "\r";
    } else {
        h += "Errors: No Errors";
    }
    return h;
}

std::int64_t RemainingBytes(Connection& gui, const std::string& headerID) {
    Query q(gui);
    // SQL Server sums an int column as int, which large messages could overflow, hence the cast to
    // BigInt.
    q.SQL.Add(gui.EngineKind() == Engine::MSSQL ? "select sum(cast(Bytes as BigInt)) as ByteCount from queue"
                                                 : "select sum(Bytes) as ByteCount from queue");
    q.SQL.Add("where HeaderID=:H");
    q.ParamByName("H").SetString(headerID);
    q.Open();
    std::int64_t bytes = 0;
    // A sum over no rows is one row holding null, which leaves the result at 0.
    if (!q.Eof() && !q.Fields(0).IsNull())
        TryTextToInt64(q.Fields(0).AsView(), bytes);
    q.Close();
    return bytes;
}

std::vector<std::string> ErrorConditions(Connection& gui, const QueueRow& row) {
    Query q(gui);
    q.SQL.Add("select ErrCondition from queue");
    AddRowCondition(q, row);
    std::vector<std::string> out;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (q.Fields(0).IsNull())
            continue;
        std::string e = Trim(q.Fields(0).AsView());
        if (!e.empty())
            out.push_back(std::move(e));
    }
    q.Close();
    return out;
}

}  // namespace cvp
