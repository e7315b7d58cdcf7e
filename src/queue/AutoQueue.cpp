/*
 * Fills the download queue from a workgroup, newsgroup or folder until a size budget is reached.
 * RunAutoQueue reads the eligible headers in one go, best score first, then inserts a request for
 * those it takes and posts a patch for their rows. Progress is stepped once per header, which is
 * also where the user can cancel. Requests already written stay, whether the run ends by budget,
 * cancel or an exception.
 */
#include "queue/AutoQueue.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/text/Regex.h"
#include "core/text/TextUtils.h"
#include "engine/RowPatches.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

struct Candidate {
    std::string Ref;
    std::string Subject;
    std::int64_t Bytes = 0;
    std::int64_t Score = 0;
    TDateTime Expires = 0;
    std::int64_t WorkgroupID = 0;
    std::size_t Order = 0;  // the engine's order among equals
};

// Compiled once and unanchored, so it matches anywhere in a subject and in any case:
// "name.vol03+04.PAR2" matches, a plain "name.par2" does not.
const Regex& Par2Test() {
    static const Regex re("(\\.vol\\d+\\+\\d+\\.par2)", [] {
        RegexOptions o;
        o.Caseless = true;
        o.DotAll = true;
        return o;
    }());
    return re;
}

std::string OneDecimal(double v) { return FixedText(v, 12, 1, UserNumberFormat().decimalSeparator); }

std::vector<Candidate> ReadCandidates(Connection& gui, const AutoQueueScope& scope) {
    Query q(gui);
    q.SQL.Add("select wgheaders.MessageRef, wgheaders.Subject, wgheaders.TotalBytes, wgheaders.ScoreValue,");
    q.SQL.Add("wgheaders.MsgDate, workgrpdtl.Expiry, wgheaders.WorkgroupID");
    q.SQL.Add("from wgheaders");
    // A newsgroup may be subscribed in several workgroups: both keys, or
    // every header would come once per subscription.
    q.SQL.Add("left join workgrpdtl on wgheaders.NewsgroupID=workgrpdtl.NewsgroupID");
    q.SQL.Add("and wgheaders.WorkgroupID=workgrpdtl.WorkgroupID");
    // In the folder view WorkgroupID carries the folder's ID. Otherwise a NewsgroupID below 1
    // means the whole workgroup, and a newsgroup is narrowed to one workgroup only when
    // WorkgroupID is above 0.
    if (scope.FolderView) {
        q.SQL.Add("where wgheaders.FolderID=:ID");
        q.ParamByName("ID").SetInt(scope.WorkgroupID);
    } else if (scope.NewsgroupID < 1) {
        q.SQL.Add("where wgheaders.WorkgroupID=:ID and wgheaders.FolderID=0");
        q.ParamByName("ID").SetInt(scope.WorkgroupID);
    } else {
        q.SQL.Add("where wgheaders.NewsgroupID=:ID and wgheaders.FolderID=0");
        q.ParamByName("ID").SetInt(scope.NewsgroupID);
        if (scope.WorkgroupID > 0) {
            q.SQL.Add("and wgheaders.WorkgroupID=:WG");
            q.ParamByName("WG").SetInt(scope.WorkgroupID);
        }
    }
    // Appended with "and" to whichever branch ran, so every branch has to supply a "where".
    q.SQL.Add("and wgheaders.IsDeleted=0 and wgheaders.IsQueued=0 and wgheaders.Complete=1");
    q.SQL.Add("and wgheaders.IsAvailable=1 and wgheaders.Retrieved=0");
    std::vector<Candidate> list;
    for (q.Open(); !q.Eof(); q.Next()) {
        Candidate c;
        c.Ref = q.Fields(0).AsString();
        c.Subject = q.Fields(1).IsNull() ? "" : q.Fields(1).AsString();
        c.Bytes = q.Fields(2).IsNull() ? 0 : TextToInt64(q.Fields(2).AsView());
        c.Score = q.Fields(3).IsNull() ? 0 : q.Fields(3).AsInteger();
        // A null date counts as 0, which puts the header ahead of dated ones of equal score.
        const TDateTime posted = q.Fields(4).IsNull() ? 0 : q.Fields(4).AsDateTime();
        // A header of a group without expiry sorts by its own date.
        c.Expires = posted + (q.Fields(5).IsNull() ? 0 : q.Fields(5).AsFloat());
        c.WorkgroupID = q.Fields(6).IsNull() ? 0 : q.Fields(6).AsInteger();
        c.Order = list.size();
        list.push_back(std::move(c));
    }
    q.Close();
    // The order decides what fits the budget: higher scores first, then the earliest expiry. Score
    // 10 expiring at 45030 comes before score 5 expiring at 45001. The stable sort keeps the
    // query's order among equals.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        if (a.Score != b.Score)
            return a.Score > b.Score;
        return a.Expires < b.Expires;
    });
    return list;
}

