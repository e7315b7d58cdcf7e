#include "schema/UpgradeDriver.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/SessionState.h"
#include "schema/BodyFullText.h"
#include "schema/DBVersion.h"
#include "schema/ModuleEngines.h"
#include "schema/MsSqlSteps.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Shows a stop or warning message of a step.
void StepMessage(const UpgradeStep& step, const std::string& message) {
    TaskDialog d;
    if (step.updateDialogTitle) {
        d.title = "Corvane Pro - Database Update";
        d.icon = TaskIcon::Information;
    } else {
        d.icon = TaskIcon::Warning;
    }
    d.instruction = message;
    d.commonButtons = kButtonOK;
    Prompts().Show(d);
}

// Closes the progress window whichever way the conversion ends.
struct ProgressGuard {
    ~ProgressGuard() { CloseProgress(); }
};

std::vector<int> NonFolderWorkgroups(SchemaDb& db) {
    std::vector<SqlRow> rows;
    const SqlOutcome r = db.Select("select WorkgroupID from workgroups \r\nwhere IsFolder=0", rows);
    if (!r.ok) throw SchemaError("Unable to read the workgroups: " + r.message, r.code);
    std::vector<int> ids{0};
    for (const auto& row : rows) {
        if (!row.empty() && row[0]) ids.push_back(std::stoi(*row[0]));
    }
    return ids;
}

void MustExec(SchemaDb& db, const std::string& sql) {
    const SqlOutcome r = db.Exec(sql);
    if (!r.ok && !(db.EngineKind() == Engine::MySQL && AlreadyApplied(sql, r.code))) {
        throw SchemaError(r.message + "\n" + sql, r.code);
    }
}

bool TableExists(SchemaDb& db, const std::string& table) {
    std::vector<SqlRow> rows;
    const SqlOutcome r = db.Select(
        "select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA=DATABASE() and TABLE_NAME='" + table +
            "'",
        rows);
    if (!r.ok) throw SchemaError(r.message, r.code);
    return !rows.empty();
}

// 31.0 -> 32.0: the single parts table becomes one table per workgroup.
// The rows move with one statement per workgroup on the server; INSERT
// IGNORE lets a conversion that stopped half-way run again.
void SplitPartsTable(SchemaDb& db, const UpgradeOptions& options) {
    const std::vector<int> ids = NonFolderWorkgroups(db);
    const bool haveSingleTable = TableExists(db, "wgparts");
    ShowProgress("Converting parts table...", "Please wait...", false);
    ProgressGuard closeProgress;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const int id = ids[k];
        const std::string t = PartsTableName(id);
        StepProgress("*", "Workgroup " + std::to_string(id) + "...",
                     static_cast<int>(k * 100 / ids.size()));
        (void)db.Exec(MySqlCreatePartsTable(id, options.useInnoDB));  // an existing table stays as it is
        if (!haveSingleTable) continue;
        const std::string join = " from wgparts p inner join wgheaders h on h.MessageRef=p.HeaderID \r\nwhere h.WorkgroupID=" +
                                 std::to_string(id);
        MustExec(db, "insert ignore into " + t +
                         " (\r\nHeaderID,MessageID,MessageRef,ByteCount,\r\nLineCount,Part,GotPart,NewsgroupID) \r\n"
                         "select p.HeaderID,p.MessageID,p.MessageRef,p.ByteCount,\r\n"
                         "p.LineCount,p.Part,p.GotPart,p.NewsgroupID" +
                         join);
        MustExec(db, "delete p" + join);
    }
    MustExec(db, "drop table wgparts");
}

