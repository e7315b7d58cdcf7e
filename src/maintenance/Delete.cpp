/*
 * Empties the trash on a thread of its own: approved rows of purgedata are read in batches, their
 * messages are purged in short group transactions, and the body folders go once a group has
 * committed. Execute runs in turns; a turn answers stop, pause and parser first, then either takes
 * the next group of the batch in hand or looks for a new batch. LoadBatch fills batch_ and
 * TakeGroup eats it from index_, so both share the cursor, the skipped keys and the failure
 * counts. The flags in ThreadControl keep the purge apart from the header parser, the message list
 * and the maintenance thread. When a load comes up empty after a purge, optimize requests are
 * queued. Failures either ask for a table repair and let the thread go on (R1), or set ErrorStop,
 * which ends it (R3).
 */
#include "maintenance/Delete.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "schema/Schema108.h"
#include "services/DatabaseTrouble.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "services/WorkgroupViews.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
constexpr const char* kModule = "Purge";
constexpr const char* kCheckStep = "Checking for deleted messages to purge";
constexpr const char* kPurgeStep = "Purging deleted messages";
constexpr const char* kReadPurgeData = "Unable to read PURGEDATA - possible corruption detected";

// Guards the pointer alone; the sink itself is called without the lock.
std::mutex g_imageMutex;
std::shared_ptr<const std::function<void(int)>> g_imageSink;

// Copies the shared pointer under the lock and posts the call with that copy, so a sink replaced
// meanwhile stays alive until the posted call has run.
void ShowDeleteImage(int image) {
    std::shared_ptr<const std::function<void(int)>> sink;
    {
        std::lock_guard lock(g_imageMutex);
        sink = g_imageSink;
    }
    if (sink)
        Ui().Post([sink, image] { (*sink)(image); });
}

// An exception that is no DatabaseError counts as Other, which TakeGroup does not treat as
// transient: it goes to the failure count of the message instead of a plain retry.
DbErrorKind KindOf(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DatabaseError*>(&e))
        return db->Kind();
    return DbErrorKind::Other;
}
}  // namespace

// An empty function clears the sink; the null pointer is what ShowDeleteImage tests before it
// posts.
void SetDeleteImageSink(std::function<void(int image)> sink) {
    std::lock_guard lock(g_imageMutex);
    g_imageSink = sink ? std::make_shared<const std::function<void(int)>>(std::move(sink)) : nullptr;
}

const char* DeleteMarkSql::Read() {
    // IsDeleted = 2 is a mark still to be converted. Update sets it to 1, so a converted row drops
    // out of the next read, and more than 1000 marks are worked off over several turns.
    return "select TOP 1000 MessageRef,IsDeleted,Retrieved from wgheaders WITH (NOLOCK) where IsDeleted = 2";
}
const char* DeleteMarkSql::Insert() {
    // The entry starts with PurgeOK 0, and LoadBatch reads rows with PurgeOK=1, so a converted
    // mark is not purged until it is approved.
    return "insert into purgedata (JobType,JobParams,PurgeOK) values (:JobType,:Ref,0)";
}
const char* DeleteMarkSql::Update() { return "update wgheaders set HowDeleted='M',IsDeleted=1 where MessageRef=:Ref"; }
// Counts approved and unapproved entries alike, so the count can be above zero while LoadBatch
// finds nothing to do.
const char* DeleteMarkSql::Count(Engine engine) {
    return engine == Engine::MSSQL ? "select count(*) as TrashCount from purgedata with (NOLOCK)"
                                   : "select count(*) as TrashCount from purgedata";
}

TDelete::TDelete(ThreadControl& control, Connection& conn, DeleteOptions options)
    : Thread("TDelete"), control_(control), conn_(conn), options_(std::move(options)) {
    // SQL Server gets at least 10 tries: a limit of 3 becomes 10, a limit of 15 stays.
    if (conn_.EngineKind() == Engine::MSSQL)
        options_.TransientLimit = std::max(options_.TransientLimit, 10);
}

// Execute uses the members of this class, so the thread must have ended before they are destroyed.
TDelete::~TDelete() { Join(); }

// Execute may be waiting on either event, on ResumeEvent during a pause and on DeleteEvent
// elsewhere, so both are set to wake it at once.
void TDelete::OnTerminateRequested() {
    control_.DeleteEvent.Set();
    control_.ResumeEvent.Set();
}

bool TDelete::StopRequested() const {
    return Terminated() || control_.TerminateThreads.load() || control_.ShuttingDown.load();
}

TDateTime TDelete::Clock() const { return options_.Now ? options_.Now() : Now(); }