// Returns false on a database error so the run can go on with the next header; other exceptions
// pass through.
bool WriteRequest(Connection& gui, const Candidate& c, bool hold) {
    try {
        Query q(gui);
        q.SQL.Add("insert into queuedata (MessageID, Priority, Subject, OnHold, PPSetID)");
        q.SQL.Add("values (:MessageID, 5, :Subject, :OnHold, 0)");
        q.ParamByName("MessageID").SetString(c.Ref);
        q.ParamByName("Subject").SetString(CutToBytes(c.Subject, 255));
        q.ParamByName("OnHold").SetInt(hold ? 1 : 0);
        q.ExecSQL();
        return true;
    } catch (const DatabaseError&) {
        // Most likely already requested: that request stays as it is.
        return false;
    }
}

void MarkQueuedRow(const Candidate& c) {
    RowPatch p;
    p.MessageRef = c.Ref;
    p.WorkgroupID = c.WorkgroupID;
    // Not retrieved, unread and not kept, no attachment, not saved, queued; no file class.
    for (int i : {2, 3, 4, 5})
        p.Flags[static_cast<std::size_t>(i)] = '0';
    p.Flags[6] = '1';
    p.Flags[8] = 'U';
    PostRowPatch(std::move(p));
}

}  // namespace

bool IsPar2Volume(std::string_view subject) { return Par2Test().Matches(subject); }

// The bounds belong to the smaller unit: 1024 gives "1024 Bytes", 1536 gives "1.5KB", 1048576
// gives "1024.0KB" and 1572864 gives "1.5MB", with the user's decimal separator.
std::string QueuedBytesText(std::int64_t bytes) {
    if (bytes <= 1024)
        return std::to_string(bytes) + " Bytes Queued...";
    if (bytes <= 1048576)
        return OneDecimal(static_cast<double>(bytes) / 1024.0) + "KB Queued...";
    return OneDecimal(static_cast<double>(bytes) / 1048576.0) + "MB Queued...";
}

AutoQueueResult RunAutoQueue(Connection& gui, const AutoQueueScope& scope, const AutoQueueOptions& options,
                             ThreadControl& control) {
    // Rejected before the progress window opens or the tree is held. Further down, a limit too
    // large to multiply by 1048576 is clamped to INT64_MAX; 700 MB becomes 734003200 bytes.
    if (options.LimitMB <= 0)
        throw std::invalid_argument("The size limit must be at least 1 MB.");
    // 64-bit: a budget of several gigabytes is a budget.
    const std::int64_t limit = options.LimitMB > (INT64_MAX >> 20) ? INT64_MAX : options.LimitMB * 1048576;
    AutoQueueResult r;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    ShowProgress("Queue messages...", "Gathering message headers...", true);
    // Cleans up on every way out, exceptions included. The destructor body signals the queue and
    // closes the progress window first; the hold on the tree is released after it, when the member
    // is destroyed.
    struct Done {
        ThreadControl& c;
        // Its own hold only: a navigator rebuild may hold the tree as well.
        SharedHold::Scope tree{c.WorkgroupTreeBusy};
        ~Done() {
            c.QueueEvent.Set();
            CloseProgress();
        }
    } done{control};

    const std::vector<Candidate> candidates = ReadCandidates(gui, scope);
    for (const Candidate& c : candidates) {
        // Computed in floating point and capped at 100, so a large byte count can't overflow when
        // multiplied. 350 MB of 700 MB gives 50.
        const int percent = static_cast<int>(std::min(100.0, static_cast<double>(r.TotalBytes) * 100.0 / static_cast<double>(limit)));
        // Asked before the header is counted, so a cancel leaves the totals at what was handled so
        // far.
        if (!StepProgress("*", QueuedBytesText(r.TotalBytes), percent)) {
            r.Cancelled = true;
            break;
        }
        // Added before the limit is tested, so the header that crosses it is still taken: with a
        // limit of 100 MB and 90 MB counted, a 20 MB header goes in and the run stops at 110 MB.
        r.TotalBytes += c.Bytes;
        bool hold = options.Hold;
        // Option 0 treats these volumes like other messages, 1 queues them on hold whatever
        // options.Hold says, and other values leave them out.
        if (options.Par2VolOption != 0 && IsPar2Volume(c.Subject)) {
            if (options.Par2VolOption != 1)
                continue;  // left out, but its size counts
            hold = true;
        }
        // Only inserts that succeed count as requests; the row patch is posted either way.
        if (WriteRequest(gui, c, hold))
            ++r.Requests;
        MarkQueuedRow(c);
        if (r.TotalBytes >= limit)
            break;
    }
    return r;
}

}  // namespace cvp
