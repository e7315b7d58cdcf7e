#include "schema/BodyFullText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "core/base/Progress.h"
#include "core/db/Query.h"
#include "core/db/SessionState.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "core/text/LineSplit.h"
#include "core/text/SearchExpression.h"
#include "schema/ModuleEngines.h"

namespace cvp {

namespace {

// The triggers keep the names of earlier versions, which tokenised every
// text as it was stored: an earlier version opening the file finds its
// index in place and leaves these alone (two sets side by side would take
// rows out of the index twice). Ours are told apart by the list they name.
const char* const kSqliteTriggers[] = {"wgmessage_fts_ai", "wgmessage_fts_ad", "wgmessage_fts_au"};
const char* const kMySqlTriggers[] = {"wgmessage_words_ai", "wgmessage_words_ad", "wgmessage_words_au"};

// The index keeps no copy of the texts: FTS5 reads a text only up to its
// first NUL byte, so NULs go in as spaces (external content: the value given
// to 'delete' must be the one indexed, hence the same expression everywhere).
#define CVP_FTS_TEXT(row) "replace(" row ".MessageTxt, char(0), ' ')"

// Only a row that was indexed may be taken out of the index: a 'delete' of
// a row the index never held corrupts an external-content table. A row is
// either waiting in wgmessage_fts_pending or indexed, never both. Its words
// as shown (SqliteShownWords), where it has any, go with it: the indexer
// makes them anew from the text it takes.
#define CVP_FTS_UNINDEX_OLD                                                                                   \
    "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) SELECT 'delete', old.rowid, " CVP_FTS_TEXT( \
        "old") " WHERE NOT EXISTS (SELECT 1 FROM wgmessage_fts_pending WHERE MessageRow=old.rowid); "         \
               "DELETE FROM wgmessage_fts_pending WHERE MessageRow=old.rowid; "                               \
               "DELETE FROM wgmessage_fts_shown WHERE HeaderID=old.HeaderID; "                                \
               "DELETE FROM wgmessage_fts_shown_unread WHERE MessageRow=old.rowid; "

// The words as shown of the texts the index reads otherwise (their own
// index keeps in step with them by their own triggers: an entry goes out
// with the words it went in with), and the texts not yet looked at for them:
// each text stored or changed (also by a version before them, whose indexer
// takes it off the waiting list alone), and those of an index made before
// they were kept. Keyed by HeaderID, not by the row numbers a VACUUM may
// change. Their index splits words where the word rule does: at anything
// but letters and digits.
std::vector<std::string> SqliteShownCreate() {
    return {
        "CREATE TABLE IF NOT EXISTS wgmessage_fts_shown (Id INTEGER PRIMARY KEY, HeaderID TEXT NOT NULL UNIQUE, "
        "Words TEXT NOT NULL)",
        std::string("CREATE VIRTUAL TABLE IF NOT EXISTS wgmessage_fts_shown_index USING fts5(Words, "
                    "content='wgmessage_fts_shown', content_rowid='Id', tokenize='") +
            kSqliteShownTokenizer + "')",
        "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_shown_ai AFTER INSERT ON wgmessage_fts_shown BEGIN "
        "INSERT INTO wgmessage_fts_shown_index (rowid, Words) VALUES (new.Id, new.Words); END",
        "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_shown_ad AFTER DELETE ON wgmessage_fts_shown BEGIN "
        "INSERT INTO wgmessage_fts_shown_index (wgmessage_fts_shown_index, rowid, Words) VALUES ('delete', old.Id, "
        "old.Words); END",
        "CREATE TABLE IF NOT EXISTS wgmessage_fts_shown_unread (MessageRow INTEGER PRIMARY KEY)",
    };
}

// Every text is to be looked at for its words as shown (none kept before
// is known to be right): by the indexer, with the texts waiting or after
// them (SqliteShownLater), or at once where the index was just filled from
// every text (SqliteShownNow). The texts to look at hold those waiting.
const char* const kSqliteShownCleared[] = {
    "DELETE FROM wgmessage_fts_shown",
    "DELETE FROM wgmessage_fts_shown_unread",
};
const char* const kSqliteShownLater = "INSERT INTO wgmessage_fts_shown_unread (MessageRow) SELECT rowid FROM wgmessage";
#define CVP_FTS_NOTE_NEW                                                            \
    "INSERT OR IGNORE INTO wgmessage_fts_pending (MessageRow) VALUES (new.rowid); " \
    "INSERT OR IGNORE INTO wgmessage_fts_shown_unread (MessageRow) VALUES (new.rowid); "

// Storing a text only notes its row: the tokenising is left to the
// background indexer (IndexPendingBodies), off the writer's path.
std::vector<std::string> SqliteCreate() {
    // remove_diacritics 0: "Öl" is not "ol", as for the search that reads
    // the texts; unicode61 folds case beyond ASCII. The tokenizer's name
    // tells an index of earlier versions apart (EnsureBodyFullText).
    std::vector<std::string> s = {
        std::string("CREATE VIRTUAL TABLE IF NOT EXISTS wgmessage_fts USING fts5(MessageTxt, content='wgmessage', "
                    "tokenize='") +
            kSqliteBodyTokenizer + "')",
        "CREATE TABLE IF NOT EXISTS wgmessage_fts_pending (MessageRow INTEGER PRIMARY KEY)",
    };
    for (std::string& sql : SqliteShownCreate())
        s.push_back(std::move(sql));
    s.insert(s.end(),
             {
                 "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ai AFTER INSERT ON wgmessage BEGIN " CVP_FTS_NOTE_NEW
                 "END",
                 "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ad AFTER DELETE ON wgmessage BEGIN " CVP_FTS_UNINDEX_OLD
                 "END",
                 "CREATE TRIGGER IF NOT EXISTS wgmessage_fts_au AFTER UPDATE ON wgmessage BEGIN " CVP_FTS_UNINDEX_OLD
                     CVP_FTS_NOTE_NEW "END",
             });
    return s;
}

// A refill leaves the index's structure and totals records as an earlier
// refill of as many texts and words left them, whatever the words; the
// setting written (FTS5's default) moves on the cookie those records keep,
// so that whoever knows the index by them (the body search) sees it changed.
const char* const kSqliteRefill[] = {
    "INSERT INTO wgmessage_fts (wgmessage_fts) VALUES ('delete-all')",
    "INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, " CVP_FTS_TEXT("wgmessage") " FROM wgmessage",
    "INSERT INTO wgmessage_fts (wgmessage_fts, rank) VALUES ('automerge', 4)",
    "DELETE FROM wgmessage_fts_pending",
};

// One batch of the background indexer: the first rows waiting, in row order.
#define CVP_FTS_BATCH "(SELECT MessageRow FROM wgmessage_fts_pending ORDER BY MessageRow LIMIT :N)"
const char* const kSqliteIndexBatch =
    "INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, " CVP_FTS_TEXT("wgmessage")
    " FROM wgmessage WHERE rowid IN " CVP_FTS_BATCH;
const char* const kSqliteTakeBatch = "DELETE FROM wgmessage_fts_pending WHERE MessageRow IN " CVP_FTS_BATCH;
const char* const kSqliteBatchTexts =
    "SELECT HeaderID, HeaderText, MessageTxt FROM wgmessage WHERE rowid IN " CVP_FTS_BATCH;
const char* const kSqliteBatchLooked = "DELETE FROM wgmessage_fts_shown_unread WHERE MessageRow IN " CVP_FTS_BATCH;
#undef CVP_FTS_BATCH
#undef CVP_FTS_NOTE_NEW
#undef CVP_FTS_UNINDEX_OLD

#undef CVP_FTS_TEXT

// As on SQLite, storing a text only notes it (in wgmessagewords_pending)
// and the indexer fills wgmessagewords. Every trigger takes the list's row
// before the words' row, as the indexer does, so that the two do not wait
// for each other in a circle.
// The words table's comment tells the form of its words: the stored bytes
// read as latin1 (earlier versions), or the text as shown
// (MySqlBodyIndexText), complete or still being rebuilt: every text of a
// table in the old form is noted for the indexer once.
const char* const kWordsOldForm = "Words of the message texts for the body search";
const char* const kWordsRebuilding = "Words of the message texts as shown, for the body search (being rebuilt)";
const char* const kWordsAsShown = "Words of the message texts as shown, for the body search";

std::vector<std::string> MySqlCreate() {
    std::vector<std::string> s = {
        std::string("CREATE TABLE IF NOT EXISTS wgmessagewords (HeaderID varchar(255) NOT NULL, "
                    "Words longtext CHARACTER SET latin1, PRIMARY KEY (HeaderID), FULLTEXT KEY Words (Words)) "
                    "ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='") +
            kWordsRebuilding + "'",
        // Noted numbers each noting: a text changed again after the indexer
        // read it is noted anew, and the indexer's stale words are not kept.
        "CREATE TABLE IF NOT EXISTS wgmessagewords_pending (HeaderID varchar(255) NOT NULL, "
        "Noted bigint NOT NULL AUTO_INCREMENT, PRIMARY KEY (HeaderID), UNIQUE KEY Noted (Noted)) "
        "ENGINE=InnoDB DEFAULT CHARSET=latin1 COMMENT='Message texts waiting for wgmessagewords'",
    };
    for (const char* t : kMySqlTriggers)
        s.push_back(std::string("DROP TRIGGER IF EXISTS ") + t);
    s.push_back("CREATE TRIGGER wgmessage_words_ai AFTER INSERT ON wgmessage FOR EACH ROW "
                "INSERT IGNORE INTO wgmessagewords_pending (HeaderID) VALUES (NEW.HeaderID)");
    s.push_back("CREATE TRIGGER wgmessage_words_ad AFTER DELETE ON wgmessage FOR EACH ROW BEGIN "
                "DELETE FROM wgmessagewords_pending WHERE HeaderID=OLD.HeaderID; "
                "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID; END");
    s.push_back("CREATE TRIGGER wgmessage_words_au AFTER UPDATE ON wgmessage FOR EACH ROW BEGIN "
                "DELETE FROM wgmessagewords_pending WHERE HeaderID=OLD.HeaderID; "
                "INSERT IGNORE INTO wgmessagewords_pending (HeaderID) VALUES (NEW.HeaderID); "
                "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID; END");
    return s;
}

// The words are made from the texts as shown, which the server cannot do:
// every text is noted for the indexer (RebuildBodyIndex, or the
// background indexer), which fills the table.
const char* const kMySqlRefill[] = {
    "DELETE FROM wgmessagewords",
    "INSERT IGNORE INTO wgmessagewords_pending (HeaderID) SELECT HeaderID FROM wgmessage",
};
// After the refill, and on the first start with a table of the old form.
std::string WordsFormStatement(const char* comment) {
    return std::string("ALTER TABLE wgmessagewords COMMENT='") + comment + "'";
}

std::string WordsForm(SchemaDb& db) {
    std::vector<SqlRow> rows;
    if (!db.Select("select table_comment from information_schema.tables where table_schema=database() "
                   "and table_name='wgmessagewords'",
                   rows)
             .ok ||
        rows.empty() || rows[0].empty() || !rows[0][0])
        return {};
    return *rows[0][0];
}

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

// SQLite: the words as shown of the texts the indexer takes, made anew.
class ShownWordsWriter {
public:
    explicit ShownWordsWriter(Connection& conn) : drop_(conn), add_(conn) {
        drop_.SQL.Add("delete from wgmessage_fts_shown where HeaderID=:H");
        add_.SQL.Add("insert into wgmessage_fts_shown (HeaderID, Words) values (:H, :W)");
    }
    void Set(const std::string& headerID, std::string_view headerText, std::string_view messageTxt) {
        const std::string words = SqliteShownWords(headerText, messageTxt);
        drop_.ParamByName("H").SetString(headerID);
        drop_.ExecSQL();
        if (words.empty())
            return;
        add_.ParamByName("H").SetString(headerID);
        add_.ParamByName("W").SetString(words);
        add_.ExecSQL();
    }

private:
    Query drop_, add_;
};

// SQLite: the words as shown of every text, made in the transaction that
// filled the index from them (which took longer still).
void SqliteShownNow(Connection& conn) {
    ShownWordsWriter words(conn);
    Query q(conn);
    q.SQL.Add("select HeaderID, HeaderText, MessageTxt from wgmessage");
    for (q.Open(); !q.Eof(); q.Next())
        words.Set(q.Fields(0).AsString(), q.Fields(1).AsView(), q.Fields(2).AsView());
    q.Close();
}

// SQLite: the index of this word splitting and its list, with the triggers
// that note texts on the list.
bool SqliteListsPresent(SchemaDb& db) {
    return CountOf(db, "select count(*) from sqlite_master where name in ('wgmessage_fts', "
                       "'wgmessage_fts_pending')") == 2 &&
           CountOf(db, "select count(*) from sqlite_master where type='trigger' and name in (" +
                           NameList(kSqliteTriggers) + ") and sql like '%wgmessage_fts_pending%'") == 3;
}

// SQLite: the words as shown, their index and list, and the triggers that
// keep them (those of the texts noting a text stored or changed to be looked
// at, and taking its words along).
bool SqliteShownPresent(SchemaDb& db) {
    return CountOf(db, "select count(*) from sqlite_master where name in ('wgmessage_fts_shown', "
                       "'wgmessage_fts_shown_index', 'wgmessage_fts_shown_unread', 'wgmessage_fts_shown_ai', "
                       "'wgmessage_fts_shown_ad')") == 5 &&
           CountOf(db, "select count(*) from sqlite_master where type='trigger' and name in (" +
                           NameList(kSqliteTriggers) + ") and sql like '%wgmessage_fts_shown_unread%'") == 3;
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
    if (db.EngineKind() == Engine::ADS)
        return SqliteListsPresent(db) && SqliteShownPresent(db);
    if (db.EngineKind() == Engine::MySQL) {
        return CountOf(db, "select count(*) from information_schema.statistics where table_schema=database() "
                           "and table_name='wgmessagewords' and index_type='FULLTEXT'") > 0 &&
               CountOf(db, "select count(*) from information_schema.tables where table_schema=database() "
                           "and table_name='wgmessagewords_pending'") == 1 &&
               CountOf(db, "select count(*) from information_schema.triggers where trigger_schema=database() "
                           "and event_object_table='wgmessage' and trigger_name in (" +
                               NameList(kMySqlTriggers) + ") and action_statement like '%wgmessagewords_pending%'") == 3;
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
    // SQLite: an index of an earlier word splitting is made anew, by the
    // indexer (RebuildBodyIndex at the start, else in the background): every
    // text is noted, in one transaction with the new index.
    if (engine == Engine::ADS && CountOf(db, "select count(*) from sqlite_master where name='wgmessage_fts' and "
                                             "sql not like '%tokenchars%'") == 1) {
        std::vector<std::string> statements;
        for (const char* t : kSqliteTriggers)
            statements.push_back(std::string("DROP TRIGGER IF EXISTS ") + t);
        statements.push_back("DROP TABLE wgmessage_fts");
        for (std::string& sql : SqliteCreate())
            statements.push_back(std::move(sql));
        statements.push_back("INSERT OR IGNORE INTO wgmessage_fts_pending (MessageRow) SELECT rowid FROM wgmessage");
        statements.insert(statements.end(), std::begin(kSqliteShownCleared), std::end(kSqliteShownCleared));
        statements.push_back(kSqliteShownLater);
        statements.push_back("CREATE TABLE IF NOT EXISTS wgmessage_fts_rebuilding (Noted INTEGER)");
        if (!db.Begin().ok)
            return false;
        for (const std::string& sql : statements) {
            const SqlOutcome r = db.Exec(sql);
            if (!r.ok) {
                (void)db.Rollback();
                if (error)
                    *error = r.message;
                return false;
            }
        }
        return db.Commit().ok;
    }
    // SQLite: the index as it is and its list, of a version that kept no
    // words as shown: they are added, and every indexed text is noted for
    // the indexer to look at (a pass that reads the texts but splits only
    // those few that need them). The index stays.
    if (engine == Engine::ADS && SqliteListsPresent(db) && !SqliteShownPresent(db)) {
        std::vector<std::string> statements;
        for (const char* t : kSqliteTriggers)
            statements.push_back(std::string("DROP TRIGGER IF EXISTS ") + t);
        for (std::string& sql : SqliteCreate())
            statements.push_back(std::move(sql));
        statements.insert(statements.end(), std::begin(kSqliteShownCleared), std::end(kSqliteShownCleared));
        statements.push_back(kSqliteShownLater);
        if (!db.Begin().ok)
            return false;
        for (const std::string& sql : statements) {
            const SqlOutcome r = db.Exec(sql);
            if (!r.ok) {
                (void)db.Rollback();
                if (error)
                    *error = r.message;
                return false;
            }
        }
        return db.Commit().ok;
    }
    if (BodyFullTextPresent(db)) {
        if (engine != Engine::MySQL || WordsForm(db) != kWordsOldForm)
            return true;
        // Words of the stored bytes read as latin1: every text is noted to
        // be indexed anew (its old words answer nothing meanwhile: with that
        // many waiting the search reads the texts), then the table is marked.
        // Cut off in between, the next start notes them again.
        for (const std::string& sql : {std::string(kMySqlRefill[1]), WordsFormStatement(kWordsRebuilding)}) {
            const SqlOutcome r = db.Exec(sql);
            if (!r.ok) {
                if (error)
                    *error = r.message;
                return false;
            }
        }
        return true;
    }
    // SQLite builds it in one transaction: a failure leaves no half index.
    // MariaDB commits each statement of the schema anyway; a failure there
    // leaves the side table, which the next start completes.
    const bool transactional = engine == Engine::ADS;
    if (transactional && !db.Begin().ok)
        return false;
    std::vector<std::string> statements;
    ConnectionSchemaDb* shownNow = nullptr;
    if (engine == Engine::ADS) {
        // The index and all of the earlier triggers there: the index is in
        // step with the texts and only the triggers are replaced. Anything
        // less and it is filled again.
        const bool inStep =
            CountOf(db, "select count(*) from sqlite_master where name='wgmessage_fts'") == 1 &&
            CountOf(db, "select count(*) from sqlite_master where type='trigger' and name in (" +
                            NameList(kSqliteTriggers) + ") and sql not like '%wgmessage_fts_pending%'") == 3;
        for (const char* t : kSqliteTriggers)
            statements.push_back(std::string("DROP TRIGGER IF EXISTS ") + t);
        for (std::string& sql : SqliteCreate())
            statements.push_back(std::move(sql));
        if (!inStep)
            statements.insert(statements.end(), std::begin(kSqliteRefill), std::end(kSqliteRefill));
        statements.insert(statements.end(), std::begin(kSqliteShownCleared), std::end(kSqliteShownCleared));
        // Filled from every text here, the index has their words as shown
        // made here too; else the indexer looks at them.
        shownNow = !inStep ? dynamic_cast<ConnectionSchemaDb*>(&db) : nullptr;
        if (!shownNow)
            statements.push_back(kSqliteShownLater);
    } else {
        const bool inStep =
            CountOf(db, "select count(*) from information_schema.statistics where table_schema=database() "
                        "and table_name='wgmessagewords' and index_type='FULLTEXT'") > 0 &&
            CountOf(db, "select count(*) from information_schema.triggers where trigger_schema=database() "
                        "and event_object_table='wgmessage' and trigger_name in (" +
                            NameList(kMySqlTriggers) + ") and action_statement not like '%wgmessagewords_pending%'") == 3;
        statements = MySqlCreate();
        if (!inStep || WordsForm(db) == kWordsOldForm) {
            statements.insert(statements.end(), std::begin(kMySqlRefill), std::end(kMySqlRefill));
            statements.push_back(WordsFormStatement(kWordsRebuilding));
        }
    }
    for (const std::string& sql : statements) {
        const SqlOutcome r = db.Exec(sql);
        if (!r.ok) {
            if (transactional)
                (void)db.Rollback();
            if (error)
                *error = r.message;
            return false;
        }
    }
    if (shownNow) {
        try {
            SqliteShownNow(shownNow->Conn());
        } catch (const std::exception& e) {
            (void)db.Rollback();
            if (error)
                *error = e.what();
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
    // The words as shown are kept by HeaderID and stay right; the texts
    // still to be looked at for them, and those waiting (which the refill
    // indexes), are known by row numbers no longer theirs: every text is
    // looked at again.
    const bool lookAgain = CountOf(db, "select (select count(*) from wgmessage_fts_pending) + "
                                       "(select count(*) from wgmessage_fts_shown_unread)") > 0;
    auto* now = lookAgain ? dynamic_cast<ConnectionSchemaDb*>(&db) : nullptr;
    std::vector<std::string> statements(std::begin(kSqliteRefill), std::end(kSqliteRefill));
    if (lookAgain) {
        statements.push_back("DELETE FROM wgmessage_fts_shown_unread");
        if (!now)
            statements.push_back("INSERT INTO wgmessage_fts_shown_unread (MessageRow) SELECT rowid FROM wgmessage");
    }
    for (const std::string& sql : statements) {
        if (!db.Exec(sql).ok) {
            (void)db.Rollback();
            return;
        }
    }
    if (now) {
        try {
            SqliteShownNow(now->Conn());
        } catch (const std::exception&) {
            (void)db.Rollback();
            return;
        }
    }
    (void)db.Commit();
}

namespace {

// SQLite: whether the words as shown are kept (not where a version before
// them left its index, which the start makes anew).
bool SqliteShownKept(Connection& conn) {
    Query q(conn);
    q.SQL.Add("select count(*) from sqlite_master where name='wgmessage_fts_shown_unread'");
    q.Open();
    const bool kept = !q.Eof() && q.Fields(0).AsInteger() > 0;
    q.Close();
    return kept;
}

std::size_t CountRows(Connection& conn, const char* table) {
    Query q(conn);
    q.SQL.Add(std::string("select count(*) from ") + table);
    q.Open();
    const std::size_t n = q.Eof() ? 0 : static_cast<std::size_t>(q.Fields(0).AsInteger());
    q.Close();
    return n;
}

// MariaDB: the waiting texts are read with their noting, outside any
// transaction (wgmessage may be MyISAM: no lock of the list is held while
// it is read); then each noting still there is taken off and its words
// written, keys in ascending order. A text changed since it was read has a
// new noting: its old noting is gone and its stale words are not written.
std::size_t IndexPendingMySql(Connection& conn, std::size_t maxRows, const std::function<bool()>& goOn,
                              SessionState* session) {
    struct Waiting {
        std::string id;
        std::int64_t noted = 0;
        std::optional<std::string> text;  // nullopt: the text is gone
    };
    std::vector<Waiting> rows;
    {
        Query q(conn);
        q.SQL.Add("select p.HeaderID, p.Noted, m.MessageTxt, m.HeaderID, m.HeaderText from wgmessagewords_pending p "
                  "left join wgmessage m on m.HeaderID=p.HeaderID order by p.HeaderID limit " +
                  std::to_string(maxRows));
        for (q.Open(); !q.Eof(); q.Next()) {
            Waiting w;
            w.id = q.Fields(0).AsString();
            w.noted = q.Fields(1).AsInteger();
            if (!q.Fields(3).IsNull())
                w.text = q.Fields(2).IsNull() ? std::string()
                                              : MySqlBodyIndexText(q.Fields(4).AsView(), q.Fields(2).AsView());
            rows.push_back(std::move(w));
        }
        q.Close();
    }
    if (rows.empty())
        return 0;
    // A noting whose text the join did not show is looked for again on its
    // own: a MyISAM table is read as it was when the statement took its lock,
    // before the list's rows were read, so a text stored and noted in
    // between (as an import or a download stores them while the indexer
    // runs) shows only to a later statement. Only a text not there then is
    // gone.
    {
        Query again(conn);
        again.SQL.Add("select HeaderText, MessageTxt from wgmessage where HeaderID=:H");
        for (Waiting& w : rows) {
            if (w.text)
                continue;
            again.ParamByName("H").SetString(w.id);
            again.Open();
            if (!again.Eof())
                w.text = again.Fields(1).IsNull()
                             ? std::string()
                             : MySqlBodyIndexText(again.Fields(0).AsView(), again.Fields(1).AsView());
            again.Close();
        }
    }
    Transaction t(conn);
    if (session)
        session->Ensure();
    Query take(conn);
    take.SQL.Add("delete from wgmessagewords_pending where HeaderID=:H and Noted=:N");
    Query words(conn);
    words.SQL.Add("replace into wgmessagewords (HeaderID, Words) values (:H, :T)");
    std::size_t done = 0;
    for (const Waiting& w : rows) {
        if (goOn && !goOn())
            break;
        ++done;
        take.ParamByName("H").SetString(w.id);
        take.ParamByName("N").SetInt(w.noted);
        take.ExecSQL();
        if (take.RowsAffected() == 0 || !w.text)
            continue;
        words.ParamByName("H").SetString(w.id);
        words.ParamByName("T").SetString(*w.text);
        words.ExecSQL();
    }
    t.Commit();
    return done;
}

std::size_t Utf8Length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool FoldsToAscii(std::string_view letter) {
    const std::string folded = FoldSearchText(letter);
    return !folded.empty() && IsAsciiText(folded);
}

// Whether SQLite's word splitting of a stored line `stored` may miss a word
// of it as shown (`shown`, its UTF-8, which is not the stored bytes). The
// splitting reads the bytes as UTF-8: a byte of 0x80-0xBF alone as the
// character of its number, a letter of its word where that is a letter or a
// digit ("ª", "²", "µ", ...); a byte from 0xC0 on, with every byte of
// 0x80-0xBF after it, as one character (U+FFFD when no UTF-8 gives it), a
// letter of its word when it is U+FFFD or a letter. The search asks for a
// legacy letter as it reads such a byte alone (BodyFullTextQueries), so
// where one stands before a byte of 0x80-0xBF ("weiß…" in Windows-1252),
// or where a character that is no letter as shown is read as a letter (the
// "–" of "Gruß–Karte" joins "Karte" to "Gruß"), a word is missed; where a
// letter as shown is read as a sign, a word is found that no text shows.
bool SplitsOtherwise(std::string_view stored, std::string_view shown) {
    // Where each stored byte is shown: a single-byte charset gives one
    // character a byte. Any other reading is not followed byte for byte.
    std::vector<std::size_t> at;
    at.reserve(stored.size());
    for (std::size_t k = 0; k < shown.size(); k += Utf8Length(static_cast<unsigned char>(shown[k])))
        at.push_back(k);
    if (at.size() != stored.size())
        return true;
    auto shownLetter = [&](std::size_t i) { return WordLetterAt(shown, at[i]); };
    auto shownChar = [&](std::size_t i) {
        return shown.substr(at[i], i + 1 < at.size() ? at[i + 1] - at[i] : shown.size() - at[i]);
    };
    for (std::size_t i = 0; i < stored.size();) {
        const auto b = static_cast<unsigned char>(stored[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b < 0xC0) {
            const char asRead[] = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            // Read as a letter where none is shown ("5×5"), or as a sign
            // where a letter is ("mąka" in ISO-8859-2, whose "ą" 0xB1 is
            // read as "±": the index holds a word "ka" no text shows).
            if (WordLetterAt(std::string_view(asRead, 2), 0) != shownLetter(i))
                return true;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < stored.size() && (static_cast<unsigned char>(stored[end]) & 0xC0) == 0x80)
            ++end;
        if (end == i + 1) {
            // U+FFFD, a letter: so long as the byte shows one.
            if (!shownLetter(i))
                return true;
        } else {
            // Its bytes read as one character: whatever that is, a word
            // as shown may end within them, or a letter the search asks
            // for in its own bytes stands among them.
            for (std::size_t k = i; k < end; ++k)
                if (!shownLetter(k) || FoldsToAscii(shownChar(k)))
                    return true;
        }
        i = end;
    }
    return false;
}

}  // namespace

std::string SqliteShownWords(std::string_view headerText, std::string_view messageTxt) {
    if (IsPlainAsciiText(messageTxt))
        return {};
    // The index reads a NUL as a blank, and the lines of a text end at it.
    std::string noNul;
    if (messageTxt.find('\0') != std::string_view::npos) {
        noNul.assign(messageTxt);
        std::replace(noNul.begin(), noNul.end(), '\0', ' ');
        messageTxt = noNul;
    }
    // Each stored line gives one line as shown, ended by CR LF.
    const std::string shown = StoredTextToUtf8(headerText, messageTxt);
    LineCursor storedLines(messageTxt), shownLines(shown);
    bool otherwise = false;
    for (std::string_view s, v; !otherwise && storedLines.Next(s);) {
        if (!shownLines.Next(v)) {
            otherwise = true;
            break;
        }
        otherwise = s != v && SplitsOtherwise(s, v);
    }
    if (!otherwise)
        return {};
    std::string folded, line;
    FoldStoredTextInto(headerText, messageTxt, folded, line);
    return folded;
}

std::string MySqlBodyIndexText(std::string_view headerText, std::string_view messageTxt) {
    std::string folded, line;
    FoldStoredTextInto(headerText, messageTxt, folded, line);
    std::string out;
    out.reserve(folded.size());
    for (std::size_t at = 0; at < folded.size();) {
        const auto c = static_cast<unsigned char>(folded[at]);
        if (c < 0x80) {
            const bool letter = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter)
                out += static_cast<char>(c);
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
            ++at;
            continue;
        }
        const std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (WordLetterAt(folded, at)) {
            if (out.empty() || out.back() != '_')
                out += '_';
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
        at += n;
    }
    return out;
}

namespace {
std::atomic<std::size_t> g_rebuildBatchCap{0};
// Events are seen between the rebuild's batches only (a batch holds a
// transaction): each aims at a fraction of a second, and MariaDB's ends
// early past twice that, keeping what it did.
constexpr std::chrono::milliseconds kRebuildBatchTarget{200};
constexpr std::size_t kRebuildFirstBatch = 250, kRebuildMinBatch = 16, kRebuildMaxBatch = 4000;
}  // namespace

void CapBodyRebuildBatch(std::size_t texts) { g_rebuildBatchCap = texts; }

bool RebuildBodyIndex(Connection& conn, const std::function<bool(const std::string&)>& splash) {
    const Engine engine = conn.EngineKind();
    if (engine != Engine::MySQL && engine != Engine::ADS)
        return true;
    ConnectionSchemaDb db(conn);
    if (engine == Engine::MySQL
            ? WordsForm(db) != kWordsRebuilding
            : CountOf(db, "select count(*) from sqlite_master where name='wgmessage_fts_rebuilding'") == 0)
        return true;
    const std::size_t total = PendingBodyCount(conn);
    bool done = total == 0;
    if (!done) {
        // The start's splash stays above any window: there it says how far
        // the work is, with its Cancel (and the program may be ended meanwhile).
        const std::string header = "Updating the body search index...";
        if (!splash)
            ShowProgress(header, "Indexing the stored message texts as they are shown", true);
        using Clock = std::chrono::steady_clock;
        const std::size_t cap = g_rebuildBatchCap.load();
        std::size_t batch = cap ? std::min(cap, kRebuildFirstBatch) : kRebuildFirstBatch;
        std::size_t indexed = 0;
        try {
            for (;;) {
                const auto start = Clock::now();
                // A batch whose texts came late (a slow line, a busy server)
                // still indexes its first: one that took none reads as the end.
                bool first = true;
                const std::size_t taken = IndexPendingBodies(conn, batch, [start, &first] {
                    return std::exchange(first, false) || Clock::now() - start < 2 * kRebuildBatchTarget;
                });
                const auto took = Clock::now() - start;
                indexed += taken;
                if (taken == 0) {
                    done = true;
                    break;
                }
                if (took > kRebuildBatchTarget)
                    batch = std::max(kRebuildMinBatch, batch / 2);
                else if (taken == batch && took < kRebuildBatchTarget / 3)
                    batch = std::min(kRebuildMaxBatch, batch * 2);
                if (cap)
                    batch = std::min(batch, cap);
                const int percent = static_cast<int>(std::min<std::size_t>(99, indexed * 100 / total));
                const std::string count = std::to_string(indexed) + " of " + std::to_string(total) + " texts";
                if (splash ? !splash("Body search index: " + std::to_string(percent) + "% of " + std::to_string(total) +
                                     " texts...")
                           : !StepProgress(header, count, percent))
                    break;
                if (ProgressCancelRequested())
                    break;
            }
        } catch (const std::exception&) {
            // A lock or a lost session: the background indexer goes on.
        }
        if (!splash)
            CloseProgress();
    }
    if (done)
        (void)db.Exec(engine == Engine::MySQL ? WordsFormStatement(kWordsAsShown)
                                              : std::string("DROP TABLE wgmessage_fts_rebuilding"));
    return done;
}

std::size_t IndexPendingBodies(Connection& conn, std::size_t maxRows, const std::function<bool()>& goOn,
                               SessionState* session) {
    if (maxRows == 0)
        return 0;
    if (conn.EngineKind() == Engine::MySQL)
        return IndexPendingMySql(conn, maxRows, goOn, session);
    if (conn.EngineKind() != Engine::ADS)
        return 0;
    const auto n = static_cast<std::int64_t>(maxRows);
    const bool shown = SqliteShownKept(conn);
    Transaction t(conn);
    Query index(conn);
    index.SQL.Add(kSqliteIndexBatch);
    index.ParamByName("N").SetInt(n);
    index.ExecSQL();
    std::optional<ShownWordsWriter> words;
    if (shown) {
        words.emplace(conn);
        Query q(conn);
        q.SQL.Add(kSqliteBatchTexts);
        q.ParamByName("N").SetInt(n);
        for (q.Open(); !q.Eof(); q.Next())
            words->Set(q.Fields(0).AsString(), q.Fields(1).AsView(), q.Fields(2).AsView());
        q.Close();
        Query looked(conn);
        looked.SQL.Add(kSqliteBatchLooked);
        looked.ParamByName("N").SetInt(n);
        looked.ExecSQL();
    }
    Query take(conn);
    take.SQL.Add(kSqliteTakeBatch);
    take.ParamByName("N").SetInt(n);
    take.ExecSQL();
    auto taken = static_cast<std::size_t>(take.RowsAffected());
    // Then the indexed texts not yet looked at for their words as shown
    // (those of an index made before they were kept, or indexed by such a
    // version).
    if (shown && taken < maxRows) {
        const auto rest = static_cast<std::int64_t>(maxRows - taken);
        Query q(conn);
        q.SQL.Add("select m.HeaderID, m.HeaderText, m.MessageTxt from wgmessage_fts_shown_unread u left join "
                  "wgmessage m on m.rowid=u.MessageRow order by u.MessageRow limit :N");
        q.ParamByName("N").SetInt(rest);
        for (q.Open(); !q.Eof(); q.Next())
            if (!q.Fields(0).IsNull())
                words->Set(q.Fields(0).AsString(), q.Fields(1).AsView(), q.Fields(2).AsView());
        q.Close();
        Query looked(conn);
        looked.SQL.Add("delete from wgmessage_fts_shown_unread where MessageRow in (select MessageRow from "
                       "wgmessage_fts_shown_unread order by MessageRow limit :N)");
        looked.ParamByName("N").SetInt(rest);
        looked.ExecSQL();
        taken += static_cast<std::size_t>(looked.RowsAffected());
    }
    t.Commit();
    return taken;
}

std::size_t PendingBodyCount(Connection& conn) {
    const Engine engine = conn.EngineKind();
    if (engine == Engine::MySQL)
        return CountRows(conn, "wgmessagewords_pending");
    if (engine != Engine::ADS)
        return 0;
    const std::size_t waiting = CountRows(conn, "wgmessage_fts_pending");
    if (!SqliteShownKept(conn))
        return waiting;
    // A text waiting is mostly to be looked at too: each counts once.
    Query q(conn);
    q.SQL.Add(std::string("select count(*) from (select MessageRow from wgmessage_fts_pending union select "
                          "MessageRow from ") +
              kSqliteShownUnread + ")");
    q.Open();
    const std::size_t n = q.Eof() ? waiting : static_cast<std::size_t>(q.Fields(0).AsInteger());
    q.Close();
    return n;
}

}  // namespace cvp
