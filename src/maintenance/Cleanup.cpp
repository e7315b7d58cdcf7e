#include "maintenance/Cleanup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "attachments/SavedFileRule.h"
#include "attachments/StagedSave.h"
#include "core/base/Ascii.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/db/Query.h"
#include "maintenance/BodySearch.h"
#include "maintenance/Sweep.h"
#include "messages/search/BodyFind.h"
#include "services/DatabaseTrouble.h"
#include "services/JobServices.h"
#include "services/ShellServices.h"
#include "services/ShellThreads.h"
#include "settings/Settings.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {
constexpr const char* kModule = "Cleanup";
constexpr const char* kScheduler = "Scheduler";

// "NG" + digits, optionally "-" + digits: the names workers give their spool files.
bool SpoolStem(const std::string& stem) {
    if (stem.size() < 3 || stem.compare(0, 2, "NG") != 0)
        return false;
    std::size_t i = 2, digits = 0;
    while (i < stem.size() && IsDigitAscii(stem[i]))
        ++i, ++digits;
    if (digits == 0)
        return false;
    if (i == stem.size())
        return true;
    if (stem[i] != '-')
        return false;
    ++i;
    digits = 0;
    while (i < stem.size() && IsDigitAscii(stem[i]))
        ++i, ++digits;
    return digits > 0 && i == stem.size();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

namespace {
std::mutex g_imageMutex;
std::shared_ptr<const std::function<void(int)>> g_imageSink;
}  // namespace

void SetCleanupImageSink(std::function<void(int image)> sink) {
    std::lock_guard lock(g_imageMutex);
    g_imageSink = sink ? std::make_shared<const std::function<void(int)>>(std::move(sink)) : nullptr;
}

void ShowCleanupImage(int image) {
    std::shared_ptr<const std::function<void(int)>> sink;
    {
        std::lock_guard lock(g_imageMutex);
        sink = g_imageSink;
    }
    if (sink)
        Ui().Post([sink, image] { (*sink)(image); });
}

std::atomic<int>& CleanupCycles() {
    static std::atomic<int> cycles{0};
    return cycles;
}

std::string RecoveredSpoolName(const std::string& folder, const std::string& name, int requestSize) {
    for (int n = 1;; ++n) {
        std::string candidate = name + "-" + std::to_string(n) + "-" + std::to_string(requestSize) + ".hdr";
        if (!Exists(folder + "/" + candidate))
            return candidate;
    }
}

TCleanup::TCleanup(ThreadControl& control, Connection& conn, CleanupOptions options)
    : Thread("TCleanup"), control_(control), conn_(conn), options_(std::move(options)) {
    if (options_.AnswersAllowWork)
        SetCleanupAllowWork([this](bool allow) { AllowWork = allow; });
}

TCleanup::~TCleanup() {
    // The thread set frees a thread before it makes the next of its kind:
    // the switch is this thread's until here.
    if (options_.AnswersAllowWork)
        SetCleanupAllowWork({});
    Join();
}

bool TCleanup::StopRequested() const {
    return Terminated() || control_.TerminateThreads.load() || control_.ShuttingDown.load();
}

void TCleanup::OnTerminateRequested() { control_.CleanupEvent.Set(); }

TDateTime TCleanup::Clock() const { return options_.Now ? options_.Now() : Now(); }

void TCleanup::SetStatus(const char* s) { control_.CleanupStatus.Set(s); }

void TCleanup::ShowStatus(bool working) {
    const bool off = control_.TerminateThreads.load() || control_.PauseAllThreads.load() || !AllowWork.load();
    const int image = !off && working ? 7 : -1;
    if (options_.ShowStatusImage)
        options_.ShowStatusImage(image);
    else
        ShowCleanupImage(image);
}

void TCleanup::Report(const std::string& step, const std::string& description, const std::string& error) {
    // A lost or busy database is reported once for every thread, which waits for it.
    if (ReportDatabaseTrouble(control_, conn_, error))
        return;
    StepName = step;
    ErrorDescription = description;
    LastError = error;
    LogError(kModule, StepName, ErrorDescription, LastError);
}

void TCleanup::Recover(const std::exception& e) {
    // A lost session is opened again by the next statement; a busy table or
    // a rolled-back statement is tried again at the next pass.
    if (const auto* db = dynamic_cast<const DatabaseError*>(&e); db && db->IsConnectionLost())
        conn_.Disconnect();
}

void TCleanup::WriteLog(const std::string& text) {
    if (!options_.LoggingEnabled)
        return;
    try {
        conn_.Connect();
        Query q(conn_, "QryT5Log");
        q.SQL.Add("insert into logfile (EventDate, ThreadID, EventText) values");
        q.SQL.Add("(:EventDate,'Cleanup',:EventText)");
        q.ParamByName("EventDate").SetDateTime(Clock());
        q.ParamByName("EventText").SetString(text);
        q.ExecSQL();
    } catch (const std::exception& e) {
        Report("Writing to logfile", "Unable to add record to LOGFILE - possible corruption detected", e.what());
        Recover(e);
    }
}

bool TCleanup::Prune(const std::string& table, const std::string& column, TDateTime limit, const std::string& step,
                     const std::string& startText, const std::string& finishText, const std::string& errorText) {
    WriteLog(step);
    cvp::LogEvent(kScheduler, startText);
    const int batch = std::max(options_.PruneBatch, 1);
    const std::string n = std::to_string(batch);
    std::string sql;
    switch (conn_.EngineKind()) {
    case Engine::MySQL: sql = "delete from " + table + " where " + column + " < :Limit limit " + n; break;
    case Engine::MSSQL: sql = "delete top (" + n + ") from " + table + " where " + column + " < :Limit"; break;
    default:
        sql = "delete from " + table + " where rowid in (select rowid from " + table + " where " + column +
              " < :Limit limit " + n + ")";
    }
    bool ok = true;
    try {
        conn_.Connect();
        // Small statements: the other threads' writes get in between.
        for (;;) {
            Query q(conn_, "QryJanitorWrite");
            q.SQL.SetText(sql);
            q.ParamByName("Limit").SetDateTime(limit);
            const auto started = std::chrono::steady_clock::now();
            q.ExecSQL();
            if (options_.OnPruneStatement)
                options_.OnPruneStatement(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            if (q.RowsAffected() < batch || StopRequested())
                break;
        }
    } catch (const std::exception& e) {
        Report(step, errorText, e.what());
        Recover(e);
        ok = false;
    }
    cvp::LogEvent(kScheduler, finishText);
    return ok;
}

void TCleanup::PruneTables() {
    const bool ads = conn_.EngineKind() == Engine::ADS;
    const TDateTime now = Clock();
    if (!FirstPass) {
        const bool parserRuns = control_.HeaderParserStatus.Get() == kStatusRunning;
        if (!(parserRuns && conn_.EngineKind() != Engine::MSSQL)) {
            if (!Prune("trackmsgs", "DeleteDate", now, "Pruning tracked messages",
                       ads ? "Starting: Prune old Tracked Messages" : "Starting: Prune old tracked messages.",
                       ads ? "Finshed: Prune old Tracked Messages" : "Finished: Prune old tracked messages.",
                       "Unable to delete record in TRACKMSGS - possible corruption detected"))
                return;
        }
        if (!Prune("logfile", "EventDate", now - 2, "Pruning logfile",
                   ads ? "Starting: Prune debugging LogFile." : "Starting: Prune debugging log file.",
                   ads ? "Finished: Prune debugging LogFile." : "Finished: Prune debugging log file.",
                   "Unable to delete old entries in LOGFILE - possible corruption detected"))
            return;
        if (!Prune("commlog", "EventDate", now - 0.5, "Pruning commlog",
                   ads ? "Starting: Prune Communications Log." : "Starting: Prune server communications log.",
                   ads ? "Finished: Prune Communications Log." : "Finished: Prune server communications log.",
                   "Unable to delete old entries in COMMLOG - possible corruption detected"))
            return;
    }
    WriteLog("Scheduler process complete");
}

void TCleanup::ResetServerGroups(std::int64_t queueID) {
    try {
        conn_.Connect();
        const bool mssql = conn_.EngineKind() == Engine::MSSQL;
        std::int64_t priority = 0;
        {
            Query q(conn_, "QryThread5XRead");
            q.SQL.Add(mssql ? "select TOP 1 Priority from servers " : "select Priority from servers ");
            q.SQL.Add("where (Disabled=0 or Disabled IS NULL) ");
            q.SQL.Add("and Priority > 0 ");
            q.SQL.Add(mssql ? "order by Priority" : "order by Priority limit 1");
            q.Open();
            if (q.Eof())
                return;
            priority = q.Fields(0).AsInteger();
        }
        if (priority == 0)
            return;
        std::string list;
        std::int64_t last = 0;
        int count = 0;
        {
            Query q(conn_, "QryThread5XRead");
            q.SQL.Add("select ServerID from servers ");
            q.SQL.Add("where Priority=:P ");
            q.SQL.Add("and (Disabled=0 or Disabled IS NULL)");
            q.ParamByName("P").SetInt(priority);
            for (q.Open(); !q.Eof(); q.Next()) {
                last = q.Fields(0).AsInteger();
                list += "[" + std::to_string(last) + "]";
                ++count;
            }
        }
        Query w(conn_, "QryJanitorWrite");
        w.SQL.Add("update queue set ");
        w.SQL.Add("Retries=0,");
        w.SQL.Add("NextServerID=:Next,");
        w.SQL.Add("ServerList=:List,");
        w.SQL.Add("InProcess=0,");
        w.SQL.Add("ServerPriority=:P ");
        w.SQL.Add("where QueueID=:ID");
        w.ParamByName("Next").SetInt(count <= 1 ? last : 0);
        w.ParamByName("List").SetString(list);
        w.ParamByName("P").SetInt(priority);
        w.ParamByName("ID").SetInt(queueID);
        w.ExecSQL();
    } catch (const std::exception& e) {
        Recover(e);  // the job keeps its group; the next pass tries again
    }
}

void TCleanup::ResetFailedJobs() {
    cvp::LogEvent(kScheduler, "Checking active job count...");
    std::int64_t active = 0;
    try {
        conn_.Connect();
        Query q(conn_, "QryJanitorRead");
        q.SQL.Add("select Count(*) as QCount from queue ");
        q.SQL.Add("where Error=0 ");
        q.SQL.Add("and OnHold=0");
        q.Open();
        active = q.Eof() ? 0 : q.Fields(0).AsInteger();
    } catch (const std::exception& e) {
        Report("Processing scheduled tasks", "Unable to read QUEUE - possible corruption detected", e.what());
        Recover(e);
        return;
    }
    cvp::LogEvent(kScheduler, "There are " + std::to_string(active) + " active jobs...");
    const bool autoRetry = options_.AutoRetry ? options_.AutoRetry() : CurrentSettings()->AutoRetry;
    if (active != 0 || !autoRetry)
        return;
    cvp::LogEvent(kScheduler, "Checking for jobs with errors...");
    std::vector<std::pair<std::int64_t, std::int64_t>> failed;
    try {
        Query q(conn_, "QryJanitorRead");
        q.SQL.Add("select QueueID, ServerPriority from queue ");
        q.SQL.Add("where Error=1 and OnHold=0");
        for (q.Open(); !q.Eof(); q.Next())
            failed.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger());
    } catch (const std::exception& e) {
        Report("Processing scheduled tasks", "Unable to read QUEUE - possible corruption detected", e.what());
        Recover(e);
        return;
    }
    if (!failed.empty()) {
        JobsReset = true;
        ++CleanupCycles();
    }
    bool restoredSave = false;
    for (const auto& [id, priority] : failed) {
        if (StopRequested())
            break;
        if (priority > 0)
            ResetServerGroups(id);
        try {
            Transaction t(conn_);
            restoredSave = RestoreFailedSaveRow(conn_, id) > 0 || restoredSave;
            Query w(conn_, "QryJanitorWrite");
            w.SQL.Add("update queue set ");
            w.SQL.Add("Error=0,");
            w.SQL.Add("Retries=0,");
            w.SQL.Add("ErrCondition=NULL ");
            w.SQL.Add("where QueueID=:ID");
            w.ParamByName("ID").SetInt(id);
            w.ExecSQL();
            t.Commit();
        } catch (const std::exception& e) {
            Recover(e);
        }
    }
    // A retried save job is the attachment thread's to take.
    if (restoredSave)
        control_.AutoSaveEvent.Set();
    cvp::LogEvent(kScheduler, "Finished resetting jobs with errors...");
}

void TCleanup::ReleaseNZBHolds() {
    struct Held {
        std::int64_t id, priority;
        std::string reason;
    };
    std::vector<Held> held;
    try {
        conn_.Connect();
        Query q(conn_, "QryThread5Read");
        q.SQL.Add("select QueueID, ServerPriority, HoldReason from queue ");
        q.SQL.Add("where OnHold = 1 ");
        q.SQL.Add("and HoldReason LIKE :Pattern");
        q.ParamByName("Pattern").SetString("NZB%");
        for (q.Open(); !q.Eof(); q.Next())
            held.push_back({q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger(),
                            q.Fields(2).AsString()});
    } catch (const std::exception& e) {
        Report("Release held NZB jobs", "Unable to read QUEUE - possible corruption detected", e.what());
        Recover(e);
        return;
    }
    const TDateTime now = Clock();
    bool released = false;
    for (const Held& h : held) {
        // The LIKE may ignore case: only the scheduler's own reason counts.
        if (h.reason.compare(0, 3, "NZB") != 0)
            continue;
        const std::string when = h.reason.size() > 17 ? h.reason.substr(17) : std::string();
        std::optional<TDateTime> at;
        if (h.reason.compare(0, 17, "NZB: Retry after ") == 0)
            at = TextToDateTime(when);
        if (!at)
            cvp::LogEvent(kScheduler, "Released a held job whose retry time cannot be read: " + h.reason);
        else if (!(now > *at))
            continue;
        if (h.priority > 0)
            ResetServerGroups(h.id);
        try {
            Query w(conn_, "QryThread5Write");
            w.SQL.Add("update queue set ");
            w.SQL.Add("OnHold = 0,");
            w.SQL.Add("HoldReason = NULL ");
            w.SQL.Add("where QueueID = :ID");
            w.ParamByName("ID").SetInt(h.id);
            w.ExecSQL();
            released = true;
        } catch (const std::exception& e) {
            Recover(e);
        }
    }
    if (released)
        JobsReset = true;
}

void TCleanup::RecoverSpoolFiles() {
    const std::string folder = options_.HeaderPath ? options_.HeaderPath() : CurrentSettings()->HeaderPath;
    // Only an absolute folder: a relative one would depend on where the program was started.
    if (folder.empty() || folder[0] != '/')
        return;
    const int requestSize = options_.HeaderRequestSize ? options_.HeaderRequestSize()
                                                       : CurrentSettings()->HeaderRequestSize;
    const auto nowPoint = ToTimePointLocal(Clock());
    std::error_code ec;
    std::vector<std::string> stems;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".tmp" || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const std::string stem = p.stem().string();
        if (!SpoolStem(stem))
            continue;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            continue;
        const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        const auto idle = std::chrono::duration_cast<std::chrono::minutes>(nowPoint - written).count();
        if (idle > 15)
            stems.push_back(stem);
    }
    bool renamed = false;
    for (const std::string& stem : stems) {
        const std::string from = folder + "/" + stem + ".tmp";
        // A worker that still writes the file holds its lock: leave it.
        const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string to = folder + "/" + RecoveredSpoolName(folder, stem, requestSize);
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
                renamed = true;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        ::close(fd);
    }
    if (renamed) {
        if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        control_.HeaderParserEvent.Set();
    }
}

