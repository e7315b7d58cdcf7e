#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/DatabaseEngine.h"
#include "core/base/Prompter.h"
#include "core/db/Connection.h"
#include "maintenance/StorageMaint.h"

namespace cvp {

// The emptying routines of the data explorer.
enum class ExploreRoutine {
    Refused,
    PurgeAttachQueue,
    PurgeCommLog,
    PurgeFilters,
    PurgeKillFilters,
    PurgeLogfile,
    PurgeMissing,
    PurgeOutbox,
    PurgeProfiles,
    PurgePurgeData,
    PurgeQueue,
    PurgeSchedules,
    PurgeServers,
    PurgeTrackMsg,
    PurgeHeaders,
    PurgeBodies,
};

// One entry of the explorer's table list.
struct ExploreItem {
    const char* item;         // shown in the list; its lower case is the table
    const char* description;
    bool grid;                // may be loaded into the grid
    ExploreRoutine routine;
    const char* instruction;  // the question before emptying (empty when refused)
    const char* sentence;     // its first sentence (empty: only the closing question)
};
const std::vector<ExploreItem>& ExploreItems();
const ExploreItem* FindExploreItem(const std::string& item);

// The dialogs of the explorer.
TaskDialog ExploreCannotLoadDialog();
TaskDialog ExploreLoadQuestion();
TaskDialog ExploreRefusal(const ExploreItem& item);
TaskDialog ExploreEmptyQuestion(const ExploreItem& item);

// The statement that loads the grid: the first `limit` rows (MariaDB: after
// skipping `start`; the other engines ignore it).
std::string ExploreLoadStatement(Engine engine, const std::string& table, int start, int limit);

// Rows read for the grid: at most `limit`, every cell as text (cut at
// kMaxExploreCell bytes).
struct ExploreRows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // Per column: it holds date-times (the embedded database keeps them as
    // day numbers, MariaDB as "yyyy-mm-dd hh:nn:ss" texts).
    std::vector<bool> dates;
};
inline constexpr std::size_t kMaxExploreCell = 4096;
inline constexpr int kMaxExploreLimit = 100000;
ExploreRows LoadExploreRows(Connection& conn, Engine engine, const std::string& table, int start, int limit);

// The progress header of a routine ("" for PurgeAttachQueue, which shows none).
std::string ExploreProgressHeader(ExploreRoutine routine);

struct ExploreOptions {
    bool BodiesAsFiles = false;
    std::filesystem::path BodiesPath;
};

// Runs a routine on `conn` in one transaction (the statements of the
// routine, with its progress steps), then removes the body folders that it
// leaves without messages. True when the routine wants DeleteEvent set.
// Takes the maintenance lock; throws with the engine's error (rolled back).
bool RunExploreRoutine(Connection& conn, ExploreRoutine routine, const ExploreOptions& options,
                       const MaintSink& sink);

}  // namespace cvp
