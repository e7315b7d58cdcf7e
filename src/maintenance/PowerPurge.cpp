/*
 * Purges the messages marked as deleted from any of three database engines and removes their body
 * folders. Detach saves the keys of those messages in the table purgework and removes their
 * headers; the later steps find dependent rows through that table, so a run cut short can be
 * finished by the next one. Run fixes the order and drops purgework only after the steps that read
 * it. Folders go on a second thread, which PurgeBodies joins before it logs their fate. Progress
 * is prepared in work fields and published under a mutex for readers on other threads.
 */
#include "maintenance/PowerPurge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/MySQLTools.h"
#include "core/db/Query.h"
#include "core/db/SessionState.h"
#include "core/text/TextUtils.h"
#include "maintenance/EngineMaintenance.h"
#include "maintenance/FolderRemoval.h"
#include "schema/Schema108.h"
#include "services/JobServices.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

constexpr const char* kModule = "ThreadPowerPurge";
// Both folder paths use this size: the folder thread looks at its stop flag once per page, and the
// page loop of PurgeBodies reads this many keys at a time.
constexpr int kBodyPage = 5000;
constexpr std::size_t kPublishedCap = 10000;
// Used as a lower bound only: the greatest() in Detach leaves a server alone that already allows
// more.
constexpr std::int64_t kMyIsamSortBuffer = 512LL * 1024 * 1024;
// Sessions a table copy may lose before the run ends (kept for the next).
constexpr int kCopySessions = 3;

std::string NowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the text does not fit, which gives an empty string here and not a
    // cut one.
    const std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
    return std::string(buf, n);
}

// Only an absolute root other than "/" is ever emptied.
bool UsableBodiesRoot(const std::string& root) {
    if (root.empty())
        return false;
    const std::filesystem::path p(root);
    // For "/" relative_path() is empty, so the root directory is refused; "/data/bodies" gives
    // "data/bodies" and passes.
    return p.is_absolute() && p.relative_path() != std::filesystem::path();
}

// One purged message's body folder: its size and whether it went.
struct FolderRemoval {
    // Full path for the log; stays empty when the folder did not exist.
    std::string folder;
    bool existed = false;
    bool removed = false;
    std::int64_t bytes = 0;
};

// The folders of a page of purged messages, removed side by side (the file
// system's waits dominate); results in page order. Links go as links, and a
// workgroup folder that is a link is never entered.
std::vector<FolderRemoval> RemoveFolders(BodyFolderRemover& remover, const std::string& root,
                                         const std::vector<std::pair<std::int64_t, std::string>>& page) {
    // Sized before the threads start: each call writes to its own out[i] only, so no lock is
    // needed.
    std::vector<FolderRemoval> out(page.size());
    ForEachSideBySide(page.size(), kFolderRemovalThreads, [&](std::size_t i) {
        const FolderRemoved r = remover.Remove(page[i].first, MD5Hex(page[i].second), true);
        out[i].existed = r.Existed;
        out[i].removed = r.Removed;
        out[i].bytes = r.Bytes;
    });
    for (std::size_t i = 0; i < page.size(); ++i)
        if (out[i].existed)
            out[i].folder = BodyFolder(root, page[i].first, page[i].second).string();
    // The page's removals are made durable before the caller logs them and asks for the next page.
    remover.Sync();
    return out;
}

}  // namespace

// The purged messages' body folders, removed on a thread of their own while
// the table steps run: both mostly wait (the folders on the disk), seldom on
// each other. The keys are read once after the detach and kept compactly
// (workgroup and folder name); the bodies step waits for the end and writes
// the log lines in key order, as a removal page by page would.
struct PurgeFolderWork {
    struct Target {
        std::int64_t Workgroup;
        // The 32 hex digits without a terminating zero, so readers must pass the size along with
        // data().
        std::array<char, 32> Name;
    };
    struct Result {
        // Position in Targets, which therefore must keep its order for as long as Results is read.
        std::size_t Index;
        bool Removed;
        std::int64_t Bytes;
    };
    std::vector<Target> Targets;
    std::vector<Result> Results;  // folders that existed; read after the thread ended
    // Looked at between pages only, so a stop can still wait for up to 5000 folders already in
    // work.
    std::atomic<bool> Stop{false};
    // Whatever Run caught, for PurgeBodies to rethrow on the purge thread; an exception leaving a
    // thread's function would end the program.
    std::exception_ptr Error;
    std::thread Worker;

    // The worker uses the members of this object, so it has to end before they do. Stop is set
    // first here, unlike the plain join in PurgeBodies: folders not reached yet stay on disk.
    ~PurgeFolderWork() {
        Stop = true;
        if (Worker.joinable())
            Worker.join();
    }

    // Removes the folders of Targets page by page and notes those that existed. It runs on Worker
    // and touches neither the database nor the log; firstFolder is called once, on this thread,
    // after the first page that held an existing folder was removed.
    void Run(const std::filesystem::path& root, const std::function<void()>& firstFolder) {
        try {
            BodyFolderRemover remover(root);
            std::vector<FolderRemoved> out;
            bool first = true;
            for (std::size_t from = 0; from < Targets.size() && !Stop.load(); from += kBodyPage) {
                const std::size_t n = std::min<std::size_t>(kBodyPage, Targets.size() - from);
                out.assign(n, FolderRemoved());
                // Returns only after its helpers have joined, so out is complete and no longer
                // written to when it is read below.
                ForEachSideBySide(n, kFolderRemovalThreads, [&](std::size_t i) {
                    const Target& t = Targets[from + i];
                    out[i] = remover.Remove(t.Workgroup, std::string_view(t.Name.data(), t.Name.size()), true);
                });
                remover.Sync();
                // Appended by this thread alone and in the order of Targets, whatever order the
                // removals ended in.
                for (std::size_t i = 0; i < n; ++i) {
                    if (!out[i].Existed)
                        continue;
                    // The index counts over all pages: from 5000 and i 7 give 5007.
                    Results.push_back({from + i, out[i].Removed, out[i].Bytes});
                    if (first) {
                        first = false;
                        firstFolder();
                    }
                }
            }
        } catch (...) {
            Error = std::current_exception();
        }
    }
};

TPowerPurge::TPowerPurge(Connection& conn, PowerPurgeOptions options)
    : Thread("TPowerPurge"), conn_(conn), o_(std::move(options)) {}

TPowerPurge::~TPowerPurge() {
    // The purge thread uses folderWork_ and the log, so it must have ended before they are
    // released. Both are normally gone by then, as Run clears them itself.
    Join();
    folderWork_.reset();
    CloseLog();
}

