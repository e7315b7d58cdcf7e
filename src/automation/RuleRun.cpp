/*
 * Runs automation rules over the stored headers: a scan picks the matches, then the rule's actions
 * are applied to them. RunStoredRules goes through the saved rules and hands each to a RuleRun,
 * whose Run calls ExecuteFilter once per workgroup. ExecuteFilter first collects the matches in
 * lists, on one connection or several, and writes nothing until the scan has ended; then it
 * carries out the database actions in one transaction and wakes the workers after the commit.
 * CountMatches takes the same path but stops before the writing.
 */
#include "automation/RuleRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "automation/RuleEvaluator.h"
#include "automation/RuleStore.h"
#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/KeyBatch.h"
#include "core/db/Query.h"
#include "core/db/RowidRanges.h"
#include "core/db/SqliteConnection.h"
#include "core/text/Regex.h"
#include "filters/TrackMarks.h"
#include "messages/HeaderDisplay.h"
#include "queue/QueueRequests.h"
#include "services/JobServices.h"
#include "services/ShellServices.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// Orders strings by their ASCII-lowercased characters, so "<A@b>" and "<a@B>" are one key and the
// second is not stored.
struct CaselessLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return LowerAscii(x) < LowerAscii(y);
        });
    }
};
using ActionList = std::set<std::string, CaselessLess>;
// Headers by MessageRef (unique ignoring case, the first one kept), with the
// rowid the scan read them at on the embedded database (0 elsewhere).
using RowList = std::map<std::string, std::int64_t, CaselessLess>;

struct Lists {
    RowList Move, Delete;
    // Marked, Read and Scored are the same headers: every match of a rule
    // that does not delete.
    RowList Flag;
    // Each entry is the MessageRef with the subject appended, as one string; ExecuteFilter splits
    // it again when it writes the requests.
    ActionList Queue;
};

// What one scan, or one part of a parted scan, found.
struct ScanPart {
    // Each reader fills a ScanPart of its own, so no lock is needed while scanning; the parts are
    // joined afterwards.
    Lists lists;
    std::int64_t matches = 0, rows = 0;
    std::string shownSubject, shownSender;  // the texts decoded for display
};

// The most connections a parted scan reads with.
constexpr std::size_t kScanReaders = 4;

// One update for the headers of `rows`, "update wgheaders <set> where ...".
// On the embedded database each header is found by the rowid the scan read,
// lowest first, so the table's pages and its indexes are visited in order,
// each page once, and no key is looked up again; the row must still be this
// workgroup's header of that MessageRef. Other engines go by the key in
// groups.
void UpdateRows(Connection& conn, const std::string& set, const std::vector<std::pair<std::string, std::int64_t>>& params,
                int workgroupID, const RowList& rows) {
    if (rows.empty())
        return;
    if (conn.EngineKind() == Engine::ADS) {
        std::vector<std::pair<std::int64_t, const std::string*>> byRowid;
        byRowid.reserve(rows.size());
        for (const auto& [ref, rowid] : rows)
            byRowid.emplace_back(rowid, &ref);
        // The pairs compare by rowid first, which gives the page order wanted here.
        std::sort(byRowid.begin(), byRowid.end());
        Query q(conn);
        // The parameter names used in `set` must differ from W, KeyRowID and KeyRef, which are
        // taken here.
        q.SQL.Add("update wgheaders " + set + " where rowid=:KeyRowID and WorkgroupID=:W and MessageRef=:KeyRef");
        for (const auto& [name, value] : params)
            q.ParamByName(name).SetInt(value);
        q.ParamByName("W").SetInt(workgroupID);
        // Only these two values change from header to header; the others stay bound through the
        // loop, and the statement is reused.
        Param& id = q.ParamByName("KeyRowID");
        Param& key = q.ParamByName("KeyRef");
        for (const auto& [rowid, ref] : byRowid) {
            id.SetInt(rowid);
            key.SetStringRef(*ref);
            q.ExecSQL();
        }
        return;
    }
    // The head ends in "and" because the batch supplies the condition on MessageRef itself.
    KeyBatch b(conn, "update wgheaders " + set + " where WorkgroupID=:W and", "MessageRef");
    for (const auto& [name, value] : params)
        b.SetHeadInt(name, value);
    b.SetHeadInt("W", workgroupID);
    for (const auto& row : rows)
        b.Add(row.first);
    b.Flush();
}

