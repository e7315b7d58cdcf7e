#include "schema/BodyFullText.h"

namespace cvp {

namespace {

const char* const kSqliteTriggers[] = {"wgmessage_fts_ai", "wgmessage_fts_ad", "wgmessage_fts_au"};
const char* const kMySqlTriggers[] = {"wgmessage_words_ai", "wgmessage_words_ad", "wgmessage_words_au"};

// The index keeps no copy of the texts and is fed by the triggers: FTS5
// reads a text only up to its first NUL byte, so NULs go in as spaces
// (external content: the value given to 'delete' must be the one indexed,
// hence the same expression everywhere).
#define CVP_FTS_TEXT(row) "replace(" row ".MessageTxt, char(0), ' ')"

std::vector<std::string> SqliteCreate() {
    // remove_diacritics 0: "Öl" is not "ol", as for the search that reads
    // the texts; unicode61 folds case beyond ASCII.
    return {
        "CREATE VIRTUAL TABLE IF NOT EXISTS wgmessage_fts USING fts5(MessageTxt, content='wgmessage', "
        "tokenize='unicode61 remove_diacritics 0')",
        "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ai AFTER INSERT ON wgmessage BEGIN "
        "INSERT INTO wgmessage_fts (rowid, MessageTxt) VALUES (new.rowid, " CVP_FTS_TEXT("new") "); END",
        "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ad AFTER DELETE ON wgmessage BEGIN "
        "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) VALUES ('delete', old.rowid, "
        CVP_FTS_TEXT("old") "); END",
        "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_au AFTER UPDATE ON wgmessage BEGIN "
        "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) VALUES ('delete', old.rowid, "
        CVP_FTS_TEXT("old") "); "
        "INSERT INTO wgmessage_fts (rowid, MessageTxt) VALUES (new.rowid, " CVP_FTS_TEXT("new") "); END",
    };
}

const char* const kSqliteRefill[] = {
    "INSERT INTO wgmessage_fts (wgmessage_fts) VALUES ('delete-all')",
    "INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, " CVP_FTS_TEXT("wgmessage") " FROM wgmessage",
};

#undef CVP_FTS_TEXT

// NULs go in as spaces here too: the FULLTEXT parser ends a text at its first NUL.
std::vector<std::string> MySqlCreate() {
    return {
        "CREATE TABLE IF NOT EXISTS wgmessagewords (HeaderID varchar(255) NOT NULL, "
        "Words longtext CHARACTER SET latin1, PRIMARY KEY (HeaderID), FULLTEXT KEY Words (Words)) "
        "ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='Words of the message texts for the body search'",
        "DROP TRIGGER IF EXISTS wgmessage_words_ai",
        "DROP TRIGGER IF EXISTS wgmessage_words_ad",
        "DROP TRIGGER IF EXISTS wgmessage_words_au",
        "CREATE TRIGGER wgmessage_words_ai AFTER INSERT ON wgmessage FOR EACH ROW "
        "REPLACE INTO wgmessagewords (HeaderID, Words) VALUES (NEW.HeaderID, CONVERT(REPLACE(NEW.MessageTxt, CHAR(0), ' ') USING latin1))",
        "CREATE TRIGGER wgmessage_words_ad AFTER DELETE ON wgmessage FOR EACH ROW "
        "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID",
        "CREATE TRIGGER wgmessage_words_au AFTER UPDATE ON wgmessage FOR EACH ROW BEGIN "
        "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID; "
        "REPLACE INTO wgmessagewords (HeaderID, Words) VALUES (NEW.HeaderID, CONVERT(REPLACE(NEW.MessageTxt, CHAR(0), ' ') USING latin1)); "
        "END",
    };
}

const char* const kMySqlRefill[] = {
    "DELETE FROM wgmessagewords",
    "INSERT IGNORE INTO wgmessagewords (HeaderID, Words) SELECT HeaderID, CONVERT(REPLACE(MessageTxt, CHAR(0), ' ') USING latin1) "
    "FROM wgmessage",
};

std::size_t CountOf(SchemaDb& db, const std::string& sql) {
    std::vector<SqlRow> rows;
    if (!db.Select(sql, rows).ok || rows.empty() || rows[0].empty() || !rows[0][0])
        return 0;
    try {
        return static_cast<std::size_t>(std::stoull(*rows[0][0]));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string NameList(const char* const (&names)[3]) {
    std::string s;
    for (const char* n : names)
        s += std::string(s.empty() ? "'" : ",'") + n + "'";
    return s;
}

}  // namespace

std::vector<std::string> BodyFullTextTriggers(Engine engine) {
    if (engine == Engine::ADS)
        return {std::begin(kSqliteTriggers), std::end(kSqliteTriggers)};
    if (engine == Engine::MySQL)
        return {std::begin(kMySqlTriggers), std::end(kMySqlTriggers)};
    return {};
}

std::vector<std::string> BodyFullTextStatements(Engine engine) {
    if (engine == Engine::ADS) {
        auto s = SqliteCreate();
        s.insert(s.end(), std::begin(kSqliteRefill), std::end(kSqliteRefill));
        return s;
    }
    if (engine == Engine::MySQL) {
        auto s = MySqlCreate();
        s.insert(s.end(), std::begin(kMySqlRefill), std::end(kMySqlRefill));
        return s;
    }
    return {};
}

bool BodyFullTextPresent(SchemaDb& db) {
    if (db.EngineKind() == Engine::ADS) {
        return CountOf(db, "select count(*) from sqlite_master where name='wgmessage_fts'") == 1 &&
               CountOf(db, "select count(*) from sqlite_master where type='trigger' and name in (" +
                               NameList(kSqliteTriggers) + ")") == 3;
    }
    if (db.EngineKind() == Engine::MySQL) {
        return CountOf(db, "select count(*) from information_schema.statistics where table_schema=database() "
                           "and table_name='wgmessagewords' and index_type='FULLTEXT'") > 0 &&
               CountOf(db, "select count(*) from information_schema.triggers where trigger_schema=database() "
                           "and event_object_table='wgmessage' and trigger_name in (" +
                               NameList(kMySqlTriggers) + ")") == 3;
    }
    return false;
}

bool EnsureBodyFullText(SchemaDb& db, std::string* error) {
    const Engine engine = db.EngineKind();
    if (engine != Engine::ADS && engine != Engine::MySQL) {
        if (error)
            *error = "This engine has no full-text index of the message texts.";
        return false;
    }
    if (BodyFullTextPresent(db))
        return true;
    // SQLite builds it in one transaction: a failure leaves no half index.
    // MariaDB commits each statement of the schema anyway; a failure there
    // leaves the side table, which the next start completes.
    const bool transactional = engine == Engine::ADS;
    if (transactional && !db.Begin().ok)
        return false;
    for (const std::string& sql : BodyFullTextStatements(engine)) {
        const SqlOutcome r = db.Exec(sql);
        if (!r.ok) {
            if (transactional)
                (void)db.Rollback();
            if (error)
                *error = r.message;
            return false;
        }
    }
    if (transactional && !db.Commit().ok)
        return false;
    return true;
}

void RebuildBodyFullText(SchemaDb& db) {
    if (db.EngineKind() != Engine::ADS || !BodyFullTextPresent(db) || !db.Begin().ok)
        return;
    for (const char* sql : kSqliteRefill) {
        if (!db.Exec(sql).ok) {
            (void)db.Rollback();
            return;
        }
    }
    (void)db.Commit();
}

}  // namespace cvp
