// The seeded database of the download-queue tests, on SQLite or MariaDB:
// servers in two priority groups (one fetching by Message-ID), newsgroups
// of two workgroups with their parts tables, and helpers that write headers,
// parts and requests and read rows back. Error blocks and list-row patches
// are collected instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/base/UiBridge.h"
#include "engine/JobModel.h"
#include "engine/RowPatches.h"
#include "settings/Settings.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"

namespace cvp::test {

// Holds three of the four strings that a LogError call passes. The sink set in SetUp drops the
// first one, so a test can't check it here.
struct ErrorBlock {
    std::string Source, Description, Text;
};

// Collects what the code under test reports; safe from any thread.
struct Reports : RowPatchSink {
    // Guards the four vectors below. The sinks set in SetUp lock it directly when they push, so
    // code that touches a vector without an accessor must take it too.
    std::mutex mutex;
    std::vector<ErrorBlock> errors;
    std::vector<RowPatch> patches;
    std::vector<std::string> sounds;
    std::vector<std::string> events;  // "event | detail"
    void Apply(const RowPatch& p) override {
        std::lock_guard lock(mutex);
        patches.push_back(p);
    }
    // Copies the vector while the lock is held. The caller gets a snapshot that later reports
    // don't change, so a test has to call again to see newer entries. The three accessors below
    // work the same way.
    std::vector<ErrorBlock> Errors() {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::vector<std::string> Sounds() {
        std::lock_guard lock(mutex);
        return sounds;
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<RowPatch> Patches() {
        std::lock_guard lock(mutex);
        return patches;
    }
};

// Counts the progress window's openings and closings.
struct CountingProgress : ProgressSink {
    int shown = 0, closed = 0;
    void Show(const std::string&, const std::string&, bool) override { ++shown; }
    // Steps are not counted, and the answer is true whatever the arguments.
    bool Step(const std::string&, const std::string&, int) override { return true; }
    void Close() override { ++closed; }
};

// Server ids of the seed: group 1 is alpha alone; group 2 is beta (which
// fetches by Message-ID) and gamma; delta belongs to no group.
enum : std::int64_t { kAlpha = 1, kBeta = 2, kGamma = 3, kDelta = 4 };
// Newsgroups: workgroup 1 subscribes alt.bin on beta (30 days) and on alpha
// (45 days) and alt.cross on gamma; workgroup 2 alt.other on delta.
enum : std::int64_t { kBinOnBeta = 10, kBinOnAlpha = 11, kOtherOnDelta = 12, kCrossOnGamma = 13 };

// One row for AddJob, with defaults that a test overrides field by field. The literals match the
// seed: server 1 is kAlpha and newsgroup 10 is kBinOnBeta. Seed puts that newsgroup on beta, so a
// test that needs the job's server and the newsgroup's server to agree must set one of them.
struct JobSeed {
    std::string type = "GETBODY";
    std::string description = "Get part 1 of 1: s";
    std::string header{};
    std::string params = "<p@x>";
    std::string saveDir{};
    // A non-zero error or onHold also makes AddJob fill in the matching text column; zero leaves
    // that column NULL.
    int priority = 5, error = 0, onHold = 0, inProcess = 0;
    std::int64_t serverID = 1, serverPriority = 0, nextServerID = 0, workgroupID = 1, newsgroupID = 10;
    // An empty list is stored as NULL, not as an empty string.
    std::string serverList{};
    std::string articleIndex = "77";
    // Midnight of the day whose noon is kPosted, so the default job expires half a day before the
    // seeded posting time.
    TDateTime expires = 45000;
};

class QueueDbTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so control comes back
        // here. Without this check the lines below would go on with a database that may not be
        // open.
        if (HasFatalFailure())
            return;
        for (int wg : {1, 2}) {
            // The ADS engine takes the SQLite form, which is a list of statements to run one by
            // one. The other engine gets its table from a single statement.
            if (db->EngineKind() == Engine::ADS) {
                for (const auto& sql : SqliteCreatePartsTable(wg))
                    Exec(sql);
            } else {
                Exec(MySqlCreatePartsTable(wg, true));
            }
            // Empties the table in case it already held rows, so each test starts with no parts.
            Exec("delete from " + PartsTableName(wg));
        }
        reports = std::make_shared<Reports>();
        ShellSinks sinks;
        // The sinks hold only a weak pointer. A report that arrives after the fixture has released
        // its Reports fails to lock and is dropped, instead of writing to freed memory or keeping
        // the object alive.
        std::weak_ptr<Reports> r = reports;
        sinks.LogError = [r](const std::string&, const std::string& source, const std::string& description,
                             const std::string& text) {
            // The locked pointer outlives the guard inside the block, so the mutex is released
            // before Reports could be destroyed.
            if (auto p = r.lock()) {
                std::lock_guard lock(p->mutex);
                p->errors.push_back({source, description, text});
            }
        };
        sinks.LogEvent = [r](const std::string& event, const std::string& detail) {
            if (auto p = r.lock()) {
                std::lock_guard lock(p->mutex);
                // Event "a" with detail "b" is stored as "a | b", the form tests compare against.
                p->events.push_back(event + " | " + detail);
            }
        };
        sinks.PlayEVSound = [r](const std::string& file) {
            if (auto p = r.lock()) {
                std::lock_guard lock(p->mutex);
                p->sounds.push_back(file);
            }
        };
        SetShellSinks(sinks);
        SetRowPatchSink(reports);
        SetUiBridge(nullptr);
        // Taken before any test can call Publish, so TearDown can put back the settings that were
        // current when the test began.
        saved = CurrentSettings();
        Seed();
    }
    // Dialogs answered from a script, progress counted, and the command
    // flags cleared: what the queue view's commands run with.
    void UseScriptedUi() {
        // A non-null prompts is also the mark by which TearDown knows that this method ran and
        // that its globals need resetting.
        prompts = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompts);
        progress = std::make_shared<CountingProgress>();
        SetProgressSink(progress);
        ThreadControl& c = Control();
        // These flags belong to the process-wide control object, so values left by an earlier test
        // would otherwise still be set here.
        for (auto* f : {&c.QueueEditInProgress, &c.QueueRecheck, &c.QueueHasErrors, &c.CacheDirty, &c.StopRequested})
            *f = false;
        c.ClearAllPauses();
        c.AutoSaveEvent.Reset();
    }