// 80.0 -> 81.0: the folder settings move to cvp.ini [Folders].
void MoveFolderSettings(SchemaDb& db, const UpgradeOptions& options) {
    if (!options.defaultDownloadFolder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.defaultDownloadFolder, ec)) {
            std::filesystem::create_directory(options.defaultDownloadFolder, ec);  // one level; failure not reported
        }
    }
    for (const std::string& name : FolderSettingNames()) {
        std::vector<SqlRow> rows;
        const SqlOutcome r = db.Select("select SettingValue from settings \r\nwhere SettingName='" + name + "'", rows);
        if (!r.ok) throw SchemaError(r.message, r.code);
        std::string value;
        bool write = true;
        if (!rows.empty()) {
            value = rows[0].empty() ? std::string() : rows[0][0].value_or(std::string());
        } else {
            // No row: keep what cvp.ini already holds; only a missing key
            // gets the preset.
            const std::optional<std::string> existing =
                options.readFolderKey ? options.readFolderKey(name) : std::nullopt;
            if (existing) {
                value = *existing;
                write = false;
            } else if (name == "PicFolder" || name == "AudFolder" || name == "VidFolder" || name == "GenFolder") {
                value = options.defaultDownloadFolder;
            } else if (name == "GlobalIonPath") {
                value.clear();
            } else if (options.folderGlobals) {
                auto it = options.folderGlobals->find(name);
                if (it != options.folderGlobals->end()) value = it->second;
            }
        }
        if (options.folderGlobals) (*options.folderGlobals)[name] = value;
        // The key first, then the row: an interrupted step loses nothing.
        if (write && options.writeFolderKey) options.writeFolderKey(name, value);
        if (!rows.empty()) MustExec(db, "delete from settings \r\nwhere SettingName='" + name + "'");
    }
}

struct StepStopped {};  // a stopping statement failed (its message is shown)

// SQL Server: the look-up of a column's default constraint, and the drop of
// the one it finds. A column without one is left as it is.
SqlOutcome DropDefaultConstraint(SchemaDb& db, const StepStatement& s) {
    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
    SqlOutcome r = db.SelectWithNames(s.sql, columns, rows);
    if (!r.ok || rows.empty() || rows[0].empty() || !rows[0][0] || rows[0][0]->empty()) return r;
    // The name comes from the server's catalogue: bracketed all the same.
    std::string name;
    for (char c : *rows[0][0]) name += c == ']' ? std::string("]]") : std::string(1, c);
    return db.Exec("alter table " + s.message + " drop constraint [" + name + "]");
}

// Runs a list of statements under their marks.
void RunStatements(SchemaDb& db, const UpgradeStep& step, const std::vector<StepStatement>& statements,
                   const UpgradeOptions& options, std::size_t& done) {
    const bool mysql = db.EngineKind() == Engine::MySQL;
    for (std::size_t i = 0; i < statements.size();) {
        const StepStatement& s = statements[i];
        const std::string sql = MySqlStatementText(s, options.useInnoDB);
        SqlOutcome r = s.mark == StepMark::DropDefaultConstraint ? DropDefaultConstraint(db, s) : db.Exec(sql);
        if (!r.ok && mysql && AlreadyApplied(sql, r.code)) r = SqlOutcome{};
        if (!r.ok && s.mark == StepMark::RetryDropExisting) {
            // The index exists: rebuild it in its new form.
            (void)db.Exec(sql + " WITH DROP_EXISTING");
            r = SqlOutcome{};
        }
        ++done;
        if (options.afterStatement) options.afterStatement(step, done);
        ++i;
        if (r.ok) continue;
        switch (s.mark) {
            case StepMark::None:
            case StepMark::DropDefaultConstraint:
                throw SchemaError(r.message + "\n" + sql, r.code);
            case StepMark::Stop:
                StepMessage(step, s.message);
                throw StepStopped{};
            case StepMark::StopSilent:
                throw StepStopped{};
            case StepMark::Warn:
                StepMessage(step, s.message);
                break;
            case StepMark::Ignore:
            case StepMark::RetryDropExisting:
                break;
        }
        // The rest of the failed statement's group is skipped.
        while (s.group != 0 && i < statements.size() && statements[i].group == s.group) ++i;
    }
}

void RunStep(SchemaDb& db, const UpgradeStep& step, const UpgradeOptions& options) {
    std::size_t done = 0;
    RunStatements(db, step, step.statements, options, done);
    switch (step.hook) {
        case StepHook::None:
            break;
        case StepHook::SplitPartsTable:
            if (db.EngineKind() == Engine::MySQL) SplitPartsTable(db, options);
            break;
        case StepHook::MoveFolderSettings:
            MoveFolderSettings(db, options);
            break;
        case StepHook::ArticleNumbersAsText:
            if (db.EngineKind() == Engine::MySQL) {
                RunStatements(db, step, MySqlArticleNumberStatements(NonFolderWorkgroups(db)), options, done);
            } else if (db.EngineKind() == Engine::MSSQL) {
                RunStatements(db, step, MsSqlArticleNumberStatements(NonFolderWorkgroups(db)), options, done);
            }
            break;
    }
}

