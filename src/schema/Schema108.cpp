/*
 * Parses the raw schema rows of SchemaRaw.h into one description per table, with the columns and
 * keys of each engine side by side, and writes SQL text from it. Schema108 builds the list once,
 * through BuildTable and the two small parsers for column definitions and key texts, and hands out
 * references to it. PartsTable feeds the same parsers to describe a workgroup's parts table, made
 * afresh at each call. The generators below them only return statements, in the order they must
 * run; executing them is the caller's work. Raw text the parsers cannot read raises
 * std::logic_error instead of being skipped.
 */
#include "schema/Schema108.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/Ascii.h"
#include "schema/SchemaRaw.h"

namespace cvp {

namespace {


// Splits a column definition into words; a quoted text and a bracketed group
// ("DECIMAL(8, 2)", "(1,1)") stay one word.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string cur;
    // Spaces split only at depth 0, so "DECIMAL(8, 2) NOT NULL" gives the three words "DECIMAL(8,
    // 2)", "NOT" and "NULL".
    int depth = 0;
    bool quoted = false;
    for (char c : text) {
        // Inside quotes, spaces and brackets are plain text. A doubled quote closes the text and
        // opens it again at once, so it does not split the word.
        if (quoted) {
            cur += c;
            if (c == '\'') quoted = false;
            continue;
        }
        if (c == '\'') quoted = true;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ' ' && depth == 0) {
            // Runs of spaces yield no empty words; ParseColumn relies on this when it looks at a
            // word's first character.
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
}

// Takes off one surrounding pair of quotes; the size test keeps a lone quote from counting as both
// ends. '' becomes an empty text, which is still a default, unlike no default at all.
std::string Unquote(const std::string& word) {
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
        return word.substr(1, word.size() - 2);
    return word;
}

// A null or empty definition means the engine lacks the column, and `present` stays unset.
// Otherwise the words up to the first stop word form the type and the rest are read as attributes
// in any order: "int(10) unsigned NOT NULL default '0'" gives the type "int(10) unsigned", notNull
// and the default 0.
EngineColumn ParseColumn(const char* definition) {
    EngineColumn col;
    if (definition == nullptr || *definition == '\0') return col;
    col.present = true;
    col.definition = definition;
    const auto words = Words(definition);
    static const std::vector<std::string> stops = {"constraint", "not",      "null",
                                                   "default",    "identity", "auto_increment"};
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        if (std::find(stops.begin(), stops.end(), LowerCaseAscii(words[i])) != stops.end()) break;
        if (!col.type.empty()) col.type += ' ';
        col.type += words[i];
    }
    // On the embedded engine the type name itself marks the counter column; the other engines say
    // it with an attribute, read below.
    if (SameTextAscii(col.type, "AutoInc")) col.autoIncrement = true;
    while (i < words.size()) {
        const std::string w = LowerCaseAscii(words[i]);
        if (w == "not" && i + 1 < words.size() && SameTextAscii(words[i + 1], "null")) {
            col.notNull = true;
            i += 2;
        } else if (w == "null") {
            ++i;
        } else if (w == "default" && i + 1 < words.size()) {
            // DEFAULT NULL is kept as no default, so no DEFAULT clause is written for it. The
            // quoted text 'NULL' still carries its quotes here and remains a text.
            if (SameTextAscii(words[i + 1], "null"))
                col.defaultValue.reset();
            else
                col.defaultValue = Unquote(words[i + 1]);
            i += 2;
        } else if (w == "auto_increment") {
            col.autoIncrement = true;
            ++i;
        } else if (w == "identity") {
            col.autoIncrement = true;
            ++i;
            // The seed and step are a word of their own when a space stands before the bracket;
            // they are passed over and not stored.
            if (i < words.size() && words[i].front() == '(') ++i;
        } else if (w == "constraint") {
            // Advantage "CONSTRAINT NOT NULL"; SQL Server "CONSTRAINT <name> PRIMARY KEY".
            ++i;
            // Before NOT NULL the position stays on "not", so the next pass of the loop records
            // it. Otherwise the constraint's name and PRIMARY KEY are skipped, since the indexes
            // are filled from the key texts alone.
            if (i < words.size() && !SameTextAscii(words[i], "not")) {
                ++i;
                while (i < words.size() && (SameTextAscii(words[i], "primary") || SameTextAscii(words[i], "key")))
                    ++i;
            }
        } else {
            // Also reached by a "not" without "null" and by a "default" without a value. A new
            // attribute in the raw tables needs a branch above.
            throw std::logic_error(std::string("unreadable column definition: ") + definition);
        }
    }
    return col;
}

// Named defaults are separate from the indexes because they come from the same key text but end up
// in a list of their own.
struct ParsedKeys {
    std::vector<SchemaIndex> indexes;
    std::vector<NamedDefault> defaults;
};

// Reads items parted by "; ", each a kind letter, a space, a name and the columns in brackets, as
// in "P PRIMARY(MessageRef); I HeaderID(HeaderID,Part,GotPart)". A default is written "D
// name(column)=value". An empty text gives no keys.
ParsedKeys ParseKeys(const std::string& text) {
    ParsedKeys out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find("; ", pos);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(pos, end - pos);
        // For the last item this lands beyond the text's end, which ends the loop.
        pos = end + 2;
        const auto open = item.find('('), close = item.find(')');
        if (item.size() < 3 || open == std::string::npos || close == std::string::npos)
            throw std::logic_error("unreadable key: " + item);
        // The name starts behind the letter and the space: in "U MessageRef(MessageRef)" the
        // bracket is at 12, so 10 characters from position 2 are taken.
        const std::string name = item.substr(2, open - 2);
        std::vector<std::string> columns;
        std::string cols = item.substr(open + 1, close - open - 1);
        // Column names are not trimmed, so a space after a comma would become part of the name and
        // the column would no longer be found.
        for (std::size_t p = 0; p <= cols.size();) {
            auto comma = cols.find(',', p);
            if (comma == std::string::npos) comma = cols.size();
            columns.push_back(cols.substr(p, comma - p));
            p = comma + 1;
        }
        switch (item[0]) {
            case 'P': out.indexes.push_back({name, columns, IndexKind::Primary}); break;
            case 'U': out.indexes.push_back({name, columns, IndexKind::Unique}); break;
            case 'I': out.indexes.push_back({name, columns, IndexKind::Plain}); break;
            case 'D': {
                // The value is all that follows the equals sign up to the item's end, so it cannot
                // itself contain "; ".
                const auto eq = item.find('=', close);
                out.defaults.push_back({name, columns.at(0), item.substr(eq + 1)});
                break;
            }
            default: throw std::logic_error("unreadable key: " + item);
        }
    }
    return out;
}

