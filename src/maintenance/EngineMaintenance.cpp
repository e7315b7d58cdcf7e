/*
 * Runs the upkeep of each engine and turns its answers into one MaintOutcome. The embedded
 * database gets its statements directly, MariaDB is driven through a tool whose result rows decide
 * success, and SQL Server's procedures run in a retry loop. Repair hands over to Check where the
 * repair statement itself does not say whether the table is sound. Table names are pasted into the
 * SQL text, so they have to come out of CatalogTable first. Compact also measures the disk before
 * it starts.
 */
#include "maintenance/EngineMaintenance.h"

#include <sys/statvfs.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/base/Ascii.h"
#include "core/db/MySQLTools.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"

namespace cvp {

namespace {

// Keep new entries in lower case: CatalogTable compares them with a lower-cased argument, so a
// capital letter here would never match.
constexpr const char* kCatalogTables[] = {
    "trackmsgs",     "commlog",   "attachqueue", "missingheaders", "purgedata",    "queue",
    "queuedata",     "wgattach",  "wgbodies",    "wgheaders",      "wgmessage",    "ppscripts",
    "ppsetitems",    "ppsetprofiles", "ppsets",  "wgautomate",     "filters",      "filtersettings",
    "killfilter",    "logfile",   "newsgroups",  "outbox",         "profiles",     "schedule",
    "servers",       "settings",  "workgroups",  "workgrpdtl"};

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

// The rows of a statement's first column, as text.
std::vector<std::string> FirstColumn(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    Query q(conn, "Maintenance");
    q.SQL.SetText(sql);
    // No rows gives an empty vector, and errors go to the caller. Compact relies on both: its
    // at(0) throws on an empty answer and its catch turns that into a failed outcome.
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    q.Close();
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += (out.empty() ? "" : "; ") + l;
    return out;
}

// Sound means exactly one row reading "ok". Otherwise the rows are the problems found and become
// the text, joined by "; ". An exception from the statement also comes back as a failed outcome.
MaintOutcome IntegrityRows(Connection& conn, const std::string& sql) {
    try {
        auto rows = FirstColumn(conn, sql);
        if (rows.size() == 1 && rows[0] == "ok")
            return {true, "ok"};
        return {false, rows.empty() ? std::string("no answer") : Joined(rows)};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

// Decides by the message text, in any letter case, whether RunWithRetries may try again.
bool TimeoutOrDeadlock(const std::string& text) {
    const std::string t = Lower(text);
    return t.find("timeout") != std::string::npos || t.find("deadlock") != std::string::npos;
}

}  // namespace

std::optional<std::string> CatalogTable(const std::string& argument) {
    const std::string name = Lower(argument);
    for (const char* t : kCatalogTables)
        if (name == t)
            return name;
    // More than 7 characters demands at least one digit, and 16 allows nine at most. "WGParts12"
    // gives "wgparts12"; "wgparts" and "wgparts1a" give nothing.
    if (name.size() > 7 && name.size() <= 16 && name.compare(0, 7, "wgparts") == 0) {
        for (std::size_t i = 7; i < name.size(); ++i)
            if (!IsDigitAscii(name[i]))
                return std::nullopt;
        return name;
    }
    return std::nullopt;
}

// Sends one table statement and judges it by the rows the server returns. The option matters for
// REPAIR only, and a kind other than CHECK or REPAIR optimizes.
MaintOutcome EngineMaintenance::MySqlTool(Connection& conn, const std::string& kind, const std::string& table,
                                          const std::string& option) {
    TMySQLTools tool;
    tool.Database = &conn;
    tool.TableList = {table};
    // The comma makes both assignments one statement under an if without braces; a semicolon there
    // would break the else chain.
    if (kind == "CHECK")
        tool.MySQLOperation = TMySQLOperation::oCheck, tool.CheckOption = TCheckOption::coMedium;
    else if (kind == "REPAIR")
        tool.MySQLOperation = TMySQLOperation::oRepair,
        tool.RepairOption = option == "EXTENDED" ? TRepairOption::roExtended : TRepairOption::roQuick;
    else
        tool.MySQLOperation = TMySQLOperation::oOptimize;
    MaintOutcome out{false, {}};
    bool error = false, anyRow = false;
    std::string lastStatus;
    bool sawStatus = false;
    // Gathers every row into the text and notes what the verdict needs. It captures locals by
    // reference, so it must not be kept beyond this call.
    tool.OnRow = [&](const std::string&, const std::string& type, const std::string& text) {
        anyRow = true;
        out.text += (out.text.empty() ? "" : "; ") + type + ": " + text;
        if (SameTextAscii(type, "error"))
            error = true;
        if (SameTextAscii(type, "status")) {
            sawStatus = true;
            lastStatus = text;
        }
    };
    tool.Execute();
    if (!anyRow) {
        out.text = "the server refused " + tool.StatementText();
        return out;
    }
    // One error row fails the table whatever the status says, and the last status row counts. The
    // rows "note: x" and "status: OK" give ok with the text "note: x; status: OK"; the note alone
    // gives a failure.
    out.ok = !error && sawStatus && (SameTextAscii(lastStatus, "OK") ||
                                     SameTextAscii(lastStatus, "Table is already up to date"));
    return out;
}

MaintOutcome EngineMaintenance::Check(const std::string& table) {
    switch (engine_) {
    case Engine::ADS:
        // An exception from Connect goes to the caller; IntegrityRows catches those of the
        // statement only.
        maint_.Connect();
        return IntegrityRows(maint_, "PRAGMA integrity_check(" + table + ")");
    case Engine::MySQL: return MySqlTool(check_, "CHECK", table, {});
    // No check is run for the other engines; the empty text tells this apart from a check that
    // answered "ok".
    default: return {true, {}};
    }
}

MaintOutcome EngineMaintenance::QuickCheck() {
    if (engine_ != Engine::ADS)
        return {true, {}};
    maint_.Connect();
    return IntegrityRows(maint_, "PRAGMA quick_check");
}

MaintOutcome EngineMaintenance::Repair(const std::string& table) {
    switch (engine_) {
    case Engine::ADS: {
        try {
            maint_.Connect();
            // REINDEX rebuilds the indexes from the table's rows and reports nothing about the
            // rows themselves, so the verdict is left to Check.
            maint_.ExecRaw("REINDEX " + table);
        } catch (const std::exception& e) {
            return {false, e.what()};
        }
        return Check(table);
    }
    case Engine::MySQL: {
        MaintOutcome quick = MySqlTool(maint_, "REPAIR", table, "QUICK");
        // Engines without REPAIR (InnoDB) answer with a note only: their
        // check tells whether the table is sound.
        if (!quick.ok && quick.text.find("doesn't support repair") != std::string::npos)
            return Check(table);
        if (quick.ok)
            return quick;
        // EXTENDED builds the index row by row and is much slower, so it is tried only after QUICK
        // has failed.
        return MySqlTool(maint_, "REPAIR", table, "EXTENDED");
    }
    default: return {true, {}};
    }
}

// Runs a statement until it succeeds, fails for another reason, runs out of tries or is stopped.
// With the defaults the waits are 200, 400, 800 ms and so on: nine waits between ten tries, about
// 102 seconds together.
MaintOutcome EngineMaintenance::RunWithRetries(const std::string& sql) {
    int delay = FirstRetryDelayMs;
    for (int attempt = 1;; ++attempt) {
        try {
            maint_.Connect();
            maint_.ExecRaw(sql);
            return {true, {}};
        } catch (const std::exception& e) {
            if (!TimeoutOrDeadlock(e.what()) || attempt >= MaxTries || (stop && stop()))
                return {false, e.what()};
        }
        // Sleeps in slices of 50 ms so that a stop is noticed soon. A stop during the wait still
        // leads to one more try, whose failure then ends the loop.
        for (int waited = 0; waited < delay && !(stop && stop()); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        delay *= 2;
    }
}

MaintOutcome EngineMaintenance::Optimize(const std::string& table) {
    switch (engine_) {
    case Engine::ADS:
        try {
            maint_.Connect();
            // Refreshes the query planner's statistics; the table's rows are not rewritten.
            maint_.ExecRaw("ANALYZE " + table);
            return {true, {}};
        } catch (const std::exception& e) {
            return {false, e.what()};
        }
    case Engine::MySQL: return MySqlTool(maint_, "OPTIMIZE", table, {});
    case Engine::MSSQL: {
        // The second procedure starts only when the first has succeeded; otherwise the first one's
        // error is the outcome.
        MaintOutcome shrink = RunWithRetries("Exec ShrinkDB");
        if (!shrink.ok)
            return shrink;
        return RunWithRetries("Exec DefragDB");
    }
    case Engine::None: break;  // no database: nothing to optimise
    }
    return {true, {}};
}

// Empty when the connection is not a SqliteConnection; Compact then measures the current folder.
std::string EngineMaintenance::SqliteFile() {
    auto* sq = dynamic_cast<SqliteConnection*>(&maint_);
    return sq ? sq->Path().string() : std::string();
}

MaintOutcome EngineMaintenance::Compact(bool background) {
    if (engine_ != Engine::ADS)
        return {true, {}};
    try {
        maint_.Connect();
        const auto pageSize = std::stoll(FirstColumn(maint_, "PRAGMA page_size").at(0));
        const auto pages = std::stoll(FirstColumn(maint_, "PRAGMA page_count").at(0));
        const auto freePages = std::stoll(FirstColumn(maint_, "PRAGMA freelist_count").at(0));
        // With 1000 pages, 249 free ones stop a background run (996 < 1000) and 250 let it go on.
        // A run asked for by the user skips this test.
        if (background && (pages == 0 || freePages * 4 < pages))
            return {true, {}};
        // VACUUM writes a new copy and the log holds another one.
        const std::uintmax_t needed = static_cast<std::uintmax_t>(pageSize) * static_cast<std::uintmax_t>(pages) * 2;
        const std::string file = SqliteFile();
        const std::string folder = file.empty() ? std::string(".") : std::filesystem::path(file).parent_path().string();
        // Stays 0 when statvfs fails, so unknown room refuses the compaction instead of risking a
        // full disk.
        std::uintmax_t room = 0;
        if (FreeBytes) {
            room = FreeBytes(folder);
        } else {
            struct statvfs st {};
            if (statvfs(folder.c_str(), &st) == 0)
                room = static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
        }
        if (room < needed) {
            // The need is rounded up and the room down, so the message cannot show two equal
            // numbers: 200 MB needed against 199.5 MB free reads 200 and 199.
            const auto mb = [](std::uintmax_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
            return {false, "Not enough free disk space to compact the database (" + mb(needed) + " MB needed, " +
                               std::to_string(room >> 20) + " MB free)"};
        }
        // SQLite refuses VACUUM inside a transaction, so none may be open on maint_ here.
        maint_.ExecRaw("VACUUM");
        {
            // The full-text index is keyed by row numbers VACUUM may change.
            ConnectionSchemaDb db(maint_);
            RebuildBodyFullText(db);
        }
        maint_.ExecRaw("PRAGMA optimize");
        // Busy while another connection reads: the log is cut at the next
        // checkpoint instead.
        FirstColumn(maint_, "PRAGMA wal_checkpoint(TRUNCATE)");
        return {true, "compacted"};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace cvp
