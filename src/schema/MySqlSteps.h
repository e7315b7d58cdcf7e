#pragma once
#include <string>
#include <vector>

namespace cvp {

// How a failing upgrade statement is handled.
enum class StepMark {
    None,        // not caught: the upgrade ends with the error
    Stop,        // message box with the statement's message, the upgrade returns False
    StopSilent,  // the upgrade returns False without a message
    Warn,        // message box, then the step goes on
    Ignore,      // swallowed, the step goes on
    // SQL Server: on failure the same statement with " WITH DROP_EXISTING"
    // runs next, its failure swallowed (an index that exists is rebuilt).
    RetryDropExisting,
    // SQL Server: the statement is the look-up of a column's default
    // constraint; the constraint found is dropped from the table named in
    // `message`, none found drops nothing. A failure is not caught.
    DropDefaultConstraint,
};

// One statement of an upgrade step.
struct StepStatement {
    std::string sql;           // its lines joined by CR LF
    std::string tableComment;  // non-empty: a CREATE TABLE that ends with the table options line
    StepMark mark = StepMark::None;
    std::string message;       // Stop and Warn
    int group = 0;             // consecutive statements with the same non-zero group share one handler
};

// Work of a step that is more than a list of fixed statements.
enum class StepHook {
    None,
    SplitPartsTable,       // 31.0 -> 32.0: one parts table per workgroup
    MoveFolderSettings,    // 80.0 -> 81.0: folder settings to cvp.ini [Folders]
    ArticleNumbersAsText,  // 97.0 -> 98.0: the parts tables' statements are built per workgroup
};

struct UpgradeStep {
    std::string from, to;
    std::vector<StepStatement> statements;
    StepHook hook = StepHook::None;
    bool showSplash = true;         // 44.0 -> 45.0 and 45.0 -> 46.0 show nothing
    bool updateDialogTitle = false;  // 1.0 -> 2.0 and 2.0 -> 3.0: "Corvane Pro - Database Update", information icon
};

// The MariaDB ("MySQL") branch of every step from "1.0" to "108.0", in
// order (108 steps). A step without work on this engine has no statements.
const std::vector<UpgradeStep>& MySqlUpgradeSteps();

// The session sql_mode the steps run under. They were written for a server
// that turns what no longer fits a changed column into the nearest value
// (a NULL sender becomes '' when the column turns NOT NULL), which the
// program's strict mode for its data (kMariaDbSqlMode) refuses.
inline constexpr const char* kMySqlUpgradeSqlMode = "NO_ENGINE_SUBSTITUTION";

// The last line of a CREATE TABLE: the storage engine and the quoted comment.
std::string MySqlTableOptions(bool useInnoDB, const std::string& comment);

// The full text of a statement as sent (a CREATE TABLE gets its options line).
std::string MySqlStatementText(const StepStatement& statement, bool useInnoDB);

// Step 97.0 -> 98.0: the statements for the given parts tables (workgroup
// ids, "0" first), between the fixed tables and workgrpdtl.
std::vector<StepStatement> MySqlArticleNumberStatements(const std::vector<int>& workgroupIds);

// The twenty tables of a new catalog at "1.0", in creation order, with the
// alteration of wgbodies right after its table.
std::vector<std::string> MySqlCreateStatements(bool useInnoDB);

// "CREATE DATABASE IF NOT EXISTS <catalog> CHARACTER SET 'latin1' COLLATE
// 'latin1_swedish_ci'"; the catalog must pass ValidCatalogName.
std::string MySqlCreateDatabaseStatement(const std::string& catalog);

// A catalog name that may go into a statement unquoted: 1 to 64 of
// A-Z, a-z, 0-9 and "_".
bool ValidCatalogName(const std::string& catalog);

}  // namespace cvp