// Asked anew for each group, so a changed setting counts from the next group on and not in the
// middle of one.
bool TDelete::FilesMode() const {
    return options_.BodiesAsFiles ? options_.BodiesAsFiles() : CurrentSettings()->BodiesAsFiles;
}

std::string TDelete::BodiesRoot() const {
    return options_.BodiesPath ? options_.BodiesPath() : CurrentSettings()->BodiesPath;
}

void TDelete::ShowStatus() {
    // Loading wins over Converting, and both win over the plain count: with Loading set and 5
    // entries pending the image is 2 and the text "5"; with neither flag set the image is 1.
    const int image = Loading.load() ? 2 : Converting.load() ? 14 : PendingCount.load() > 0 ? 1 : 0;
    const std::string text = std::to_string(PendingCount.load());
    if (options_.ShowStatus) {
        options_.ShowStatus(image, text);
        return;
    }
    ShowDeleteImage(image);
    UpdateStatusDelete(text);
}

void TDelete::LogPurgeError() { LogError(kModule, StepName, ErrorDescription, LastError); }

// For failures a table repair may cure. The thread goes on afterwards; the caller decides what
// happens to the batch.
void TDelete::R1(const std::string& step, const std::string& description, const std::string& table,
                 const std::string& error) {
    // A lost or busy database is no table's fault: every thread waits for it.
    if (ReportDatabaseTrouble(control_, conn_, error))
        return;
    const bool full = conn_.LastFailureDiskFull();
    StepName = step;
    ErrorDescription = full ? DiskFullDescription(description) : description;
    LastError = error;
    LogPurgeError();
    // A full disk is no damage: it is reported as such, and neither RepairTable nor a repair
    // request is set for it.
    if (full) {
        NoteDatabaseDiskFull(control_, table);
        return;
    }
    RepairTable = table;
    RequestRepair(control_, table);
}

// For failures that end the thread: Execute leaves its loop at the next turn that sees ErrorStop,
// and TakeGroup takes no further message.
void TDelete::R3(const std::string& step, const std::string& description, const std::string& error) {
    // Waited for, not a reason to stop the thread.
    if (ReportDatabaseTrouble(control_, conn_, error))
        return;
    StepName = step;
    ErrorDescription = description;
    LastError = error;
    LogPurgeError();
    ErrorStop = true;
}

// The entry goes over the purge's own connection, so while a group is open it is written inside
// that group's transaction. That is why a failure here can mean that the group itself is gone.
void TDelete::WriteLog(const std::string& text) {
    if (!options_.LoggingEnabled)
        return;
    try {
        conn_.Connect();
        Query q(conn_, "QryT3Log");
        q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values");
        q.SQL.Add("(:EventDate,'Delete1',:EventText)");
        q.ParamByName("EventDate").SetDateTime(Clock());
        q.ParamByName("EventText").SetString(text);
        q.ExecSQL();
    } catch (const DatabaseError& e) {
        // A lost session or a busy table is no damage: the purge in hand
        // notices it (its transaction went with the session) and tries again.
        if (e.IsConnectionLost() || e.IsTransactionRolledBack() || e.Kind() == DbErrorKind::Busy) {
            // Kept instead of thrown, since callers outside a group have nothing to undo.
            // TakeGroup looks at it after its "Purging" entry and fails the group; Execute clears
            // it at the top of each turn.
            logLost_ = e.what();
            return;
        }
        R3("Writing to Logfile", "Unable to add entry - possible corruption detected", e.what());
    } catch (const std::exception& e) {
        R3("Writing to Logfile", "Unable to add entry - possible corruption detected", e.what());
    }
}

void TDelete::UpdateTrashCount() {
    try {
        conn_.Connect();
        Query q(conn_, "QryThread3Read");
        q.SQL.Add(DeleteMarkSql::Count(conn_.EngineKind()));
        q.Open();
        PendingCount = q.Fields(0).AsInteger();
        q.Close();
    } catch (const std::exception& e) {
        // On failure the count shown is 0, while TrashCount and the trash image keep their last
        // values.
        PendingCount = 0;
        if (conn_.EngineKind() == Engine::MSSQL)
            R3("Retrieving trash count", kReadPurgeData, e.what());
        else
            R1("Retrieving trash count", kReadPurgeData, "PURGEDATA", e.what());
        return;
    }
    const int want = PendingCount.load() > 0 ? 3 : 2;
    // The exchange tells whether the image really changes, so the tree is refreshed when the trash
    // turns from empty to filled or back, not at every count.
    if (control_.TrashImageIndex.exchange(want) != want) {
        if (options_.RefreshTrashNode)
            options_.RefreshTrashNode();
        else
            PostUpdateTrash();
    }
    // The base from which TakeGroup counts down while it works through the batch.
    TrashCount = PendingCount.load();
}

