/*
 * Reads the stored raw text of single message parts and queues chosen parts for download again.
 * ReadSegmentHeader and SegmentDescription supply what a queue row needs, and EnabledServers lists
 * the servers a part can be fetched from. AddSegmentsToQueue clears the stored copy of a part,
 * marks it as not received and then redirects a waiting job or inserts a new one. Parts live
 * either in files or in wgbodies depending on BodiesAsFiles, and both reading and clearing follow
 * that setting.
 */
#include "messages/commands/RawSegments.h"

#include <filesystem>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"
#include "messages/commands/ReParse.h"
#include "schema/PartsTables.h"

namespace cvp {

// The two stores report a missing part differently: with files the result is a message naming the
// expected path, with the database it is an empty string. The caller gets plain text either way
// and no separate error sign.
std::string RawSegmentText(Connection& gui, const Settings& options, const std::string& headerRef,
                           const std::string& partRef) {
    const std::int64_t wg = MessageWorkgroup(gui, headerRef).value_or(0);
    if (options.BodiesAsFiles) {
        std::string text;
        if (LoadStoredPart(gui, options, wg, headerRef, partRef, text))
            return text;
        return "Unable to load raw message:\n\n" +
               ExistingBodyFilePath(options.BodiesPath, wg, headerRef, partRef).string();
    }
    Query q(gui);
    q.SQL.Add("select Article from wgbodies where HeaderID=:H and PartID=:P");
    q.ParamByName("H").SetString(headerRef);
    q.ParamByName("P").SetString(partRef);
    q.Open();
    std::string text;
    if (!q.Eof() && !q.Fields(0).IsNull()) {
        const std::string_view v = q.Fields(0).AsView();
        // Longer bodies are cut at kMaxStoredPartBytes. The bytes are copied into text before the
        // query is closed, so the result does not depend on the query's data.
        text.assign(v.substr(0, kMaxStoredPartBytes));
    }
    q.Close();
    return text;
}

SegmentHeader ReadSegmentHeader(Connection& gui, const std::string& headerRef) {
    SegmentHeader h;
    Query q(gui);
    // The left join keeps a header whose newsgroup row is missing; its ServerID is then null and
    // read as 0. An inner join would lose the subject and the part count as well.
    q.SQL.Add("select h.WorkgroupID, n.ServerID, h.MsgDate, h.Subject, h.TotalParts from wgheaders h");
    q.SQL.Add("left join newsgroups n on n.NewsgroupID=h.NewsgroupID where h.MessageRef=:Ref");
    q.ParamByName("Ref").SetString(headerRef);
    q.Open();
    // Without a matching header the defaults of SegmentHeader are returned, so callers cannot tell
    // a missing header by an error.
    if (!q.Eof()) {
        h.WorkgroupID = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
        h.ServerID = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        h.MsgDate = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsDateTime();
        h.Subject = q.Fields(3).IsNull() ? std::string() : q.Fields(3).AsString();
        h.TotalParts = q.Fields(4).IsNull() ? 0 : q.Fields(4).AsInteger();
    }
    q.Close();
    return h;
}

std::vector<std::pair<std::int64_t, std::string>> EnabledServers(Connection& gui) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    Query q(gui);
    // A null in Disabled counts as enabled, so servers for which the flag was never set are listed
    // too.
    q.SQL.Add("select ServerID, ServerName from servers where Disabled=0 or Disabled is null order by ServerName");
    for (q.Open(); !q.Eof(); q.Next())
        out.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString());
    q.Close();
    return out;
}

std::string SegmentDescription(std::int64_t part, std::int64_t total, const std::string& subject) {
    std::string d = "Get part " + ZeroPadToWidth(part, total) + " of " + std::to_string(total) + ": " + subject;
    // Up to 254 bytes stay as they are. A longer text is cut to 250, trimmed so that no blank
    // stands before the dots, and gets three dots, which makes at most 253.
    if (d.size() > 254)
        d = Trim(std::string(CutToBytes(d, 250))) + "...";
    return d;
}

