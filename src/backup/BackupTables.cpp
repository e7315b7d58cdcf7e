/*
 * Copies database tables into the backup's text records and back. On export, ExportTableSection
 * reads a table, puts its columns in schema order and writes the records, while hooks of the
 * section may drop rows or replace cells. On import, RunSectionLoop finds the handler for a
 * section, and ReadTableRecords binds its records into a RecordInserter, which stores them one by
 * one or in batches. ImportPass is shared by the import side: with apply off, records are still
 * read and bound, but the inserts, ExecIfApply and Skip do nothing.
 */
#include "backup/BackupTables.h"

#include <algorithm>

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/db/QueryCalls.h"
#include "core/text/CodePages.h"
#include "schema/Schema108.h"

namespace cvp {

// Changes ASCII letters only, so the bytes of UTF-8 characters stay intact.
std::string UpperName(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// --- Export --------------------------------------------------------------

const ExportCell* ExportRow::Get(std::string_view upperName) const {
    // Names and cells are parallel lists: the position of the name is the position of its cell.
    // The comparison is exact, so the caller must pass the name in upper case.
    for (std::size_t i = 0; i < upperNames.size(); ++i)
        if (upperNames[i] == upperName)
            return &cells[i];
    return nullptr;
}

// A missing column, a null and an unreadable number all give 0, so a caller cannot tell them from
// a stored 0.
std::int64_t ExportRow::Id(std::string_view upperName) const {
    const ExportCell* c = Get(upperName);
    if (!c || c->null)
        return 0;
    return ParseCvpInt(c->text).value_or(0);
}

namespace {

enum class OutKind { Text, Number, Float, Date, Block };

// Decides by the schema's type name, not by the value: the ADS type where there is one, else the
// MySQL type. Most tests look at the start of the name, so int also covers integer, but text is
// searched for anywhere, which makes longtext a block. Unknown columns and types count as text.
OutKind KindOf(const SchemaColumn* col) {
    if (!col)
        return OutKind::Text;
    const EngineColumn& ec = col->ads.present ? col->ads : col->mysql;
    const std::string t = LowerCaseAscii(ec.type);
    if (t.rfind("memo", 0) == 0 || t.rfind("blob", 0) == 0 || t.find("text") != std::string::npos)
        return OutKind::Block;
    if (t.rfind("timestamp", 0) == 0 || t.rfind("date", 0) == 0 || t.rfind("time", 0) == 0)
        return OutKind::Date;
    if (t.rfind("double", 0) == 0 || t.rfind("float", 0) == 0 || t.rfind("real", 0) == 0 ||
        t.rfind("money", 0) == 0 || t.rfind("curdouble", 0) == 0)
        return OutKind::Float;
    if (t.rfind("int", 0) == 0 || t.rfind("autoinc", 0) == 0 || t.rfind("short", 0) == 0 ||
        t.rfind("tinyint", 0) == 0 || t.rfind("smallint", 0) == 0 || t.rfind("bigint", 0) == 0 ||
        t.rfind("logical", 0) == 0)
        return OutKind::Number;
    return OutKind::Text;
}

std::int64_t CountRows(Connection& conn, const std::string& table) {
    return QueryValue<std::int64_t>(conn, "select count(*) as RecCount from " + table).value_or(0);
}

}  // namespace

void ExportTableSection(Connection& conn, CvpWriter& out, const ExportSection& sec) {
    const SchemaTable* table = FindSchemaTable(sec.table);
    // Counts the whole table without the section's where clause, so progress can stop early: 50
    // matching rows of 200 end at 25 percent.
    const std::int64_t count = CountRows(conn, sec.table);
    Query q(conn);
    q.SQL.Add("select * from " + sec.table + (sec.where.empty() ? "" : " where " + sec.where) +
              (sec.orderBy.empty() ? "" : " order by " + sec.orderBy));
    q.Open();
    // Columns in the schema's order under the schema's names; columns the
    // description does not know follow as texts.
    struct Col {
        int index;
        std::string name, upper;
        OutKind kind;
        std::size_t order;
    };
    std::vector<Col> cols;
    for (int i = 0; i < q.FieldCount(); ++i) {
        const SchemaColumn* sc = table ? table->FindColumn(q.FieldName(i)) : nullptr;
        // Columns unknown to the schema sort behind the known ones and keep their order in the
        // result: at index 2 the key is 100002. A known column's key is its position in the schema
        // table.
        std::size_t order = 100000 + static_cast<std::size_t>(i);
        if (sc)
            order = static_cast<std::size_t>(sc - table->columns.data());
        cols.push_back({i, sc ? sc->name : q.FieldName(i), UpperName(sc ? sc->name : q.FieldName(i)), KindOf(sc), order});
    }
    std::stable_sort(cols.begin(), cols.end(), [](const Col& a, const Col& b) { return a.order < b.order; });

    if (sec.lines)
        out.Line("NewSection=" + sec.open);
    // One row object serves every record. Its names are set once, in the order of cols, so index k
    // means the same column in the names, the cells and cols.
    ExportRow row;
    for (const Col& c : cols)
        row.upperNames.push_back(c.upper);
    row.cells.resize(cols.size());
    std::int64_t n = 0;
    for (; !q.Eof(); q.Next()) {
        ++n;
        // Counts rows before the keep filter. The limit of 100 matters when rows were added after
        // the count was taken.
        StepProgress("*", "*", count > 0 ? static_cast<int>(std::min<std::int64_t>(100, n * 100 / count)) : 100);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const Field f = q.Fields(cols[k].index);
            ExportCell& cell = row.cells[k];
            cell.null = f.IsNull();
            cell.text.clear();
            if (cell.null)
                continue;
            switch (cols[k].kind) {
                case OutKind::Number: cell.text = std::to_string(f.AsInteger()); break;
                case OutKind::Float: cell.text = CvpFloatText(f.AsFloat()); break;
                case OutKind::Date: cell.text = CvpDayNumber(f.AsDateTime()); break;
                default: cell.text = f.AsString(); break;
            }
        }
        // The filter sees the converted texts of the whole row, before any substitution.
        if (sec.keep && !sec.keep(row))
            continue;
        out.Line("StartRecord");
        for (std::size_t k = 0; k < cols.size(); ++k) {
            // A substitute is written in place of the cell but not stored in the row, so the calls
            // for later columns still see the original values.
            std::optional<ExportCell> sub;
            if (sec.substitute)
                sub = sec.substitute(cols[k].upper, row);
            const ExportCell& cell = sub ? *sub : row.cells[k];
            // Tests the cell about to be written, so a substitute that is null is left out as
            // well.
            if (cell.null && !sec.omitNull.empty() && sec.omitNull.count(cols[k].upper))
                continue;
            // A substituted value goes out as a plain field even in a block column.
            if (!sub && sec.blocks && cols[k].kind == OutKind::Block)
                out.Block(cols[k].name, cell.text, cell.null);
            else
                out.Field(cols[k].name, cell.text, cell.null);
        }
        for (const auto& [name, value] : sec.fixed)
            out.Field(name, value);
        out.Line("EndRecord");
    }
    q.Close();
    if (sec.lines)
        out.Line("EndSection=" + sec.close);
}

std::unordered_map<std::int64_t, std::string> LoadNames(Connection& conn, const std::string& table,
                                                        const std::string& idColumn, const std::string& nameColumn) {
    std::unordered_map<std::int64_t, std::string> names;
    ForEachRow(conn, "select " + idColumn + ", " + nameColumn + " from " + table, [&](const Query& q) {
        // emplace keeps the first name when an id occurs twice. A null name is stored as an empty
        // text, so the id is still found.
        names.emplace(q.Fields(0).AsInteger(), q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString());
    });
    return names;
}

// Opens a transaction so that the reads of an export see one state of the data. Inside a
// transaction that is already running it opens nothing, and open_ then keeps the destructor from
// committing the caller's work.
ReadSnapshot::ReadSnapshot(Connection& conn) : conn_(conn) {
    if (conn_.InTransaction())
        return;
    switch (conn_.EngineKind()) {
        case Engine::ADS: conn_.ExecRaw("BEGIN"); break;
        case Engine::MySQL: conn_.ExecRaw("START TRANSACTION WITH CONSISTENT SNAPSHOT"); break;
        default: conn_.StartTransaction(); break;
    }
    open_ = true;
}

ReadSnapshot::~ReadSnapshot() {
    if (!open_)
        return;
    try {
        // Ends the transaction the same way the constructor began it: raw for ADS and MySQL,
        // through the connection for the others.
        if (conn_.EngineKind() == Engine::ADS || conn_.EngineKind() == Engine::MySQL)
            conn_.ExecRaw("COMMIT");
        else
            conn_.Commit();
    } catch (...) {
    }
}

// --- Import --------------------------------------------------------------

int ImportReport::Total() const {
    int n = 0;
    for (const auto& [s, k] : skipped)
        n += k;
    return n;
}

// Counts only in a pass that applies, so a trial pass over the same file does not report a record
// twice. The section name comes from the reader, where RunSectionLoop sets it for the time of the
// handler.
void ImportPass::Skip(const CvpReader& in, const std::string& reason) {
    if (!apply || !run)
        return;
    ++run->report.skipped[in.Section()];
    run->report.details.push_back(fileName + ", line " + std::to_string(in.LineNumber()) + ", section " +
                                  in.Section() + ": " + reason);
}

std::string FieldText(const CvpField& f) { return f.exact ? f.value : TextToUtf8(f.value); }

// Quotes names that are reserved words in the given engine and leaves the others as they are, with
// the letter case kept.
std::string QuoteColumnName(Engine engine, const std::string& column) {
    const std::string u = UpperName(column);
    if (engine == Engine::MSSQL && u == "IDENTITY")
        return "[" + column + "]";
    if (engine == Engine::MySQL && u == "REPEAT")
        return "`" + column + "`";
    return column;
}

// The parameters carry the bare name even where the column is quoted: A and REPEAT on MySQL give
// (A,`REPEAT`) values (:A,:REPEAT).
std::string BackupInsertSql(Engine engine, const std::string& table, const std::vector<std::string>& columns) {
    std::string names, values;
    for (const auto& c : columns) {
        if (!names.empty()) {
            names += ",";
            values += ",";
        }
        names += QuoteColumnName(engine, c);
        values += ":" + c;
    }
    return "insert into " + table + " (" + names + ") values (" + values + ")";
}

namespace {

// Rows per multi-row insert; Add flushes on reaching it, and Flush keeps the statement of this
// size for reuse.
constexpr std::size_t kBatchRows = 100;

}  // namespace

RecordInserter::RecordInserter(ImportPass& pass, std::string table, std::vector<ColumnRule> cols,
                               std::vector<std::string> extraColumns)
    : pass_(pass), cols_(std::move(cols)), extra_(std::move(extraColumns)) {
    std::vector<std::string> names;
    for (const auto& c : cols_)
        names.push_back(c.column);
    for (const auto& c : extra_)
        names.push_back(c);
    sql_ = BackupInsertSql(pass_.engine, table, names);
    table_ = table;
    names_ = names;
    for (const auto& n : names)
        values_.emplace(n, Param(n));
    // A second loop, after every value exists. The slots follow the order of names, rule columns
    // first, so Bind can use slot k for rule k, and Add copies them in the order of the insert's
    // columns.
    for (const auto& n : names)
        slots_.push_back(&values_.at(n));
    for (auto& c : cols_)
        c.upper = UpperName(c.column);
    // A null the receiving engine does not take becomes the column's default.
    if (const SchemaTable* t = FindSchemaTable(table))
        for (auto& c : cols_)
            if (const SchemaColumn* sc = t->FindColumn(c.column))
                c.notNull = sc->On(pass_.engine).notNull;
    if (pass_.apply) {
        q_ = std::make_unique<Query>(*pass_.conn);
        q_->SQL.Add(sql_);
    }
}

// The way to fill the extra columns, which Bind does not touch: their value stays from record to
// record until it is set again. An unknown column throws.
Param& RecordInserter::Value(const std::string& column) { return values_.at(column); }

// Sets every rule column for each record, so nothing is left over from the one before. In general
// a field absent from the record takes the rule's def, while one that is present but unreadable
// takes its fallback.
void RecordInserter::Bind(const CvpRecord& rec) {
    for (std::size_t k = 0; k < cols_.size(); ++k) {
        const ColumnRule& c = cols_[k];
        Param& p = *slots_[k];
        const CvpField* f = rec.Get(c.upper);
        switch (c.kind) {
            case ColKind::Text:
            case ColKind::TextNullEmpty:
            case ColKind::Path:
            case ColKind::PathNullEmpty:
            case ColKind::PathNullSql: {
                if (!f) {
                    p.SetString(c.def);
                    break;
                }
                // A null written by this program comes back as a null.
                if (f->nullMarker && (c.kind == ColKind::PathNullSql || c.kind == ColKind::Text || c.kind == ColKind::Path)) {
                    if (c.notNull) {
                        p.SetString(c.def);
                        break;
                    }
                    p.SetNull();
                    break;
                }
                // An empty text where the column takes no null (the rule of
                // files that wrote a null and the text NULL alike).
                if (f->nullMarker && !c.notNull) {
                    p.SetNull();
                    break;
                }
                // A null marker gets this far only for the two NullEmpty kinds on a column that
                // takes no null; they store an empty text and not the rule's def.
                std::string text = (f->nullMarker && (c.kind == ColKind::TextNullEmpty || c.kind == ColKind::PathNullEmpty))
                                       ? std::string()
                                       : FieldText(*f);
                // Applies to values from the file; a def used above is stored as written in the
                // rule.
                if (c.kind == ColKind::Path || c.kind == ColKind::PathNullEmpty || c.kind == ColKind::PathNullSql)
                    text = SlashPath(std::move(text));
                p.SetString(text);
                break;
            }
            case ColKind::Int: {
                // A null comes back as a null where the engine takes one.
                if (f && f->nullMarker && !c.notNull) {
                    p.SetNull();
                    break;
                }
                // An absent field reads def and a present one its own text; if that does not
                // parse, fallback is used, and 0 if that fails too. A null marker on a column
                // without nulls takes the same path.
                const auto v = f ? ParseCvpInt(f->value) : ParseCvpInt(c.def);
                p.SetInt(v ? *v : ParseCvpInt(c.fallback).value_or(0));
                break;
            }
            case ColKind::Count: {
                const std::string& text = f ? f->value : c.def;
                auto v = ParseCvpInt(text);
                // Accepts a count written as a decimal number and cuts off the fraction, so 12.7
                // becomes 12. The bounds keep the cast within 64 bits, since converting a larger
                // value would be undefined; such a number takes the fallback.
                if (!v)
                    if (auto d = ParseCvpFloat(text); d && *d > -9.2e18 && *d < 9.2e18)
                        v = static_cast<std::int64_t>(*d);
                p.SetInt(v ? *v : ParseCvpInt(c.fallback).value_or(0));
                break;
            }
            case ColKind::Float: {
                const auto v = f ? ParseCvpFloat(f->value) : ParseCvpFloat(c.def);
                p.SetFloat(v ? *v : ParseCvpFloat(c.fallback).value_or(0));
                break;
            }
            // Stored byte for byte, without the conversion to UTF-8 that the text kinds go
            // through.
            case ColKind::Bytes:
                if (!f)
                    p.SetString(c.def);
                else if (f->nullMarker)
                    c.notNull ? p.SetString(c.def) : p.SetNull();
                else
                    p.SetString(f->value);
                break;
            case ColKind::Date: {
                // The time comes from the pass and not from the clock, so records bound in one
                // pass can share it.
                if (!f && c.def == "now") {
                    p.SetDateTime(pass_.now);
                    break;
                }
                if (!f && c.def.empty()) {
                    p.SetNull();
                    break;
                }
                if (f && f->nullMarker && !c.notNull) {
                    p.SetNull();
                    break;
                }
                // An unreadable date becomes null when the rule has no fallback, unlike the number
                // kinds, which end at 0.
                const auto v = f ? ParseCvpDayNumber(f->value) : ParseCvpDayNumber(c.def);
                if (v)
                    p.SetDateTime(*v);
                else if (c.fallback.empty())
                    p.SetNull();
                else
                    p.SetDateTime(ParseCvpDayNumber(c.fallback).value_or(0));
                break;
            }
        }
    }
}

// Gives an empty text for a null or a number, so it suits text and blob columns only.
std::string RecordInserter::TextOf(const std::string& column) {
    const Param& p = values_.at(column);
    if (p.Value().type != ParamType::Text && p.Value().type != ParamType::Blob)
        return {};
    return std::string(p.Value().Bytes());
}

// Returns 0 without touching the database when the pass does not apply. Otherwise the bound values
// are copied by name into the prepared query, and the new row's id is returned.
std::int64_t RecordInserter::Insert() {
    if (!pass_.apply)
        return 0;
    for (auto& [name, v] : values_)
        if (Param* target = q_->FindParam(name))
            target->SetValue(v.Value());
    q_->ExecSQL();
    return q_->LastInsertId();
}


void RecordInserter::Add() {
    if (!pass_.apply)
        return;
    std::vector<ParamValue> row;
    row.reserve(names_.size());
    for (const Param* slot : slots_) {
        ParamValue v = slot->Value();
        // A value may merely refer to text held elsewhere, while the row waits until Flush and
        // further records are bound meanwhile. The text is therefore copied before the reference
        // is dropped.
        if (v.byRef) {
            v.owned = std::string(v.ref);
            v.byRef = false;
        }
        row.push_back(std::move(v));
    }
    batch_.push_back(std::move(row));
    if (batch_.size() >= kBatchRows)
        Flush();
}

// Writes the waiting rows with one insert. 250 records take three: two of 100 rows from Add and
// one of 50 from the final call in ReadTableRecords.
void RecordInserter::Flush() {
    if (batch_.empty())
        return;
    // Numbers the parameters by row to keep them apart: columns A and B with two rows give values
    // (:A_0,:B_0),(:A_1,:B_1).
    auto build = [&](std::size_t rows) {
        std::string sql = "insert into " + table_ + " (";
        for (std::size_t c = 0; c < names_.size(); ++c)
            sql += (c ? "," : "") + QuoteColumnName(pass_.engine, names_[c]);
        sql += ") values ";
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r ? ",(" : "(";
            for (std::size_t c = 0; c < names_.size(); ++c)
                sql += (c ? ",:" : ":") + names_[c] + "_" + std::to_string(r);
            sql += ")";
        }
        auto q = std::make_unique<Query>(*pass_.conn);
        q->SQL.Add(sql);
        return q;
    };
    std::unique_ptr<Query> partial;
    Query* q = nullptr;
    // The text depends on the number of rows, so only the full size is worth keeping; a smaller
    // rest gets a statement of its own.
    if (batch_.size() == kBatchRows) {
        if (!full_)
            full_ = build(kBatchRows);
        q = full_.get();
    } else {
        partial = build(batch_.size());
        q = partial.get();
    }
    // Parameters in order of first use: row by row, column by column.
    std::size_t k = 0;
    for (const auto& row : batch_)
        for (const auto& v : row)
            q->Params(k++).SetValue(v);
    q->ExecSQL();
    // Reached only if the insert succeeds; after an exception the rows are still in the batch.
    batch_.clear();
}

