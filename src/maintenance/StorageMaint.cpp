/*
 * Runs the table maintenance of the embedded SQLite database and of a MySQL or MariaDB server, and
 * the clean-up that follows. Both loops hold one process-wide lock for their run, name each step
 * to the sink before or after a table, and collect what they did in a MaintRunResult. The embedded
 * loop works through a fixed list and the workgroups' parts tables, taking check results that
 * worker threads prepare on connections of their own, and repairs only what fails its check. The
 * server loop sends one statement per table and judges the rows that come back. FinishMaintenance
 * takes no lock itself.
 */
#include "maintenance/StorageMaint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/Ascii.h"
#include "core/base/PauseWait.h"
#include "core/base/ThreadControl.h"
#include "core/db/MySQLTools.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "maintenance/EngineMaintenance.h"
#include "maintenance/StorageStatus.h"
#include "schema/Schema108.h"
#include "workgroups/WorkgroupEditor.h"

namespace cvp {

namespace {

const std::string DQ = "\"";

// Gives the first field of each row as text, in the order the engine returns them. Errors are left
// to the caller: CheckTable turns them into a failed outcome, the list readers into a shorter
// list.
std::vector<std::string> Column(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    Query q(conn, "StorageMaint");
    q.SQL.SetText(sql);
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    q.Close();
    return out;
}

// The percent is recorded before the sink is asked, so a cancelled run still lists the value at
// which it stopped. Without a callback the answer is to go on.
bool Step(const MaintSink& sink, MaintRunResult& r, const std::string& message, int percent) {
    if (percent >= 0)
        r.percents.push_back(percent);
    return !sink.Step || sink.Step(message, percent);
}

// Without a callback DefaultAnswer decides, and in RunMySqlMaint that answer settles whether the
// loop goes on after a failed table.
TaskAnswer Ask(const MaintSink& sink, const TaskDialog& d) {
    return sink.Ask ? sink.Ask(d) : DefaultAnswer(d);
}

// One maintenance at a time: the lock is held for the whole run; a second
// one is told that another runs.
class MaintLock {
public:
    // Does not wait for the lock, so construction succeeds either way and the caller has to test
    // Owns() before it touches a table.
    MaintLock() : lock_(Control().MaintenanceLock, std::try_to_lock) {}
    bool Owns() const { return lock_.owns_lock(); }

private:
    std::unique_lock<std::mutex> lock_;
};

// One table's integrity_check or quick_check: sound when SQLite answers
// just "ok"; otherwise its rows (or its error) are the text.
MaintOutcome CheckTable(Connection& conn, const std::string& pragma, const std::string& table) {
    MaintOutcome check;
    try {
        const auto rows = Column(conn, "PRAGMA " + pragma + "(" + table + ")");
        // No rows at all also count as damage, then with an empty text.
        check.ok = rows.size() == 1 && rows[0] == "ok";
        for (const auto& row : rows)
            check.text += (check.text.empty() ? "" : "; ") + row;
    } catch (const std::exception& e) {
        // An engine error becomes a result like any other. On a CheckAhead worker this matters: an
        // exception leaving the thread's function would end the program.
        check = {false, e.what()};
    }
    return check;
}

// The checks of the loop's tables, run ahead of it on read connections of
// their own (the file is in WAL mode: they read while the loop's connection
// rebuilds and analyses). The loop takes each table's result in its own
// order; the checks of a large file overlap instead of adding up.
class CheckAhead {
public:
    static constexpr int kConnections = 2;

