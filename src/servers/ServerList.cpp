/*
 * Turns rows of the table servers into the texts of the server list, decodes those texts for
 * drawing, and carries out the deletion of a server. The limit travels as one string:
 * LimitCellText encodes period and allowance, and LimitDisplayText and LimitIsRed decode it, so
 * the three must change together. DeleteServer purges headers, then removes newsgroups,
 * subscriptions, the server and its outbox rows under one transaction, in an order where the
 * earlier steps still find the rows they need.
 */
#include "servers/ServerList.h"

#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/base/DateTime.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "engine/PurgeMessage.h"
#include "servers/ServerSql.h"

namespace cvp {

namespace {
constexpr double kBytesPerMB = 1048576.0;

std::string MBText(double mb) { return FixedText(mb, 15, 2, UserNumberFormat().decimalSeparator); }

// Headers are read for the Trash in batches, so that a server with
// millions of headers never needs them all in memory.
constexpr int kPurgeBatch = 5000;
}  // namespace

std::string DownloadedCellText(double mb) { return MBText(mb); }
std::string TotalCellText(double mb) { return MBText(mb) + "MB"; }

// The period must be a single digit, because the decoders take the first character as the period
// and the rest as MB: 1 with 2000 gives "12000", a weekly 2000 MB, while a period of 12 with 500
// would be read as week and 2500.
std::string LimitCellText(bool limitEnabled, int limitCutoff, std::int64_t dlLimit) {
    if (!limitEnabled)
        return "-";
    return std::to_string(limitCutoff) + std::to_string(dlLimit);
}

std::string LimitDisplayText(std::string_view cell) {
    if (cell.empty())
        return "No Limit";
    const std::string rest(cell.substr(1));
    switch (cell.front()) {
        case '0': return rest + "MB/Day";
        case '1': return rest + "MB/Week";
        case '2': return rest + "MB/Month";
        case '3': return rest + "MB Block Account";
        default: return "No Limit";
    }
}

bool LimitIsRed(std::string_view limitCell, std::string_view downloadedCell) {
    if (limitCell.empty() || limitCell.front() < '0' || limitCell.front() > '3')
        return false;
    // The comparison is strict: with "0500" the threshold is 498, so 498.00 downloaded is not red
    // yet and 498.01 is.
    return StrToFloatSafe(limitCell.substr(1)) - 2 < StrToFloatSafe(downloadedCell);
}

std::vector<TServerListRow> LoadServerRows(Connection& gui) {
    std::vector<TServerListRow> rows;
    Query q(gui);
    // The Fields indexes below follow the order of this select list, so a column added in the
    // middle shifts them.
    q.SQL.Add("select ServerID, ServerName, BytesPerLimit, BytesTotal, LimitEnabled, LimitCutoff, DLLimit,");
    q.SQL.Add("Disabled, LastGroupCheck from servers");
    q.SQL.Add("order by ServerName");
    for (q.Open(); !q.Eof(); q.Next()) {
        TServerListRow r;
        r.ServerID = static_cast<int>(q.Fields(0).AsInteger());
        r.ServerName = q.Fields(1).AsString();
        const double perLimit = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsFloat();
        const double total = q.Fields(3).IsNull() ? 0 : q.Fields(3).AsFloat();
        r.Cells[kCellDownloaded] = DownloadedCellText(perLimit / kBytesPerMB);
        r.Cells[kCellLimit] = LimitCellText(q.Fields(4).AsInteger() != 0, static_cast<int>(q.Fields(5).AsInteger()),
                                            q.Fields(6).AsInteger());
        r.Cells[kCellTotal] = TotalCellText(total / kBytesPerMB);
        // The cell carries the raw Disabled value, so "0" stands for an enabled server; NULL is
        // written as "0" too.
        r.Cells[kCellEnabled] = std::to_string(q.Fields(7).IsNull() ? 0 : q.Fields(7).AsInteger());
        r.LastGroupCheck = q.Fields(8).IsNull() ? 0 : q.Fields(8).AsDateTime();
        rows.push_back(std::move(r));
    }
    q.Close();
    return rows;
}

std::vector<TEnabledServer> EnabledServers(Connection& gui) {
    std::vector<TEnabledServer> out;
    Query q(gui);
    q.SQL.Add("select ServerName, ServerID from servers");
    // In SQL, NULL=0 is not true, so servers with no value in Disabled need the second test to be
    // listed.
    q.SQL.Add("where (Disabled=0 or Disabled IS NULL)");
    q.SQL.Add("order by ServerName");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger())});
    q.Close();
    return out;
}

bool ServerHasJobs(Connection& gui, int serverId) {
    Query q(gui);
    q.SQL.Add("select count(*) from queue");
    // A job cycling over a priority group names the server in its list.
    q.SQL.Add("where ServerID=:ServerID or NextServerID=:ServerID or " +
              ContainsText(gui.EngineKind(), "ServerList", "Entry"));
    q.ParamByName("ServerID").SetInt(serverId);
    // The brackets keep ids apart: "[1]" does not occur in "[12]", whereas a bare 1 would match.
    q.ParamByName("Entry").SetString("[" + std::to_string(serverId) + "]");
    q.Open();
    const bool jobs = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return jobs;
}