void ReportFailure(const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.icon = TaskIcon::Error;
    d.instruction = instruction;
    d.content = content;
    d.commonButtons = kButtonOK;
    Prompts().Show(d);
}

// The steps' session mode on MariaDB while the upgrade runs; the session's
// own mode again afterwards.
class SessionMode {
public:
    explicit SessionMode(SchemaDb& db) : db_(db) {
        if (db.EngineKind() != Engine::MySQL) return;
        // Should the server not answer, the steps run as they are and
        // report their own failures.
        std::vector<SqlRow> rows;
        if (!db.Select("select @@session.sql_mode", rows).ok || rows.size() != 1 || rows[0].empty()) return;
        saved_ = rows[0][0].value_or("");
        const std::string set = std::string("SET SESSION sql_mode='") + kMySqlUpgradeSqlMode + "'";
        if (auto* own = dynamic_cast<ConnectionSchemaDb*>(&db)) {
            // A session the server drops takes the mode along: set again on
            // the new one before the next step.
            mode_.emplace(own->Conn(), std::vector<std::string>{set});
            Keep();
        } else {
            (void)db.Exec(set);
        }
    }
    // Before each step.
    void Keep() {
        if (!mode_) return;
        try {
            mode_->Ensure();
        } catch (const std::exception&) {
            // the step meets the same trouble and reports it
        }
    }
    ~SessionMode() {
        // Only names of modes: letters, digits, "_" and ",".
        if (saved_ && saved_->find('\'') == std::string::npos)
            (void)db_.Exec("SET SESSION sql_mode='" + *saved_ + "'");
    }
    SessionMode(const SessionMode&) = delete;
    SessionMode& operator=(const SessionMode&) = delete;

private:
    SchemaDb& db_;
    std::optional<std::string> saved_;
    std::optional<SessionState> mode_;
};

}  // namespace

const std::vector<std::string>& FolderSettingNames() {
    static const std::vector<std::string> names = {"PicFolder",  "AudFolder",  "VidFolder",
                                                   "GenFolder",  "TempFolder", "BodiesPath",
                                                   "HeaderPath", "UserBatchPath", "GlobalIonPath"};
    return names;
}

void UseFolderSection(UpgradeOptions& options, const std::filesystem::path& cvpIni) {
    options.readFolderKey = [cvpIni](const std::string& key) -> std::optional<std::string> {
        IniFile ini(cvpIni);
        if (!ini.ValueExists("Folders", key)) return std::nullopt;
        return ini.ReadString("Folders", key, "");
    };
    options.writeFolderKey = [cvpIni](const std::string& key, const std::string& value) {
        IniFile(cvpIni).WriteString("Folders", key, value);
    };
}

bool AlreadyApplied(const std::string& sql, int code) {
    switch (code) {
        case 1060:  // duplicate column name
        case 1061:  // duplicate key name
        case 1091:  // can't drop: column or key does not exist
            return true;
        case 1050:  // table already exists
            return StartsWith(LowerCaseAscii(sql), "create table");
        case 1051:  // unknown table
            return StartsWith(LowerCaseAscii(sql), "drop table");
        default:
            return false;
    }
}

const std::vector<UpgradeStep>& UpgradeStepsFor(Engine engine) {
    static const std::vector<UpgradeStep> none;
    if (engine == Engine::MSSQL) return MsSqlUpgradeSteps();
    return engine == Engine::MySQL ? MySqlUpgradeSteps() : none;
}

std::optional<std::string> ReadDBVersion(SchemaDb& db) {
    std::vector<SqlRow> rows;
    const SqlOutcome r = db.Select("select SettingValue from settings \r\nwhere SettingName='DBVersion'", rows);
    if (!r.ok) throw SchemaError(r.message, r.code);
    if (rows.empty()) return std::nullopt;
    if (rows.size() > 1) throw SchemaError("The settings table holds more than one DBVersion row.");
    return rows[0].empty() ? std::string() : rows[0][0].value_or(std::string());
}