// Keeps the order of the raw rows, which is also the column order in the generated CREATE TABLE
// statements.
std::vector<SchemaColumn> ParseColumns(std::span<const raw::RawColumn> rawColumns) {
    std::vector<SchemaColumn> columns;
    for (const auto& rc : rawColumns) {
        SchemaColumn c;
        c.name = rc.name;
        c.ads = ParseColumn(rc.ads);
        c.mysql = ParseColumn(rc.mysql);
        c.mssql = ParseColumn(rc.mssql);
        columns.push_back(std::move(c));
    }
    return columns;
}

// MariaDB makes every primary-key column NOT NULL.
void MarkMySqlPrimaryKeyNotNull(SchemaTable& table) {
    // Sets the flag only; the definition text, which MySqlCreatePartsTable writes out, is
    // unchanged. Names are compared with case, so a key must spell its columns as the column list
    // does.
    for (const auto& index : table.mysqlIndexes) {
        if (index.kind != IndexKind::Primary) continue;
        for (const auto& column : index.columns)
            for (auto& c : table.columns)
                if (c.name == column) c.mysql.notNull = true;
    }
}

// `engines` is a bit mask, so one raw row can serve several engines. Named defaults are taken from
// the SQL Server key text only.
SchemaTable BuildTable(const raw::RawTable& rt) {
    SchemaTable t;
    t.name = rt.name;
    t.onAds = (rt.engines & raw::kAds) != 0;
    t.onMySql = (rt.engines & raw::kMySql) != 0;
    t.onMssql = (rt.engines & raw::kMssql) != 0;
    t.columns = ParseColumns(rt.columns);
    t.adsIndexes = ParseKeys(rt.adsKeys).indexes;
    t.mysqlIndexes = ParseKeys(rt.mysqlKeys).indexes;
    auto mssql = ParseKeys(rt.mssqlKeys);
    t.mssqlIndexes = std::move(mssql.indexes);
    t.mssqlDefaults = std::move(mssql.defaults);
    t.mysqlComment = rt.mysqlComment;
    // Needs both the columns and the MySQL indexes, so it has to come after they are filled.
    MarkMySqlPrimaryKeyNotNull(t);
    return t;
}