// Pages through the approved keys in order, each load starting behind the last key of the one
// before. With keys A to D and a BatchSize of 2, the loads give A,B, then C,D; the third finds
// nothing behind D, clears the cursor and, in its second pass, starts from the first key with
// whatever is left.
bool TDelete::LoadBatch() {
    batch_.clear();
    index_ = 0;
    for (int pass = 0; pass < 2; ++pass) {
        conn_.Connect();
        Query q(conn_, "QryT3Queue");
        const std::string n = std::to_string(options_.BatchSize);
        if (conn_.EngineKind() == Engine::MSSQL)
            q.SQL.Add("select TOP " + n + " JobType, JobParams from purgedata with (NOLOCK)");
        else
            q.SQL.Add("select JobType, JobParams from purgedata");
        q.SQL.Add("where PurgeOK=1 and JobType in ('PURGEARTICLE','PURGEHEADER') and JobParams>:After");
        q.SQL.Add("order by JobParams");
        if (conn_.EngineKind() != Engine::MSSQL)
            q.SQL.Add("limit " + n);
        q.ParamByName("After").SetString(cursor_);
        q.Open();
        std::string last;
        for (; !q.Eof(); q.Next()) {
            control_.DeleteStatus.Set(kStatusRunning);
            Request r{q.Fields(0).AsString(), q.Fields(1).AsString()};
            // Taken before the skip test, so the cursor also moves past skipped keys. A page of
            // nothing but skipped keys returns false, and the next load goes on behind it.
            last = r.Key;
            if (!skipped_.count(r.Key))
                batch_.push_back(std::move(r));
            if (control_.TerminateThreads.load())
                break;
        }
        q.Close();
        if (!last.empty()) {
            cursor_ = last;
            break;
        }
        // Without a cursor the query already began at the first key; a second pass would ask the
        // same again.
        if (cursor_.empty())
            break;
        cursor_.clear();  // the end was reached: start again from the first key
    }
    return !batch_.empty();
}

// Reads one row more than there are skipped keys. With 2 keys skipped, 3 rows are read, and as a
// key has one entry, at least one of three must be a key still to be purged. Neither batch_ nor
// the cursor is touched.
bool TDelete::MoreApproved() {
    conn_.Connect();
    Query q(conn_, "QryT3Queue");
    const std::string n = std::to_string(skipped_.size() + 1);
    if (conn_.EngineKind() == Engine::MSSQL)
        q.SQL.Add("select TOP " + n + " JobParams from purgedata with (NOLOCK)");
    else
        q.SQL.Add("select JobParams from purgedata");
    q.SQL.Add("where PurgeOK=1 and JobType in ('PURGEARTICLE','PURGEHEADER')");
    q.SQL.Add("order by JobParams");
    if (conn_.EngineKind() != Engine::MSSQL)
        q.SQL.Add("limit " + n);
    q.Open();
    bool more = false;
    for (; !q.Eof() && !more; q.Next())
        more = !skipped_.count(q.Fields(0).AsString());
    q.Close();
    return more;
}

// Turns up to one read's worth of marks into purgedata entries and returns how many were updated.
// A result above zero makes Execute start another turn, which reads the next marks.
int TDelete::ConvertMarks() {
    Converting = true;
    ShowStatus();
    // All marks are collected and the query is closed before the first write on the same
    // connection.
    std::vector<std::pair<std::string, bool>> marks;
    try {
        Query q(conn_, "QryThread3Read");
        q.SQL.Add(DeleteMarkSql::Read());
        for (q.Open(); !q.Eof(); q.Next())
            marks.emplace_back(q.Fields(0).AsString(), q.Fields(2).AsInteger() != 0);
        q.Close();
    } catch (const std::exception& e) {
        R3(kCheckStep, "Unable to read WGHEADERS - possible corruption detected", e.what());
        return 0;
    }
    // With marks found, Converting stays set until Execute's next turn, so the status drawn after
    // the conversion still shows its image.
    if (marks.empty())
        Converting = false;
    int converted = 0;
    for (const auto& [key, retrieved] : marks) {
        if (StopRequested())
            break;
        // The entry is written before the mark is changed: if the thread ends between the two, the
        // mark is still 2 and is read again.
        try {
            Query ins(conn_, "QryThread3Write");
            ins.SQL.Add(DeleteMarkSql::Insert());
            ins.ParamByName("JobType").SetString(PurgeJobType(retrieved));
            ins.ParamByName("Ref").SetString(key);
            ins.ExecSQL();
        } catch (const DatabaseError&) {
            // The message has an entry already.
        }
        try {
            Query up(conn_, "QryThread3Write");
            up.SQL.Add(DeleteMarkSql::Update());
            up.ParamByName("Ref").SetString(key);
            up.ExecSQL();
            ++converted;
        } catch (const std::exception& e) {
            R3(kCheckStep, "Unable to update WGHEADERS - possible corruption detected", e.what());
            break;
        }
    }
    return converted;
}