int TPowerPurge::Percent() const {
    std::lock_guard lock(mutex_);
    return percent_;
}

std::string TPowerPurge::StatusText() const {
    std::lock_guard lock(mutex_);
    return statusText_;
}

std::vector<std::pair<int, std::string>> TPowerPurge::PublishedSteps() const {
    std::lock_guard lock(mutex_);
    return published_;
}

std::string TPowerPurge::FormatByteSize(std::int64_t value) {
    const char dec = UserNumberFormat().decimalSeparator;
    const double v = static_cast<double>(value);
    // The comparisons are strict: exactly 1024 is still shown as "1024 Bytes", and exactly 1048576
    // is still divided by 1024 and shown in KB.
    if (value > 1073741824)
        return FixedText(v / 1073741824.0, 18, 1, dec) + " GB";
    if (value > 1048576)
        return FixedText(v / 1048576.0, 18, 1, dec) + " MB";
    if (value > 1024)
        return FixedText(v / 1024.0, 18, 1, dec) + " KB";
    return std::to_string(value) + " Bytes";
}

void TPowerPurge::Execute() {
    LowerCurrentPriority();
    Run();
}

// --- log, progress, errors ---------------------------------------------------

void TPowerPurge::OpenLog() {
    logPath_ = (o_.DataFolder / "PowerPurge.log").string();
    // Mode "w" discards the log of the run before. If the file cannot be opened, log_ stays null,
    // the purge goes on, and LogRaw reports each line it could not write.
    log_ = std::fopen(logPath_.c_str(), "w");
    if (!log_)
        LogPurgeError("PowerPurge", "Unable to create " + logPath_, std::generic_category().message(errno));
}

void TPowerPurge::LogRaw(const std::string& line) {
    const std::string text = line + "\n";
    // Flushed after every line, so the lines written so far have left the program's buffer if the
    // process ends abruptly.
    if (!log_ || std::fwrite(text.data(), 1, text.size(), log_) != text.size() || std::fflush(log_) != 0)
        LogPurgeError("PowerPurge", "Unable to write to " + logPath_,
                      log_ ? std::generic_category().message(errno) : std::string("the log is not open"));
}

void TPowerPurge::Log(const std::string& text) { LogRaw(NowText() + text); }