// A quote character inside the name is doubled, so it cannot end the identifier early. Callers
// pass '"' for SQLite and '`' for MariaDB.
std::string QuoteIdent(const std::string& name, char quote) {
    std::string out(1, quote);
    for (char c : name) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

// Doubles single quotes, so it's becomes 'it''s'; other characters, backslashes included, are
// copied unchanged.
std::string QuoteText(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        out += c;
        if (c == '\'') out += c;
    }
    return out + "'";
}

// Accepts a leading minus and one decimal point, and requires a digit: "-1.5" passes, while "-",
// ".", "+1" and "1e3" do not. SqliteCreateTable uses it to decide whether a default may stand
// without quotes.
bool IsNumber(const std::string& s) {
    if (s.empty()) return false;
    bool digit = false, dot = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '-' && i == 0) continue;
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digit = true;
    }
    return digit;
}

// The pointer leads into the table's own column list; SqliteCreateTable compares it by address, so
// both must work on the same SchemaTable object.
const SchemaColumn* AutoIncColumn(const SchemaTable& table) {
    for (const auto& c : table.columns)
        if (c.ads.present && c.ads.autoIncrement) return &c;
    return nullptr;
}

}  // namespace

// Engine::None falls back to the embedded engine's column here, whereas SchemaTable::On answers
// false for it.
const EngineColumn& SchemaColumn::On(Engine engine) const {
    switch (engine) {
        case Engine::MySQL: return mysql;
        case Engine::MSSQL: return mssql;
        default: return ads;
    }
}

bool SchemaTable::On(Engine engine) const {
    switch (engine) {
        case Engine::MySQL: return onMySql;
        case Engine::MSSQL: return onMssql;
        case Engine::ADS: return onAds;
        default: return false;
    }
}

const std::vector<SchemaIndex>& SchemaTable::IndexesOn(Engine engine) const {
    switch (engine) {
        case Engine::MySQL: return mysqlIndexes;
        case Engine::MSSQL: return mssqlIndexes;
        default: return adsIndexes;
    }
}

// Ignores ASCII case; null when there is no such column. The pointer is valid only as long as the
// table's column list is unchanged.
const SchemaColumn* SchemaTable::FindColumn(const std::string& column) const {
    for (const auto& c : columns)
        if (SameTextAscii(c.name, column)) return &c;
    return nullptr;
}

const std::vector<SchemaTable>& Schema108() {
    // Initialised on the first call, which C++ guards against concurrent callers. If a raw row
    // cannot be parsed, the exception reaches the caller and the next call tries again. References
    // and pointers into the list stay good until the program ends.
    static const std::vector<SchemaTable> tables = [] {
        std::vector<SchemaTable> v;
        for (const auto& rt : raw::Tables()) v.push_back(BuildTable(rt));
        return v;
    }();
    return tables;
}