namespace {
std::int64_t CountOf(Connection& gui, const char* from, const char* where, int serverId) {
    Query q(gui);
    q.SQL.Add(std::string("select count(*) from ") + from);
    q.SQL.Add(where);
    q.ParamByName("ServerID").SetInt(serverId);
    q.Open();
    const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}

void PurgeServerHeaders(Connection& gui, int serverId) {
    // The server is reached through the newsgroup row, so this has to run before DeleteServer
    // removes the newsgroups.
    const char* join = "wgheaders inner join newsgroups on wgheaders.NewsgroupID=newsgroups.NewsgroupID";
    const char* where = "where newsgroups.ServerID=:ServerID and wgheaders.IsDeleted=0";
    const std::int64_t total = CountOf(gui, join, where, serverId);
    Query q(gui);
    q.SQL.Add(SelectTop(gui.EngineKind(), kPurgeBatch) + "MessageRef, Retrieved from " + join);
    q.SQL.Add(where);
    q.SQL.Add(LimitRows(gui.EngineKind(), kPurgeBatch));
    std::int64_t done = 0;
    // Each purged header leaves the selection (it is marked deleted), so the
    // next batch starts where this one ended.
    while (done < total) {
        // The batch is copied to memory and the query closed before the purge starts, since
        // PurgeMessage changes the rows being selected.
        std::vector<std::pair<std::string, bool>> batch;
        q.ParamByName("ServerID").SetInt(serverId);
        for (q.Open(); !q.Eof(); q.Next())
            batch.emplace_back(q.Fields(0).AsString(), q.Fields(1).AsInteger() == 1);
        q.Close();
        // With fewer rows left than were counted, done could no longer reach total and the loop
        // would not end.
        if (batch.empty())
            break;
        for (const auto& [ref, retrieved] : batch) {
            ++done;
            // The last batch could hold more rows than were counted, so the percentage is capped;
            // total is above 0 whenever the loop runs.
            StepProgress("*", "*", static_cast<int>(std::min<std::int64_t>(100, done * 100 / total)));
            PurgeMessage(gui, ref, retrieved ? "PURGEARTICLE" : "PURGEHEADER", true);
        }
    }
}

void ExecFor(Connection& gui, const char* sql, int serverId) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("ServerID").SetInt(serverId);
    q.ExecSQL();
}
}  // namespace

void DeleteServer(Connection& gui, int serverId) {
    // A due renewal of the connection happens now, not inside the
    // transaction, where it would lose what the transaction wrote so far.
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    ShowProgress("Purging newsgroups for server...", "Please wait...", false);
    try {
        // On an exception t is destroyed before the catch block runs, so the uncommitted work is
        // rolled back first and the progress window closes after.
        Transaction t(gui);
        if (CountOf(gui, "newsgroups", "where ServerID=:ServerID", serverId) > 0)
            PurgeServerHeaders(gui, serverId);

        StepProgress("Removing newsgroups...", "*", 100);
        ExecFor(gui, "delete from newsgroups where ServerID=:ServerID", serverId);
        // Runs after the newsgroups are gone, or their subscriptions would still find a match. The
        // condition names no server, so it clears every subscription row whose newsgroup is
        // missing.
        Query orphans(gui);
        orphans.SQL.Add("delete from workgrpdtl");
        orphans.SQL.Add("where NewsgroupID not in (select NewsgroupID from newsgroups)");
        orphans.ExecSQL();

        StepProgress("Removing server...", "*", 100);
        ExecFor(gui, "delete from servers where ServerID=:ServerID", serverId);
        ExecFor(gui, "delete from outbox where ServerID=:ServerID", serverId);
        t.Commit();
    } catch (...) {
        CloseProgress();
        throw;
    }
    // Set after the commit, so whoever wakes on it finds the deletion in the database; a failure
    // leaves by the rethrow and does not get here.
    Control().DeleteEvent.Set();
}

TServerPrintout ServerPrintout(const TServerRecord& s) {
    TServerPrintout p;
    p.ServerName = s.ServerName;
    p.ServerAddress = s.ServerAddr;
    p.Port = s.Port;
    p.RAS = s.RASRequired == 1 ? s.RASName : "None Required";
    // The password stays in the table as it always was, but never on paper.
    p.Authentication = s.Authenticate ? "User: " + s.UserID.value_or("") + " Pass: " + kMaskedPassword
                                      : "None Required";
    if (!s.LimitEnabled) {
        p.DLLimit = "No Limit";
    } else {
        const std::string mb = std::to_string(s.DLLimit);
        switch (s.LimitCutoff) {
            case kCutoffDay: p.DLLimit = mb + "MB/Day"; break;
            case kCutoffWeek: p.DLLimit = mb + "MB/Week"; break;
            case kCutoffMonth: p.DLLimit = mb + "MB/Month"; break;
            case kCutoffBlockAccount: p.DLLimit = mb + "MB Block Account"; break;
            // An unknown period such as 7 prints this placeholder, where LimitDisplayText would
            // give "No Limit".
            default: p.DLLimit = "<DL Limit>"; break;
        }
    }
    return p;
}

}  // namespace cvp