    // Opens the connections, then starts one worker on each. The results get their full size here
    // and never grow, so a worker can fill its own slot while others are still running.
    CheckAhead(const std::filesystem::path& file, std::string pragma, std::vector<std::string> tables)
        : pragma_(std::move(pragma)), tables_(std::move(tables)), results_(tables_.size()) {
        for (std::size_t i = 0; i < tables_.size(); ++i)
            index_.emplace(tables_[i], i);
        for (int k = 0; k < kConnections; ++k) {
            auto conn = std::make_unique<SqliteConnection>("check" + std::to_string(k + 1), file);
            // Connected before a thread exists: a failure here leaves the constructor with nothing
            // to stop or join.
            conn->Connect();
            conns_.push_back(std::move(conn));
        }
        // The destructor does not run for an object whose constructor throws, and destroying a
        // joinable thread terminates the program, so threads already started are stopped here.
        try {
            for (auto& conn : conns_)
                workers_.emplace_back([this, c = conn.get()] { Run(*c); });
        } catch (...) {
            Stop();  // the threads that did start
            throw;
        }
    }
    ~CheckAhead() { Stop(); }
    CheckAhead(const CheckAhead&) = delete;
    CheckAhead& operator=(const CheckAhead&) = delete;

    // The check of `table`, waited for; nothing when it is not in the list.
    std::optional<MaintOutcome> Result(const std::string& table) {
        // The index is complete before the first worker starts and does not change afterwards, so
        // it is read without the mutex.
        const auto it = index_.find(table);
        if (it == index_.end())
            return std::nullopt;
        std::unique_lock<std::mutex> lock(m_);
        // Returns at once when the check is done. Otherwise it sleeps until a worker has stored
        // this table's slot; notifications for other tables only repeat the test.
        cv_.wait(lock, [&] { return results_[it->second].has_value(); });
        return results_[it->second];
    }

private:
    void Run(SqliteConnection& conn) {
        for (;;) {
            // The atomic increment gives each index to one worker. With three tables, the workers
            // take 0 and 1, whichever is free first takes 2, and the values 3 and 4 end them.
            const std::size_t i = next_++;
            if (stop_ || i >= tables_.size())
                break;
            MaintOutcome out = CheckTable(conn, pragma_, tables_[i]);
            {
                std::lock_guard<std::mutex> lock(m_);
                results_[i] = std::move(out);
            }
            // Result and Stop wait on the same condition variable, so all waiters are woken and
            // each tests its own condition.
            cv_.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            // Counted under the mutex because Stop compares it with the number of threads started;
            // it tells Stop that no further interrupt is needed for this worker.
            ++finished_;
        }
        cv_.notify_all();
    }

    // Checks still running are interrupted (the loop ended early); again
    // until every worker is out, as one may start its statement just after
    // an interrupt.
    void Stop() noexcept {
        // Set before the first interrupt, so that a worker whose statement is broken off ends at
        // its next claim instead of starting another table.
        stop_ = true;
        {
            std::unique_lock<std::mutex> lock(m_);
            while (finished_ < workers_.size()) {
                for (auto& conn : conns_)
                    conn->Interrupt();
                // The wait gives up the mutex, which workers need to store a result and to count
                // themselves out. Holding it throughout would leave both sides waiting for each
                // other.
                cv_.wait_for(lock, std::chrono::milliseconds(20));
            }
        }
        for (auto& t : workers_)
            t.join();
        // Only after the joins: the threads use plain pointers to the connections cleared next.
        workers_.clear();
        conns_.clear();
    }