const SchemaTable* FindSchemaTable(const std::string& name) {
    for (const auto& t : Schema108())
        if (SameTextAscii(t.name, name)) return &t;
    return nullptr;
}

std::string PartsTableName(int workgroupId) {
    // Messages kept after their subscription went (-1), and those without a
    // workgroup, keep their parts in wgparts00.
    if (workgroupId < 1) return "wgparts00";
    // Two digits at least: 7 gives wgparts07, 12 gives wgparts12 and 123 gives wgparts123.
    if (workgroupId < 10) return "wgparts0" + std::to_string(workgroupId);
    return "wgparts" + std::to_string(workgroupId);
}

// Workgroups share the raw columns and differ in the table name and the SQL Server key names;
// workgroup 0 also gets SQL Server column types of its own.
SchemaTable PartsTable(int workgroupId) {
    SchemaTable t;
    t.name = PartsTableName(workgroupId);
    t.columns = ParseColumns(raw::PartsColumns());
    t.mysqlComment = "Stores message parts";
    t.adsIndexes = ParseKeys("U MessageRef(MessageRef); I HeaderID(HeaderID); I Part(Part); I GotPart(GotPart)").indexes;
    // MySQL: MessageID stays NOT NULL, as the creating statement declares it;
    // converting the article numbers to text must keep it so, or tables made
    // before and after that conversion would differ.
    t.mysqlIndexes = ParseKeys("P PRIMARY(MessageRef); I HeaderID(HeaderID,Part,GotPart)").indexes;
    // The new SQL Server database creates the parts table of workgroup 0
    // itself, with wider keys, defaults and its own spelling of the key names.
    const std::string n = workgroupId == 0 ? "WGParts00" : t.name;
    // SQL Server wants constraint names unique within the schema, not just the table, so the table
    // name is built in: workgroup 7 gets PK_wgparts07 and IX_wgparts07_HeaderID.
    t.mssqlIndexes = ParseKeys("P PK_" + n + "(MessageRef); I IX_" + n + "_HeaderID(HeaderID); I IX_" + n +
                               "_Part(Part); I IX_" + n + "_GotPart(GotPart)")
                         .indexes;
    if (workgroupId == 0) {
        // Replaces the whole SQL Server description of the columns named; columns not listed, and
        // the other engines' descriptions, keep what the raw rows say.
        for (auto& c : t.columns) {
            if (c.name == "HeaderID" || c.name == "MessageRef")
                c.mssql = ParseColumn("VARCHAR(255) NOT NULL");
            else if (c.name == "ByteCount" || c.name == "LineCount" || c.name == "Part" ||
                     c.name == "NewsgroupID")
                c.mssql = ParseColumn("INTEGER NOT NULL DEFAULT 0");
            else if (c.name == "MessageID")
                c.mssql = ParseColumn("Varchar(20) NOT NULL");
        }
        // This default is a named constraint, so it is listed here and not in the column's
        // definition above.
        t.mssqlDefaults.push_back({"DF_" + t.name + "_MID", "MessageID", "0"});
    }
    MarkMySqlPrimaryKeyNotNull(t);
    return t;
}

// Gives the type in the form MariaDB lists it, in lower case with the default display width filled
// in: "INTEGER unsigned" becomes "int(10) unsigned" and "INTEGER" becomes "int(11)". A column
// without a type gives an empty text.
std::string MySqlColumnType(const EngineColumn& column) {
    const auto words = Words(column.type);
    if (words.empty()) return {};
    std::string base = LowerCaseAscii(words[0]);
    std::string args;
    if (const auto open = base.find('('); open != std::string::npos) {
        args = base.substr(open);
        base = base.substr(0, open);
        // Words keeps the space inside the brackets; without it "DECIMAL(8, 2)" reads
        // "decimal(8,2)", as the server writes it.
        args.erase(std::remove(args.begin(), args.end(), ' '), args.end());
    }
    bool isUnsigned = false;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (SameTextAscii(words[i], "unsigned")) isUnsigned = true;
    if (base == "integer") base = "int";
    // Widths given explicitly are kept. The signed defaults have room for the minus sign; bigint
    // is 20 either way.
    if (args.empty()) {
        if (base == "int") args = isUnsigned ? "(10)" : "(11)";
        else if (base == "tinyint") args = isUnsigned ? "(3)" : "(4)";
        else if (base == "smallint") args = isUnsigned ? "(5)" : "(6)";
        else if (base == "mediumint") args = isUnsigned ? "(8)" : "(9)";
        else if (base == "bigint") args = "(20)";
        else if (base == "char") args = "(1)";
    }
    return base + args + (isUnsigned ? " unsigned" : "");
}