void TPowerPurge::CloseLog() {
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

void TPowerPurge::Publish() {
    // The work fields belong to the purge thread; these copies are what Percent, StatusText and
    // PublishedSteps hand to other threads. Once the list holds kPublishedCap entries it stops
    // growing, while percentage and text are still updated.
    std::lock_guard lock(mutex_);
    percent_ = workPercent_;
    statusText_ = workText_;
    if (published_.size() < kPublishedCap)
        published_.emplace_back(percent_, statusText_);
}

void TPowerPurge::ProgressStep() {
    // Computed before the counter is raised: with total_ 15 and counter_ 3 the step shows 20
    // percent. The value becomes visible only with the next SetText, so callers pair the two.
    workPercent_ = total_ > 0 ? counter_ * 100 / total_ : 0;
    ++counter_;
}

void TPowerPurge::SetText(const std::string& text) {
    workText_ = text;
    Publish();
}

void TPowerPurge::LogPurgeError(const std::string& source, const std::string& description, const std::string& text) {
    LogError(kModule, source, description, text);
}

void TPowerPurge::At(const std::string& point) {
    // The callback is optional. The point "folder" may be reported from the folder thread, the
    // others come from the purge thread, so a callback must cope with both.
    if (o_.Checkpoint)
        o_.Checkpoint(point);
}

// --- statements ---------------------------------------------------------------

void TPowerPurge::Exec(const std::string& sql, bool idempotent) {
    Query q(conn_, "QryPowerPurgeWrite");
    q.SQL.SetText(sql);
    // Marks a statement that may be sent a second time without harm, such as a delete by key or a
    // drop with "if exists". Filling a copy, building its keys and the rename go without the mark,
    // because a repeat would not end in the same state.
    q.SetIdempotent(idempotent);
    q.ExecSQL();
}

std::int64_t TPowerPurge::Count(const std::string& sql) {
    Query q(conn_, "QryPowerPurgeRead");
    q.SQL.SetText(sql);
    q.Open();
    // A result without rows counts as 0; otherwise the first field of the first row is taken.
    const std::int64_t n = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return n;
}

// The rows of `table` that belong to a message being purged.
std::string TPowerPurge::DeleteOwned(const std::string& table, const std::string& column) const {
    // SQLite has no delete with a join, hence the subselect. Elsewhere, wgmessage and HeaderID
    // give "delete wgmessage from wgmessage inner join purgework on
    // purgework.MessageRef=wgmessage.HeaderID".
    if (Ads())
        return "delete from " + table + " where " + column + " in (select MessageRef from purgework)";
    return "delete " + table + " from " + table + " inner join purgework on purgework.MessageRef=" + table + "." +
           column;
}

// The rows of `table` whose message has no header at all.
std::string TPowerPurge::DeleteOrphans(const std::string& table, const std::string& column) const {
    // Looks at wgheaders as it stands now. After Detach the purged headers are gone, so this also
    // catches rows of purged messages that DeleteOwned did not remove.
    return "delete from " + table + " where not exists (select 1 from wgheaders h where h.MessageRef=" + table + "." +
           column + ")";
}

// --- the run ------------------------------------------------------------------

void TPowerPurge::Run() {
    failed_ = false;
    workPercent_ = 0;
    workText_ = "Please wait...";
    OpenLog();
    LogRaw("PowerPurge started: " + NowText());
    optimizeList_.clear();
    workgroups_.clear();
    methods_.clear();
    Log(": Initializing new database session...");
    bool connected = false;
    try {
        // The run begins on a fresh session. If Connect throws, all database steps are skipped,
        // but the log is still closed and the failure still reported below.
        conn_.Disconnect();
        conn_.Connect();
        connected = true;
    } catch (const std::exception& e) {
        failed_ = true;
        LogPurgeError("PowerPurge", Ads() ? "Unable to connect to: " + (o_.DataFolder / "Data" / "Corvane.add").string()
                                          : std::string("Unable to connect to database"),
                      e.what());
    }
    if (connected) {
        try {
            // Has to come first: it fills workgroups_, which PurgePartsTables walks through, and
            // sets the total behind the percentages.
            GatherWorkgroups();
            Detach();
            // Needs the keys that Detach has put into purgework, and starts before the table steps
            // so that the disk work runs beside them.
            StartFolderWork();
            PurgePartsTables();
            PurgeDependents("wgmessage", {": Purging wgmessage...", "Purging wgmessage...",
                                          ": Purge complete for wgmessage...", ": Purge failed for wgmessage...",
                                          "Cleaning up wgmessage records...",
                                          ": Checking for orphaned records in wgmessage...",
                                          ": Check for orphaned records completed for wgmessage...",
                                          ": Check for orphaned records failed for wgmessage..."});
            PurgeDependents("wgattach", {": Purging wgattach...", "Purging wgattach...",
                                         ": Purge completed for wgattach...", ": Purge failed for wgattach...",
                                         "Cleaning up wgattach records...",
                                         ": Checking for orphaned records in wgattach...",
                                         ": Orphaned record check completed for wgattach...",
                                         ": Orphaned record check failed for wgattach..."});
            // Bodies, headers and purgedata follow in this order on every engine; only the place
            // of CheckSets among them differs.
            if (MsSql()) {
                CheckSets();
                PurgeBodies();
                PurgeHeaders();
                TruncatePurgeData();
            } else if (MySql()) {
                PurgeBodies();
                PurgeHeaders();
                TruncatePurgeData();
                CheckSets();
            } else {
                PurgeBodies();
                PurgeHeaders();
                CheckSets();
                TruncatePurgeData();
            }
            DropFinishedSets();
            // From here on the next run has nothing to resume. An exception in any step above
            // skips this line and leaves the keys in place.
            DropWorkTable();
            At("end");
            workPercent_ = 100;
            if (o_.Optimize) {
                Log(MsSql() ? ": Optimizing database started..." : ": Optimizing tables started...");
                OptimizeTables();
                Log(MsSql() ? ": Optimizing database finished..." : ": Optimizing tables finished...");
            }
            LogRaw("PowerPurge finished: " + NowText());
        } catch (const RunEnded&) {
            // Marks the run as failed but, unlike the handler below, writes neither an error entry
            // nor a log line.
            failed_ = true;
        } catch (const std::exception& e) {
            failed_ = true;
            LogPurgeError("PowerPurge", "PowerPurge encountered an error...", e.what());
            // The messages it detached stay in purgework: the next run finishes them.
            Log(": PowerPurge not done; what is left is kept for the next PowerPurge...");
        }
        // PurgeBodies has already released it in a run that got past that step; otherwise this
        // stops the worker after its current page and waits for it.
        folderWork_.reset();  // a run cut short: what is left goes in the next one
        // Undoes what an interrupted step had not committed, before the session is given up.
        if (conn_.InTransaction())
            conn_.Rollback();
        conn_.Disconnect();
    }
    workgroups_.clear();
    sortBuffer_.reset();
    CloseLog();
    // An unattended run tells of a purge that did not do all it should.
    if (failed_ && o_.Failed)
        o_.Failed();
}

void TPowerPurge::StepFailed(const std::string& text) {
    // Notes the failure without ending the run: the following steps still execute, and Run calls
    // o_.Failed at its end.
    failed_ = true;
    Log(text);
}

void TPowerPurge::KeepSortBuffer() {
    // Set by Detach for MyISAM tables only, so on other engines and with InnoDB the call does
    // nothing.
    if (!sortBuffer_)
        return;
    try {
        sortBuffer_->Ensure();
    } catch (const std::exception&) {
        // a server that refuses keeps its own size
    }
}

void TPowerPurge::GatherWorkgroups() {
    Log(": Gathering Workgroups...");
    // Added by hand, ahead of the identifiers read from the table, so that the parts table of
    // workgroup 0 is purged as well.
    workgroups_.push_back("0");
    Query q(conn_, "QryPowerPurgeRead");
    q.SQL.SetText("select WorkgroupID from workgroups where IsFolder=0 order by WorkgroupID");
    for (q.Open(); !q.Eof(); q.Next()) {
        try {
            workgroups_.push_back(std::to_string(q.Fields(0).AsInteger()));
        } catch (const std::exception&) {
            // an unreadable row is skipped
        }
    }
    q.Close();
    Log(": Found " + std::to_string(workgroups_.size()) + " Workgroups...");
    // The five further steps are wgmessage, wgattach, bodies, headers and purgedata, each with one
    // ProgressStep. Ten workgroups give a total of 15; a new step with its own ProgressStep must
    // be added to this number.
    total_ = static_cast<int>(workgroups_.size()) + 5;
    // With 15 steps the last one shows 15 * 100 / 15 = 100 percent on the embedded database and 14
    // * 100 / 15 = 93 on the others, until Run sets 100.
    counter_ = Ads() ? 1 : 0;
}

void TPowerPurge::Detach() {
    // Detach makes purgework the one list of what is to be purged, then removes the headers,
    // purgedata entries and download jobs of those messages. Except with MyISAM this is one
    // transaction: keys saved and headers gone, or neither.
    myIsam_ = false;
    if (MySql()) {
        // A rebuild cut off before or after its rename leaves these behind;
        // the parts table itself is whole either way.
        {
            // The names are collected and the query closed before the first drop, which runs on
            // the same connection. The pattern covers every name SwapInCopies makes: tpurge,
            // tpurge2, and both with _old. A name holding a backtick would break the quoting of
            // the drop and is passed over.
            std::vector<std::string> stale;
            Query q(conn_, "QryPowerPurgeRead");
            q.SQL.SetText("select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA=database() and "
                          "TABLE_NAME like 'tpurge%'");
            for (q.Open(); !q.Eof(); q.Next())
                if (q.Fields(0).AsString().find('`') == std::string::npos)
                    stale.push_back(q.Fields(0).AsString());
            q.Close();
            for (const std::string& table : stale)
                Exec("drop table if exists `" + table + "`", true);
        }
        // The work table gets the engine of wgheaders. With InnoDB for both, saving the keys and
        // deleting the headers can share a transaction; anything else is treated as MyISAM.
        std::string engine = "MyISAM";
        {
            Query q(conn_, "QryPowerPurgeRead");
            q.SQL.SetText("select ENGINE from information_schema.TABLES where TABLE_SCHEMA=database() and "
                          "TABLE_NAME='wgheaders'");
            q.Open();
            if (!q.Eof() && SameTextAscii(q.Fields(0).AsString(), "InnoDB"))
                engine = "InnoDB";
            q.Close();
        }
        Exec("create table if not exists purgework (MessageRef varchar(255) not null primary key, "
             "WorkgroupID int not null default 0, Retrieved int not null default 0) ENGINE=" +
                 engine,
             true);
        myIsam_ = engine == "MyISAM";
        if (myIsam_) {
            // The table rebuilds sort their keys: room for a parts table's
            // keys in one pass (the session's own setting, freed at its end,
            // and set again on a new session before the next rebuild).
            sortBuffer_ = std::make_unique<SessionState>(
                conn_,
                std::vector<std::string>{"set session myisam_sort_buffer_size=greatest(@@myisam_sort_buffer_size, " +
                                         std::to_string(kMyIsamSortBuffer) + ")"});
            KeepSortBuffer();
        }
    } else if (Ads()) {
        Exec("create table if not exists purgework (MessageRef text not null primary key, WorkgroupID integer not null "
             "default 0, Retrieved integer not null default 0)",
             true);
    } else {
        Exec("if object_id('purgework') is null create table purgework (MessageRef varchar(255) not null primary key, "
             "WorkgroupID int not null default 0, Retrieved int not null default 0)",
             true);
    }
    // Rows here come from a run that never reached DropWorkTable. Keys whose header is already
    // gone stay, since their other rows may still exist; only a message whose header is present
    // and no longer marked is taken off the list.
    if (Count("select count(*) from purgework") > 0) {
        Log(": Finishing an interrupted PowerPurge...");
        // A message restored since the cut is no longer purged.
        Exec("delete from purgework where exists (select 1 from wgheaders h where h.MessageRef=purgework.MessageRef "
             "and h.IsDeleted<>1)",
             true);
    }
    // MyISAM has no transaction (and its copies' DDL would end one): a
    // session lost there must be free to open a new one.
    std::optional<Transaction> t;
    // Left empty for MyISAM on MariaDB, where each statement takes effect at once; the commit at
    // the end is then skipped too.
    if (!(MySql() && myIsam_))
        t.emplace(conn_);
    // Keys of an interrupted run may be present already. Each engine's form skips those, so the
    // primary key does not make the statement fail and only newly marked messages are added.
    if (Ads())
        Exec("insert or ignore into purgework (MessageRef, WorkgroupID, Retrieved) select MessageRef, WorkgroupID, "
             "Retrieved from wgheaders where IsDeleted=1",
             true);
    else if (MySql())
        Exec("insert ignore into purgework (MessageRef, WorkgroupID, Retrieved) select MessageRef, WorkgroupID, "
             "Retrieved from wgheaders where IsDeleted=1",
             true);
    else
        Exec("insert into purgework (MessageRef, WorkgroupID, Retrieved) select h.MessageRef, h.WorkgroupID, "
             "h.Retrieved from wgheaders h where h.IsDeleted=1 and not exists (select 1 from purgework p where "
             "p.MessageRef=h.MessageRef)",
             true);
    At("detach");
    // The messages' download jobs go with their headers.
    DropJobsOf(conn_, "select MessageRef from purgework", [](Query&) {});
    // The header deletes ask for IsDeleted=1 once more, so being listed in purgework is not enough
    // to lose a header.
    if (Ads()) {
        Exec("delete from purgedata where JobParams in (select MessageRef from purgework)", true);
        Exec("delete from wgheaders where IsDeleted=1 and MessageRef in (select MessageRef from purgework)", true);
    } else if (MySql() && myIsam_) {
        DetachMyIsam();
    } else {
        Exec("delete purgedata from purgedata inner join purgework on purgework.MessageRef=purgedata.JobParams", true);
        Exec("delete wgheaders from wgheaders inner join purgework on purgework.MessageRef=wgheaders.MessageRef "
             "where wgheaders.IsDeleted=1",
             true);
    }
    // The keys and the deletes become permanent together. An exception before this point leaves
    // the headers in place, and Run rolls back whatever is still open.
    if (t)
        t->Commit();
}

// MyISAM has no transaction: the keys are in purgework already, and what
// follows is whole or finished by the next run. Deleting half of a large
// wgheaders row by row updates each of its many keys per row; copies of the
// kept headers and Trash entries build them by sort, and one rename swaps
// both tables in at once.
void TPowerPurge::DetachMyIsam() {
    // The work table's own count (kept by MyISAM) stands in for a join's:
    // in a first run it is the deleted headers exactly; finishing a cut run,
    // it can only be more, which costs a copy where a delete would do.
    const std::int64_t doomed = Count("select count(*) from purgework");
    // With 1000 headers, 499 doomed ones are deleted row by row, while 500 or more lead to the
    // copy. Zero is tested separately because with one header or none the half is 0 and "less
    // than" would fail, forcing a needless copy.
    if (doomed == 0 || doomed < Count("select count(*) from wgheaders") / 2) {
        Exec("delete purgedata from purgedata inner join purgework on purgework.MessageRef=purgedata.JobParams", true);
        Exec("delete quick wgheaders from wgheaders inner join purgework on "
             "purgework.MessageRef=wgheaders.MessageRef where wgheaders.IsDeleted=1",
             true);
        return;
    }
    // MessageRef is unique in purgework, so the join yields each entry at most once and equal
    // counts mean that every entry goes. The select then stays empty and SwapInCopies puts an
    // empty table in place without copying anything.
    const std::int64_t entryCount = Count("select count(*) from purgedata");
    const bool allEntries =
        entryCount == Count("select count(*) from purgedata inner join purgework on "
                            "purgework.MessageRef=purgedata.JobParams");
    const std::string headers = "select wgheaders.* from wgheaders where not (wgheaders.IsDeleted=1 and exists "
                                "(select 1 from purgework w where w.MessageRef=wgheaders.MessageRef))";
    const std::string entries = allEntries ? std::string()
                                           : "select purgedata.* from purgedata where not exists (select 1 from "
                                             "purgework w where w.MessageRef=purgedata.JobParams)";
    // Both tables go in one call so that one rename covers them: headers and their purgedata
    // entries never get out of step.
    SwapInCopies({{"wgheaders", headers}, {"purgedata", entries}});
}

// MariaDB: each table replaced by a copy holding the rows of its select (none
// for an empty one); one rename swaps them all. Cut off before the rename,
// the tables are as they were; after it, the new ones are whole. The stale
// copies are dropped at the start of the next run.
//
// A session that ends during the copy (MyISAM keeps the rows copied so far)
// or while its keys are built (MyISAM marks the copy as crashed) takes
// nothing but the copy: it starts again from the empty copy on a new
// session. Should the rename have been made as its session ended, the tables
// are swapped already, and the copy of the new ones keeps the same rows.
void TPowerPurge::SwapInCopies(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::vector<std::string> old;
    // A lost session starts the whole set of copies again. With kCopySessions at 3, the first and
    // second loss lead to another round and the third is thrown on; any other database error is
    // thrown at once.
    for (int round = 1;; ++round) {
        try {
            std::string rename;
            // Names from a round that was cut off must not be carried into the next one.
            old.clear();
            for (std::size_t i = 0; i < tables.size(); ++i) {
                const auto& [table, keep] = tables[i];
                // The first table uses tpurge and the second tpurge2. The prefix has to stay as it
                // is, because Detach finds leftovers by it.
                const std::string copy = "tpurge" + (i == 0 ? std::string() : std::to_string(i + 1));
                Exec("drop table if exists " + copy, true);
                Exec("drop table if exists " + copy + "_old", true);
                Exec("create table " + copy + " like " + table);
                if (!keep.empty()) {
                    // On MyISAM this suspends the non-unique keys during the insert; enabling them
                    // afterwards builds them in one sort, which is where the larger sort buffer
                    // counts.
                    Exec("alter table " + copy + " disable keys", true);
                    At("copy:" + table + ":fill");
                    Exec("insert into " + copy + " " + keep);
                    // Called for every table and in every round, since a new session starts with
                    // the server's own size.
                    KeepSortBuffer();
                    // Never sent again: a session that ends while MyISAM
                    // builds the keys leaves the copy marked as crashed.
                    // The copy starts again from an empty one instead.
                    Exec("alter table " + copy + " enable keys");
                }
                // For wgheaders and purgedata the list becomes "wgheaders to tpurge_old, tpurge to
                // wgheaders, purgedata to tpurge2_old, tpurge2 to purgedata".
                rename += (rename.empty() ? "" : ", ") + table + " to " + copy + "_old, " + copy + " to " + table;
                old.push_back(copy + "_old");
            }
            At("copy:" + tables.front().first + ":before-rename");
            // One atomic swap: no table is ever missing.
            Exec("rename table " + rename);
            break;
        } catch (const DatabaseError& e) {
            if (!e.IsConnectionLost() || round >= kCopySessions)
                throw;
            Log(": The database session ended during the copy of " + tables.front().first +
                "; the copy starts again...");
        }
    }
    At("copy:" + tables.front().first + ":after-rename");
    // The replaced tables go only after the swap has succeeded. If the run ends here, they are
    // left for the cleanup in Detach.
    for (const std::string& table : old)
        Exec("drop table if exists " + table, true);
}

void TPowerPurge::PurgePartsTables() {
    bool skipRest = false;
    for (const std::string& entry : workgroups_) {
        ProgressStep();
        const std::string table = PartsTableName(std::stoi(entry));
        SetText("Purging " + table + "...");
        // Once PurgePartsTable returns false, the remaining tables are only counted in the
        // progress and not purged; the steps after the parts tables still run.
        if (skipRest)
            continue;
        Log(": Purging " + table + "...");
        if (!PurgePartsTable(table))
            skipRest = true;
    }
}

bool TPowerPurge::PurgePartsTable(const std::string& table) {
    Log(": Counting records in " + table + "...");
    std::int64_t total = 0;
    std::int64_t doomed = 0;
    try {
        // Reads the stored row count instead of scanning the table. Index 0 is the heap and 1 the
        // clustered index; a table has one or the other, so rows are not counted again for each
        // further index. An unknown table sums to null, becomes 0 and is skipped below.
        if (MsSql() && o_.SQLServerMajorVersion >= 9) {
            Query q(conn_, "QryPowerPurgeRead");
            q.SQL.SetText("SELECT SUM (row_count) AS RecCount FROM sys.dm_db_partition_stats WHERE "
                          "object_id=OBJECT_ID(:T) AND (index_id=0 or index_id=1)");
            q.ParamByName("T").SetString(table);
            q.Open();
            total = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
            q.Close();
        } else {
            total = Count(MySql() ? "select count(MessageID) as RecCount from " + table
                                  : "select count(*) as RecCount from " + table);
        }
    } catch (const std::exception&) {
        if (Ads())
            return true;  // a workgroup without its table is skipped
        throw;
    }
    Log(": " + std::to_string(total) + " records found...");
    if (total == 0)
        return true;
    Log(": Counting records to be purged in " + table + "...");
    try {
        // Join and subselect count the same rows, as purgework holds each key once. The result is
        // compared with total to choose the method.
        doomed = Count(Ads() ? "select count(*) as RecCount from " + table +
                                   " where HeaderID in (select MessageRef from purgework)"
                             : "select count(*) as RecCount from " + table + " inner join purgework on "
                                   "purgework.MessageRef=" + table + ".HeaderID");
    } catch (const std::exception&) {
        if (Ads())
            return true;
        throw;
    }
    Log(": " + std::to_string(doomed) + " records found...");
    if (doomed == 0)
        return true;
    std::string method;
    // Of 1000 rows, 1000 doomed means TRUNCATE, 499 means DIRECT and 500 means COPY. SQL Server
    // takes DIRECT for every share short of the whole table.
    if (doomed == total)
        method = "TRUNCATE";
    else if (doomed < total / 2 || MsSql())
        method = "DIRECT";
    else
        method = "COPY";
    methods_.push_back(table + " " + method);
    Log(": Purging records for " + table + " using " + method + " method...");
    // TRUNCATE and COPY return before the orphan check and the optimize list: the table is then
    // empty, or newly built from rows that have a header.
    if (method == "TRUNCATE") {
        // SQLite has no truncate statement; a delete without a condition does the same there.
        Exec(Ads() ? "delete from " + table : "truncate table " + table, true);
        At("parts:" + table);
        if (!MySql())
            Log(": Purge complete for " + table + "...");
        return true;
    }
    if (method == "COPY") {
        CopyTable(table);
        Log(": Purge complete for " + table + "...");
        return true;
    }
    bool keepGoing = true;
    try {
        Exec(DeleteOwned(table, "HeaderID"), true);
        At("parts:" + table);
        Log(": Purge complete for " + table + "...");
    } catch (const std::exception&) {
        // The engines differ on errors: SQL Server ends the run, MariaDB notes the failure and
        // goes on with the next table, and the embedded database notes it and makes the caller
        // skip the remaining parts tables.
        if (MsSql())
            throw;
        StepFailed(": Purge failed for " + table + "...");
        if (Ads())
            keepGoing = false;
    }
    if (o_.OrphanCheck && keepGoing) {
        Log(": Checking for orphaned records in " + table + "...");
        try {
            Exec(DeleteOrphans(table, "HeaderID"), true);
            Log(": Check for orphaned records complete for " + table + "...");
        } catch (const std::exception&) {
            if (MsSql())
                throw;
            StepFailed(": Check for ophaned records failed for " + table + "...");
        }
    }
    if (!MsSql())
        optimizeList_.push_back(table);
    return keepGoing;
}

// Rebuilds a parts table from the rows to keep: those whose header exists
// (purged headers are gone already), whatever its workgroup.
void TPowerPurge::CopyTable(const std::string& table) {
    const std::string keep = "select " + table + ".* from " + table + " where exists (select 1 from wgheaders h where "
                             "h.MessageRef=" + table + ".HeaderID)";
    if (MySql()) {
        SwapInCopies({{table, keep}});
        return;
    }
    // Embedded database: the same rebuild inside one transaction, from the
    // table's own definition.
    std::string tableSql;
    std::vector<std::pair<std::string, std::string>> indexes;  // name, definition
    {
        // Read before the rename, after which the catalog would list table and indexes under
        // tpurge_old. Entries without SQL text are indexes that SQLite creates by itself along
        // with the table, so they need no statement of their own.
        Query q(conn_, "QryPowerPurgeRead");
        q.SQL.SetText("select type, name, sql from sqlite_master where tbl_name=:T collate nocase and sql is not null");
        q.ParamByName("T").SetString(table);
        for (q.Open(); !q.Eof(); q.Next()) {
            if (q.Fields(0).AsString() == "table")
                tableSql = q.Fields(2).AsString();
            else if (q.Fields(0).AsString() == "index")
                indexes.emplace_back(q.Fields(1).AsString(), q.Fields(2).AsString());
        }
        q.Close();
    }
    // Checked before anything is changed: without the definition the table could not be created
    // again after the rename.
    if (tableSql.empty())
        throw std::runtime_error("no definition of " + table);
    Transaction t(conn_);
    Exec("drop table if exists tpurge_old");
    Exec("alter table " + table + " rename to tpurge_old");
    // The indexes moved along with the renamed table and keep their names, which are unique in an
    // SQLite database; they must go before the same definitions can be run again.
    for (const auto& index : indexes)
        Exec("drop index if exists \"" + index.first + "\"");
    Exec(tableSql);
    // "select *" relies on equal column order, which holds because the new table was made from the
    // old one's own definition.
    Exec("insert into " + table + " select * from tpurge_old where exists (select 1 from wgheaders h where "
         "h.MessageRef=tpurge_old.HeaderID)");
    // Created after the rows are in, so each index is built once over the kept rows instead of
    // growing with every insert.
    for (const auto& index : indexes)
        Exec(index.second);
    At("copy:" + table + ":before-rename");
    // SQLite includes table changes in its transactions, so until the commit an error brings back
    // the original table with its indexes.
    Exec("drop table tpurge_old");
    t.Commit();
}

// wgmessage and wgattach: the rows of purged messages, then the orphans.
// texts: log start, status, done, failed, orphan status, orphan start, orphan done, orphan failed.
void TPowerPurge::PurgeDependents(const std::string& table, const std::vector<std::string>& texts) {
    // The caller must pass the texts in exactly this order, as they are picked by position; the
    // last four are read only with OrphanCheck set.
    Log(texts[0]);
    ProgressStep();
    SetText(texts[1]);
    try {
        Exec(DeleteOwned(table, "HeaderID"), true);
        Log(texts[2]);
    } catch (const std::exception&) {
        if (MsSql())
            throw;
        // The orphan check below still runs after this. The purged headers are gone by now, so it
        // looks for the same rows by another route.
        StepFailed(texts[3]);
    }
    if (o_.OrphanCheck) {
        SetText(texts[4]);
        Log(texts[5]);
        try {
            Exec(DeleteOrphans(table, "HeaderID"), true);
            Log(texts[6]);
        } catch (const std::exception&) {
            if (MsSql())
                throw;
            StepFailed(texts[7]);
        }
    }
    if (!MsSql())
        optimizeList_.push_back(table);
}

void TPowerPurge::StartFolderWork() {
    folderWork_.reset();
    if (!UsableBodiesRoot(o_.BodiesPath))
        return;
    // Kept in a local until the thread runs. If reading the keys or starting the thread throws,
    // folderWork_ stays null, and that is what sends PurgeBodies into its own page loop.
    auto work = std::make_unique<PurgeFolderWork>();
    try {
        Query q(conn_, "QryPowerPurgeRead");
        q.SQL.SetText("select WorkgroupID, MessageRef from purgework order by MessageRef");
        // All keys are read here, on the purge thread, so the worker never needs conn_ and the
        // table steps have the connection to themselves.
        for (q.Open(); !q.Eof(); q.Next()) {
            PurgeFolderWork::Target t{q.Fields(0).AsInteger(), {}};
            const std::string name = MD5Hex(q.Fields(1).AsString());
            // MD5Hex gives the folder name; the min keeps the copy inside the 32 characters of
            // Name.
            std::copy_n(name.data(), std::min(name.size(), t.Name.size()), t.Name.data());
            work->Targets.push_back(t);
        }
        q.Close();
        PurgeFolderWork* w = work.get();
        const std::filesystem::path root(o_.BodiesPath);
        // The worker holds a bare pointer, which stays valid when the unique_ptr moves to
        // folderWork_, because the object itself does not move. Its destructor joins the thread.
        w->Worker = std::thread([this, w, root] { w->Run(root, [this] { At("folder"); }); });
    } catch (const std::exception&) {
        return;  // the bodies step reads the keys page by page itself (and says what fails)
    }
    folderWork_ = std::move(work);
}

void TPowerPurge::PurgeBodies() {
    ProgressStep();
    if (o_.BodiesAsFiles) {
        SetText("Deleting bodies from disk...");
        Log(": Deleting bodies from disk...");
    }
    // Every purged message's folder goes when it exists: partial downloads
    // have folders too. Nothing outside an absolute root is touched.
    const bool root = UsableBodiesRoot(o_.BodiesPath);
    std::int64_t bytes = 0;
    bool first = true;
    std::string last;
    // Without a usable root no folder is touched, and the step only deletes the wgbodies rows.
    bool more = root;
    if (folderWork_) {
        PurgeFolderWork& w = *folderWork_;
        // Joined without setting Stop, so every target has been handled. Only after this may
        // Results and Error be read, as they have no lock.
        w.Worker.join();
        for (const PurgeFolderWork::Result& r : w.Results) {
            const PurgeFolderWork::Target& t = w.Targets[r.Index];
            bytes += r.Bytes;
            if (o_.BodiesAsFiles) {
                std::string text = "Deleting bodies from disk...(" + FormatByteSize(bytes) + ")";
                // The size is rounded for display, so many folders in a row give the same text;
                // publishing only changes keeps the list of steps short.
                if (text != workText_)
                    SetText(text);
            }
            const std::string folder =
                (std::filesystem::path(o_.BodiesPath) / std::to_string(t.Workgroup) /
                 std::string(t.Name.data(), t.Name.size())).string();
            if (!r.Removed)
                failed_ = true;
            Log((r.Removed ? ": Deleted " : ": Unable to delete ") + folder);
        }
        // Taken out before the reset destroys w. The folders that were handled have been logged by
        // then, and the exception goes on to Run, which keeps purgework.
        const std::exception_ptr error = w.Error;
        folderWork_.reset();
        if (error)
            std::rethrow_exception(error);
        // Every key has been dealt with, so the page loop below, the fallback without a folder
        // thread, is skipped.
        more = false;
    }
    BodyFolderRemover remover(root ? std::filesystem::path(o_.BodiesPath) : std::filesystem::path());
    while (more) {
        std::vector<std::pair<std::int64_t, std::string>> page;
        {
            Query q(conn_, "QryPowerPurgeRead");
            q.SQL.SetText(std::string("select WorkgroupID, MessageRef from purgework where MessageRef>:Last order by "
                                      "MessageRef ") + (MsSql() ? "offset 0 rows fetch next " +
                                                                     std::to_string(kBodyPage) + " rows only"
                                                               : "limit " + std::to_string(kBodyPage)));
            q.ParamByName("Last").SetString(last);
            try {
                for (q.Open(); !q.Eof(); q.Next())
                    page.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsString());
                q.Close();
            } catch (const std::exception&) {
                if (!Ads())
                    throw;
                Log(": Unable to open WGHeaders...");
                break;
            }
        }
        // Each page starts after the last key of the one before, and a full page means there may
        // be more. With 10000 keys the first two pages are full and a third, empty one ends the
        // loop.
        more = page.size() == static_cast<std::size_t>(kBodyPage);
        if (!page.empty())
            last = page.back().second;
        const std::vector<FolderRemoval> removed = RemoveFolders(remover, o_.BodiesPath, page);
        for (const FolderRemoval& r : removed) {
            if (!r.existed)
                continue;
            bytes += r.bytes;
            // The setting decides only about the progress text; the folders are removed and logged
            // either way.
            if (o_.BodiesAsFiles) {
                std::string text = "Deleting bodies from disk...(" + FormatByteSize(bytes) + ")";
                if (text != workText_)
                    SetText(text);
            }
            if (!r.removed)
                failed_ = true;
            Log((r.removed ? ": Deleted " : ": Unable to delete ") + r.folder);
            if (first) {
                first = false;
                At("folder");
            }
        }
    }
    // The rows go whatever the setting says now.
    if (!o_.BodiesAsFiles) {
        SetText("Purging wgbodies...");
        Log(": Purging wgbodies...");
    }
    try {
        Exec(DeleteOwned("wgbodies", "HeaderID"), true);
        if (!o_.BodiesAsFiles)
            Log(": Purge completed for wgbodies...");
    } catch (const std::exception&) {
        if (MsSql())
            throw;
        StepFailed(": Purge failed for wgbodies...");
    }
    if (!o_.BodiesAsFiles) {
        if (o_.OrphanCheck) {
            SetText("Cleaning up wgbodies records...");
            Log(": Checking for orphaned records in wgbodies...");
            try {
                Exec(DeleteOrphans("wgbodies", "HeaderID"), true);
                Log(": Orphan check completed for wgbodies...");
            } catch (const std::exception&) {
                if (MsSql())
                    throw;
                StepFailed(": Orphan check failed for wgbodies...");
            }
        }
        if (!MsSql())
            optimizeList_.push_back("wgbodies");
    }
}