    const std::string pragma_;
    const std::vector<std::string> tables_;
    std::map<std::string, std::size_t> index_;
    std::vector<std::unique_ptr<SqliteConnection>> conns_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable cv_;
    // One slot per entry of tables_, guarded by m_; an empty slot means that the check has not
    // finished.
    std::vector<std::optional<MaintOutcome>> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::size_t finished_ = 0;
};

TaskDialog BusyDialog() {
    TaskDialog d;
    d.id = "Storage.MaintenanceBusy";
    d.icon = TaskIcon::Information;
    d.instruction = "Database maintenance is running";
    d.content = kMaintenanceBusyText;
    d.commonButtons = kButtonOK;
    return d;
}

}  // namespace

const std::vector<EmbeddedTable>& EmbeddedMaintTables() {
    // A percent of -1 also means no chance to cancel, as the loop calls Step only from 0 up. After
    // "workgroups" at 96 the four pp tables pass without one, until "workgrpdtl" reports 100.
    static const std::vector<EmbeddedTable> tables = {
        {"commlog", 2},    {"filters", 8},     {"attachqueue", 10}, {"filtersettings", 12}, {"killfilter", 16},
        {"logfile", 20},   {"messages", 24},   {"missingheaders", 28}, {"newsgroups", 32},  {"outbox", 36},
        {"profiles", 44},  {"purgedata", 48},  {"queue", 52},       {"queuedata", 56},      {"schedule", 60},
        {"servers", 64},   {"settings", 68},   {"trackmsgs", 72},   {"wgattach", 76},       {"wgbodies", 80},
        {"wgheaders", 84}, {"wgmessage", 92},  {"workgroups", 96},  {"ppscripts", -1},      {"ppsetitems", -1},
        {"ppsetprofiles", -1}, {"ppsets", -1}, {"workgrpdtl", 100},
    };
    return tables;
}

TaskDialog EmbeddedFailureDialog(const std::string& table, const std::string& error) {
    TaskDialog d;
    d.id = "Storage.EmbeddedTableFailed";
    d.icon = TaskIcon::Error;
    d.instruction = "Corvane Pro encountered an unexpected error...";
    d.content = "While optimizing/repairing the table " + table + ", the following error occurred:\r\r" + error;
    d.commonButtons = kButtonOK;
    return d;
}

MaintRunResult RunEmbeddedMaint(Connection& maint, const EmbeddedMaintOptions& options, const MaintSink& sink) {
    MaintRunResult r;
    MaintLock lock;
    // A run refused here has failed set but no failedTable and nothing handled.
    if (!lock.Owns()) {
        r.failed = true;
        Ask(sink, BusyDialog());
        return r;
    }
    EngineMaintenance tools(Engine::ADS, maint);
    if (options.FreeBytes)
        tools.FreeBytes = options.FreeBytes;
    // The table the failure dialog names. It is set before each piece of work and is still empty
    // when connecting or reading the table list fails.
    std::string current;
    const std::string pragma = options.StartupRepair ? "quick_check" : "integrity_check";
    // Declared after the lock and so destroyed before it: on a cancelled run the checks still
    // running are stopped while the lock is held.
    std::unique_ptr<CheckAhead> ahead;
    // Checked (quick in the start-up repair), rebuilt when damaged, then
    // its statistics renewed. Throws with the engine's words when it stays
    // damaged.
    auto handle = [&](const std::string& table) {
        current = table;
        // Waits for the worker when the check is still running. A table without a prepared result
        // is checked on the loop's own connection instead.
        std::optional<MaintOutcome> early = ahead ? ahead->Result(table) : std::nullopt;
        const MaintOutcome check = early ? *early : CheckTable(maint, pragma, table);
        if (!check.ok) {
            // When the repair fails without a text of its own, the text of the failed check is
            // thrown, so the dialog can still show a cause.
            const MaintOutcome repaired = tools.Repair(table);
            if (!repaired.ok)
                throw std::runtime_error(repaired.text.empty() ? check.text : repaired.text);
        }
        // Sound tables get this too, not just rebuilt ones.
        const MaintOutcome analysed = tools.Optimize(table);
        if (!analysed.ok)
            throw std::runtime_error(analysed.text);
        // Reached only when check or repair and the analysis succeeded, so the table that ends the
        // run is not in this list.
        r.handled.push_back(table);
    };
    // The start-up repair is waited for: its statistics come from a sample
    // of each index instead of every row.
    struct AnalysisLimit {
        Connection& conn;
        bool set = false;
        // Puts the connection back to unlimited analysis on each way out, a cancel or an exception
        // included. Errors are swallowed because an exception leaving a destructor would terminate
        // the program.
        ~AnalysisLimit() {
            if (set)
                try {
                    conn.ExecRaw("PRAGMA analysis_limit=0");
                } catch (const std::exception&) {
                }
        }
    } limit{maint};
    try {
        maint.Connect();
        if (options.StartupRepair) {
            maint.ExecRaw("PRAGMA analysis_limit=2000");
            limit.set = true;
        }
        std::map<std::string, bool> present;
        // Lower case, because the names are looked up as exact strings and the fixed list is
        // written in lower case.
        for (const auto& name : Column(maint, "select lower(name) from sqlite_master where type='table'"))
            present[name] = true;
        std::vector<int> ids;
        try {
            ids = PartsWorkgroupIDs(maint);
        } catch (const std::exception&) {
            ids.clear();  // an unreadable list ends the parts tables
        }
        // The tables the loop checks, in its order.
        std::vector<std::string> checked;
        // The same order as the work loops below: fixed tables, workgroups' parts tables, then
        // number 0. Workers claim from the front, so the results the loop needs first are started
        // first.
        for (const EmbeddedTable& t : EmbeddedMaintTables())
            if (present.count(t.table))
                checked.push_back(t.table);
        for (int id : ids)
            if (present.count(PartsTableName(id)))
                checked.push_back(PartsTableName(id));
        if (present.count(PartsTableName(0)))
            checked.push_back(PartsTableName(0));
        // The workers need a file path to open connections of their own, which only a
        // SqliteConnection gives here. With a single table nothing could overlap.
        if (const auto* sq = dynamic_cast<SqliteConnection*>(&maint); sq && checked.size() > 1) {
            try {
                ahead = std::make_unique<CheckAhead>(sq->Path(), pragma, checked);
            } catch (const std::exception&) {
                ahead.reset();  // checked one by one on the loop's connection
            }
        }
        // A table the database lacks is skipped, yet its percent is still reported, so the bar
        // moves the same way for each database.
        for (const EmbeddedTable& t : EmbeddedMaintTables()) {
            current = t.table;
            if (present.count(t.table))
                handle(t.table);
            if (t.percent >= 0 && !Step(sink, r, "*", t.percent)) {
                r.cancelled = true;
                return r;
            }
        }
        current = "workgroups";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::string name = PartsTableName(ids[i]);
            current = name;
            // Reported before the table is worked on, so Cancel leaves this one untouched. Three
            // workgroups give 33, 66 and 100; with none the loop body, and its division, is not
            // reached.
            if (!Step(sink, r, name, static_cast<int>((i + 1) * 100 / ids.size()))) {
                r.cancelled = true;
                return r;
            }
            if (present.count(name))
                handle(name);
        }
        // The imported messages' parts have no workgroup row.
        if (present.count(PartsTableName(0)))
            handle(PartsTableName(0));
        // Closes the extra read connections before the compaction works on the file.
        ahead.reset();
    } catch (const std::exception& e) {
        // Stops the remaining checks before the dialog opens, so they do not read on while the
        // user looks at it.
        ahead.reset();
        r.failed = true;
        r.failedTable = current;
        Ask(sink, EmbeddedFailureDialog(current, e.what()));
        return r;
    }
    if (options.Compact && !options.StartupRepair) {
        // The answer is not used: Cancel no longer has an effect once the tables are done.
        Step(sink, r, "Compacting the database...", -1);
        const MaintOutcome compact = tools.Compact(false);
        if (!compact.ok) {
            // The tables stay listed as handled; failedTable gets the word "database", which is
            // not a table's name.
            r.failed = true;
            r.failedTable = "database";
            TaskDialog d = EmbeddedFailureDialog("", compact.text);
            d.content = "While compacting the database, the following error occurred:\r\r" + compact.text;
            Ask(sink, d);
        }
    }
    return r;
}