// The length in brackets is dropped, so a text column's maximum length is not enforced by its
// SQLite type. A type not listed throws, so a new one in the raw tables has to be mapped here
// first.
std::string SqliteType(const std::string& adsType) {
    std::string base = LowerCaseAscii(adsType);
    if (const auto open = base.find('('); open != std::string::npos) base = base.substr(0, open);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "autoinc" || base == "integer" || base == "shortint" || base == "short")
        return "INTEGER";
    // Date-times are stored as TDateTime days, like every other date-time of the program.
    if (base == "double" || base == "timestamp" || base == "date" || base == "time")
        return "REAL";
    if (base == "char" || base == "varchar" || base == "cichar" || base == "memo") return "TEXT";
    if (base == "blob" || base == "binary" || base == "image") return "BLOB";
    throw std::logic_error("no SQLite type for " + adsType);
}

// SQLite keeps index names unique across the whole database. Without the table's name, the
// HeaderID index of a second parts table would meet the first one's name, and IF NOT EXISTS would
// silently leave it out.
std::string SqliteIndexName(const std::string& table, const std::string& index) {
    return table + "_" + index;
}

// Returns the CREATE TABLE first and its indexes after it. Both use IF NOT EXISTS, so running them
// again keeps what is there, but it does not add columns to an older table.
std::vector<std::string> SqliteCreateTable(const SchemaTable& table) {
    std::vector<std::string> statements;
    const SchemaColumn* rowid = AutoIncColumn(table);
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdent(table.name, '"') + " (";
    bool first = true;
    for (const auto& c : table.columns) {
        if (!c.ads.present) continue;
        const std::string type = SqliteType(c.ads.type);
        // The comma depends on what has been written, not on the position, because the leading
        // columns may be absent on this engine.
        sql += first ? "\n  " : ",\n  ";
        first = false;
        sql += QuoteIdent(c.name, '"') + " " + type;
        // SQLite allows AUTOINCREMENT only on a column declared exactly INTEGER PRIMARY KEY, which
        // is why SqliteType maps AutoInc to "INTEGER". Such a column needs no NOT NULL or default,
        // so the rest is skipped.
        if (&c == rowid) {
            sql += " PRIMARY KEY AUTOINCREMENT";
            continue;
        }
        if (c.ads.notNull) sql += " NOT NULL";
        if (c.ads.defaultValue) {
            const std::string& v = *c.ads.defaultValue;
            // The parser dropped the quotes, so the column type decides: a default of 0 is written
            // as 0 for an INTEGER column and as '0' for a TEXT one.
            sql += " DEFAULT " + ((type == "INTEGER" || type == "REAL") && IsNumber(v) ? v : QuoteText(v));
        }
        // Setting names are at most 20 characters on every engine.
        if (table.name == "settings" && c.name == "SettingName")
            sql += " CHECK (length(" + QuoteIdent(c.name, '"') + ") <= 20)";
    }
    sql += "\n)";
    statements.push_back(sql);

    // Only an index on the row id alone is left out; one that combines it with further columns is
    // still created.
    for (const auto& index : table.adsIndexes) {
        // The auto-increment key is the row id, which needs no index of its own.
        if (rowid && index.columns.size() == 1 && SameTextAscii(index.columns[0], rowid->name)) continue;
        std::string s = index.unique() ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
        s += QuoteIdent(SqliteIndexName(table.name, index.name), '"') + " ON " + QuoteIdent(table.name, '"') + " (";
        for (std::size_t i = 0; i < index.columns.size(); ++i) {
            if (i) s += ", ";
            // The lookup ignores case, so the index takes over the column list's spelling; a name
            // not found is written as given.
            const SchemaColumn* col = table.FindColumn(index.columns[i]);
            s += QuoteIdent(col ? col->name : index.columns[i], '"');
        }
        s += ")";
        statements.push_back(s);
    }
    return statements;
}

