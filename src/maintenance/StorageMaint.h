#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Prompter.h"
#include "core/db/Connection.h"

namespace cvp {

// How the table loops of the maintenance windows reach the user. They run
// on a worker thread; the window implements these on the GUI thread.
struct MaintSink {
    // The progress window: "*" keeps the current message; a negative
    // percent keeps the bar. False when the user pressed Cancel.
    std::function<bool(const std::string& message, int percent)> Step;
    // A task dialog; its answer.
    std::function<TaskAnswer(const TaskDialog& dialog)> Ask;
};

// What a table loop did.
struct MaintRunResult {
    bool cancelled = false;
    bool failed = false;                 // a table failed and the user (or the loop) stopped
    std::string failedTable;
    std::vector<std::string> handled;    // tables worked on, in order
    std::vector<std::string> statements; // MariaDB: the statements sent, in order
    std::vector<int> percents;           // the progress values, in order
};

// ---- the embedded database ------------------------------------------------

// The table list of the embedded window in order, with the percent shown
// after each (-1: none).
struct EmbeddedTable {
    const char* table;
    int percent;
};
const std::vector<EmbeddedTable>& EmbeddedMaintTables();

struct EmbeddedMaintOptions {
    // The start-up repair: quick_check instead of integrity_check and no
    // compaction.
    bool StartupRepair = false;
    // Rewrite the file after the tables (not in the start-up repair).
    bool Compact = true;
    // Free bytes where the database lives (tests replace it).
    std::function<std::uintmax_t(const std::string& folder)> FreeBytes;
};

// The instruction and content of a failed table's dialog.
TaskDialog EmbeddedFailureDialog(const std::string& table, const std::string& error);

// Checks each table of the list that the database has (checked, rebuilt by
// REINDEX and checked again when the check fails, then ANALYZE), then the
// parts tables of the workgroups at (i+1)*100/n and wgparts00, then
// compacts the file when there is room for it. A table that stays damaged
// shows its dialog and ends the table work. Takes the maintenance lock for
// its run; `maint` is the maintenance connection.
MaintRunResult RunEmbeddedMaint(Connection& maint, const EmbeddedMaintOptions& options, const MaintSink& sink);

// ---- MariaDB -----------------------------------------------------------------

enum class MySqlMaintOp { Optimize, RepairQuick, RepairExtended };

// The 11 fixed tables, the parts tables of the workgroups in the server's
// order, then the other 19 fixed tables.
std::vector<std::string> MySqlMaintTables(Connection& conn);

// The statement for one table: "OPTIMIZE TABLE t"; a repair is "REPAIR
// TABLE t QUICK|EXTENDED" on MyISAM and "CHECK TABLE t QUICK|EXTENDED" on
// engines that cannot repair (InnoDB), which report damage instead.
std::string MySqlMaintStatement(MySqlMaintOp op, const std::string& table, const std::string& tableEngine);

// The dialog after a table whose result rows show a failure: OK goes on,
// Cancel stops.
TaskDialog MySqlFailureDialog(MySqlMaintOp op, const std::string& table, const std::string& serverText);

// One statement per table on `maint`, the result rows judged; progress
// "Optimizing "t"..." / "Repairing "t"..." at (i+1)*100/n; Cancel acts
// between tables.
MaintRunResult RunMySqlMaint(Connection& maint, MySqlMaintOp op, const MaintSink& sink);

// ---- after a maintenance ----------------------------------------------------

// The clean-up after a maintenance: the post-processing sets go when no job
// is left, and subscriptions left marked Deleted are finished as their
// removal does (their headers go with them). Pending download requests
// (queuedata) are kept.
void FinishMaintenance(Connection& conn, bool bodiesAsFiles, const std::filesystem::path& bodiesPath);

}  // namespace cvp