std::vector<std::string> MySqlMaintTables(Connection& conn) {
    std::vector<std::string> tables = {"attachqueue", "missingheaders", "newsgroups", "purgedata",
                                       "commlog",     "queue",          "queuedata",  "wgattach",
                                       "wgbodies",    "wgheaders",      "wgmessage"};
    try {
        // The ids are read completely before the first is converted. If one is not a number, the
        // names added before it stay and the fixed tables below still follow.
        for (const auto& id : Column(conn, "select WorkgroupID from workgroups where IsFolder=0"))
            tables.push_back(PartsTableName(std::stoi(id)));
    } catch (const std::exception&) {
        // An unreadable list ends this part of the list.
    }
    for (const char* t : {"schedule", "servers", "settings", "trackmsgs", "wgautomate", "workgroups", "workgrpdtl",
                          "autofilterdtl", "autofilters", "filters", "filtersettings", "killfilter", "logfile",
                          "outbox", "profiles", "ppscripts", "ppsetitems", "ppsetprofiles", "ppsets"})
        tables.push_back(t);
    return tables;
}

namespace {

// An engine not named here, the empty string included, counts as unable to repair and gets a CHECK
// instead.
bool CanRepair(const std::string& engine) {
    return SameTextAscii(engine, "MyISAM") || SameTextAscii(engine, "Aria") || SameTextAscii(engine, "ARCHIVE") ||
           SameTextAscii(engine, "CSV");
}

// Holds one table per tool, so the result rows belong to that table alone. For Optimize the
// storage engine makes no difference.
TMySQLTools ToolFor(Connection* conn, MySqlMaintOp op, const std::string& table, const std::string& engine) {
    TMySQLTools tool;
    tool.Database = conn;
    tool.TableList = {table};
    if (op == MySqlMaintOp::Optimize) {
        tool.MySQLOperation = TMySQLOperation::oOptimize;
    } else if (CanRepair(engine)) {
        tool.MySQLOperation = TMySQLOperation::oRepair;
        tool.RepairOption = op == MySqlMaintOp::RepairQuick ? TRepairOption::roQuick : TRepairOption::roExtended;
    } else {
        tool.MySQLOperation = TMySQLOperation::oCheck;
        tool.CheckOption = op == MySqlMaintOp::RepairQuick ? TCheckOption::coQuick : TCheckOption::coExtended;
    }
    return tool;
}

}  // namespace