// Tells two cases apart: def is for a field the record lacks, fallback for one whose text is no
// number.
std::int64_t FieldInt(const CvpRecord& rec, const std::string& upperName, std::int64_t def, std::int64_t fallback) {
    const CvpField* f = rec.Get(upperName);
    if (!f)
        return def;
    return ParseCvpInt(f->value).value_or(fallback);
}

void RunSectionLoop(CvpReader& in, const std::vector<SectionHandler>& handlers) {
    std::string line;
    while (in.NextSectionLine(line)) {
        for (const SectionHandler& h : handlers) {
            // 11 is the length of NewSection=. Comparing the whole length first rules out names
            // that merely begin alike: Group needs 16 characters, while NewSection=Groups has 17.
            // Lines that match no handler are passed over.
            if (line.size() == 11 + h.name.size() && line.compare(0, 11, "NewSection=") == 0 &&
                line.compare(11, std::string::npos, h.name) == 0) {
                StepProgress("*", "*", h.step);
                in.SetSection(h.name);
                h.read();
                in.SetSection({});
                break;
            }
        }
    }
}

std::string RecordProgressText(const char* what, int n) {
    return std::string("Added ") + what + " record " + std::to_string(n) + "...";
}

void ReadTableRecords(ImportPass& pass, CvpReader& in, RecordInserter& ins, const TableSection& s) {
    int n = 0;
    ReadCvpRecords(in, s.kind, [&](const CvpRecord& rec) {
        ins.Bind(rec);
        // Runs after Bind so that it can replace bound values and fill the extra columns before
        // the row is stored.
        if (s.fill)
            s.fill(rec);
        // Reports the first record and then one in every progressEvery: with 50 these are 1, 51,
        // 101. Taking 1 modulo the step makes a step of 1 report each record. The step must not be
        // 0.
        if (++n % s.progressEvery == 1 % s.progressEvery)
            StepProgress("*", RecordProgressText(s.what, n), -1);
        const auto insert = [&] {
            const std::int64_t id = ins.Insert();
            // Called in a trial pass too, where the id is 0.
            if (s.stored)
                s.stored(rec, id);
        };
        switch (s.store) {
            case RowStore::Insert: insert(); break;
            // A database error, from the insert or from the stored callback, costs this record
            // only and reading goes on; with plain Insert it ends the loop.
            case RowStore::Skippable: try { insert();
                } catch (const DatabaseError& e) {
                    pass.Skip(in, e.what());
                }
                break;
            // Rows of a batch get no id back, so the stored callback is not called for them.
            case RowStore::Batch: ins.Add(); break;
        }
    });
    // Writes the last rows, which did not fill a batch; without it they would be lost.
    if (s.store == RowStore::Batch)
        ins.Flush();
}

// For statements outside the record inserts, so that a trial pass leaves the database unchanged by
// them as well.
void ExecIfApply(ImportPass& pass, const std::string& sql) {
    if (!pass.apply)
        return;
    Exec(*pass.conn, sql);
}

}  // namespace cvp