void WriteDBVersion(SchemaDb& db, const std::string& version) {
    std::string sql = "insert into settings (SettingName,SettingValue) \r\nvalues ('DBVersion','" + version + "') \r\n";
    if (db.EngineKind() == Engine::MSSQL) {
        // The step's update; a row that went missing is inserted again.
        const SqlOutcome u = db.Exec(MsSqlWriteVersionStatement(version));
        if (!u.ok) throw SchemaError("Unable to write the database version: " + u.message, u.code);
        if (ReadDBVersion(db) == version) return;
    } else if (db.EngineKind() == Engine::MySQL) {
        sql += "on duplicate key update SettingValue='" + version + "'";
    } else {
        sql += "on conflict (SettingName) do update set SettingValue=excluded.SettingValue";
    }
    const SqlOutcome r = db.Exec(sql);
    if (!r.ok) throw SchemaError("Unable to write the database version: " + r.message, r.code);
    if (ReadDBVersion(db) != version) throw SchemaError("The database version row could not be written.");
}

namespace {
// The columns added after the current version. Every post needs the
// outbox's, the header import wgheaders': a failure (a locked or full
// database) stops the start as an upgrade step's does, and the next start
// tries again.
bool AddPostSchemaColumns(SchemaDb& db, const UpgradeOptions& options) {
    std::set<std::string> present;
    bool textsWide = false;
    std::string failed;
    // The session's own wait again afterwards.
    struct LockWait {
        SchemaDb& db;
        bool set = false;
        ~LockWait() {
            if (set)
                (void)db.Exec("SET SESSION lock_wait_timeout=DEFAULT");
        }
    } lockWait{db};
    try {
        // What is there already is not changed again: a start then needs no
        // right to change tables.
        const auto column = [&](const std::string& sql, const std::string& name) {
            std::vector<SqlRow> rows;
            std::vector<std::string> names;
            const SqlOutcome r = db.SelectWithNames(sql, names, rows);
            if (!r.ok)
                throw SchemaError(r.message + "\n" + sql, r.code);
            std::size_t at = 0;
            while (at < names.size() && !SameTextAscii(names[at], name))
                ++at;
            std::vector<std::string> out;
            for (const SqlRow& row : rows)
                if (at < row.size())
                    out.push_back(row[at].value_or(""));
            return out;
        };
        // A table that is not there has nothing to be given (a start made
        // it at its current form, or it is no table of this database).
        const auto tableColumns = [&](const std::string& table, const std::vector<std::string>& names,
                                      const std::vector<std::string>& added) {
            for (const std::string& n : names)
                present.insert(table + "." + n);
            if (names.empty())
                for (const std::string& n : added)
                    present.insert(table + "." + n);
        };
        if (db.EngineKind() == Engine::ADS) {
            tableColumns("outbox", column("PRAGMA table_info(outbox)", "name"), {});
            tableColumns("wgheaders", column("PRAGMA table_info(wgheaders)", "name"), {kSubjectHashColumn});
        } else if (db.EngineKind() == Engine::MySQL) {
            const auto of = [&](const std::string& table) {
                return column("select COLUMN_NAME from information_schema.COLUMNS \r\nwhere "
                              "TABLE_SCHEMA=DATABASE() and TABLE_NAME='" +
                                  table + "'",
                              "COLUMN_NAME");
            };
            tableColumns("outbox", of("outbox"), {});
            tableColumns("wgheaders", of("wgheaders"), {kSubjectHashColumn});
            textsWide = column("select count(*) as Wide from information_schema.COLUMNS \r\nwhere "
                               "TABLE_SCHEMA=DATABASE() and TABLE_NAME='wgmessage' and COLUMN_NAME in "
                               "('HeaderText','MessageTxt') and DATA_TYPE='longblob'",
                               "Wide") == std::vector<std::string>{"2"};
        }
        const std::vector<std::string> changes = PostSchemaColumnStatements(db.EngineKind(), present, textsWide);
        // On MariaDB a table another session has in use (an open
        // transaction, a lock) holds a change back for the server's
        // lock_wait_timeout, a day by default, and every later statement of
        // any session on that table waits behind it: the start waits a
        // little, then stops as on a locked embedded database.
        if (db.EngineKind() == Engine::MySQL && !changes.empty())
            lockWait.set =
                db.Exec("SET SESSION lock_wait_timeout=" + std::to_string(std::max(1, options.lockWaitSeconds))).ok;
        // MariaDB copies a MyISAM table to add a column: minutes for
        // millions of headers, once.
        if (!changes.empty() && options.splash)
            options.splash("Updating database...");
        for (const std::string& sql : changes) {
            failed = sql;
            const SqlOutcome r = db.Exec(sql);
            if (!r.ok)
                throw SchemaError(r.message + "\n" + sql, r.code);
        }
    } catch (const std::exception& e) {
        // The change that failed, or all of them when the columns could not
        // even be looked for.
        const char* what =
            failed.empty() ? "The database could not be given the columns this version needs (the outbox's "
                             "MessageID and PostReply, which every post needs, and the message headers' "
                             "SubjectHash, which the header import needs):\r\r"
            : failed.find(" wgheaders ") != std::string::npos
                ? "The message headers could not be given their column SubjectHash, which the header import "
                  "needs:\r\r"
                : "The outbox could not be given its columns MessageID and PostReply, which every post needs:\r\r";
        ReportFailure("Unable to update the database",
                      std::string(what) + e.what() + "\r\rThe update runs again at the next start.");
        return false;
    }
    return true;
}

// What is added after the current version: the columns (above), then the
// indexes, whose failure costs speed only and so does not stop the start.
bool AddPostSchemaChanges(SchemaDb& db, const UpgradeOptions& options) {
    if (!AddPostSchemaColumns(db, options))
        return false;
    for (const std::string& sql : PostSchemaIndexStatements(db.EngineKind())) (void)db.Exec(sql);
    // Without it the body search reads every text.
    if (EnsureBodyFullText(db))
        if (auto* conn = dynamic_cast<ConnectionSchemaDb*>(&db))
            (void)RebuildBodyIndex(conn->Conn(), options.splashProgress);
    return true;
}
}  // namespace