// Runs `f` and swallows only a duplicate-key error; any other database error goes on to the
// caller, so a real failure still ends the transaction it happens in.
void IgnoreDuplicate(const std::function<void()>& f) {
    try {
        f();
    } catch (const DatabaseError& e) {
        if (!e.IsDuplicate())
            throw;
    }
}

}  // namespace

// `scoreValue` is the score the rule sets, c.Scored the number of headers that got it: "Scored (5)
// 3" means three headers were given a score of 5.
std::string RuleSummaryText(const RuleActionCounts& c, std::int64_t scoreValue) {
    return "Moved " + std::to_string(c.Moved) + ", Queued " + std::to_string(c.Queued) + ", Deleted " +
           std::to_string(c.Deleted) + ", Marked " + std::to_string(c.Marked) + ", Read " + std::to_string(c.Read) +
           ", Scored (" + std::to_string(scoreValue) + ") " + std::to_string(c.Scored);
}

// Without loaded settings the hooks keep their default values for both options.
RuleRunHooks RuleRunHooks::Program() {
    RuleRunHooks h;
    const auto settings = CurrentSettings();
    if (settings) {
        h.Caseless = settings->PCRECaselessMatch;
        h.Par2VolOption = settings->Par2VolOption;
    }
    return h;
}

// Fills in the program's own behaviour for each of these hooks the caller left empty, so the rest
// of the class can call them without checking.
RuleRun::RuleRun(Connection& gui, const Rule& rule, RuleRunHooks hooks) : gui_(gui), rule_(rule), hooks_(std::move(hooks)) {
    if (!hooks_.Clock)
        hooks_.Clock = [] { return Now(); };
    if (!hooks_.Step)
        hooks_.Step = [](const std::string& h, const std::string& m, int p) { return StepProgress(h, m, p); };
    if (!hooks_.LogEvent)
        hooks_.LogEvent = [](const std::string& e, const std::string& d) { LogEvent(e, d); };
    // The default captures `this`, so a copied or moved RuleRun would carry a hook that still
    // points at the first object. The settings are fetched at each call, so a change between two
    // bodies takes effect.
    if (!hooks_.PurgeBody)
        hooks_.PurgeBody = [this](const std::string& ref) {
            const auto s = CurrentSettings();
            PurgeBody(gui_, ref, s && s->BodiesAsFiles, s ? s->BodiesPath : std::string());
        };
    if (!hooks_.WakeQueue)
        hooks_.WakeQueue = [] { Control().QueueEvent.Set(); };
    if (!hooks_.WakeDelete)
        hooks_.WakeDelete = [] { Control().DeleteEvent.Set(); };
}

// A rule with a workgroup of its own ignores `allWorkgroups` and has its run recorded inside
// ExecuteFilter. A rule for all workgroups gets one transaction per workgroup and a single record
// at the end: 3 matches in one and 4 in another are stored as one run with 7.
RuleRunResult RuleRun::Run(const std::vector<int>& allWorkgroups) {
    if (rule_.WorkgroupID != 0)
        return ExecuteFilter(rule_.WorkgroupID, rule_.NewsgroupID, true);
    RuleRunResult total;
    for (int wg : allWorkgroups) {
        // Asks for a cancel between workgroups; what earlier ones committed stays.
        if (!hooks_.Step("*", "*", 0)) {
            total.Cancelled = true;
            break;
        }
        RuleRunResult r = ExecuteFilter(wg, 0, false);
        total.Matches += r.Matches;
        total.Scanned = total.Scanned || r.Scanned;
        total.ScanParts = std::max(total.ScanParts, r.ScanParts);
        for (auto& a : r.Actions)
            total.Actions.push_back(a);
        if (r.Cancelled) {
            total.Cancelled = true;
            break;
        }
    }
    // A cancelled run is recorded too if at least one workgroup was scanned, with the matches
    // found up to then.
    if (total.Scanned && !countOnly_)
        RuleStore(gui_).RecordRun(rule_.RecordID, hooks_.Clock(), total.Matches);
    return total;
}

