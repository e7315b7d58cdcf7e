// Shared pieces of the Settings and Groups files: the export of one table
// as a record section, the import's working state, and the insert of one
// record with its columns' defaults and fallbacks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/CvpFormat.h"
#include "core/base/DatabaseEngine.h"
#include "core/db/Connection.h"
#include "core/db/Query.h"

namespace cvp {

// --- Export --------------------------------------------------------------

struct ExportCell {
    bool null = false;
    std::string text;
};

// One row of a table being written, columns under the schema's names.
class ExportRow {
public:
    const ExportCell* Get(std::string_view upperName) const;
    std::int64_t Id(std::string_view upperName) const;  // 0 for null or text
    std::vector<std::string> upperNames;
    std::vector<ExportCell> cells;
};

// Replaces a column's value by a name; nullopt keeps the value.
using ExportSubstitute = std::function<std::optional<ExportCell>(const std::string& upperColumn, const ExportRow& row)>;

struct ExportSection {
    std::string open;     // "NewSection=<open>"
    std::string close;    // "EndSection=<close>"
    std::string table;
    std::string orderBy;  // the key column: rows in the order they were added
    bool blocks = true;   // memo and blob columns as blocks
    ExportSubstitute substitute;
    std::string where = {};  // a condition on the rows written (empty: all)
    bool lines = true;       // false: no opening and closing line (one section over several tables)
    // Fields written after the columns, the same in every record.
    std::vector<std::pair<std::string, std::string>> fixed = {};
    // The rows written (empty: all), for a condition SQL cannot say alike
    // on every engine (texts equal byte for byte, say: MariaDB's collation
    // also matches other letter cases).
    std::function<bool(const ExportRow& row)> keep = {};
    // Columns written only in the records where they hold a value (upper
    // case): a column added later leaves the records of the rows without
    // it as they were.
    std::set<std::string> omitNull = {};
};

// Writes a table as a record section. Column names and kinds (block,
// date-time, number) come from the schema's description, so every engine
// writes the same text.
void ExportTableSection(Connection& conn, CvpWriter& out, const ExportSection& sec);

// id -> name of a table ("select <id>, <name> from <table>").
std::unordered_map<std::int64_t, std::string> LoadNames(Connection& conn, const std::string& table,
                                                        const std::string& idColumn, const std::string& nameColumn);

// A read transaction around an export: one snapshot of every table it reads.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& conn);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Connection& conn_;
    bool open_ = false;
};

// --- Import --------------------------------------------------------------

// Skipped records per section, with their reasons for the error log.
struct ImportReport {
    std::map<std::string, int> skipped;  // section -> records
    std::vector<std::string> details;    // "<file>, section <s>: <reason>"
    int Total() const;
};

// State of one import run across its files.
struct ImportRun {
    // Old id (as the file wrote it) -> new id, from the keys the run read.
    std::unordered_map<std::int64_t, std::int64_t> profiles, filters, scripts;
    ImportReport report;
};

// The state of one file's pass. The check pass (apply false) reads the
// whole file and touches nothing; the apply pass stores.
struct ImportPass {
    Connection* conn = nullptr;
    Engine engine = Engine::ADS;
    bool apply = false;
    std::filesystem::path dataFolder;
    ImportRun* run = nullptr;
    std::string fileName;  // for the report
    double now = 0;
    // Files written under a temporary name, renamed after the commit.
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<CvpWriter>>> stagedFiles;
    // Body files written under a staged name (staged, final): moved to
    // their names after the commit, removed when the import fails.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> stagedBodies;
    // The bodies folder of a message store the pass replaces: its body
    // files go after the commit, before the staged ones are placed.
    std::filesystem::path replacedBodies;
    // Parts tables to drop after the commit, and to create.
    std::set<int> dropParts, createParts;
    // Programs the file would have the program run (post-processing
    // programs, the program run at shutdown), for the user to confirm.
    std::vector<std::string> programs;

    void Skip(const CvpReader& in, const std::string& reason);
};

