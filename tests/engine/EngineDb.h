// The scheduler on a schema database of either engine, with recording
// windows: the Error and Event Logs, the queue view's verbs, the server
// list's connection cells and the connections pane. The scheduler is not
// started; tests call its steps (or run it as a thread themselves).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/db/Query.h"
#include "engine/ThreadManager.h"
#include "engine/QueueView.h"
#include "services/ServerViews.h"
#include "settings/SettingsCatalogue.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"

namespace cvp::test {

// What the windows were told, from any thread.
struct Recorder {
    // Guards every list below. The lists are filled through Add and read through Get, since
    // workers may write while a test looks.
    std::mutex m;
    // An entry is one string with its fields joined by bars, for example `show|1|news1|a task` in
    // `conn`.
    std::vector<std::string> errors, events, verbs, cells, conn;
    std::vector<std::string> workerErrors;  // what the workers report through their host
    // `list` must be one of this recorder's own, as the lock covers no other.
    void Add(std::vector<std::string>& list, std::string s) {
        std::lock_guard lock(m);
        list.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // adding.
    std::vector<std::string> Get(std::vector<std::string>& list) {
        std::lock_guard lock(m);
        return list;
    }
    void Clear() {
        std::lock_guard lock(m);
        errors.clear(), events.clear(), verbs.clear(), cells.clear(), conn.clear(), workerErrors.clear();
    }
};

// Turns queue view calls into entries of `verbs`. It keeps a reference, so the recorder must
// outlive it.
class RecordingQueueView : public QueueView {
public:
    explicit RecordingQueueView(Recorder& r) : r_(r) {}
    void UpdateQueue(const QueueUpdateVerb& v) override {
        // Empty fields keep their bars, so an entry has four separators as long as no field
        // contains one itself.
        r_.Add(r_.verbs, v.Command + "|" + std::to_string(v.QueueID) + "|" + v.HeaderKey + "|" + v.Text + "|" +
                             v.SizeText);
    }
    // Leaves no entry and returns a default result, so a test cannot tell from the recorder that a
    // refresh was asked for.
    ViewRefreshResult RefreshQueueView(Connection&) override { return {}; }

private:
    Recorder& r_;
};

// Stands in for the connections pane and the workers' error report. Like the queue view it only
// refers to the recorder.
class RecordingHost : public TWorkerHost {
public:
    explicit RecordingHost(Recorder& r) : r_(r) {}
    void UpdateConnStatus(std::uint64_t id, int progress, const std::string& text) override {
        r_.Add(r_.conn, "status|" + std::to_string(id) + "|" + std::to_string(progress) + "|" + text);
    }
    // The last argument is dropped, so entries do not show which cycle mode was passed.
    void ShowConnectionRow(std::uint64_t id, const std::string& caption, const std::string& task, int) override {
        r_.Add(r_.conn, "show|" + std::to_string(id) + "|" + caption + "|" + task);
    }
    void RemoveConnectionRow(std::uint64_t id) override { r_.Add(r_.conn, "remove|" + std::to_string(id)); }
    // Goes to `workerErrors`, apart from `errors`, which the fixture fills from the shell's error
    // sink. A test can thus tell which way a report came.
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& detail) override {
        r_.Add(r_.workerErrors, module + "|" + source + "|" + description + "|" + detail);
    }

private:
    Recorder& r_;
};

// A result Part that a test scripts.
struct ScriptedOps : TResultOps {
    // Guards `calls` only. The switches, the counter and the hooks are read without it, so set
    // them before another thread can call in.
    std::mutex m;
    std::vector<std::string> calls;
    // By default each step succeeds; a test turns off the one it wants to see fail.
    bool save = true, finished = true, markUnavailable = true, preparePost = true;
    // With preparePost false: the step ended the job itself (no read failure).
    bool preparePostEndsJob = false;
    int markFailures = 0;  // the first n MarkUnavailable calls fail
    // The hooks run after the call is logged and with the lock released, so they may use Calls().
    std::function<void()> OnMark;
    std::function<void(TThreadManager&)> OnFinished;
    void Log(std::string s) {
        std::lock_guard lock(m);
        calls.push_back(std::move(s));
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m);
        return calls;
    }
    void PrepareHeaderJob(TThreadManager&, TWorkerThread&, const THeaderJobRequest&) override { Log("PrepareHeaderJob"); }
    void PostGroupStats(TThreadManager&, TWorkerThread&) override { Log("PostGroupStats"); }
    // Logs for example `AutoExpire 11 delete`, or `AutoExpire 11` without deletion. The last
    // argument is not recorded.
    void AutoExpire(TThreadManager&, int ng, bool del, UInt64) override {
        Log("AutoExpire " + std::to_string(ng) + (del ? " delete" : ""));
    }
    void RefreshGroup(TThreadManager&, int wg, int ng) override {
        Log("RefreshGroup " + std::to_string(wg) + "/" + std::to_string(ng));
    }
    void LengthenJobExpiry(TThreadManager&, TWorkerThread&) override { Log("LengthenJobExpiry"); }
    void ShortenJobExpiry(TThreadManager&, TWorkerThread&) override { Log("ShortenJobExpiry"); }
    void UpdateNewsgroups(TThreadManager&, TWorkerThread&) override { Log("UpdateNewsgroups"); }
    TStoreResult SaveArticle(TThreadManager&, TWorkerThread&) override {
        Log("SaveArticle");
        return save ? TStoreResult::Stored : TStoreResult::Failed;
    }
    TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread&) override {
        Log("ArticleJobFinished");
        // An empty std::function throws when called, so the hook is tested first.
        if (OnFinished)
            OnFinished(tm);
        // With `finished` false the article is not done yet and the job goes on to its
        // attachments.
        return finished ? TArticleFinish::Done : TArticleFinish::ToAttachments;
    }
    bool MarkUnavailable(TThreadManager&, TWorkerThread&) override {
        Log("MarkUnavailable");
        if (OnMark)
            OnMark();
        // Counts down before the switch is looked at: with markFailures = 2 the first two calls
        // return false and the third returns `markUnavailable`. The hook above runs on the failing
        // calls too.
        if (markFailures > 0) {
            --markFailures;
            return false;
        }
        return markUnavailable;
    }
    bool PreparePostJob(TThreadManager&, TWorkerThread& w) override {
        Log("PreparePostJob");
        // Clearing QueueID on the worker's job marks it as already ended, which sets this false
        // result apart from a failed read.
        if (!preparePost && preparePostEndsJob)
            w.Job.QueueID = 0;  // ended in error by the step itself
        return preparePost;
    }
};