// Takes the same path as Run with countOnly_ set, which makes ExecuteFilter return before its
// transaction. The guard's destructor clears the flag even when the scan throws, so a later Run on
// the same object acts normally.
RuleRunResult RuleRun::CountMatches(const std::vector<int>& allWorkgroups) {
    countOnly_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{countOnly_};
    return Run(allWorkgroups);
}

// Delete takes precedence over Move, as it does when the scan sorts its matches; a rule with
// neither counts 0.
std::size_t RuleTargetCount(const RuleRunResult& counted, const Rule& rule) {
    std::size_t n = 0;
    for (const RuleActionCounts& a : counted.Actions)
        n += rule.Delete ? a.Deleted : rule.Move ? a.Moved : 0;
    return n;
}

namespace {

// On the embedded database, candidates that make up most of the headers are
// read straight from the table's pages: an index walk would seek into the
// table once a row and read the index besides.
bool MostOfTheTable(Connection& gui, std::int64_t candidates) {
    if (gui.EngineKind() != Engine::ADS || candidates <= 0)
        return false;
    Query q(gui);
    q.SQL.Add("select min(rowid), max(rowid) from wgheaders");
    q.Open();
    if (q.Eof() || q.Fields(0).IsNull())
        return false;
    // The span of rowids stands in for the number of rows, which would need a count. With rowids 1
    // to 1000 the span is 1000, so 500 candidates are enough and 499 are not. Gaps widen the span
    // and make the answer more often false.
    return candidates * 2 >= q.Fields(1).AsInteger() - q.Fields(0).AsInteger() + 1;
}

}  // namespace