void TCleanup::RemoveStaleSaveTemporaries() {
    // A save killed mid-way left its temporary; the save job removes its
    // own at its next attempt, this catches those of jobs that never came
    // back. A day leaves every running save alone.
    constexpr long long kStaleSeconds = 24 * 3600;
    std::vector<std::string> folders;
    try {
        if (options_.SaveFolders) {
            folders = options_.SaveFolders();
        } else {
            conn_.Connect();
            for (const fs::path& root : SaveRoots(conn_, *CurrentSettings(), DataFolder()))
                folders.push_back(root.string());
        }
    } catch (const std::exception& e) {
        Report("Removing Temporary Files", "Unable to read the save folders", e.what());
        Recover(e);
        return;
    }
    const long long now = static_cast<long long>(std::chrono::system_clock::to_time_t(ToTimePointLocal(Clock())));
    int removed = 0;
    for (const std::string& folder : folders)
        if (!folder.empty() && folder[0] == '/')
            removed += RemoveStaleTemporaries(folder, kStaleSeconds, now);
    if (removed > 0)
        WriteLog("Removed " + std::to_string(removed) + " stale temporary file(s) of interrupted saves");
}

bool TCleanup::SearchGoesOn(std::uint64_t search) const {
    return BodySearch().Active.load() && BodySearch().Search.load() == search && !control_.PauseAllThreads.load() &&
           !StopRequested();
}