// The defaults describe a job the cache accepts: not held, not failed and not assigned. A test
// changes only the fields it is about, and AddJob writes them to `queue`.
struct JobRow {
    std::string JobType = "GETBODY";
    std::string Description = "a job";
    int ServerID = 1;
    int WorkgroupID = 1;
    int NewsgroupID = 11;
    std::string ArticleIndex = "100";
    TDateTime MsgDate = 45000;
    std::int64_t Bytes = 1000;
    std::string JobParams = "<p1@x>";
    int Priority = 5;
    // Earlier than the fixture's clock of 45200.5. A test that needs a job expiring after `now`
    // must set a later value.
    TDateTime Expires = 45100;
    std::string HeaderID = "<m1@x>";
    int InProcess = 0, OnHold = 0, Error = 0;
    std::string ServerList;  // empty: NULL
    int ServerPriority = 0;
    int Retries = 0;
};

// The columns of `servers` that tests vary; AddServer gives the others fixed values.
struct ServerRow {
    int ServerID = 1;
    std::string Name = "news1";
    int Priority = 0;
    int MaxConnections = 2;
    int HeaderLimit = 0;
    int SmallMsgs = 0;
    int Disabled = 0;
    int LimitEnabled = 0;
    int DLLimit = 0;
    std::int64_t BytesPerLimit = 0;
    int ExcludeHeaders = 0;
    std::string Addr = "127.0.0.1";
    int Port = 119;
};

