#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

// What the sweep reads of the settings, fixed at its start.
struct SweepOptions {
    bool BodiesAsFiles = true;
    std::string BodiesPath;
    // MariaDB and SQL Server delete at most this many rows per statement
    // (MariaDB: the rows of this many keys, such as a message's parts), so
    // that no statement holds the tables for long.
    int BatchRows = 50000;
    // Called after each step ("newsgroups", "subscriptions", "trash",
    // "headers", "parts", "bodies", "text", "attachments", "sets"); the crash
    // tests stop the process there. MariaDB's batched deletes also call it
    // once the keys of a table are gathered ("keys:<table>:gathered") and
    // after each batch ("keys:<table>").
    std::function<void(const std::string& step)> Checkpoint;
};

// Where the sweep stands; called on the sweep's own thread.
struct SweepProgress {
    std::function<void(const std::string& text)> Task;
    std::function<void(int percent)> TaskPercent;
    std::function<void(int percent)> Overall;
};

// The database sweep: removes rows that no longer belong to anything —
// newsgroups of vanished servers, subscriptions of vanished workgroups or
// newsgroups, Trash bookkeeping without deleted headers and deleted headers
// without Trash bookkeeping, headers without subscription (workgroups above
// 0 only), parts, bodies and body folders without header (a header's folder
// found under another workgroup is moved to its own), message texts and
// attachment records without header, and post-processing sets none of whose
// jobs is still queued; on SQL Server it then shrinks the database and
// defragments its indexes. Each check is one set statement (batched on the
// server engines), so a sweep cut off anywhere and run again ends in the
// same state. Errors are thrown to the caller.
class TSweep {
public:
    TSweep(Connection& conn, SweepOptions options, SweepProgress progress = {});

    void Run();

    // What the sweep could not do, in words for the user (a missing parts
    // table in the body-row check).
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    void Task(const std::string& text);
    void TaskPercent(int percent);
    void Overall(int percent);
    void At(const std::string& step);
    void Exec(const std::string& sql);
    std::int64_t Count(const std::string& sql);
    bool TableExists(const std::string& table);
    bool Any(const std::string& table, const std::string& where);
    // Deletes the rows of `table` that meet `where` (which names the table
    // in full), in batches on the server engines. With `key` (an indexed
    // column) MariaDB reads the table once, then deletes by batches of keys.
    void DeleteWhere(const std::string& table, const std::string& where, const std::string& key = {});
    bool DeleteByKeys(const std::string& table, const std::string& where, const std::string& key, int batch);
    void DeleteGatheredKeys(const std::string& table, const std::string& where, const std::string& column, int batch);
    void GatherWorkgroups();
    void SweepBodyFolders();
    void RescueStrayFolders(const std::filesystem::path& root,
                            std::unordered_map<std::string, std::vector<std::filesystem::path>>& strays);
    bool MoveBodyFolder(const std::filesystem::path& from, const std::filesystem::path& target);
    void SweepBodyRows();

    Connection& conn_;
    SweepOptions o_;
    SweepProgress p_;
    std::vector<std::int64_t> workgroups_;
    std::vector<std::string> notes_;
};

// Turns the clean-up thread's passes off and on (its AllowWork) while a
// maintenance window works; set by the program at start-up.
void SetCleanupAllowWork(std::function<void(bool allow)> gate);
void CleanupAllowWork(bool allow);

}  // namespace cvp