void TPowerPurge::PurgeHeaders() {
    Log(": Purging wgheaders...");
    ProgressStep();
    SetText("Purging wgheaders...");
    try {
        // The purged headers went with the detach; whatever was marked since.
        Exec("delete from wgheaders where IsDeleted=1", true);
        Log(": Purge completed for wgheaders...");
    } catch (const std::exception&) {
        if (MsSql())
            throw;
        StepFailed(": Purge failed for wgheaders...");
    }
    if (!MsSql())
        optimizeList_.push_back("wgheaders");
}

void TPowerPurge::CheckSets() {
    if (o_.OrphanCheck) {
        SetText(MySql() ? "Cleaning up post-processing sets..." : "Cleaning up post-processing records...");
        Log(": Checking for invalid post-processing sets...");
        // The identifiers are read to the end first, so the deletes below do not run while this
        // query is open.
        std::vector<std::int64_t> sets;
        try {
            Query q(conn_, "QryPowerPurgeRead");
            q.SQL.SetText("select SetID from ppsets");
            for (q.Open(); !q.Eof(); q.Next())
                sets.push_back(q.Fields(0).AsInteger());
            q.Close();
        } catch (const std::exception&) {
            if (MsSql())
                throw;
            StepFailed(": Invalid record check failed for post-processing sets...");
        }
        for (const std::int64_t id : sets) {
            try {
                Query q(conn_, "QryPowerPurgeRead");
                // Counts the queue rows that the set's items still refer to. A single one keeps
                // the set; a set without items counts 0 and is removed as well.
                q.SQL.SetText("select Count(q.QueueID) as RemCount from queue q where q.QueueID in (select QueueID "
                              "from ppsetitems where SetID=:S)");
                q.ParamByName("S").SetInt(id);
                q.Open();
                const std::int64_t remaining = q.Fields(0).AsInteger();
                q.Close();
                if (remaining == 0) {
                    Query d(conn_, "QryPowerPurgeWrite");
                    // Items go before their set. If the second delete fails, the set is left
                    // without items and the next check removes it; the other way round, leftover
                    // items would not be found, because the check starts from ppsets.
                    d.SQL.SetText("delete from ppsetitems where SetID=:S");
                    d.ParamByName("S").SetInt(id);
                    d.ExecSQL();
                    d.SQL.SetText("delete from ppsets where SetID=:S");
                    d.ParamByName("S").SetInt(id);
                    d.ExecSQL();
                }
            } catch (const std::exception&) {
                if (MsSql())
                    throw;
                failed_ = true;  // the set stays
            }
        }
        Log(": Invalid record check completed for post-processing sets...");
    }
    // These tables are put on the optimize list even when OrphanCheck is off and nothing was
    // checked.
    if (!MsSql())
        for (const char* t : {"ppscripts", "ppsetitems", "ppsetprofiles", "ppsets"})
            optimizeList_.push_back(t);
}