// The later indexes come last because they need wgheaders to exist. Of the parts tables only
// workgroup 0's is included; the columns of PostSchemaColumnStatements are not added here.
std::vector<std::string> SqliteCreateSchema() {
    std::vector<std::string> statements;
    for (const auto& t : Schema108()) {
        if (!t.onAds) continue;
        auto s = SqliteCreateTable(t);
        statements.insert(statements.end(), s.begin(), s.end());
    }
    auto parts = SqliteCreatePartsTable(0);
    statements.insert(statements.end(), parts.begin(), parts.end());
    auto post = PostSchemaIndexStatements(Engine::ADS);
    statements.insert(statements.end(), post.begin(), post.end());
    return statements;
}

std::vector<std::string> PostSchemaIndexStatements(Engine engine) {
    struct PostIndex {
        const char* table;
        const char* name;
        const char* columns;
        bool embeddedOnly = false;
    };
    static const PostIndex kIndexes[] = {
        {"wgheaders", "WGH_NG_Unread", "NewsgroupID,IsRead,IsDeleted,FolderID"},
        {"wgheaders", "WGH_WG_Unread", "WorkgroupID,IsRead,IsDeleted,FolderID"},
        // The candidates of an automation rule: counted from the index
        // alone, and read in table order (equal keys sort by rowid). MariaDB
        // has wgh_wgid (WorkgroupID,FolderID,IsDeleted) from its upgrades.
        {"wgheaders", "WGH_WG_Candidates", "WorkgroupID,FolderID,IsDeleted,IsQueued", true},
    };
    std::vector<std::string> out;
    // SQL Server gets no statements from this function.
    if (engine != Engine::ADS && engine != Engine::MySQL)
        return out;
    for (const PostIndex& i : kIndexes) {
        if (i.embeddedOnly && engine != Engine::ADS)
            continue;
        // MariaDB index names need to be unique only within their table, so the plain name is
        // enough there; SQLite gets wgheaders_WGH_NG_Unread and the like.
        const std::string name = engine == Engine::ADS ? SqliteIndexName(i.table, i.name) : std::string(i.name);
        out.push_back(std::string("CREATE INDEX IF NOT EXISTS ") + name + " ON " + i.table + " (" + i.columns + ")");
    }
    return out;
}