// Appends the request lines in the order they are to be carried out: the opening notice, the
// tables, the closing notice. The event is not set here; Execute sets it once all the lines are on
// the list.
void TDelete::QueueOptimize() {
    auto add = [&](const std::string& line) { control_.DBMaintRequests.Add(line); };
    if (conn_.EngineKind() == Engine::MSSQL) {
        add("NOptimize of database started...");
        add("ODATABASE");
        add("FOptimize of database complete...");
        return;
    }
    add("NOptimize of header tables started...");
    const std::string orphan = " where HeaderID not in (select MessageRef from wgheaders)";
    // A row without its header is an orphan only while the header parser is
    // held: it commits a file's parts before their headers (on MariaDB on
    // another session), and parts being imported would go. The hold is
    // taken before the parser is looked at, as the parser raises its flag
    // before it looks at the hold; while it works the rows wait for the
    // next optimize.
    control_.PurgeInProgress = true;
    // Lets the parser go on however the function is left, by its end or by an exception.
    struct Release {
        ThreadControl& c;
        ~Release() { c.PurgeInProgress = false; }
    } release{control_};
    const bool orphans = !control_.ParserBusy.load();
    try {
        // The ids are read to the end first, so no query is open on this connection when the
        // deletes run.
        std::vector<std::int64_t> ids;
        Query q(conn_, "QryThread3Read");
        q.SQL.Add("select WorkgroupID from workgroups where IsFolder=0");
        for (q.Open(); !q.Eof(); q.Next())
            ids.push_back(q.Fields(0).AsInteger());
        q.Close();
        for (std::int64_t id : ids) {
            const std::string table = PartsTableName(static_cast<int>(id));
            if (orphans)
                conn_.ExecRaw("delete from " + table + orphan);
            add("O" + table);
        }
    } catch (const std::exception&) {
        // The remaining tables are optimized by the next purge.
    }
    std::vector<std::string> tables = {"wgmessage", "wgattach"};
    // With bodies kept as files wgbodies is not searched for orphans; its optimize line below is
    // queued all the same.
    if (!FilesMode())
        tables.push_back("wgbodies");
    for (const auto& t : tables) {
        if (!orphans)
            break;
        // Each table has its own try, so a failed delete in one does not keep the next from its
        // turn.
        try {
            conn_.ExecRaw("delete from " + t + orphan);
        } catch (const std::exception&) {
        }
    }
    for (const char* t : {"OWGBODIES", "OWGMESSAGE", "OWGATTACH", "OPURGEDATA", "OMISSINGHEADERS", "OQUEUEDATA",
                          "OCOMMLOG", "OATTACHQUEUE", "OPPSCRIPTS", "OPPSETITEMS", "OPPSETPROFILES", "OPPSETS"})
        add(t);
    add("FOptimize of header tables complete...");
}

void TDelete::Reconnect() {
    conn_.Disconnect();
    try {
        conn_.Connect();
        // Moved on success alone, so after a failed connect the renewal is still due and the next
        // turn tries again.
        lastReconnect_ = Clock();
    } catch (const std::exception& e) {
        LastError = e.what();
        // Two names are enough: Execute renews sessions for these two engines only, as the renewal
        // time of any other is 0.
        StepName = conn_.EngineKind() == Engine::MySQL ? "Connecting to MySQL server" : "Connecting to MS-SQL server";
        ErrorDescription = "Unable to establish a connection...";
        LogPurgeError();
    }
}

// TakeGroup commits before it calls this, so no transaction is held open while the list loads. The
// flags are looked at again after each wait, on SQL Server after a second at most.
void TDelete::WaitForList() {
    while (control_.MessageListSorting.load() && !StopRequested()) {
        control_.DeleteStatus.Set(kStatusRunning);
        WaitOn(control_.DeleteEvent,
               conn_.EngineKind() == Engine::MSSQL ? std::min(options_.ListWaitMs, 1000L) : options_.ListWaitMs);
    }
}

// Loses no request: entries not yet purged are still rows of purgedata. The cursor stands behind
// them, so they come round again once LoadBatch has started over from the first key.
void TDelete::DropBatch() {
    batch_.clear();
    index_ = 0;
}