std::string MySqlMaintStatement(MySqlMaintOp op, const std::string& table, const std::string& tableEngine) {
    // Only the text is built, so no connection is given.
    return ToolFor(nullptr, op, table, tableEngine).StatementText();
}

TaskDialog MySqlFailureDialog(MySqlMaintOp op, const std::string& table, const std::string& serverText) {
    const bool optimize = op == MySqlMaintOp::Optimize;
    TaskDialog d;
    d.id = "Storage.MySqlTableFailed";
    d.icon = TaskIcon::Information;
    d.instruction = std::string(optimize ? "Optimize of " : "Repair of ") + DQ + table + DQ + " failed...";
    d.content = std::string(optimize ? "Corvane Pro was not able to optimize the table "
                                     : "Corvane Pro was not able to repair the table ") +
                DQ + table + DQ + ". The following error was encountered:\r\r" + serverText;
    d.commonButtons = kButtonOK | kButtonCancel;
    return d;
}

MaintRunResult RunMySqlMaint(Connection& maint, MySqlMaintOp op, const MaintSink& sink) {
    MaintRunResult r;
    MaintLock lock;
    if (!lock.Owns()) {
        r.failed = true;
        Ask(sink, BusyDialog());
        return r;
    }
    std::map<std::string, std::string> engines;
    std::vector<std::string> tables;
    try {
        maint.Connect();
        Query q(maint, "TableEngines");
        // Lower case to match the names from MySqlMaintTables, which are the keys used in the
        // loop.
        q.SQL.Add("select lower(table_name), engine from information_schema.tables where table_schema=database()");
        for (q.Open(); !q.Eof(); q.Next())
            engines[q.Fields(0).AsString()] = q.Fields(1).AsString();
        q.Close();
        tables = MySqlMaintTables(maint);
    } catch (const std::exception& e) {
        r.failed = true;
        Ask(sink, MySqlFailureDialog(op, "", e.what()));
        return r;
    }
    const std::string verb = op == MySqlMaintOp::Optimize ? "Optimizing " : "Repairing ";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string& table = tables[i];
        if (!Step(sink, r, verb + DQ + table + DQ + "...", static_cast<int>((i + 1) * 100 / tables.size()))) {
            r.cancelled = true;
            break;
        }
        // A table the server did not list yields an empty engine name, so a repair becomes a
        // CHECK. It still gets its statement, unlike in the embedded loop, which skips absent
        // tables.
        TMySQLTools tool = ToolFor(&maint, op, table, engines[table]);
        // Recorded before it is sent, so a statement that fails is listed as well.
        r.statements.push_back(tool.StatementText());
        std::string text, lastStatus;
        bool error = false, anyRow = false;
        // Each row adds to the text for a possible dialog. An error row marks the table for good,
        // while of several status rows the last one counts.
        tool.OnRow = [&](const std::string&, const std::string& type, const std::string& msg) {
            anyRow = true;
            text += (text.empty() ? "" : "\r") + type + ": " + msg;
            if (SameTextAscii(type, "error"))
                error = true;
            if (SameTextAscii(type, "status"))
                lastStatus = msg;
        };
        bool ok = false;
        try {
            tool.Execute();
            // A note before the final status does no harm: InnoDB answers OPTIMIZE with a note
            // that it recreates the table, then status OK, which passes. An error row followed by
            // status OK does not.
            ok = anyRow && !error &&
                 (SameTextAscii(lastStatus, "OK") || SameTextAscii(lastStatus, "Table is already up to date"));
            if (!anyRow)
                text = "The server refused " + tool.StatementText() + ".";
        } catch (const std::exception& e) {
            text = e.what();
        }
        // Added whether or not the statement succeeded, unlike in the embedded loop.
        r.handled.push_back(table);
        if (ok)
            continue;
        // A failure the user passes over with OK leaves failed unset; only stopping here sets it,
        // together with the table's name.
        if (Ask(sink, MySqlFailureDialog(op, table, text)).result != kResultOK) {
            r.failed = true;
            r.failedTable = table;
            break;
        }
    }
    return r;
}