// `record` asks for the run to be stored along with the actions; Run passes false when it adds up
// several workgroups and stores the total itself. A workgroup without candidate headers returns
// early with Scanned false, and then nothing is recorded or logged.
RuleRunResult RuleRun::ExecuteFilter(int workgroupID, int newsgroupID, bool record) {
    RuleRunResult result;
    std::string description;
    {
        Query q(gui_);
        q.SQL.Add("select Description from workgroups where WorkgroupID=:W");
        q.ParamByName("W").SetInt(workgroupID);
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull())
            description = Trim(q.Fields(0).AsView());
    }
    if (!hooks_.Step("*", "Processing " + description + "...", 0)) {
        result.Cancelled = true;
        return result;
    }

    // The count and the scans share this condition, so they see the same headers. A newsgroup is
    // matched by its GroupName, which takes in other newsgroups rows of the same name. Headers
    // already moved to a folder, deleted or queued are left out, so a later run does not pick them
    // up again.
    const std::string where =
        std::string("where WorkgroupID=:W ") +
        (newsgroupID != 0 ? "and NewsgroupID in (select n.NewsgroupID from newsgroups n where n.GroupName="
                            "(select g.GroupName from newsgroups g where g.NewsgroupID=:NG)) "
                          : "") +
        "and FolderID=0 and IsDeleted=0 and IsQueued=0";
    auto bindScope = [&](Query& q) {
        q.ParamByName("W").SetInt(workgroupID);
        // NG may be bound only when the condition above contains it.
        if (newsgroupID != 0)
            q.ParamByName("NG").SetInt(newsgroupID);
    };
    std::int64_t count = 0;
    {
        Query q(gui_);
        q.SQL.Add("select count(*) as TotalCount from wgheaders " + where);
        bindScope(q);
        q.Open();
        count = q.Fields(0).AsInteger();
    }
    // The expiries of this workgroup's subscriptions, once.
    std::unordered_map<int, double> expiries;
    // Built before anything is written: a number that cannot be read throws here and leaves the
    // database untouched.
    RuleEvaluator evaluator(rule_, hooks_.Caseless);
    if (evaluator.UsesExpiry()) {
        Query q(gui_);
        q.SQL.Add("select NewsgroupID, Expiry from workgrpdtl where WorkgroupID=:W");
        q.ParamByName("W").SetInt(workgroupID);
        // A missing expiry is stored as 0, which the evaluator treats as never expiring.
        for (q.Open(); !q.Eof(); q.Next())
            expiries.emplace(static_cast<int>(q.Fields(0).AsInteger()),
                             q.Fields(1).IsNull() ? 0.0 : q.Fields(1).AsFloat());
    }

    // With none of these actions the Flag list is not filled, which saves a copy of each matching
    // MessageRef.
    const bool flags = rule_.MarkInteresting || rule_.MarkKeep || rule_.MarkRead || rule_.SetScore;
    // One moment for the whole workgroup, so that all headers are measured against the same age
    // limit however long the scan takes.
    const TDateTime now = hooks_.Clock();
    const bool embedded = gui_.EngineKind() == Engine::ADS;
    // A column no criterion reads is not fetched: NULL keeps its place.
    const RuleEvaluator::FieldsRead reads = evaluator.Reads();
    // The scan reads its fields by number, so a column must hold its position even when it is not
    // wanted. Keep is 8, Complete 9, IsRead 10, Retrieved 11, IsSaved 12, ScoreValue 13 and rowid
    // 14; a new column goes after these or the numbers must follow.
    auto column = [](bool read, const char* name) { return std::string(read ? name : "NULL"); };
    // Can be true only on the embedded database, so "not indexed" does not reach another engine.
    const bool wholeTable = MostOfTheTable(gui_, count);
    const std::string select =
        "select MessageRef,Subject," + column(reads.Sender, "Sender") + "," + column(reads.TotalLines, "TotalLines") +
        "," + column(reads.TotalBytes, "TotalBytes") + "," + column(reads.TotalParts, "TotalParts") + "," +
        column(reads.MsgDate, "MsgDate") + "," + column(reads.NewsgroupID, "NewsgroupID") + ",Keep,Complete," +
        column(reads.IsRead, "IsRead") + ",Retrieved,IsSaved," + column(reads.ScoreValue, "ScoreValue") +
        (embedded ? ",rowid" : "") + " from wgheaders " + (wholeTable ? "not indexed " : "") + where;

    // One scanned row: evaluated, and a match collected for the actions.
    // The texts are read in place (a NULL reads as empty), valid until the
    // next row; only a match's are copied. Fields the criteria do not read
    // are left alone, and those of the actions read for a match only.
    auto take = [&](Query& q, ScanPart& part) {
        // Several reader threads may run this at once: it only reads what it captures from outside
        // and writes to `part` alone. Anything added here must keep to that.
        auto asInt = [](const Field& f) -> std::int64_t { return f.IsNull() ? 0 : f.AsInteger(); };
        RuleHeader h;
        h.MessageRef = q.Fields(0).AsView();
        const std::string_view subject = q.Fields(1).AsView();
        // Texts are matched as the message list shows them.
        h.Subject = DisplayTextOf(subject, part.shownSubject);
        if (reads.Sender)
            h.Sender = DisplayTextOf(q.Fields(2).AsView(), part.shownSender);
        if (reads.TotalLines)
            h.TotalLines = asInt(q.Fields(3));
        if (reads.TotalBytes)
            h.TotalBytes = q.Fields(4).AsView();
        if (reads.TotalParts)
            h.TotalParts = asInt(q.Fields(5));
        if (reads.MsgDate)
            h.MsgDate = q.Fields(6).IsNull() ? 0 : q.Fields(6).AsDateTime();
        if (reads.NewsgroupID)
            h.NewsgroupID = static_cast<int>(asInt(q.Fields(7)));
        if (reads.IsRead)
            h.IsRead = asInt(q.Fields(10)) == 1;
        if (reads.ScoreValue)
            h.ScoreValue = asInt(q.Fields(13));
        double expiry = 0;
        if (evaluator.UsesExpiry()) {
            // A newsgroup missing from the workgroup's subscriptions gets 0 and so does not
            // expire.
            auto it = expiries.find(h.NewsgroupID);
            expiry = it == expiries.end() ? 0 : it->second;
        }
        if (!evaluator.Matches(h, now, expiry))
            return;
        ++part.matches;
        h.Keep = asInt(q.Fields(8)) == 1;
        h.Complete = asInt(q.Fields(9)) == 1;
        h.Retrieved = asInt(q.Fields(11)) == 1;
        h.IsSaved = asInt(q.Fields(12)) == 1;
        std::string ref(h.MessageRef);
        const std::int64_t rowid = embedded ? q.Fields(14).AsInteger() : 0;
        Lists& lists = part.lists;
        // Delete excludes the other list actions: a match ends here and is neither queued, moved
        // nor flagged. With BodyOnly just headers whose body is both retrieved and saved are
        // taken; otherwise all but those both kept and retrieved. A header that is kept but not
        // retrieved is therefore deleted. One that is passed over still counts as a match.
        if (rule_.Delete) {
            if (rule_.BodyOnly ? (h.Retrieved && h.IsSaved) : !(h.Keep && h.Retrieved))
                lists.Delete.emplace(ref, rowid);
            return;
        }
        // With AutoQueue a move applies just to the headers that are queued as well; an incomplete
        // or already saved one stays where it is, but can still be flagged below.
        if (rule_.AutoQueue) {
            if (h.Complete && !h.IsSaved) {
                // The subject goes in as stored, not as decoded for display.
                lists.Queue.insert(ref + std::string(subject));
                if (rule_.Move)
                    lists.Move.emplace(ref, rowid);
            }
        } else if (rule_.Move) {
            lists.Move.emplace(ref, rowid);
        }
        if (flags)
            lists.Flag.emplace(std::move(ref), rowid);
    };
    auto percent = [count](std::int64_t row) {
        // Row 50 of 200 gives 25. The clamp holds the value at 100 if more rows turn up than were
        // counted, and a count of 0 gives -1.
        return count > 0 ? static_cast<int>(std::clamp<std::int64_t>(row * 100 / count, 0, 100)) : -1;
    };

    Lists lists;
    auto* file = dynamic_cast<SqliteConnection*>(&gui_);
    // Other connections can read along only if there is a file to open, and they would not see
    // changes this connection has not committed yet, hence the checks on path and transaction.
    // hardware_concurrency may return 0, which the clamp turns into one reader.
    const std::size_t readers =
        file && !file->Path().empty() && !gui_.InTransaction() && wholeTable && count >= hooks_.ParallelScanFrom
            ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kScanReaders)
            : 1;
    if (readers > 1) {
        // The parts' matches are joined in rowid order, as one scan in the
        // table's order would have found them (the first of equal keys kept).
        const std::vector<RowidRange> ranges = RowidRanges(gui_, "wgheaders", readers);
        std::vector<ScanPart> parts(ranges.size());
        // These two are shared by the readers. Relaxed order is enough, as the counter serves only
        // the progress display and the flag only ends the loops early.
        std::atomic<std::int64_t> rowsRead{0};
        std::atomic<bool> stop{false};
        auto last = std::chrono::steady_clock::now();
        ReadRowidRanges(
            *file, "RuleScan", ranges,
            [&](std::size_t k, const RowidRange& range, SqliteConnection& conn) {
                Query q(conn);
                q.SQL.Add(select + " and rowid>=:RowLow and rowid<=:RowHigh");
                bindScope(q);
                q.ParamByName("RowLow").SetInt(range.Low);
                q.ParamByName("RowHigh").SetInt(range.High);
                std::int64_t rows = 0;
                for (q.Open(); !q.Eof() && !stop.load(std::memory_order_relaxed); q.Next()) {
                    take(q, parts[k]);
                    // Rows are reported in blocks of 1024 to keep the threads off the shared
                    // counter, and the remainder after the loop: 2500 rows are added as 1024, 1024
                    // and 452.
                    if (++rows % 1024 == 0)
                        rowsRead.fetch_add(1024, std::memory_order_relaxed);
                }
                rowsRead.fetch_add(rows % 1024, std::memory_order_relaxed);
                parts[k].rows = rows;
            },
            [&] {
                const auto t = std::chrono::steady_clock::now();
                // `last` and `result` are plain variables, so this callback must not run on two
                // threads at once. It does nothing more after a cancel and calls the hook at most
                // every 50 ms.
                if (stop || t - last < std::chrono::milliseconds(50))
                    return;
                last = t;
                if (!hooks_.Step("*", "*", percent(1 + rowsRead.load(std::memory_order_relaxed)))) {
                    result.Cancelled = true;
                    stop = true;
                }
            });
        result.ScanParts = parts.size();
        std::int64_t rows = 0;
        for (ScanPart& part : parts) {
            rows += part.rows;
            result.Matches += part.matches;
            // merge leaves a key that is already present behind in its source, which is what keeps
            // the first of equal keys; the parts must therefore be joined in ascending order.
            lists.Move.merge(part.lists.Move);
            lists.Delete.merge(part.lists.Delete);
            lists.Flag.merge(part.lists.Flag);
            lists.Queue.merge(part.lists.Queue);
        }
        // Without a single row read the result stays unscanned, as in the single scan below.
        if (rows == 0)
            return result;
        result.Scanned = true;
        if (!countOnly_)
            hooks_.LogEvent("Automation",
                            "Scanning " + std::to_string(count) + " headers using rule: " + rule_.Description);
    } else {
        Query q(gui_);
        q.SQL.Add(select);
        bindScope(q);
        q.Open();
        if (q.Eof())
            return result;
        result.Scanned = true;
        result.ScanParts = 1;
        if (!countOnly_)
            hooks_.LogEvent("Automation",
                            "Scanning " + std::to_string(count) + " headers using rule: " + rule_.Description);
        // Set a second back so that the first row reports progress at once.
        auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        ScanPart part;
        std::int64_t row = 1;
        for (; !q.Eof(); q.Next()) {
            const auto t = std::chrono::steady_clock::now();
            if (t - last >= std::chrono::milliseconds(50)) {
                last = t;
                if (!hooks_.Step("*", "*", percent(row))) {
                    // A cancel ends only the scan: the matches collected so far still go through
                    // the actions below.
                    result.Cancelled = true;
                    break;
                }
            }
            ++row;
            take(q, part);
        }
        result.Matches = part.matches;
        lists = std::move(part.lists);
    }

    // The actions, all of this workgroup's in one transaction. The header
    // updates go by the scan's rowids on the embedded database: without
    // statistics its planner takes "WorkgroupID=:W and MessageRef in (...)"
    // through a WorkgroupID index and walks every header of the workgroup
    // per group of keys, and a lookup of each key in its unique index
    // besides would cost as much as the update itself.
    RuleActionCounts counts;
    counts.Moved = lists.Move.size();
    counts.Queued = lists.Queue.size();
    counts.Deleted = lists.Delete.size();
    // A header that is both marked interesting and kept counts once.
    counts.Marked = rule_.MarkInteresting || rule_.MarkKeep ? lists.Flag.size() : 0;
    counts.Read = rule_.MarkRead ? lists.Flag.size() : 0;
    counts.Scored = rule_.SetScore ? lists.Flag.size() : 0;
    // A move goes only to a Saved Items folder that is still there.
    auto moveTargetExists = [this] {
        Query q(gui_);
        q.SQL.Add("select count(*) from workgroups where WorkgroupID=:F and IsFolder=1");
        q.ParamByName("F").SetInt(rule_.FolderID);
        q.Open();
        // The count query returns a row even if no folder matches, so the field can be read
        // without testing Eof.
        return rule_.FolderID != 0 && q.Fields(0).AsInteger() > 0;
    };
    if (countOnly_) {
        // Reports what a real run would move, which is nothing once the target folder is gone.
        if (!lists.Move.empty() && !moveTargetExists())
            counts.Moved = 0;
        result.Actions.push_back(counts);
        return result;
    }
    {
        Transaction tx(gui_);
        // Stored in the same transaction as the actions, so the recorded run and its effects are
        // committed together.
        if (record)
            RuleStore(gui_).RecordRun(rule_.RecordID, now, result.Matches);
        if (!lists.Move.empty()) {
            if (!moveTargetExists()) {
                // Only the move is dropped; the rule's other actions go on.
                lists.Move.clear();
                counts.Moved = 0;
            } else {
                UpdateRows(gui_, "set FolderID=:F", {{"F", rule_.FolderID}}, workgroupID, lists.Move);
            }
        }
        if (!lists.Queue.empty()) {
            // Finds recovery volumes by name: "x.vol03+04.PAR2" matches, the index file "x.par2"
            // does not.
            const Regex par2(R"((\.vol\d+\+\d+\.par2))", RegexOptions{.Caseless = true, .DotAll = true});
            const std::string saveDir = Trim(rule_.SaveDir);
            QueueRequestWriter requests(gui_, {.SkipQueued = true, .FlagColumns = false});
            for (const std::string& entry : lists.Queue) {
                // The first '>' closes the message ID: "<a@b>Re: x > y" becomes "<a@b>" and "Re: x
                // > y", since later ones belong to the subject.
                const std::size_t gt = entry.find('>');
                QueueRequest r;
                r.MessageID = gt == std::string::npos ? entry : entry.substr(0, gt + 1);
                r.Subject = gt == std::string::npos ? "" : entry.substr(gt + 1);
                r.OnHold = rule_.QueueAsHold;
                // With the option at 0 volumes are queued like other files, at 1 they are queued
                // on hold, and at any other value they are skipped.
                if (hooks_.Par2VolOption != 0 && par2.Matches(r.Subject)) {
                    if (hooks_.Par2VolOption != 1)
                        continue;
                    r.OnHold = true;
                }
                r.Priority = rule_.Priority;
                r.SaveDir = saveDir;
                requests.Add(std::move(r));
            }
            requests.Finish();
        }
        // Created at the first mark, so a rule that sets none does not build it.
        std::unique_ptr<TrackMarks> marks;
        auto track = [&](const std::string& ref, int mark) {
            if (!marks)
                marks = std::make_unique<TrackMarks>(gui_, now);
            marks->WriteTrackMark(ref, mark);
        };
        if (!lists.Delete.empty() && !rule_.BodyOnly) {
            Query ins(gui_);
            ins.SQL.Add("insert into purgedata (JobType,JobParams,PurgeOK) values ('PURGEHEADER',:M,0)");
            for (const auto& r : lists.Delete) {
                ins.ParamByName("M").SetString(r.first);
                // A purge job that already exists for this message is enough, so a duplicate is no
                // error and the loop goes on.
                IgnoreDuplicate([&] { ins.ExecSQL(); });
            }
            // Setting IsDeleted takes the headers out of the scope of later scans while the purge
            // job waits.
            UpdateRows(gui_, "set HowDeleted='A', DeleteID=:R, IsDeleted=1", {{"R", rule_.RecordID}}, workgroupID,
                       lists.Delete);
        }
        // Covers deletes of bodies only as well, but just for headers in the Delete list, not for
        // matches that were passed over.
        if (rule_.Delete && rule_.IgnoreBranch)
            for (const auto& r : lists.Delete)
                track(r.first, kMarkIgnored);
        if (rule_.MarkInteresting)
            for (const auto& r : lists.Flag)
                track(r.first, kMarkInteresting);
        // Keep, Read and Score change the same headers: one statement each.
        std::string set;
        std::vector<std::pair<std::string, std::int64_t>> params;
        if (rule_.MarkKeep)
            set += ", Keep=1";
        if (rule_.MarkRead)
            set += ", IsRead=1";
        if (rule_.SetScore) {
            set += ", ScoreValue=:S";
            params.emplace_back("S", rule_.ScoreValue);
        }
        // Each piece starts with a comma and substr(1) drops the first one: ", Keep=1, IsRead=1"
        // becomes "set Keep=1, IsRead=1". With no piece there is no valid statement, hence the
        // check.
        if (!set.empty())
            UpdateRows(gui_, "set" + set.substr(1), params, workgroupID, lists.Flag);
        tx.Commit();
    }
    // Bodies go one message at a time, each in its own transaction.
    if (rule_.Delete && rule_.BodyOnly)
        for (const auto& r : lists.Delete)
            hooks_.PurgeBody(r.first);
    hooks_.LogEvent("Automation", RuleSummaryText(counts, rule_.ScoreValue));
    // The workers are woken after the commit, since before it they could not see the new rows.
    if (!lists.Queue.empty())
        hooks_.WakeQueue();
    if (!lists.Delete.empty())
        hooks_.WakeDelete();
    result.Actions.push_back(counts);
    return result;
}