    void TearDown() override {
        if (prompts) {
            SetPrompter(nullptr);
            SetProgressSink(nullptr);
            // Stop takes a pause hold: the flag alone would come back with
            // the next hold taken or given by a later test in this process.
            Control().ClearAllPauses();
            Control().StopRequested = false;
        }
        // Dropped before the base TearDown, while the connection is still there to use. The "if
        // exists" matters because DropTrigger leaves its name in the list, and because FailOn
        // records a name before creating the trigger.
        for (const auto& t : triggers)
            Exec("drop trigger if exists " + t);
        // Replaces the lambdas with empty sinks, so later tests in this process don't report
        // through this fixture's.
        SetShellSinks({});
        SetRowPatchSink(nullptr);
        // Null when SetUp returned early, in which case there is nothing to restore.
        if (saved)
            PublishSettings(saved);
        SchemaDbTest::TearDown();
    }

    // Changes a copy of the current settings and publishes that copy, so code still holding the
    // earlier pointer sees no change. Calls add up, because each one starts from what the last one
    // published.
    void Publish(const std::function<void(Settings&)>& change) {
        auto s = std::make_shared<Settings>(*CurrentSettings());
        change(*s);
        PublishSettings(s);
    }

    // Runs one statement with bound values. The SQL text is set before bind is called, since the
    // parameters are looked up by name in it. The callback finishes before Run returns, so callers
    // may capture their arguments by reference.
    void Run(const std::string& sql, const std::function<void(Query&)>& bind) {
        Query q(*conn);
        q.SQL.Add(sql);
        bind(q);
        q.ExecSQL();
    }