// `present` holds the existing columns as "table.column", compared without case. SQLite has no IF
// NOT EXISTS for ADD COLUMN, so there a column missing from the set though it exists makes the
// statement fail; the other two engines test again in the statement itself.
std::vector<std::string> PostSchemaColumnStatements(Engine engine, const std::set<std::string>& present,
                                                    bool textsWide) {
    struct Column {
        const char* table;
        const char* name;
        const char* sqlite;
        const char* mysql;
        const char* mssql;
    };
    // SQLite accepts a new NOT NULL column only with a default that is not null, hence the DEFAULT
    // ''.
    static const Column kColumns[] = {
        // The outbox keeps each article's Message-ID, given when it is stored
        // and sent again on every resend (a server refuses a second copy),
        // and the first line of the server's last refusal as it came.
        {"outbox", "MessageID", "TEXT NOT NULL DEFAULT ''", "varchar(250) NOT NULL default ''", "Varchar(250) NULL"},
        {"outbox", "PostReply", "TEXT NOT NULL DEFAULT ''", "varchar(255) NOT NULL default ''", "Varchar(255) NULL"},
        // A multi-part post whose subject is longer than Subject keeps: the
        // SHA-256 of its whole subject (64 hex digits), by which the header
        // import of every later run matches its parts (NULL: the subject
        // is whole in Subject, or the row was stored without it).
        {"wgheaders", kSubjectHashColumn, "TEXT", "varchar(64) default NULL", "Varchar(64) NULL"},
    };
    std::vector<std::string> out;
    // `textsWide` counts for MariaDB alone; true spares the message table being altered again when
    // its text columns are already wide.
    if (engine == Engine::MySQL && !textsWide)
        out.push_back("ALTER TABLE wgmessage MODIFY HeaderText longblob, MODIFY MessageTxt longblob");
    for (const Column& c : kColumns) {
        const std::string table = c.table, name = c.name, qualified = table + "." + name;
        if (std::any_of(present.begin(), present.end(),
                        [&](const std::string& p) { return SameTextAscii(p, qualified); }))
            continue;
        switch (engine) {
            case Engine::ADS: out.push_back("ALTER TABLE " + table + " ADD COLUMN " + name + " " + c.sqlite); break;
            case Engine::MySQL:
                out.push_back("ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + name + " " + c.mysql);
                break;
            case Engine::MSSQL:
                // COL_LENGTH yields NULL for a column that does not exist, so the ALTER runs only
                // when it is missing.
                out.push_back("IF COL_LENGTH('" + table + "','" + name + "') IS NULL ALTER TABLE " + table + " ADD " +
                              name + " " + c.mssql);
                break;
            case Engine::None: break;
        }
    }
    return out;
}

std::vector<std::string> SqliteCreatePartsTable(int workgroupId) {
    return SqliteCreateTable(PartsTable(workgroupId));
}

// Unlike the SQLite form this is a single statement with the keys inside it. They are spelled out
// here a second time, so a change to the MySQL keys in PartsTable has to be made here too.
std::string MySqlCreatePartsTable(int workgroupId, bool useInnoDB) {
    const SchemaTable t = PartsTable(workgroupId);
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdent(t.name, '`') + " (\n";
    // Absent columns are not skipped, so each parts column must have a MySQL definition. The comma
    // after the last one is right because the primary key line follows.
    for (const auto& c : t.columns) sql += QuoteIdent(c.name, '`') + " " + c.mysql.definition + ",\n";
    sql += "PRIMARY KEY (`MessageRef`),\n";
    sql += "KEY `HeaderID` (`HeaderID`,`Part`,`GotPart`)) \n";
    sql += std::string(useInnoDB ? "ENGINE=InnoDB" : "ENGINE=MyISAM") + " COMMENT=" + QuoteText(t.mysqlComment);
    return sql;
}

// Compares whole tables by name, in lower case since SQLite ignores case in table names. A table
// that exists is left alone even if its columns or indexes differ.
std::vector<std::string> SqliteMissingTableStatements(const std::set<std::string>& existingTables) {
    std::set<std::string> existing;
    for (const auto& name : existingTables) existing.insert(LowerCaseAscii(name));
    std::vector<std::string> statements;
    const auto add = [&](const SchemaTable& t) {
        if (existing.count(LowerCaseAscii(t.name))) return;
        auto s = SqliteCreateTable(t);
        statements.insert(statements.end(), s.begin(), s.end());
    };
    for (const auto& t : Schema108())
        if (t.onAds) add(t);
    add(PartsTable(0));
    // A table made again gets the indexes added after "108.0" as well.
    if (!statements.empty()) {
        // Runs only when something was missing, so a complete database gives an empty list. IF NOT
        // EXISTS passes over the indexes that are still there.
        auto post = PostSchemaIndexStatements(Engine::ADS);
        statements.insert(statements.end(), post.begin(), post.end());
    }
    return statements;
}

}  // namespace cvp