// Joins the database, the recorders and the scheduler. A test sets `opts`, `ops` and `cfg`,
// inserts rows with the Add functions, then calls Manager() and checks the recorder or the tables.
class EngineDbTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal failure in the base only returns from the base's own function, so without this
        // check the setup would go on with no usable database.
        if (HasFatalFailure())
            return;
        // The scheduler gets a connection of its own, separate from the `conn` through which tests
        // insert their rows.
        t1 = db->Open("t1");
        cfg = std::make_shared<Settings>(DefaultSettings());
        cfg->CommLogEnabled = true;
        view = std::make_shared<RecordingQueueView>(rec);
        SetQueueView(view);
        ShellSinks sinks;
        // This sink and the ones below capture the fixture and are installed globally, so TearDown
        // has to take them out again.
        sinks.LogError = [this](const std::string& m, const std::string& s, const std::string& d,
                                const std::string& t) { rec.Add(rec.errors, m + "|" + s + "|" + d + "|" + t); };
        sinks.LogEvent = [this](const std::string& e, const std::string& d) { rec.Add(rec.events, e + "|" + d); };
        SetShellSinks(sinks);
        ServerViewSinks sv;
        sv.SetConnectionsCell = [this](int id, const std::string& text) {
            rec.Add(rec.cells, std::to_string(id) + "|" + text);
        };
        SetServerViewSinks(sv);
        Exec("delete from missingheaders");
    }
    void TearDown() override {
        // The scheduler goes first, as it holds plain pointers to the connection and other
        // members. Then the global sinks are cleared, and its connection is closed before the base
        // takes down the database.
        tm.reset();
        SetQueueView(nullptr);
        SetShellSinks({});
        SetServerViewSinks({});
        t1.reset();
        SchemaDbTest::TearDown();
    }

    // The scheduler with the options a test may change first.
    TThreadManager& Manager() {
        // Built on first use and then kept. Changes to `opts`, to the `ops` pointer or to
        // `frozenClock` after that first call have no effect on it.
        if (!tm) {
            TThreadManagerOptions o = opts;
            o.Conn = t1.get();
            o.Control = &ctl;
            // Shared with the fixture, so a test can still change the switches and read the calls
            // once the scheduler exists.
            o.Ops = ops;
            o.Host = &host;
            o.Meters = &meters;
            o.Counters = &counters;
            // Reads `cfg` at each call, so a test may put in a new settings object while the
            // scheduler exists.
            o.SettingsSource = [this] { return std::shared_ptr<const Settings>(cfg); };
            if (!o.HasFreeSpace)
                o.HasFreeSpace = [](const std::string&) { return true; };
            // The clock reads `now` at each call, so assigning to `now` moves the time. While
            // `frozenClock` is true this also replaces a clock the test put in `opts`.
            if (frozenClock)
                o.Clock = [this] { return now; };
            tm = std::make_unique<TThreadManager>(std::move(o));
        }
        return *tm;
    }

    void AddServer(const ServerRow& s) {
        Query q(*conn);
        q.SQL.Add("insert into servers (ServerID, ServerName, ServerAddr, Port, Priority, MaxConnections, HeaderLimit,");
        // Fixed for every server: nothing counted so far, a retry limit of 1, and no SSL,
        // compression or authentication.
        q.SQL.Add("SmallMsgs, Disabled, LimitEnabled, DLLimit, BytesPerLimit, BytesTotal, RetryLimit, RetryTimer, UseSSL,");
        q.SQL.Add("HdrCompression, Authenticate, UseMsgID, ExcludeHeaders, ResetOn430) values (:ID, :Name, :Addr, :Port,");
        q.SQL.Add(":Priority, :Max, :HL, :SM, :Dis, :LE, :DL, :BPL, 0, 1, 0, 0, 0, 0, 0, :EH, 0)");
        q.ParamByName("ID").SetInt(s.ServerID);
        q.ParamByName("Name").SetString(s.Name);
        q.ParamByName("Addr").SetString(s.Addr);
        q.ParamByName("Port").SetString(std::to_string(s.Port));
        q.ParamByName("Priority").SetInt(s.Priority);
        q.ParamByName("Max").SetInt(s.MaxConnections);
        q.ParamByName("HL").SetInt(s.HeaderLimit);
        q.ParamByName("SM").SetInt(s.SmallMsgs);
        q.ParamByName("Dis").SetInt(s.Disabled);
        q.ParamByName("LE").SetInt(s.LimitEnabled);
        q.ParamByName("DL").SetInt(s.DLLimit);
        q.ParamByName("BPL").SetInt(s.BytesPerLimit);
        q.ParamByName("EH").SetInt(s.ExcludeHeaders);
        q.ExecSQL();
    }
    // The group starts as available, not new and with no messages.
    void AddGroup(int newsgroupId, int serverId, const std::string& name) {
        Query q(*conn);
        q.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName, IsNew, MsgCount, Available)");
        q.SQL.Add("values (:NG, :S, :N, 0, 0, 1)");
        q.ParamByName("NG").SetInt(newsgroupId);
        q.ParamByName("S").SetInt(serverId);
        q.ParamByName("N").SetString(name);
        q.ExecSQL();
    }
    // Inserts the row as given, without checks, and returns its QueueID. Odd values such as an
    // expiry of -3 are passed on, which the cache tests rely on.
    int AddJob(const JobRow& j) {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, MsgDate,");
        q.SQL.Add("Bytes, JobParams, Priority, Expires, HeaderID, InProcess, OnHold, Error, ServerList, ServerPriority,");
        q.SQL.Add("Retries, NextServerID, RetryServerID, SaveDir) values (:JT, :D, :S, :W, :N, :AI, :MD, :B, :JP, :P,");
        q.SQL.Add(":E, :H, :IP, :OH, :ER, :SL, :SP, :R, 0, 0, 'save')");
        q.ParamByName("JT").SetString(j.JobType);
        q.ParamByName("D").SetString(j.Description);
        q.ParamByName("S").SetInt(j.ServerID);
        q.ParamByName("W").SetInt(j.WorkgroupID);
        q.ParamByName("N").SetInt(j.NewsgroupID);
        q.ParamByName("AI").SetString(j.ArticleIndex);
        q.ParamByName("MD").SetDateTime(j.MsgDate);
        q.ParamByName("B").SetInt(j.Bytes);
        q.ParamByName("JP").SetString(j.JobParams);
        q.ParamByName("P").SetInt(j.Priority);
        q.ParamByName("E").SetDateTime(j.Expires);
        q.ParamByName("H").SetString(j.HeaderID);
        q.ParamByName("IP").SetInt(j.InProcess);
        q.ParamByName("OH").SetInt(j.OnHold);
        q.ParamByName("ER").SetInt(j.Error);
        // No server list is stored as NULL, not as an empty string.
        if (j.ServerList.empty())
            q.ParamByName("SL").SetNull();
        else
            q.ParamByName("SL").SetString(j.ServerList);
        q.ParamByName("SP").SetInt(j.ServerPriority);
        q.ParamByName("R").SetInt(j.Retries);
        q.ExecSQL();
        return static_cast<int>(q.LastInsertId());
    }
    // `column` goes into the statement as it stands, so an SQL expression over the row works as
    // well as a plain name.
    std::string Col(int queueId, const std::string& column) {
        return One("select " + column + " from queue where QueueID=" + std::to_string(queueId));
    }

    // A worker record of the pool (not started) for server `s`.
    TPoolWorker& Worker(int serverId, int priority = 0, bool headerConn = true, bool smallOnly = false) {
        // Only the record is made; no row is added to `servers`. A test that needs the row as well
        // calls AddServer with the same id.
        TNNTPServer s;
        s.ServerID = serverId;
        s.ServerName = "news" + std::to_string(serverId);
        s.Priority = priority;
        s.HeaderConn = headerConn;
        s.SmallOnly = smallOnly;
        // Builds the scheduler if there is none yet, so `opts` must be final before the first
        // worker is added.
        return Manager().AddWorker(s);
    }

    // Declared before `view` and `host`, which refer to it: members are destroyed in reverse
    // order, so it outlives both.
    Recorder rec;
    std::shared_ptr<RecordingQueueView> view;
    RecordingHost host{rec};
    ThreadControl ctl;
    TBWMeters meters;
    EngineCounters counters;
    std::shared_ptr<Settings> cfg;
    std::shared_ptr<ScriptedOps> ops = std::make_shared<ScriptedOps>();
    // A lambda run at once fills in the test timings: no worker threads are started, polls are
    // short, and the pass and low disk waits are zero so that steps return quickly.
    TThreadManagerOptions opts = [] {
        TThreadManagerOptions o;
        o.StartWorkers = false;
        o.Timings.BusyPollMs = 5;
        o.Timings.QueueViewBusyPollMs = 5;
        o.Timings.PassWaitMs = 0;
        o.Timings.LowDiskWaitMs = 0;
        return o;
    }();
    TDateTime now = 45200.5;
    bool frozenClock = true;  // the scheduler's clock is `now`
    std::unique_ptr<Connection> t1;
    // Declared last, so it is destroyed before the members it points to even if TearDown has not
    // reset it.
    std::unique_ptr<TThreadManager> tm;
};

}  // namespace cvp::test