    void AddServer(std::int64_t id, const std::string& name, int priority, int useMsgID = 0, int disabled = 0) {
        Run("insert into servers (ServerID, ServerName, ServerAddr, Priority, UseMsgID, Disabled) "
            "values (:I, :N, 'localhost', :P, :U, :D)",
            [&](Query& q) {
                q.ParamByName("I").SetInt(id);
                q.ParamByName("N").SetString(name);
                q.ParamByName("P").SetInt(priority);
                q.ParamByName("U").SetInt(useMsgID);
                q.ParamByName("D").SetInt(disabled);
            });
    }
    void AddGroup(std::int64_t id, std::int64_t server, const std::string& name) {
        Run("insert into newsgroups (NewsgroupID, ServerID, GroupName) values (:I, :S, :N)", [&](Query& q) {
            q.ParamByName("I").SetInt(id);
            q.ParamByName("S").SetInt(server);
            q.ParamByName("N").SetString(name);
        });
    }
    void Subscribe(std::int64_t wg, std::int64_t ng, double expiry, const std::string& lastHeader = "0") {
        Run("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (:W, :N, :E, :L)",
            [&](Query& q) {
                q.ParamByName("W").SetInt(wg);
                q.ParamByName("N").SetInt(ng);
                q.ParamByName("E").SetFloat(expiry);
                q.ParamByName("L").SetString(lastHeader);
            });
    }
    void Seed() {
        AddServer(kAlpha, "alpha", 1);
        AddServer(kBeta, "beta", 2, 1);
        AddServer(kGamma, "gamma", 2);
        AddServer(kDelta, "delta", 0);
        // The same group name is on two servers under two ids, so a lookup by name alone finds
        // both rows; tests tell them apart by NewsgroupID.
        AddGroup(kBinOnBeta, kBeta, "alt.bin");
        AddGroup(kBinOnAlpha, kAlpha, "alt.bin");
        AddGroup(kOtherOnDelta, kDelta, "alt.other");
        AddGroup(kCrossOnGamma, kGamma, "alt.cross");
        // Workgroup 1 has a save folder and workgroup 2 an empty one, which gives tests both
        // cases.
        Exec("insert into workgroups (WorkGroupID, Description, SaveFolder) values (1, 'One', 'one-saves')");
        Exec("insert into workgroups (WorkGroupID, Description, SaveFolder) values (2, 'Two', '')");
        Subscribe(1, kBinOnBeta, 30);
        Subscribe(1, kBinOnAlpha, 45);
        Subscribe(1, kCrossOnGamma, 5);
        Subscribe(2, kOtherOnDelta, 10);
    }

    static constexpr TDateTime kPosted = 45000.5;  // 2023-03-15 12:00