void TPowerPurge::TruncatePurgeData() {
    Log(": Truncating purgedata...");
    ProgressStep();
    SetText("Truncating purgedata...");
    try {
        // Empties the table as a whole, not only the entries that Detach matched with purgework.
        Exec(Ads() ? "delete from purgedata" : "truncate table purgedata", true);
        Log(": Truncate completed for purgedata...");
    } catch (const std::exception&) {
        if (MsSql())
            throw;
        StepFailed(": Truncate failed for purgedata...");
    }
    // Apart from purgedata these tables are only named for OptimizeTables; this step removes
    // nothing from them.
    if (!MsSql())
        for (const char* t : {"purgedata", "queue", "queuedata", "attachqueue", "commlog", "missingheaders",
                              "trackmsgs"})
            optimizeList_.push_back(t);
}

void TPowerPurge::DropFinishedSets() {
    // Runs with or without OrphanCheck. Count(JobParams) skips nulls, so queue rows without a
    // value there do not hold the sets back. One counted row is enough to keep all of them.
    if (Count("select Count(JobParams) as JobCount from queue") != 0)
        return;
    if (Ads()) {
        Exec("delete from ppsetitems", true);
        Exec("delete from ppsets", true);
    } else {
        Exec("truncate table ppsetitems", true);
        Exec("truncate table ppsets", true);
    }
}