namespace {
// The headers of found texts read in one statement.
constexpr std::size_t kHeadersRead = 128;
}  // namespace

bool TCleanup::LoadFoundHeaders(std::span<const std::string> ids, std::vector<FoundRow>& page) {
    // One statement reads the headers of many texts, each by its own "=" as
    // the engine compares Message-IDs. A short list repeats its last one up
    // to the next power of two: a few statements serve every list, and a
    // search that finds a text at a time reads one header a statement.
    try {
        for (std::size_t from = 0; from < ids.size(); from += kHeadersRead) {
            const std::size_t count = std::min(kHeadersRead, ids.size() - from);
            std::size_t branches = 1;
            while (branches < count)
                branches <<= 1;
            Query q(conn_, "QryThread5Read");
            for (std::size_t k = 0; k < branches; ++k) {
                const std::string n = std::to_string(k);
                q.SQL.Add(std::string(k ? "union all " : "") + "select " + n + " as K,Subject,Sender,MsgDate,");
                q.SQL.Add("TotalLines,TotalBytes,Complete,IsNew,IsAvailable,IsRead,Retrieved,IsSaved,");
                q.SQL.Add("Keep,FileType,HasAttachment,IsQueued,AvailParts,TotalParts from wgheaders ");
                q.SQL.Add("where MessageRef=:H" + n + " ");
                q.ParamByName("H" + n).SetString(ids[from + std::min(k, count - 1)]);
            }
            std::vector<std::optional<FoundRow>> rows(count);
            for (q.Open(); !q.Eof(); q.Next()) {
                const auto k = static_cast<std::size_t>(q.Fields(0).AsInteger());
                if (k >= count || rows[k])
                    continue;
                auto num = [&](int i) { return q.Fields(i + 1).IsNull() ? 0 : q.Fields(i + 1).AsInteger(); };
                auto text = [&](int i) {
                    return q.Fields(i + 1).IsNull() ? std::string() : q.Fields(i + 1).AsString();
                };
                FoundRow& row = rows[k].emplace();
                row.Subject = text(0);
                row.Bold = num(8) == 0;
                row.Flags = BuildRowFlags(num(7) == 1, num(5) == 1, num(9) == 1, num(8) == 1, num(11) != 0,
                                          num(13) == 1, num(10), num(14) == 1, static_cast<int>(num(6)), text(12));
                row.Parts = std::to_string(num(15)) + "/" + std::to_string(num(16));
                row.Lines = std::to_string(num(3));
                row.Size = text(4);
                char date[64];
                std::snprintf(date, sizeof date, "%.4f", q.Fields(3).IsNull() ? 0.0 : q.Fields(3).AsDateTime());
                row.Date = date;
                row.Expiry = "0";
                row.Sender = text(1);
                row.MessageRef = ids[from + k];
                row.Score = "0";
            }
            q.Close();
            // A text whose header is gone lists nothing.
            for (std::optional<FoundRow>& row : rows)
                if (row)
                    page.push_back(std::move(*row));
        }
        return true;
    } catch (const std::exception& e) {
        Report("Searching Bodies", "Unable to read WGHeaders - possible corruption detected", e.what());
        Recover(e);
        return false;
    }
}