    struct HeaderSeed {
        std::string ref{};
        std::int64_t wg = 1, ng = kBinOnBeta, totalParts = 1, folderID = 0;
        int retrieved = 0, hasAttachment = 0, isRead = 1;
    };
    // Writes only the header row; the parts come from AddPart. One parameter, :T, fills both
    // TotalParts and AvailParts, so a seeded message counts as fully available whatever totalParts
    // is.
    void AddHeader(const HeaderSeed& h) {
        Run("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, MsgDate, "
            "TotalParts, AvailParts, Retrieved, HasAttachment, IsRead, FolderID, IsQueued, IsAvailable, FileType) "
            "values (:R, 's', 'x@y', 's', :W, :N, :D, :T, :T, :Ret, :Att, :Read, :F, 0, 0, 'JPG')",
            [&](Query& q) {
                q.ParamByName("R").SetString(h.ref);
                q.ParamByName("W").SetInt(h.wg);
                q.ParamByName("N").SetInt(h.ng);
                q.ParamByName("D").SetDateTime(kPosted);
                q.ParamByName("T").SetInt(h.totalParts);
                q.ParamByName("Ret").SetInt(h.retrieved);
                q.ParamByName("Att").SetInt(h.hasAttachment);
                q.ParamByName("Read").SetInt(h.isRead);
                q.ParamByName("F").SetInt(h.folderID);
            });
    }
    // Part `n` of a message; its Message-ID is "<n.ref>" without the brackets of ref.
    static std::string PartRef(const std::string& ref, int n) {
        // Dropping the first character removes the opening bracket, and the closing one stays:
        // part 1 of "<p@x>" becomes "<1.p@x>". The ref must not be empty, because substr(1) on an
        // empty string throws.
        return "<" + std::to_string(n) + "." + ref.substr(1);
    }
    void AddPart(std::int64_t wg, const std::string& ref, int n, int gotPart, std::int64_t ng = 0,
                 std::int64_t bytes = 1000) {
        // A table name can't be a bound parameter, so the workgroup's table is spliced into the
        // text.
        Run("insert into " + PartsTableName(static_cast<int>(wg)) +
                " (HeaderID, MessageID, MessageRef, ByteCount, Part, GotPart, NewsgroupID) "
                "values (:H, :A, :R, :B, :P, :G, :N)",
            [&](Query& q) {
                q.ParamByName("H").SetString(ref);
                // The article number depends on the part alone: part 3 is "9003" in every message.
                // Parts of different messages therefore share it and differ by MessageRef.
                q.ParamByName("A").SetString(std::to_string(9000 + n));
                q.ParamByName("R").SetString(PartRef(ref, n));
                q.ParamByName("B").SetInt(bytes);
                q.ParamByName("P").SetInt(n);
                q.ParamByName("G").SetInt(gotPart);
                q.ParamByName("N").SetInt(ng);
            });
    }
    // The ref is written to the MessageID column of queuedata, so it should equal the ref of the
    // header that the request is for.
    struct RequestSeed {
        std::string ref{}, subject = "A post", saveDir{};
        int priority = 5, onHold = 0, sourceOnly = 0, autoSave = 0;
        std::int64_t ppSet = 0;
    };
    void AddRequest(const RequestSeed& r) {
        Run("insert into queuedata (MessageID, Priority, Subject, OnHold, SaveDir, SourceOnly, AutoSave, PPSetID) "
            "values (:M, :P, :S, :H, :D, :O, :A, :PP)",
            [&](Query& q) {
                q.ParamByName("M").SetString(r.ref);
                q.ParamByName("P").SetInt(r.priority);
                q.ParamByName("S").SetString(r.subject);
                q.ParamByName("H").SetInt(r.onHold);
                q.ParamByName("D").SetString(r.saveDir);
                q.ParamByName("O").SetInt(r.sourceOnly);
                q.ParamByName("A").SetInt(r.autoSave);
                q.ParamByName("PP").SetInt(r.ppSet);
            });
    }
    // The first row of a query, each column as text ("~" for NULL).
    std::vector<std::string> Row(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        std::vector<std::string> out;
        // No row gives an empty vector, which differs from a row whose only column is NULL: that
        // gives one "~".
        if (!q.Eof())
            for (int i = 0; i < q.FieldCount(); ++i)
                out.push_back(q.Fields(i).IsNull() ? "~" : q.Fields(i).AsString());
        q.Close();
        return out;
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        std::vector<std::vector<std::string>> out;
        for (q.Open(); !q.Eof(); q.Next()) {
            // Appends an empty row first, then fills it through back().
            out.emplace_back();
            for (int i = 0; i < q.FieldCount(); ++i)
                out.back().push_back(q.Fields(i).IsNull() ? "~" : q.Fields(i).AsString());
        }
        q.Close();
        return out;
    }
    TDateTime DateOf(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        // Returns -1 when the query finds no row; otherwise only the first column of the first row
        // is read.
        TDateTime d = q.Eof() ? -1 : q.Fields(0).AsDateTime();
        q.Close();
        return d;
    }
    // A trigger that makes matching statements fail on either engine;
    // `condition` (on old.* or new.*) narrows it to some rows.
    void FailOn(const std::string& name, const std::string& when, const std::string& table,
                const std::string& condition = "") {
        // Recorded before the create statement runs, so TearDown tries to drop the trigger even if
        // creating it fails partway.
        triggers.push_back(name);
        // SQLite filters rows with a WHEN clause, and raise(abort) undoes the failing statement.
        // MariaDB triggers have no WHEN clause, so there the condition moves into an IF inside the
        // body. With when "before delete", table "queue" and condition "old.QueueID=5", deleting
        // job 5 fails while deleting job 6 works.
        if (db->EngineKind() == Engine::ADS)
            Exec("create trigger " + name + " " + when + " on " + table +
                 (condition.empty() ? "" : " when " + condition) +
                 " begin select raise(abort, 'injected failure'); end");
        else if (condition.empty())
            Exec("create trigger " + name + " " + when + " on " + table +
                 " for each row signal sqlstate '45000' set message_text = 'injected failure'");
        else
            Exec("create trigger " + name + " " + when + " on " + table + " for each row begin if " + condition +
                 " then signal sqlstate '45000' set message_text = 'injected failure'; end if; end");
    }
    void DropTrigger(const std::string& name) { Exec("drop trigger if exists " + name); }