enum class ColKind {
    Text,           // as read; the null marker gives SQL NULL
    TextNullEmpty,  // "NULL" gives SQL NULL, or an empty text where the column takes no null
    Path,           // a folder or program path: "\" becomes "/"
    PathNullEmpty,  // the same for a path
    PathNullSql,    // "NULL" gives SQL NULL
    Int,            // the null marker gives SQL NULL where the column takes it
    Count,  // a 64-bit counter, also as a floating value
    Float,
    Date,           // the null marker gives SQL NULL
    Bytes,          // the bytes as written (no re-encoding); the null marker gives SQL NULL
};

struct ColumnRule {
    ColumnRule(std::string c, ColKind k = ColKind::Text, std::string d = {}, std::string f = {})
        : column(std::move(c)), kind(k), def(std::move(d)), fallback(std::move(f)) {}
    std::string column;
    ColKind kind = ColKind::Text;
    std::string def;       // when the record has no such line ("now" for a date)
    std::string fallback;  // for a value of the wrong form (numbers, dates)
    bool notNull = false;  // on the receiving engine (from the schema)
    std::string upper;     // the field name a file line carries, upper case
};

// The text of a field: bytes as written when they came in the base64 form,
// else valid UTF-8 kept and anything else read as Windows-1252.
std::string FieldText(const CvpField& f);

// "insert into <table> (<columns>) values (:<columns>)" with the engine's
// quoting of names that are reserved words there.
std::string BackupInsertSql(Engine engine, const std::string& table, const std::vector<std::string>& columns);
std::string QuoteColumnName(Engine engine, const std::string& column);

// Prepares and runs inserts of one section.
class RecordInserter {
public:
    RecordInserter(ImportPass& pass, std::string table, std::vector<ColumnRule> cols,
                   std::vector<std::string> extraColumns = {});
    // Sets every column from the record by its rule; the extra columns are
    // left for the caller (Param()).
    void Bind(const CvpRecord& rec);
    Param& Value(const std::string& column);
    // Runs the insert (apply pass only); the new key when asked.
    std::int64_t Insert();
    // Queues the record for a multi-row insert (sections whose rows need no
    // new key back and whose failure ends the file); Flush writes the rest.
    void Add();
    void Flush();
    // The text a column got from the last Bind (empty for a null).
    std::string TextOf(const std::string& column);

private:
    ImportPass& pass_;
    std::unique_ptr<Query> q_;
    std::vector<ColumnRule> cols_;
    std::vector<std::string> extra_;
    std::map<std::string, Param> values_;
    std::string sql_;
    std::string table_;
    std::vector<std::string> names_;
    std::vector<Param*> slots_;  // the value of each name, in names_ order
    std::vector<std::vector<ParamValue>> batch_;
    std::unique_ptr<Query> full_;
};

// Number of a field with default and fallback.
std::int64_t FieldInt(const CvpRecord& rec, const std::string& upperName, std::int64_t def, std::int64_t fallback);
std::string UpperName(std::string s);

// The section loop of a file: each opening line runs its reader (which
// consumes the section up to its end line); other lines are passed over.
struct SectionHandler {
    std::string name;  // "NewSection=<name>"
    int step = 0;      // the progress bar's value
    std::function<void()> read;
};
void RunSectionLoop(CvpReader& in, const std::vector<SectionHandler>& handlers);

// Runs a statement without parameters (apply pass only).
void ExecIfApply(ImportPass& pass, const std::string& sql);

// How the records of a table's section are stored.
enum class RowStore {
    Insert,     // one insert a record; a refusal ends the file
    Skippable,  // one insert a record; a record the database refuses is skipped and reported
    Batch,      // multi-row inserts (no new keys back), the rest written at the section's end
};

// One table's section of a backup file, read record by record: the record's
// columns are bound (RecordInserter::Bind), `fill` sets what the record
// alone does not say, the progress line counts it ("Added <what> record
// <n>..."), the row is stored as `store` says and `stored` learns its new
// key (not for Batch).
struct TableSection {
    CvpSectionKind kind{};
    const char* what = "";
    RowStore store = RowStore::Insert;
    int progressEvery = 1;  // the progress line on the first record and every this many after
    std::function<void(const CvpRecord&)> fill{};
    std::function<void(const CvpRecord&, std::int64_t id)> stored{};
};
void ReadTableRecords(ImportPass& pass, CvpReader& in, RecordInserter& ins, const TableSection& section);
// The progress line of the n-th record: "Added <what> record <n>...".
std::string RecordProgressText(const char* what, int n);

}  // namespace cvp