void TPowerPurge::DropWorkTable() {
    // A missing table is how PurgeDataPending recognises that no purge is unfinished. The
    // existence test makes the statement repeatable.
    if (MsSql())
        Exec("if object_id('purgework') is not null drop table purgework", true);
    else
        Exec("drop table if exists purgework", true);
}

void TPowerPurge::OptimizeTables() {
    UpdateStatusDelete("Optimizing...");
    if (Ads()) {
        EngineMaintenance maint(Engine::ADS, conn_);
        if (o_.FreeBytes)
            maint.FreeBytes = o_.FreeBytes;
        for (const std::string& name : optimizeList_) {
            SetText("Optimizing " + name + "...");
            // Names that the catalog does not know are passed over here, and likewise in the
            // MariaDB branch.
            const auto table = CatalogTable(name);
            if (!table)
                continue;
            // A failure is logged for this table alone, and the next one is still optimized. It
            // does not mark the purge as failed.
            const MaintOutcome r = maint.Optimize(*table);
            if (!r.ok)
                LogPurgeError("PowerPurge/Optimize", "Unable to optimize " + name + " at this time...", r.text);
        }
        SetText("Shrinking database...");
        // Comes after the single tables, so that space released by optimizing them is there when
        // the file is compacted.
        const MaintOutcome r = maint.Compact(false);
        if (!r.ok)
            LogPurgeError("PowerPurge/Optimize", "Unable to shrink the database at this time...", r.text);
    } else if (MySql()) {
        SetText("Optimizing tables...");
        TMySQLTools tools(&conn_, TMySQLOperation::oOptimize);
        for (const std::string& name : optimizeList_)
            if (CatalogTable(name))
                tools.TableList.push_back(name);
        bool anyRow = false;
        std::vector<std::pair<std::string, std::string>> failed;
        // Collects the errors while the tool runs and logs them afterwards, one entry per table
        // and message. The lambda refers to locals, so it must not be called after this block
        // ends.
        tools.OnRow = [&](const std::string& table, const std::string& type, const std::string& text) {
            anyRow = true;
            if (SameTextAscii(type, "error"))
                failed.emplace_back(table, text);
        };
        bool ran = false;
        std::string error;
        try {
            ran = tools.Execute();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A run that reports success but delivered no row at all is logged as a failure too; error
        // is then empty unless Execute threw.
        if (!ran || !anyRow)
            LogPurgeError("PowerPurge Optimize", "Optimization failed...", error);
        for (const auto& [table, text] : failed)
            LogPurgeError("PowerPurge Optimize", "Optimization failed...", table + ": " + text);
    } else {
        SetText("Shrinking database...");
        // Errors of these two calls are not caught here, so they reach Run and mark the run as
        // failed, although the purge itself is complete and purgework already dropped.
        Exec("Exec ShrinkDB");
        SetText("Defragmenting indexes...");
        Exec("Exec DefragDB");
    }
    if (!o_.OptimizeSound.empty())
        PlayEVSound(o_.OptimizeSound);
}

namespace {
// Without a database there is nothing to purge: ends at once.
class NoPowerPurge : public Thread {
public:
    NoPowerPurge() : Thread("TPowerPurge") {}
    // Joined in the derived destructor, while the Execute override still exists for a thread that
    // has only just started.
    ~NoPowerPurge() override { Join(); }

protected:
    void Execute() override {}
};
}  // namespace

std::unique_ptr<Thread> MakePowerPurge(const ThreadHooks& hooks) {
    // Without a data module or a connection for this role the caller still gets a thread object to
    // start and join as usual.
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::PowerPurge))
        return std::make_unique<NoPowerPurge>();
    // The values are copied into the options, so settings changed later do not affect this run. If
    // there are no settings, the defaults of PowerPurgeOptions apply.
    const std::shared_ptr<const Settings> s = CurrentSettings();
    PowerPurgeOptions o;
    if (s) {
        o.OrphanCheck = s->PPOrphanCheck;
        o.Optimize = s->PPOptimize;
        o.BodiesAsFiles = s->BodiesAsFiles;
        o.BodiesPath = s->BodiesPath;
        o.OptimizeSound = s->OptimizeCompleteSound;
    }
    o.DataFolder = DataFolder();
    ThreadControl* control = hooks.control ? hooks.control : &Control();
    // Holds a bare pointer, so the control must outlive the thread. Run calls this at most once
    // per run, after the log is closed.
    o.Failed = [control] { ++control->RunFailures; };
    return std::make_unique<TPowerPurge>(dm->Conn(Role::PowerPurge), std::move(o));
}

bool PurgeDataPending(Connection& gui) {
    gui.Connect();
    const auto rows = [&gui](const char* table) {
        Query q(gui);
        q.SQL.Add(std::string("select count(*) from ") + table);
        q.Open();
        // A count gives a row even for an empty table, so the field can be read without testing
        // Eof.
        const std::int64_t n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    };
    // Entries in purgedata are enough for a yes. Otherwise purgework is asked, whose rows mean
    // that an interrupted purge is waiting to be finished.
    if (rows("purgedata") > 0)
        return true;
    try {
        // Querying a table that does not exist raises a DatabaseError, the normal case after a
        // completed purge; any other DatabaseError here is read as "nothing pending" as well.
        return rows("purgework") > 0;
    } catch (const DatabaseError&) {
        return false;  // no purge has left one
    }
}

}  // namespace cvp