// Purges messages from index_ on until GroupSize, the time limit or an interruption ends the
// group. Returns false when the thread has to end, which is after a failure in the body rows; a
// retry, a dropped batch and a finished group all return true.
bool TDelete::TakeGroup() {
    PurgePendingList& list = options_.Pending ? *options_.Pending : SharedPurgePendingList();
    const std::string root = BodiesRoot();
    PurgeStores stores;
    stores.BodiesAsFiles = FilesMode();
    stores.BodiesPath = root;
    stores.Transactional = transactional_;
    stores.ApprovedOnly = true;
    if (stores.BodiesAsFiles && !BodiesPathUsable(root)) {
        // The inner assignment yields true and sets the flag, so the error is logged once and not
        // again with each group.
        if (!pathReported_ && (pathReported_ = true))
            LogError(kModule, kPurgeStep, "Body folders are not removed: the bodies folder is not an absolute path",
                     root);
    }

    // The group's body folders are on the list (durably) before its
    // transaction starts, so that no sync of the list holds the database's
    // write lock: a folder is named by its message's workgroup, read here
    // for the messages the group may take. A message whose workgroup reads
    // otherwise inside the transaction is added before the commit. Listed
    // messages that stay (restored, passed over, cut off) keep their headers,
    // so a check after a crash keeps their folders; the list sheds the
    // group's entries at the end.
    const bool folders = stores.BodiesAsFiles && BodiesPathUsable(root);
    std::vector<PurgePendingList::Item> listed;
    // Runs on each way out, returns and exceptions included. It holds a reference to listed, so it
    // also covers entries added later, and spares those that commit has erased because their
    // folders are still there.
    struct Unlist {
        PurgePendingList& List;
        std::vector<PurgePendingList::Item>& Items;
        ~Unlist() { List.Remove(Items); }
    } unlist{list, listed};
    auto isListed = [&listed](const PurgePendingList::Item& i) {
        return std::any_of(listed.begin(), listed.end(), [&i](const PurgePendingList::Item& l) {
            return l.WorkgroupID == i.WorkgroupID && l.Key == i.Key;
        });
    };

    std::unique_ptr<Transaction> tx;
    std::vector<PurgePendingList::Item> items;
    const std::size_t groupStart = index_;
    std::string current;
    int inGroup = 0;
    bool finished = false;

    auto txStarted = std::chrono::steady_clock::now();
    int txMessages = 0;
    double lastCheckMs = 0, slowestStepMs = 0;
    // Ends the open transaction and then removes its folders; without one it does nothing, so
    // callers need not ask. The order matters: a folder goes after its message's delete is
    // committed, since a rollback could not bring the files back.
    auto commit = [&] {
        if (!tx)
            return;
        // On a renewed session the group's deletes are already lost; committing would count them
        // as done and remove the folders of messages that still exist.
        if (!conn_.InTransaction())
            throw DatabaseError(DbErrorKind::ConnectionLost, 0, "the session went with the open transaction");
        // The measured end covers the late additions to the list and the commit, but not the
        // folder removals, which come after it.
        const auto ending = std::chrono::steady_clock::now();
        std::vector<PurgePendingList::Item> extra;
        for (const auto& i : items)
            if (!isListed(i))
                extra.push_back(i);
        if (!extra.empty()) {
            list.Add(extra);
            listed.insert(listed.end(), extra.begin(), extra.end());
        }
        tx->Commit();
        tx.reset();
        recentStepsMs_[nextEnd_ % recentStepsMs_.size()] = slowestStepMs;
        // The index moves on in this statement alone, so a group's slowest step and its end are
        // stored under the same count.
        recentEndsMs_[nextEnd_++ % recentEndsMs_.size()] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ending).count();
        if (options_.OnGroupCommitted)
            options_.OnGroupCommitted(
                txMessages,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - txStarted).count());
        txMessages = 0;
        // The hold ends with the commit, so the parser need not wait for the folder removals
        // below.
        control_.PurgeInProgress = false;
        // Outside the transaction and before the next group opens: removals
        // running beside a group (a thread of their own, at this thread's low
        // priority) competed with its statements and made groups several
        // times longer. A folder that stays stays listed for the next start.
        for (const auto& s : RemoveBodyFolders(list, root, items))
            listed.erase(std::remove_if(listed.begin(), listed.end(),
                                        [&s](const PurgePendingList::Item& l) {
                                            return l.WorkgroupID == s.WorkgroupID && l.Key == s.Key;
                                        }),
                         listed.end());
        // One call can commit twice, as a wait for the message list splits the group; folders
        // already handled must not be taken up again.
        items.clear();
        // A commit starts the count afresh, so TransientLimit applies to failures in a row.
        transientFails_ = 0;
    };

    try {
        if (folders) {
            conn_.Connect();
            Query q(conn_, "QryThread3Read");
            q.SQL.Add("select WorkgroupID from wgheaders where MessageRef=:Ref");
            int taken = 0;
            // Counts as the loop below does, leaving out skipped keys: with a GroupSize of 3 and
            // the batch A, B, C, D, E, where B is skipped, A, C and D are listed.
            for (std::size_t i = index_; i < batch_.size() && taken < options_.GroupSize; ++i) {
                const std::string& key = batch_[i].Key;
                if (key.empty() || skipped_.count(key))
                    continue;
                ++taken;
                q.ParamByName("Ref").SetString(key);
                q.Open();
                // A missing header or an empty workgroup is listed as 0. If the purge then finds
                // another workgroup, the pair does not match and commit adds the right one.
                const std::int64_t wg = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
                q.Close();
                listed.push_back({wg, key});
            }
            list.Add(listed);
        }
        while (index_ < batch_.size()) {
            // Leaving the loop leads to the commit below, so a stop or a pause keeps what the
            // group has already purged.
            if (StopRequested() || control_.PauseAllThreads.load() || ErrorStop.load())
                break;
            // An abort keeps the messages purged so far. Clearing purgeDone_ means that the
            // aborted purge by itself leads to no optimize.
            if (control_.PurgeAbortRequested.load()) {
                commit();
                purgeDone_ = false;
                control_.PurgeAbortRequested = false;
                WriteLog("Aborting purge process");
                DropBatch();
                return true;
            }
            const int percent = static_cast<int>(index_ * 100 / batch_.size());
            // Redraws when the whole percentage changes. In a batch of 400 that is each fourth
            // message: index 3 gives 0, index 4 gives 1, and with a TrashCount of 900 the count
            // shown is then 896.
            if (percent != lastPercent_) {
                lastPercent_ = percent;
                PendingCount = TrashCount.load() - static_cast<std::int64_t>(index_);
                ShowStatus();
            }
            const Request req = batch_[index_];
            // Moved on before the work is done, which is why the handler below sets it back to
            // groupStart for a retry.
            ++index_;
            if (index_ == batch_.size()) {
                WriteLog("Finishing purge process");
                finished = true;
            }
            // Names the message to which the handler charges a failure.
            current = req.Key;
            if (req.Key.empty() || skipped_.count(req.Key))
                continue;
            WriteLog("Purging " + req.Key);
            // Thrown here so that a session lost while logging takes the same road as one lost in
            // the purge: rollback, then a retry of the group.
            if (!logLost_.empty()) {
                const std::string lost = std::move(logLost_);
                logLost_.clear();
                throw DatabaseError(DbErrorKind::ConnectionLost, 0, lost);
            }
            // WriteLog may have set it just now, through R3.
            if (ErrorStop.load())
                break;
            // Checked before each message: the parser gets the tables after a commit, and this
            // message, not yet purged, stays in purgedata for a later load.
            if (control_.ParserBusy.load()) {
                commit();
                WriteLog("Aborting purge process (parser)");
                DropBatch();
                return true;
            }
            if (control_.MessageListSorting.load()) {
                // No header row goes while the message list loads.
                commit();
                // After the wait the same message goes on below, in a new transaction; inGroup is
                // not reset, so both parts count towards one GroupSize.
                WaitForList();
                if (StopRequested())
                    break;
            }
            // Opened for the first message that is really purged, so a run of skipped keys opens
            // none. The clock starts here too, leaving out the reading of workgroups and any wait
            // for the list.
            if (!tx) {
                conn_.Connect();
                txStarted = std::chrono::steady_clock::now();
                lastCheckMs = slowestStepMs = 0;
                tx = std::make_unique<Transaction>(conn_);
                control_.PurgeInProgress = true;
            }
            // Never outside the group's transaction (a session renewed under it).
            if (!conn_.InTransaction())
                throw DatabaseError(DbErrorKind::ConnectionLost, 0, "the session went with the open transaction");
            const PurgeResult r = PurgeOneMessage(conn_, req.JobType, req.Key, stores);
            ++txMessages;
            if (r.Outcome == PurgeOutcome::Purged) {
                ++Purged;
                if (!r.Folder.empty())
                    items.push_back({r.WorkgroupID, req.Key});
            } else if (r.Outcome == PurgeOutcome::LiveDropped) {
                LogEvent(kModule, "Trash entry of a restored message dropped: " + req.Key);
            }
            // A message that goes through loses its earlier failure.
            failures_.erase(req.Key);
            if (options_.AfterMessage)
                options_.AfterMessage(req.Key);
            // The group's time includes one more message and its end (the
            // pending list and the commit): the longest of each over the
            // last few groups, up to half the time, is kept for them, since
            // a server's messages and commits vary.
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - txStarted).count();
            // ms counts from the start of the transaction, so the difference to the last check is
            // the time of this one message.
            slowestStepMs = std::max(slowestStepMs, ms - lastCheckMs);
            lastCheckMs = ms;
            const double roomMs = *std::max_element(recentEndsMs_.begin(), recentEndsMs_.end()) +
                                  std::max(slowestStepMs, *std::max_element(recentStepsMs_.begin(), recentStepsMs_.end()));
            // With a GroupMs of 200, 120 ms used, a longest end of 30 and a slowest step of 55,
            // the room is 85 and 205 ends the group. A room of 150 is cut to 100, so such a group
            // still gets 100 ms of work.
            if (++inGroup >= options_.GroupSize || ms + std::min(roomMs, options_.GroupMs / 2) >= options_.GroupMs)
                break;
        }
        commit();
    } catch (const std::exception& e) {
        // The rollback comes before any report, since R1 and the log may use the database or wake
        // other threads.
        if (tx) {
            tx->Rollback();
            tx.reset();
        }
        control_.PurgeInProgress = false;
        // A PurgeStepError says which table failed and why; for any other exception PURGEDATA is
        // taken as the table.
        const auto* step = dynamic_cast<const PurgeStepError*>(&e);
        const std::string description = step ? step->Description : std::string(kReadPurgeData);
        const std::string table = step ? step->Table : std::string("PURGEDATA");
        const DbErrorKind kind = step ? step->Kind : KindOf(e);
        const bool transient = kind == DbErrorKind::ConnectionLost || kind == DbErrorKind::Busy ||
                               kind == DbErrorKind::TransactionRolledBack;
        // With a limit of 3 the first two failures in a row are retried and the third is treated
        // as a failure of the message.
        if (transient && ++transientFails_ < options_.TransientLimit) {
            // Nothing is damaged: the group is tried again on a new session.
            conn_.Disconnect();
            index_ = groupStart;
            // The pause doubles with each failure: 100 ms after the first, 200 after the second,
            // up to 3200 from the sixth on. SQL Server alone waits; the other engines try again at
            // once.
            const long pause = std::min<long>(5000, 50L << std::min(transientFails_, 6));
            if (conn_.EngineKind() == Engine::MSSQL)
                WaitOn(control_.DeleteEvent, pause);
            return true;
        }
        transientFails_ = 0;
        if (step && step->BodyRows) {
            R1(kPurgeStep, description, table, e.what());
            return false;
        }
        // The first failure of a key asks for a repair and drops the batch. If the key fails again
        // without a success between, it is skipped, and the group starts over without it.
        if (++failures_[current] >= 2) {
            // Retired until the program restarts: no second repair.
            skipped_.insert(current);
            failures_.erase(current);
            StepName = kPurgeStep;
            ErrorDescription = "Purge of " + current + " failed twice; passed over until restart";
            LastError = e.what();
            LogPurgeError();
            index_ = groupStart;
            return true;
        }
        R1(kPurgeStep, description, table, e.what());
        DropBatch();
        return true;
    }
    // finished is set before the last message is handled, but a failure returns above, so the
    // batch is dropped here after its last group has gone through.
    if (finished)
        DropBatch();
    return true;
}