    // Inserts the job and returns its new QueueID, which is what Job expects. Retries is fixed at
    // 3 for each job.
    std::int64_t AddJob(const JobSeed& j) {
        Query q(*conn);
        q.SQL.Add("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, "
                  "JobParams, HeaderID, Priority, Expires, Error, ErrCondition, OnHold, HoldReason, InProcess, "
                  "ServerPriority, ServerList, NextServerID, Retries, SaveDir) values (:T, :D, :S, :W, :N, :A, :P, :H, "
                  ":Pr, :E, :Er, :EC, :O, :HR, :I, :SP, :SL, :NS, 3, :SD)");
        q.ParamByName("SD").SetString(j.saveDir);
        q.ParamByName("T").SetString(j.type);
        q.ParamByName("D").SetString(j.description);
        q.ParamByName("S").SetInt(j.serverID);
        q.ParamByName("W").SetInt(j.workgroupID);
        q.ParamByName("N").SetInt(j.newsgroupID);
        q.ParamByName("A").SetString(j.articleIndex);
        q.ParamByName("P").SetString(j.params);
        q.ParamByName("H").SetString(j.header);
        q.ParamByName("Pr").SetInt(j.priority);
        q.ParamByName("E").SetDateTime(j.expires);
        q.ParamByName("Er").SetInt(j.error);
        // The error text goes with the error flag: a non-zero error gets this message, and zero
        // gets NULL. The hold reason below follows onHold in the same way.
        if (j.error)
            q.ParamByName("EC").SetString("30-Message/Part is not available!");
        else
            q.ParamByName("EC").SetNull();
        q.ParamByName("O").SetInt(j.onHold);
        if (j.onHold)
            q.ParamByName("HR").SetString("Held by user");
        else
            q.ParamByName("HR").SetNull();
        q.ParamByName("I").SetInt(j.inProcess);
        q.ParamByName("SP").SetInt(j.serverPriority);
        if (j.serverList.empty())
            q.ParamByName("SL").SetNull();
        else
            q.ParamByName("SL").SetString(j.serverList);
        q.ParamByName("NS").SetInt(j.nextServerID);
        q.ExecSQL();
        return q.LastInsertId();
    }
    // The rows as the view builds them: one per message, one per other job.
    void LoadStore() {
        store.Clear();
        Query q(*conn);
        // The order decides which job stands for a message: the one with the lowest QueueID gives
        // the row its tag and texts. If jobs 4 and 6 share a header and job 5 has none, the store
        // gets rows tagged 4 and 5.
        q.SQL.Add("select QueueID, Description, HeaderID, Priority, OnHold, HoldReason, Error from queue order by QueueID");
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string header = q.Fields(2).IsNull() ? "" : q.Fields(2).AsString();
            // Jobs without a header, whether NULL or empty, are never merged, so each keeps its
            // own row.
            if (!header.empty() && store.FindByHeader(header))
                continue;
            QueueRow r;
            r.QueueRowTag = q.Fields(0).AsInteger();
            r.Text = q.Fields(1).AsString();
            r.Cells[qcolStatus] = QueueStatusText(q.Fields(4).AsInteger() == 1, kNoProgress,
                                                  q.Fields(5).IsNull() ? "" : q.Fields(5).AsString());
            r.Cells[qcolErrors] = q.Fields(6).AsString();
            r.Cells[qcolPriority] = q.Fields(3).AsString();
            // A fixed text that isn't read from the queue, so a test can tell whether the server
            // cell has been rewritten since loading.
            r.Cells[qcolServer] = "old";
            r.Cells[qcolHeaderID] = header.empty() ? "n/a" : header;
            store.Append(r);
        }
        q.Close();
    }
    // The tag is the QueueID of the job that gave the row, so a later job of the same message has
    // no row of its own to find. Reports only collects patches, so they don't reach this store by
    // themselves.
    std::string Cell(std::int64_t tag, QueueColumn c) {
        auto i = store.FindByTag(tag);
        return i ? store.At(*i).Cells[c] : "<gone>";
    }
    // Joins the chosen columns of one job with "|", so "Priority, OnHold" of a default job reads
    // "5|0" and a NULL shows as "~". A job that no longer exists gives "<gone>".
    std::string Job(std::int64_t id, const std::string& columns) {
        auto r = Row("select " + columns + " from queue where QueueID=" + std::to_string(id));
        std::string out;
        for (const auto& v : r)
            out += (out.empty() ? "" : "|") + v;
        return r.empty() ? "<gone>" : out;
    }

    std::vector<std::string> triggers;
    // Stays empty until a test calls LoadStore, and doesn't follow later changes to the queue
    // table; call it again to rebuild.
    QueueRowStore store;
    std::shared_ptr<ScriptedPrompter> prompts;
    std::shared_ptr<CountingProgress> progress;
    std::shared_ptr<Reports> reports;
    std::shared_ptr<const Settings> saved;
};

}  // namespace cvp::test
