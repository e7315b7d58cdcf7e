/*
 * Serves a list of the database's tables that can be viewed in a grid or emptied. Each list item
 * names a routine, which Steps turns into an ordered script of deletes, updates and progress
 * values; RunExploreRoutine plays the script in one transaction while it holds the maintenance
 * lock. Body folders are chosen before the script runs and removed from disk only after the
 * commit. LoadExploreRows reads a table for the grid, with limits on rows and cell size. The
 * dialogs are only built here; showing them and acting on the answer is the caller's part.
 */
#include "maintenance/Explore.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/base/Ascii.h"
#include "core/base/PauseWait.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/ScopedPragma.h"
#include "maintenance/DeletionModel.h"
#include "maintenance/StorageStatus.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

const std::string DQ = "\"";

// Steps of a routine: a table to empty, one of the shared steps, a
// statement, or a progress value.
enum class StepKind { Empty, PurgeParts, UpdateParts, BodyFiles, Sql, Percent };
// The text serves Empty and Sql, the percent serves Percent; the other kinds carry neither.
struct RoutineStep {
    StepKind kind;
    std::string text;  // the table or the statement
    int percent = 0;
};

// Builders that keep the scripts below readable. The text reaches the database unchanged, so pass
// constants only, never input.
RoutineStep E(const char* table) { return {StepKind::Empty, table}; }
RoutineStep P(int percent) { return {StepKind::Percent, {}, percent}; }
RoutineStep S(const char* sql) { return {StepKind::Sql, sql}; }

// The script of a routine, played from left to right. In scripts with several steps P(100) stands
// before the last one, so a full bar means that the last statement is still to run. Scripts for a
// single table report no progress.
std::vector<RoutineStep> Steps(ExploreRoutine r) {
    switch (r) {
    case ExploreRoutine::PurgeAttachQueue: return {E("attachqueue")};
    case ExploreRoutine::PurgeCommLog: return {E("commlog")};
    case ExploreRoutine::PurgeFilters: return {E("filters"), P(100), E("filtersettings")};
    case ExploreRoutine::PurgeKillFilters: return {E("killfilter")};
    case ExploreRoutine::PurgeLogfile: return {E("logfile")};
    case ExploreRoutine::PurgeMissing: return {E("missingheaders")};
    case ExploreRoutine::PurgeOutbox: return {E("outbox")};
    case ExploreRoutine::PurgeProfiles: return {E("profiles")};
    // Without the update, messages would stay marked as deleted with no Trash entry left to
    // restore them from. It clears every header, those marked 2 included.
    case ExploreRoutine::PurgePurgeData:
        return {E("purgedata"), P(100), S("update wgheaders set IsDeleted=0")};
    // The flag in the headers mirrors the queue, so it is cleared in the same transaction;
    // otherwise messages would still count as queued with nothing in the queue.
    case ExploreRoutine::PurgeQueue:
        return {E("queue"), P(50), E("queuedata"), P(100), S("update wgheaders set IsQueued=0")};
    case ExploreRoutine::PurgeSchedules: return {E("schedule")};
    case ExploreRoutine::PurgeTrackMsg: return {E("trackmsgs")};
    // Tables that hang on the headers are emptied first and wgheaders last. BodyFiles does nothing
    // at its place in the script: the folders go after the commit.
    case ExploreRoutine::PurgeHeaders:
        return {E("queuedata"), P(15), E("queue"), P(30), E("purgedata"), P(45), E("wgattach"), P(60),
                E("wgbodies"), {StepKind::BodyFiles, {}}, P(75), {StepKind::PurgeParts, {}}, P(90),
                E("wgmessage"), P(100), E("wgheaders")};
    // The headers stay, so their state has to follow the lost bodies: the parts lose their GotPart
    // mark and retrieved messages get IsSaved=2. The wgattach and wgmessage rows are left alone.
    case ExploreRoutine::PurgeBodies:
        return {E("wgbodies"), P(33), {StepKind::UpdateParts, {}}, P(66), {StepKind::BodyFiles, {}}, P(100),
                S("update wgheaders set IsSaved=2 where Retrieved=1")};
    // The message tables as in PurgeHeaders, then the workgroups, outbox, newsgroups and
    // schedules, with servers last. It has no BodyFiles step, yet RunExploreRoutine removes the
    // body folders for it as well.
    case ExploreRoutine::PurgeServers:
        return {E("queuedata"), P(7),  E("queue"),      P(14), E("purgedata"),  P(21), E("wgattach"),
                P(28),          E("wgbodies"), P(35),   {StepKind::PurgeParts, {}}, P(42), E("wgmessage"),
                P(49),          E("wgheaders"), P(56),  E("workgroups"), P(63), E("workgrpdtl"), P(70),
                E("outbox"),    P(84),         E("missingheaders"), P(91), E("newsgroups"), P(96),
                E("schedule"),  P(100),        E("servers")};
    // An empty script. RunExploreRoutine returns before asking for it.
    case ExploreRoutine::Refused: break;
    }
    return {};
}