// Most branches end in a continue, so stop, pause, ErrorStop and the parser are looked at again
// between any two groups and after each wait.
void TDelete::Execute() {
    Thread::LowerCurrentPriority(options_.NiceDelta);
    lastReconnect_ = Clock();
    PendingCount = 0;
    // Runs at most twice: a second attempt follows when the first met a lost or busy database and
    // the session is open again. It must come before the first purge, as it sets transactional_
    // and settles the folders an earlier run left on the list.
    for (int attempt = 0;; ++attempt) {
        try {
            conn_.Connect();
            transactional_ = TrashIsTransactional(conn_);
            PurgePendingList& list = options_.Pending ? *options_.Pending : SharedPurgePendingList();
            list.Recover(conn_, BodiesRoot());
        } catch (const DatabaseError& e) {
            // A lost or busy database is no failure of the check: it is
            // reported once for every thread. A session opened again at
            // once checks again; else the list waits for the next start.
            if (!ReportDatabaseTrouble(control_, conn_, e)) {
                LogError(kModule, "Starting", "Unable to check the folders of an unfinished purge", e.what());
            } else if (attempt == 0 && conn_.Connected() && !control_.DatabaseOutage) {
                continue;
            } else {
                LogEvent(kModule, "The folders of an unfinished purge are checked at the next start (" +
                                      std::string(e.what()) + ")");
            }
        } catch (const std::exception& e) {
            LogError(kModule, "Starting", "Unable to check the folders of an unfinished purge", e.what());
        }
        break;
    }
    for (;;) {
        ++Turns;
        StepName = "Top";
        logLost_.clear();
        ErrorDescription = "Unknown Error";
        LastError.clear();
        control_.DeleteThreadRunning = true;
        // Reset before the work is looked for: a request that arrives during the turn sets the
        // event again, and the wait at the end of the turn returns at once.
        control_.DeleteEvent.Reset();
        control_.DeleteStatus.Set(kStatusRunning);
        Converting = false;
        if (StopRequested()) {
            control_.DeleteStatus.Set(kStatusStopped);
            break;
        }
        if (control_.PauseAllThreads.load()) {
            control_.DeleteStatus.Set(kStatusPaused);
            // The rows are read afresh after the pause. The wait is cut into seconds, so the flags
            // are seen even if no event comes.
            DropBatch();
            while (control_.PauseAllThreads.load() && !StopRequested())
                WaitOn(control_.ResumeEvent, 1000);
            continue;
        }
        if (ErrorStop.load()) {
            control_.DeleteStatus.Set(kStatusStopped);
            break;
        }
        if (control_.ParserBusy.load()) {
            // A batch under way ends here as it does between two messages of
            // a group: the parser busy after a group's last message is the
            // same event.
            if (!batch_.empty()) {
                WriteLog("Aborting purge process (parser)");
                DropBatch();
            }
            WaitOn(control_.DeleteEvent, options_.ParserWaitMs);
            continue;
        }
        const Engine engine = conn_.EngineKind();
        const double renew = engine == Engine::MySQL ? options_.MySqlRenewHours
                             : engine == Engine::MSSQL ? options_.MsSqlRenewHours
                                                       : 0;
        // Clock() counts in days, so 6 hours are 0.25. The check stands between groups, where no
        // transaction is open that a new session would lose.
        if (renew > 0 && Clock() > lastReconnect_ + renew / 24.0) {
            Reconnect();
            continue;
        }
        if (!batch_.empty()) {
            if (!TakeGroup())
                break;
            continue;
        }
        Loading = false;
        ShowStatus();
        lastPercent_ = -1;
        index_ = 0;
        try {
            // The first turn after a batch. If approved keys remain, the count is renewed and the
            // thread rests for BatchGapMs before the next load; if none do, the next turn takes
            // the usual way to the empty load that ends the purge.
            if (batchLoaded_) {
                batchLoaded_ = false;
                if (!MoreApproved())
                    continue;
                UpdateTrashCount();
                ShowStatus();
                WaitOn(control_.DeleteEvent, options_.BatchGapMs);
                continue;
            }
        } catch (const std::exception& e) {
            R1(kCheckStep, kReadPurgeData, "PURGEDATA", e.what());
            continue;
        }
        if (engine == Engine::MSSQL) {
            if (ConvertMarks() > 0) {
                UpdateTrashCount();
                ShowStatus();
                continue;
            }
            if (StopRequested() || ErrorStop.load())
                continue;
        }
        UpdateTrashCount();
        ShowStatus();
        if (ErrorStop.load() || control_.PauseAllThreads.load())
            continue;
        bool loaded = false;
        try {
            loaded = LoadBatch();
        } catch (const std::exception& e) {
            if (engine == Engine::MSSQL)
                R3(kCheckStep, kReadPurgeData, e.what());
            else
                R1(kCheckStep, kReadPurgeData, "PURGEDATA", e.what());
            continue;
        }
        if (!loaded) {
            // purgeDone_ makes this happen once per purge, not at each idle turn. The lines are
            // added before the event is set, so the maintenance thread finds them when it wakes.
            if (purgeDone_) {
                if (control_.PurgeAutoOptimize.load()) {
                    QueueOptimize();
                    control_.DBMaintEvent.Set();
                }
                purgeDone_ = false;
            }
            ++Idles;
            WaitOn(control_.DeleteEvent, options_.IdleWaitMs);
            continue;
        }
        ++Batches;
        WriteLog("Loading purge requests");
        Loading = true;
        ShowStatus();
        batchLoaded_ = true;
        WriteLog("Starting purge process");
        purgeDone_ = true;
        if (options_.AfterLoad)
            options_.AfterLoad();
        // The first group follows in the same turn; later ones are taken at the top of the loop,
        // after the checks.
        if (!TakeGroup())
            break;
    }
    control_.PurgeInProgress = false;
    control_.DeleteThreadRunning = false;
}

// The purge needs a data module that has the T3 connection; without it a placeholder takes the
// thread's place. TDelete works on the module's own connection, so the module must outlive the
// thread.
std::unique_ptr<Thread> MakeDeleteThread(const ThreadHooks& hooks, bool loggingEnabled) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::T3))
        return std::make_unique<PlaceholderThread>(ThreadKind::Delete, hooks);
    DeleteOptions o;
    o.LoggingEnabled = loggingEnabled;
    return std::make_unique<TDelete>(*hooks.control, dm->Conn(Role::T3), o);
}

}  // namespace cvp