bool UpdDatabase(SchemaDb& db, std::string& DBVersion, const UpgradeOptions& options) {
    const DBVersionCheck check = CheckDBVersion(DBVersion);
    if (check.state == DBVersionState::Current)
        return AddPostSchemaChanges(db, options);
    if (check.state != DBVersionState::Older) {
        ReportFailure("Unable to use this database", check.message);
        return false;
    }
    const auto& steps = UpgradeStepsFor(db.EngineKind());
    // The embedded database and SQL Server change their schema inside a
    // transaction: a step that stops leaves nothing behind and runs again
    // cleanly at the next start.
    const bool transactional = db.EngineKind() != Engine::MySQL;
    if (std::none_of(steps.begin(), steps.end(), [&](const UpgradeStep& s) { return s.from == DBVersion; })) {
        ReportFailure("Unable to use this database",
                      "The database has schema version " + DBVersion + ", which this program cannot upgrade to " +
                          kCurrentDBVersion + ".");
        return false;
    }
    SessionMode mode(db);
    for (const UpgradeStep& step : steps) {
        if (step.from != DBVersion) continue;
        mode.Keep();
        if (step.showSplash && options.splash) options.splash("Updating database to version " + step.to + "...");
        try {
            if (transactional) {
                const SqlOutcome b = db.Begin();
                if (!b.ok) throw SchemaError(b.message, b.code);
            }
            RunStep(db, step, options);
            WriteDBVersion(db, step.to);
            if (transactional) {
                const SqlOutcome c = db.Commit();
                if (!c.ok) throw SchemaError(c.message, c.code);
            }
        } catch (const StepStopped&) {
            if (transactional) (void)db.Rollback();
            return false;
        } catch (const std::exception& e) {
            if (transactional) (void)db.Rollback();
            ReportFailure("Unable to update the database to version " + step.to,
                          std::string("The update stopped with this error:\r\r") + e.what() +
                              "\r\rThe database stays at version " + DBVersion +
                              "; the update runs again at the next start.");
            return false;
        }
        DBVersion = step.to;
    }
    if (DBVersion != kCurrentDBVersion) return false;
    return AddPostSchemaChanges(db, options);
}

}  // namespace cvp