void FinishMaintenance(Connection& conn, bool bodiesAsFiles, const std::filesystem::path& bodiesPath) {
    conn.Connect();
    {
        Query q(conn, "JobCount");
        // Count(JobParams) skips rows where that field is null, so a queue row without parameters
        // does not count as a job.
        q.SQL.Add("select Count(JobParams) as JobCount from queue");
        q.Open();
        const std::int64_t jobs = q.FieldByName("JobCount").AsInteger();
        q.Close();
        if (jobs == 0) {
            // One transaction for both deletes: if the second fails, the items are not gone while
            // their sets remain.
            Transaction t(conn);
            conn.ExecRaw("delete from ppsetitems");
            conn.ExecRaw("delete from ppsets");
            t.Commit();
        }
    }
    // A subscription marked Deleted still has its headers: its removal is
    // finished, not its row dropped bare.
    std::vector<std::pair<int, int>> marked;
    {
        Query q(conn, "MarkedSubscriptions");
        q.SQL.Add("select WorkgroupID, NewsgroupID from workgrpdtl where Deleted=1");
        for (q.Open(); !q.Eof(); q.Next())
            marked.emplace_back(static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()));
        q.Close();
    }
    // Runs after the query is closed, since the pairs were copied out first; the removals do not
    // work under an open read of the same list.
    for (const auto& [wg, ng] : marked)
        RemoveSubscription(conn, wg, ng, bodiesAsFiles, bodiesPath);
}

}  // namespace cvp