// Leaves out the Saved Items folders, which share this table; an IsFolder of null counts as a
// workgroup.
std::vector<int> RuleWorkgroupIDs(Connection& gui) {
    std::vector<int> ids;
    Query q(gui);
    q.SQL.Add("select WorkgroupID from workgroups where IsFolder=0 or IsFolder is null order by Description");
    for (q.Open(); !q.Eof(); q.Next())
        ids.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    return ids;
}

// Returns how many rules ran without an exception, cancelled ones included. With a `workgroupID`
// other than 0 only that workgroup's own rules run, not those meant for all workgroups.
int RunStoredRules(Connection& gui, int workgroupID, const RuleRunHooks& hooks) {
    const TDateTime now = hooks.Clock ? hooks.Clock() : Now();
    int ran = 0;
    std::vector<int> all;
    for (Rule& rule : RuleStore(gui).LoadAll()) {
        if (workgroupID != 0 && rule.WorkgroupID != workgroupID)
            continue;
        if (rule.Inactive(now))
            continue;
        // Tidied before the checks below, so that they judge the rule in the form in which it will
        // run.
        TidyRule(rule);
        // A rule without criteria would match every header in scope, since the evaluator rejects
        // only on a criterion that is on.
        if (!rule.AnyCriterion() || !rule.AnyAction())
            continue;
        try {
            // The workgroups are looked up only once a rule needs them, and the list is then kept
            // for the rules that follow.
            if (rule.WorkgroupID == 0 && all.empty())
                all = RuleWorkgroupIDs(gui);
            RuleRun(gui, rule, hooks).Run(all);
            ++ran;
        } catch (const std::exception& e) {
            // One broken rule must not keep the others from running.
            if (hooks.RuleFailed)
                hooks.RuleFailed(rule, e.what());
            else
                LogError("Automation", "RunStoredRules",
                         "The automation rule \"" + rule.Description + "\" could not be run", e.what());
        }
    }
    return ran;
}

}  // namespace cvp