bool TCleanup::HandOverFound(std::vector<FoundRow>& page, std::uint64_t search) {
    BodySearchRequest& req = BodySearch();
    auto stopped = [&] { return !req.Active.load() || req.Search.load() != search || StopRequested(); };
    // The list takes a page between the user's clicks and keys; only this
    // thread waits, never the list for it. A cancel, a newer search and the
    // end of the program end the wait at once. A pause posts at once: its
    // waiter may keep the list from its turn.
    while (!stopped() && !control_.PauseAllThreads.load() && !WaitOn(req.PageTaken, 50)) {
    }
    if (stopped())
        return false;
    req.PageTaken.Reset();
    PostFoundRows(search, std::move(page));
    page.clear();
    return true;
}

void TCleanup::SearchBodies() {
    BodySearchRequest& req = BodySearch();
    const std::uint64_t search = req.Search.load();
    // Cancelled by the user, or replaced by a search begun meanwhile.
    auto dropped = [&] { return !req.Active.load() || req.Search.load() != search; };
    const std::string scope = req.Scope.Get();
    const std::string needle = req.Text.Get();
    const auto colon = scope.find(':');
    auto number = [](const std::string& t) {
        std::int64_t v = 0;
        const std::string x = Trim(t);
        auto [p, ec] = std::from_chars(x.data(), x.data() + x.size(), v);
        return ec == std::errc() && p == x.data() + x.size() ? v : 0;
    };
    const std::int64_t w = number(scope.substr(0, colon));
    const std::int64_t n = colon == std::string::npos ? 0 : number(scope.substr(colon + 1));
    auto failed = [&](const std::exception& e) {
        Report("Searching Bodies", "Unable to read WGMessage - possible corruption detected", e.what());
        Recover(e);
        if (!dropped())
            req.Active = false;
    };
    std::string note;
    bool loading = true;
    // No page is on its way yet.
    req.PageTaken.Set();
    try {
        conn_.Connect();
        // The engine's full-text index where it exists and can answer the
        // text; otherwise every text of the scope is read. The texts are
        // listed as they are found, a page at a time: a page holds what was
        // found while the list took the one before (up to kFoundPageRows),
        // as many rows as the window can take in one turn. Those listed
        // before a cancel stay, and nothing comes after it.
        std::vector<FoundRow> page;
        bool listing = true;
        auto handOver = [&](bool wait) {
            if (page.empty() || (!wait && !req.PageTaken.IsSet()))
                return;
            if (!HandOverFound(page, search)) {
                listing = false;
                page.clear();
            }
        };
        // Between the texts read, what was found goes to the list as soon
        // as it has taken the page before: a search that finds little lists
        // each row soon. Only posting, no statement of conn_ may run there.
        auto goOn = [&] {
            if (!page.empty() && listing && req.PageTaken.IsSet())
                handOver(false);
            return SearchGoesOn(search);
        };
        const BodyFindOutcome found =
            FindBodies(conn_, needle, w, n, req.FullText.load(), goOn, 0, 0, [&](std::span<const std::string> ids) {
                for (std::size_t from = 0, take = 0; from < ids.size(); from += take) {
                    if (!loading || !listing || dropped() || control_.TerminateThreads.load())
                        break;
                    // A full page has gone to the list: what is read next
                    // fills no more than the room a page has left.
                    take = std::min({kHeadersRead, ids.size() - from, kFoundPageRows - page.size()});
                    if (!LoadFoundHeaders(ids.subspan(from, take), page)) {
                        loading = false;
                        req.Active = false;
                        // The rows read before stay listed.
                        if (!page.empty()) {
                            req.PageTaken.Reset();
                            PostFoundRows(search, std::move(page));
                            page.clear();
                        }
                    } else {
                        handOver(page.size() >= kFoundPageRows);
                    }
                }
            });
        // The rest once the list has taken the page before.
        if (loading && listing)
            handOver(true);
        note = UnreachedSpellingsNote(found.Unreached);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // A cancelled search has said so; a newer one is left to run. One that
    // could not read a header has stopped itself and ends.
    if (loading && dropped())
        return;
    if (req.Search.load() == search)
        req.Active = false;
    // Stopped by the program's end, it has not completed: the window is
    // closing, and a message there would hold the end until answered.
    if (StopRequested())
        return;
    PostBodySearchComplete(search, note);
}

void TCleanup::RunPass() {
    CleanupBusy = true;
    ShowStatus(true);
    JobsReset = false;
    if (!control_.WorkgroupEditorOpen.load()) {
        if (BodySearch().Active.load())
            SearchBodies();
        PruneTables();
    }
    ResetFailedJobs();
    ReleaseNZBHolds();
    RecoverSpoolFiles();
    RemoveStaleSaveTemporaries();
    CleanupBusy = false;
    FirstPass = false;
    if (JobsReset)
        control_.QueueEvent.Set();
    ShowStatus(false);
    ++Passes;
}

void TCleanup::Execute() {
    LowerCurrentPriority(1);
    AllowWork = true;
    FirstPass = true;
    lastReconnect_ = Clock();
    for (;;) {
        control_.CleanupThreadRunning = true;
        SetStatus(kStatusRunning);
        control_.CleanupEvent.Reset();
        JobsReset = false;
        StepName = "Top";
        ErrorDescription = "Unknown Error";
        LastError.clear();
        ShowStatus(false);
        if (StopRequested())
            break;
        if (control_.PauseAllThreads.load()) {
            SetStatus(kStatusPaused);
            WaitOn(control_.CleanupEvent, -1);
            continue;
        }
        const Engine engine = conn_.EngineKind();
        const double renew = engine == Engine::MySQL   ? options_.MySqlRenewHours
                             : engine == Engine::MSSQL ? options_.MsSqlRenewHours
                                                       : 0;
        if (renew > 0 && Clock() > lastReconnect_ + renew / 24) {
            conn_.Disconnect();
            try {
                conn_.Connect();
                lastReconnect_ = Clock();
            } catch (const std::exception& e) {
                Report(engine == Engine::MySQL ? "Connecting to MySQL server" : "Connecting to MS-SQL server",
                       "Unable to establish a connection...", e.what());
                WaitOn(control_.CleanupEvent, 5000);
            }
            continue;
        }
        if (!AllowWork.load()) {
            SetStatus(kStatusPaused);
            WaitOn(control_.CleanupEvent, 1800000);
            continue;
        }
        RunPass();
        WaitOn(control_.CleanupEvent, options_.SchedulerCycleMs);
    }
    SetStatus(kStatusStopped);
    control_.CleanupThreadRunning = false;
}

std::unique_ptr<Thread> MakeCleanupThread(const ThreadHooks& hooks, bool loggingEnabled) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::T5))
        return std::make_unique<PlaceholderThread>(ThreadKind::Cleanup, hooks);
    CleanupOptions o;
    o.SchedulerCycleMs = hooks.SchedulerCycle;
    o.LoggingEnabled = loggingEnabled;
    o.AnswersAllowWork = true;
    return std::make_unique<TCleanup>(*hooks.control, dm->Conn(Role::T5), o);
}

}  // namespace cvp