// Returns how many parts were queued or redirected; parts whose job is already running are not
// counted. The header is read once, since all the parts belong to the same message.
int AddSegmentsToQueue(CommandEnv& env, const std::string& headerRef, const std::vector<std::string>& partRefs,
                       std::int64_t serverID) {
    Connection& gui = env.Gui;
    const Settings& options = *env.Options;
    const SegmentHeader h = ReadSegmentHeader(gui, headerRef);
    // The parts table depends on the workgroup. Its name is joined into the SQL text because a
    // table name cannot be bound as a parameter; the values are bound.
    const std::string table = PartsTableName(static_cast<int>(h.WorkgroupID));
    int queued = 0;
    ShowProgress("Adding selected segments to the queue...", "ESC to cancel...", true);
    CommandBatch batch(env);
    batch.Run("Add Segment to Queue", [&] {
        for (std::size_t i = 0; i < partRefs.size(); ++i) {
            // Counts the part in hand as done: the second of five shows 40. The division is
            // reached only with at least one part. A cancel stops before the next part is touched,
            // so no part is left half handled.
            if (!StepProgress("*", "*", static_cast<int>((i + 1) * 100 / partRefs.size())))
                break;
            const std::string& part = partRefs[i];
            // A job that already waits for the part is pointed at the server.
            std::int64_t jobID = 0, inProcess = 0;
            {
                Query q(gui);
                q.SQL.Add("select QueueID, InProcess from queue where JobParams=:P and HeaderID=:H");
                q.ParamByName("P").SetString(part);
                q.ParamByName("H").SetString(headerRef);
                q.Open();
                if (!q.Eof()) {
                    jobID = q.Fields(0).AsInteger();
                    inProcess = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
                }
                q.Close();
            }
            // A running job is left alone, and this test has to come before the clearing below:
            // otherwise the stored body would be removed while that job is at work on the part.
            if (jobID != 0 && inProcess != 0)
                continue;
            if (options.BodiesAsFiles) {
                const auto file = ExistingBodyFilePath(options.BodiesPath, h.WorkgroupID, headerRef, part);
                // The error_code form reports failure through ec instead of throwing, so a path
                // that cannot be checked is treated as having no file and does not end the batch.
                std::error_code ec;
                // Deleting a file cannot be rolled back, so it waits until the database changes
                // are committed; if they fail, the stored body is still there.
                if (std::filesystem::exists(file, ec))
                    batch.DeleteAfterCommit(file);
            } else {
                Query d(gui);
                d.SQL.Add("delete from wgbodies where HeaderID=:H and PartID=:P");
                d.ParamByName("H").SetString(headerRef);
                d.ParamByName("P").SetString(part);
                d.ExecSQL();
            }
            {
                Query u(gui);
                // Goes with the removal of the body: the part must not stay marked as received
                // once its text is gone.
                u.SQL.Add("update " + table + " set GotPart=0 where HeaderID=:H and MessageRef=:P");
                u.ParamByName("H").SetString(headerRef);
                u.ParamByName("P").SetString(part);
                u.ExecSQL();
            }
            // These stay 0 when the parts table has no row for the part; the job is inserted all
            // the same, with part number 0 in its description.
            std::int64_t bytes = 0, number = 0, newsgroup = 0;
            {
                Query q(gui);
                q.SQL.Add("select ByteCount, Part, NewsgroupID from " + table + " where HeaderID=:H and MessageRef=:P");
                q.ParamByName("H").SetString(headerRef);
                q.ParamByName("P").SetString(part);
                q.Open();
                if (!q.Eof()) {
                    bytes = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
                    number = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
                    newsgroup = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger();
                }
                q.Close();
            }
            // Reusing the waiting job avoids a second one for the same part. It takes the chosen
            // server and priority 1 and keeps its other columns.
            if (jobID != 0) {
                Query u(gui);
                u.SQL.Add("update queue set ServerID=:S, Priority=1 where QueueID=:Q");
                u.ParamByName("S").SetInt(serverID);
                u.ParamByName("Q").SetInt(jobID);
                u.ExecSQL();
                ++queued;
                continue;
            }
            // The values must line up with the column list, constants included. JobParams and
            // HeaderID are what the lookup at the top of the loop searches for, so a part given
            // twice finds the job from its first turn and updates it instead of adding another.
            Query ins(gui);
            ins.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex,");
            ins.SQL.Add("MsgDate, Bytes, JobParams, Priority, Expires, Error, ErrCondition, OnHold, HoldReason,");
            ins.SQL.Add("NextServerID, RetryServerID, HeaderID, SaveDir, Retries, InProcess, ServerList, ServerPriority)");
            ins.SQL.Add("values ('GETBODY', :Description, :ServerID, :WorkgroupID, :NewsgroupID, '0', :MsgDate,");
            ins.SQL.Add(":Bytes, :JobParams, 1, :Expires, 0, NULL, 0, NULL, 0, 0, :HeaderID, NULL, 0, 0, NULL, 0)");
            ins.ParamByName("Description").SetString(SegmentDescription(number, h.TotalParts, h.Subject));
            ins.ParamByName("ServerID").SetInt(serverID);
            ins.ParamByName("WorkgroupID").SetInt(h.WorkgroupID);
            ins.ParamByName("NewsgroupID").SetInt(newsgroup);
            ins.ParamByName("MsgDate").SetDateTime(h.MsgDate);
            ins.ParamByName("Bytes").SetInt(bytes);
            ins.ParamByName("JobParams").SetString(part);
            ins.ParamByName("Expires").SetDateTime(Now());
            ins.ParamByName("HeaderID").SetString(headerRef);
            ins.ExecSQL();
            ++queued;
        }
    });
    // Comes after the batch, so the queue is not woken before the new jobs are written.
    Control().QueueEvent.Set();
    CloseProgress();
    return queued;
}

}  // namespace cvp