// The workgroups with a parts table, and the imported messages' table.
std::vector<int> PartsIDs(Connection& conn) {
    // 0 is put in front without looking whether its table exists, so callers test each table with
    // TableExists before they touch it.
    std::vector<int> ids = PartsWorkgroupIDs(conn);
    ids.insert(ids.begin(), 0);
    return ids;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = LowerAscii(c);
    return s;
}

// The condition 1=0 matches no row, so the count is cheap, but the statement still fails when the
// table is missing. Any exception counts as missing.
bool TableExists(Connection& conn, const std::string& table) {
    try {
        Query q(conn, "PartsExists");
        q.SQL.Add("select count(*) from " + table + " where 1=0");
        q.Open();
        q.Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// The order here is the order of the list. Items can share a routine, so emptying one can empty
// others too: Queue and Queuedata both run PurgeQueue, and WGAttach removes all messages.
const std::vector<ExploreItem>& ExploreItems() {
    using R = ExploreRoutine;
    // Built once and kept until the program ends, which is what keeps the pointers of
    // FindExploreItem valid. The third value is the grid flag: false for WGBodies and WGMessage,
    // which LoadExploreRows therefore refuses.
    static const std::vector<ExploreItem> items = {
        {"AttachQueue", "Attachment processing queue.", true, R::PurgeAttachQueue,
         "Clear Attachment Processing Queue?", "You have elected to empty the Attachment Processing Queue of pending jobs."},
        {"CommLog", "Server communications log.", true, R::PurgeCommLog, "Clear Server Communications Log?",
         "You have elected to empty the server Communications Log."},
        {"Filters", "Master filter table.", true, R::PurgeFilters, "Delete Saved Filters?",
         "You have elected to delete your saved filters."},
        {"Filtersettings", "Detail filter table.", true, R::PurgeFilters, "Delete Saved Filters?",
         "You have elected to delete your saved filters."},
        {"Killfilter", "Kill filter settings.", true, R::PurgeKillFilters, "Delete Kill Filters?",
         "You have elected to delete your Kill Filters."},
        {"Logfile", "Logfile (only used when logging is enabled).", true, R::PurgeLogfile, "Clear Debug Log?",
         "You have elected to empty the debugging log file."},
        {"Missingheaders", "Headers to be retried on next retrieval.", true, R::PurgeMissing,
         "Clear MissingHeaders table?", "You have elected to empty the MissingHeaders table."},
        {"Newsgroups", "Newsgroups", true, R::Refused, "", ""},
        {"Outbox", "Outgoing and sent messages.", true, R::PurgeOutbox, "Clear Outbox?",
         "You have elected to empty the Outbox of sent messages."},
        {"Profiles", "Profiles for message posting.", true, R::PurgeProfiles, "Clear posting profiles?",
         "You have elected to empty the Profiles table."},
        {"Purgedata", "Trash folder data.", true, R::PurgePurgeData, "Clear PurgeData table?",
         "You have elected to empty the PurgeData table."},
        {"Queue", "Queue data.", true, R::PurgeQueue, "Clear Queue?", "You have elected to empty the Queue."},
        {"Queuedata", "Precache table.", true, R::PurgeQueue, "Clear Queue?", "You have elected to empty the Queue."},
        {"Schedule", "Automated header retrieval schedules.", true, R::PurgeSchedules, "Clear Scheduled Tasks?",
         "You have elected to empty the Scheduled Tasks table."},
        {"Servers", "News servers.", true, R::PurgeServers, "Clear Servers?",
         "You have elected to empty the Servers table."},
        {"Settings", "Configuration settings.", true, R::Refused, "", ""},
        {"Trackmsgs", "Message tracking table.", true, R::PurgeTrackMsg, "Clear Tracked Messages?",
         "You have elected to empty the Tracked Messages table."},
        {"WGAttach", "Attachment file lists.", true, R::PurgeHeaders, "Clear All Messages in the Database?", ""},
        {"WGHeaders", "Master header table.", true, R::PurgeHeaders, "Clear All Messages in the Database?", ""},
        {"WGBodies", "Downloaded message bodies.", false, R::PurgeBodies, "Clear All Bodies in the Database?", ""},
        {"WGMessage", "Text portion of downloaded messages.", false, R::PurgeHeaders,
         "Clear All Messages in the Database?", ""},
        {"Workgroups", "Master workgroups table.", true, R::Refused, "", ""},
        {"Workgrpdtl", "Detail workgroups table.", true, R::Refused, "", ""},
    };
    return items;
}

// Compares with the letter case of the list: "WGHeaders" is found, "wgheaders" gives null. The
// pointer belongs to the static list and must not be deleted.
const ExploreItem* FindExploreItem(const std::string& item) {
    for (const ExploreItem& i : ExploreItems())
        if (item == i.item)
            return &i;
    return nullptr;
}

TaskDialog ExploreCannotLoadDialog() {
    TaskDialog d;
    d.id = "Explore.CannotLoad";
    d.icon = TaskIcon::Information;
    d.instruction = "Cannot load selected table...";
    d.content = "The selected table cannot be viewed because it would require too many resources.\r\r"
                "You may still empty the selected table by clicking the \"Empty\" button...";
    d.commonButtons = kButtonOK;
    return d;
}

TaskDialog ExploreLoadQuestion() {
    TaskDialog d;
    d.id = "Explore.Load";
    d.icon = TaskIcon::Question;
    d.instruction = "Load table into grid?";
    d.content = "Do you want to view the contents of the selected table?";
    d.commonButtons = kButtonYes | kButtonNo;
    return d;
}

// For the items whose routine is Refused. Newsgroups has its own wording; Settings, Workgroups and
// Workgrpdtl share the general text.
TaskDialog ExploreRefusal(const ExploreItem& item) {
    TaskDialog d;
    d.id = "Explore.Refused";
    d.icon = TaskIcon::Information;
    d.commonButtons = kButtonOK;
    if (std::string(item.item) == "Newsgroups") {
        d.instruction = "Cannot empty " + DQ + "Newsgroups" + DQ + " table";
        d.content = "This table cannot be emptied...";
    } else {
        d.instruction = "Cannot empty " + DQ + item.item + DQ + " table...";
        d.content = "The selected table cannot be emptied.";
    }
    return d;
}

TaskDialog ExploreEmptyQuestion(const ExploreItem& item) {
    TaskDialog d;
    d.id = "Explore.Empty";
    d.icon = TaskIcon::Question;
    d.instruction = item.instruction;
    // The items that clear all messages or all bodies have no sentence of their own, so their
    // dialog shows the bare question.
    const std::string sentence = item.sentence;
    d.content = sentence.empty() ? std::string("Are you sure you want to continue?")
                                 : sentence + "\r\rAre you sure you want to continue?";
    d.commonButtons = kButtonYes | kButtonNo;
    // It destroys data: a stray Return keeps the table.
    d.defaultButton = kResultNo;
    return d;
}

// Builds the select for the grid. The table name is pasted in unchecked; LoadExploreRows tests it
// first. The start row counts for MySQL only: start 200 and limit 100 give "Limit 200,100" there,
// while the other engines return their first 100 rows.
std::string ExploreLoadStatement(Engine engine, const std::string& table, int start, int limit) {
    // A limit of 0 or less becomes 1, one above the maximum becomes kMaxExploreLimit, and a
    // negative start becomes 0.
    limit = std::max(1, std::min(limit, kMaxExploreLimit));
    start = std::max(0, start);
    switch (engine) {
    case Engine::MySQL: return "select * from " + table + " \nLimit " + std::to_string(start) + "," + std::to_string(limit);
    case Engine::MSSQL: return "select TOP " + std::to_string(limit) + " * from " + table;
    default: return "select * from " + table + " limit " + std::to_string(limit);
    }
}

ExploreRows LoadExploreRows(Connection& conn, Engine engine, const std::string& table, int start, int limit) {
    // Only the tables of the list are ever read.
    bool known = false;
    // The name must be in lower case already: "wgheaders" passes, "WGHeaders" throws. Items
    // without the grid flag are refused even though they are listed.
    for (const ExploreItem& i : ExploreItems())
        if (i.grid && table == Lower(i.item))
            known = true;
    if (!known)
        throw std::invalid_argument("not a table of the explorer: " + table);
    ExploreRows out;
    Query q(conn, "Explore");
    q.SQL.SetText(ExploreLoadStatement(engine, table, start, limit));
    q.Open();
    // Null for a table the schema does not know; its columns are then all treated as plain values.
    const SchemaTable* schema = FindSchemaTable(table);
    for (int c = 0; c < q.FieldCount(); ++c) {
        out.columns.push_back(q.FieldName(c));
        const SchemaColumn* column = schema ? schema->FindColumn(out.columns.back()) : nullptr;
        // A test for "starts with timestamp". The embedded engine's column type is used whatever
        // engine runs. One flag is added per column, so dates and columns share their indexes.
        out.dates.push_back(column && Lower(column->ads.type).rfind("timestamp", 0) == 0);
    }
    // The same clamp as in the statement, so the loop holds the row limit by itself, whatever the
    // server sends.
    const std::size_t cap = static_cast<std::size_t>(std::max(1, std::min(limit, kMaxExploreLimit)));
    for (; !q.Eof() && out.rows.size() < cap; q.Next()) {
        std::vector<std::string> row;
        row.reserve(out.columns.size());
        for (int c = 0; c < q.FieldCount(); ++c) {
            // A view avoids copying a huge value whole: only its first kMaxExploreCell bytes
            // become the string in the row.
            std::string_view v = q.Fields(c).AsView();
            row.emplace_back(v.substr(0, std::min(v.size(), kMaxExploreCell)));
        }
        out.rows.push_back(std::move(row));
    }
    q.Close();
    return out;
}

std::string ExploreProgressHeader(ExploreRoutine routine) {
    switch (routine) {
    case ExploreRoutine::PurgeCommLog: return "Purging communications log...";
    case ExploreRoutine::PurgeFilters: return "Purging Filters...";
    case ExploreRoutine::PurgeKillFilters: return "Purging Killfilters...";
    case ExploreRoutine::PurgeLogfile: return "Purging Logfile...";
    case ExploreRoutine::PurgeMissing: return "Purging Missingheaders...";
    case ExploreRoutine::PurgeOutbox: return "Purging Outbox...";
    case ExploreRoutine::PurgeProfiles: return "Purging Profiles...";
    case ExploreRoutine::PurgePurgeData: return "Undeleting all headers...";
    case ExploreRoutine::PurgeQueue: return "Dequeuing all messages...";
    case ExploreRoutine::PurgeSchedules: return "Purging schedules...";
    case ExploreRoutine::PurgeServers: return "Resetting Corvane Pro...";
    case ExploreRoutine::PurgeTrackMsg: return "Purging tracking table...";
    case ExploreRoutine::PurgeHeaders: return "Purging messages...";
    case ExploreRoutine::PurgeBodies: return "Purging bodies...";
    // PurgeAttachQueue and Refused have no header and get an empty text.
    default: return "";
    }
}

// True means that the routine clears all messages or all bodies. False is no failure: it is also
// the result of a finished smaller routine and of Refused. Failures arrive as exceptions.
bool RunExploreRoutine(Connection& conn, ExploreRoutine routine, const ExploreOptions& options,
                       const MaintSink& sink) {
    if (routine == ExploreRoutine::Refused)
        return false;
    // Does not wait: when other maintenance holds the lock, the caller gets the busy text at once.
    // The lock is kept until the return, so it covers the removal of the folders too.
    std::unique_lock<std::mutex> lock(Control().MaintenanceLock, std::try_to_lock);
    if (!lock.owns_lock())
        throw std::runtime_error(kMaintenanceBusyText);
    conn.Connect();
    // Body folders go after the commit, so that a failed routine leaves
    // every body its rows still name.
    std::set<int> folders;
    const bool removesAll = routine == ExploreRoutine::PurgeHeaders || routine == ExploreRoutine::PurgeBodies ||
                            routine == ExploreRoutine::PurgeServers;
    {
        // Emptying whole tables frees every page they had: with the system
        // library's default (secure_delete on) each freed page would be written
        // over with zeros, most of the cost. FAST still wipes what it can without
        // extra writes. The connection's setting comes back after.
        const ScopedPragma fast(conn, "secure_delete", "FAST");
        Transaction t(conn);
        std::vector<int> parts;
        bool partsRead = false;
        // Reads the list on first use and keeps it, so that the folders and the parts steps work
        // on the same IDs and routines without parts never run the query.
        auto partsTables = [&]() -> const std::vector<int>& {
            if (!partsRead) {
                parts = PartsIDs(conn);
                partsRead = true;
            }
            return parts;
        };
        // PurgeServers removes folders even when bodies are not kept as files; PurgeHeaders and
        // PurgeBodies do so only when they are. The IDs are taken before any step runs, as
        // PurgeServers empties workgroups later on. Workgroups 3 and 7 give the folders -1, 0, 3
        // and 7.
        if (routine == ExploreRoutine::PurgeServers || (removesAll && options.BodiesAsFiles)) {
            for (int id : partsTables())
                folders.insert(id);
            folders.insert(-1);
        }
        for (const RoutineStep& s : Steps(routine)) {
            switch (s.kind) {
            case StepKind::Empty: conn.ExecRaw("delete from " + s.text); break;
            case StepKind::Sql: conn.ExecRaw(s.text); break;
            case StepKind::Percent:
                // The callback is optional; calling an empty std::function would throw and end the
                // routine.
                if (sink.Step)
                    sink.Step("*", s.percent);
                break;
            // A missing table is skipped, because a failed delete would throw and end the whole
            // routine.
            case StepKind::PurgeParts:
                for (int id : partsTables())
                    if (TableExists(conn, PartsTableName(id)))
                        conn.ExecRaw("delete from " + PartsTableName(id));
                break;
            // The rows stay, since their headers do; only the mark of a received part is cleared.
            case StepKind::UpdateParts:
                for (int id : partsTables())
                    if (TableExists(conn, PartsTableName(id)))
                        conn.ExecRaw("update " + PartsTableName(id) + " set GotPart=0");
                break;
            case StepKind::BodyFiles: break;  // after the commit
            }
        }
        // An exception before this point skips the folder removal below, so rows and bodies still
        // match.
        t.Commit();
    }
    // Never under "/" or a relative path, as every other purge of folders.
    const std::filesystem::path& root = options.BodiesPath;
    if (BodiesPathUsable(root)) {
        for (int id : folders) {
            // With an error code remove_all does not throw: a folder that is missing or cannot be
            // removed does not stop the others, and the result stays the same because the rows are
            // already committed. ID 7 removes the folder "7" under the root with all it holds.
            std::error_code ec;
            std::filesystem::remove_all(root / std::to_string(id), ec);
        }
    }
    return removesAll;
}

}  // namespace cvp
