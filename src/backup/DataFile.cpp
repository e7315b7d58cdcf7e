/*
 * Moves the message store between the database and a sectioned text file, in both directions. Ids
 * of workgroups, newsgroups and folders are written as names, and the import looks the names up
 * again to find the ids of the database it fills. Both directions start with the headers and keep
 * a map from each MessageRef to its workgroup. Parts, bodies, texts and attachment rows are
 * carried only when their HeaderID is in that map, so the header section has to come before the
 * others. A record that fits no header is reported through the pass and skipped, while a malformed
 * file ends the import with a CvpFormatError.
 */
#include "backup/DataFile.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/base/BodyFiles.h"
#include "core/base/Progress.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "schema/BodyIndexer.h"
#include "schema/Schema108.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

// Parts of every id below 1 live in the table of workgroup 0.
std::string PartsTableOf(std::int64_t workgroupId) {
    return PartsTableName(workgroupId < 1 ? 0 : static_cast<int>(workgroupId));
}

// Opens the query with the parameters bound by the caller and closes it again, so the same Query
// can be bound and run for the next name. No row gives 0, which is how a name unknown to this
// database becomes id 0 on import.
std::int64_t FirstInt(Query& q) {
    q.Open();
    const std::int64_t v = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return v;
}

// No row and a null first column both give an empty string, so an id without a name never fails an
// export.
std::string FirstText(Query& q) {
    q.Open();
    std::string v = q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return v;
}

// Probes by running a query against the table. Any DatabaseError counts as "no such table", and
// the export then leaves that workgroup out of the parts section.
bool TableExists(Connection& conn, const std::string& table) {
    try {
        Query q(conn);
        q.SQL.Add("select count(*) from " + table);
        q.Open();
        q.Close();
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

// The names written for ids, each kind remembering the last id it resolved
// (the newsgroup memory is shared by headers and parts).
class IdNames {
public:
    // The three statements are set up once; each lookup only binds ID and opens the query again.
    explicit IdNames(Connection& conn) : wg_(conn), ng_(conn), sv_(conn) {
        wg_.SQL.Add("select Description from workgroups where WorkgroupID=:ID");
        ng_.SQL.Add("select GroupName, ServerID from newsgroups where NewsgroupID=:ID");
        sv_.SQL.Add("select ServerName from servers where ServerID=:ID");
    }
    // Negative ids and 0 have fixed names and need no query. A positive id without a row gives an
    // empty name.
    std::string Workgroup(std::int64_t id) {
        if (id < 0)
            return kDelinkedName;
        if (id == 0)
            return kImportedName;
        return Remembered(lastWg_, id, [&] { return Description(id); });
    }
    // Folders are rows of the workgroups table as well, so the same Description query serves them.
    // They have a memory of their own because a header names both a workgroup and a folder, and
    // one shared entry would be overwritten at every record.
    std::string Folder(std::int64_t id) {
        if (id == 0)
            return kNoFolderName;
        return Remembered(lastFolder_, id, [&] { return Description(id); });
    }
    // Gives "<server>:<group>", the form DataImport::Newsgroup splits at its first colon. With
    // delinkRule, as used for headers, ids below 1 get the fixed name instead of a lookup. The
    // server id is copied out before ng_ is closed, and then drives the second query.
    std::string Newsgroup(std::int64_t id, bool delinkRule) {
        if (delinkRule && id < 1) {
            lastNg_ = {id, kDelinkedName, true};
            return kDelinkedName;
        }
        return Remembered(lastNg_, id, [&] {
            ng_.ParamByName("ID").SetInt(id);
            ng_.Open();
            std::string group;
            std::int64_t server = 0;
            if (!ng_.Eof()) {
                group = ng_.Fields(0).AsString();
                server = ng_.Fields(1).AsInteger();
            }
            ng_.Close();
            sv_.ParamByName("ID").SetInt(server);
            return FirstText(sv_) + ":" + group;
        });
    }

private:
    // One remembered id with its name. The set flag tells an unused entry from a remembered id 0,
    // since id starts at 0 too.
    struct Memory {
        std::int64_t id = 0;
        std::string value;
        bool set = false;
    };
    // Runs resolve only when the id differs from the last one, which pays off when rows come in
    // runs of the same id. The name is resolved before m is assigned, so an exception from the
    // database leaves the old entry whole.
    template <class F>
    std::string Remembered(Memory& m, std::int64_t id, F&& resolve) {
        if (!m.set || m.id != id)
            m = {id, resolve(), true};
        return m.value;
    }
    std::string Description(std::int64_t id) {
        wg_.ParamByName("ID").SetInt(id);
        return FirstText(wg_);
    }
    Query wg_, ng_, sv_;
    Memory lastWg_, lastFolder_, lastNg_;
};

// Wraps a name as a cell that is not null. The substitute callbacks return nullopt for the columns
// they do not replace.
std::optional<ExportCell> Named(std::string s) { return ExportCell{false, std::move(s)}; }

// 64 lower-case hex digits, as the header import writes a SubjectHash.
bool IsSubjectHash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The extension with its dot, taken from the last dot after the last path separator. "x.tar.gz"
// gives ".gz" and ".profile" gives ".profile"; "a.b/c" gives nothing, because its dot at 1 lies
// before the separator at 3. Backslash and colon count as separators too, for names written on
// Windows.
std::string AttachmentExtension(std::string_view name) {
    const std::size_t sep = name.find_last_of("/\\:");
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return {};
    return std::string(name.substr(dot));
}

// Writes the sections in the order the import needs, headers first. Commit is not called here:
// until the caller does so, the target file is not replaced.
void ExportDataFile(Connection& conn, CvpWriter& out, const DataFileOptions& options) {
    IdNames names(conn);
    // The headers written, with their workgroups (for the body files). The
    // Trash stays out: the import stores every header as not deleted.
    std::unordered_map<std::string, std::int64_t> headers;
    {
        // This filter and h.where below must select the same headers. If they differed, the file
        // would hold parts of headers it lacks, or headers without their parts.
        Query q(conn);
        q.SQL.Add("select MessageRef, WorkgroupID from wgheaders where IsDeleted=0");
        // Should a MessageRef occur twice, emplace keeps the workgroup of the first row.
        for (q.Open(); !q.Eof(); q.Next())
            headers.emplace(q.Fields(0).AsString(), q.Fields(1).AsInteger());
        q.Close();
    }
    // Parts, bodies, texts and attachment rows go with their header: the
    // import has nowhere to put those of a header the file lacks.
    const auto ofHeaderWritten = [&headers](const ExportRow& row) {
        // Rows whose HEADERID is absent or null are dropped as well, since they cannot be tied to
        // a header.
        const ExportCell* id = row.Get("HEADERID");
        return id && !id->null && headers.count(id->text) > 0;
    };

    StepProgress("*", "Headers...", 0);
    ExportSection h;
    h.open = h.close = "WGHeaders";
    h.table = "wgheaders";
    h.where = "IsDeleted=0";
    // Written for the long multi-part subjects that have it; the records of
    // every other header stay as they were.
    h.omitNull = {UpperName(kSubjectHashColumn)};
    // Only these three columns hold ids that mean nothing in another database, so they are
    // replaced by names.
    h.substitute = [&names](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
        if (col == "WORKGROUPID")
            return Named(names.Workgroup(row.Id(col)));
        if (col == "NEWSGROUPID")
            return Named(names.Newsgroup(row.Id(col), true));
        if (col == "FOLDERID")
            return Named(names.Folder(row.Id(col)));
        return std::nullopt;
    };
    ExportTableSection(conn, out, h);

    // Workgroup 0 is put in by hand and the query below adds only ids above 0, so its parts table
    // is visited exactly once.
    std::vector<std::int64_t> workgroups = {0};
    {
        Query q(conn);
        q.SQL.Add("select WorkgroupID from workgroups where IsFolder=0 order by WorkgroupID");
        for (q.Open(); !q.Eof(); q.Next())
            if (q.Fields(0).AsInteger() > 0)
                workgroups.push_back(q.Fields(0).AsInteger());
        q.Close();
    }
    // The two lists run in step: partTables[t] holds the parts of partWorkgroups[t]. Both are
    // filled in the same branch and must stay the same length.
    std::vector<std::string> partTables;
    std::vector<std::int64_t> partWorkgroups;
    for (std::int64_t wg : workgroups)
        if (TableExists(conn, PartsTableName(static_cast<int>(wg)))) {
            partTables.push_back(PartsTableName(static_cast<int>(wg)));
            partWorkgroups.push_back(wg);
        }
    // One section spans all parts tables, so its first and last lines are written here and p.lines
    // is off for each table.
    out.Line("NewSection=WGParts");
    for (std::size_t t = 0; t < partTables.size(); ++t) {
        const std::string& table = partTables[t];
        StepProgress("*", table + "...", 0);
        ExportSection p;
        p.table = table;
        p.lines = false;
        p.keep = ofHeaderWritten;
        // The workgroup of the table, by name: a post can have parts in two
        // tables (imported from an NZB, and fetched in its newsgroup), and
        // its header tells only one of them.
        p.fixed = {{"WorkgroupID", names.Workgroup(partWorkgroups[t])}};
        p.substitute = [&names](const std::string& col, const ExportRow& row) -> std::optional<ExportCell> {
            // No delink rule for parts, matching the false that DataImport::Parts passes when it
            // reads them back.
            if (col == "NEWSGROUPID")
                return Named(names.Newsgroup(row.Id(col), false));
            return std::nullopt;
        };
        ExportTableSection(conn, out, p);
    }
    out.Line("EndSection=WGParts");

    StepProgress("*", "Article Bodies...", 0);
    // The section lines are written by hand here too, because bodies kept as files follow the rows
    // of wgbodies inside the same section.
    out.Line("NewSection=WGBodies");
    ExportSection b;
    b.table = "wgbodies";
    b.lines = false;
    b.keep = ofHeaderWritten;
    ExportTableSection(conn, out, b);
    if (!options.bodiesPath.empty()) {
        // Bodies kept as files, for every part of a header written.
        std::unordered_set<std::string> inTable;
        {
            Query q(conn);
            // The PartIDs already in the table; a body stored there takes precedence over a file
            // of the same part.
            q.SQL.Add("select PartID from wgbodies");
            for (q.Open(); !q.Eof(); q.Next())
                inTable.insert(q.Fields(0).AsString());
            q.Close();
        }
        for (const std::string& table : partTables) {
            Query q(conn);
            // A part's MessageRef is the PartID its body is stored under.
            q.SQL.Add("select HeaderID, MessageRef from " + table);
            for (q.Open(); !q.Eof(); q.Next()) {
                const std::string headerId = q.Fields(0).AsString();
                const auto hit = headers.find(headerId);
                if (hit == headers.end())
                    continue;
                const std::string partId = q.Fields(1).AsString();
                if (inTable.count(partId))
                    continue;
                // The path is built from the header's workgroup, not from that of the parts table
                // being read. The import builds its paths the same way, so a part kept in the
                // table of workgroup 0 still finds its file under the header's workgroup.
                const fs::path file = ExistingBodyFilePath(options.bodiesPath, hit->second, headerId, partId);
                // With an error_code, file_size reports a missing file instead of throwing, so a
                // part without a body is simply passed over. A file above kCvpMaxBlock is passed
                // over too, because the reader takes no block of that size.
                std::error_code ec;
                const auto size = fs::file_size(file, ec);
                if (ec || size > kCvpMaxBlock)
                    continue;
                std::ifstream in(file, std::ios::binary);
                std::string article(static_cast<std::size_t>(size), '\0');
                // A file that has become shorter since its size was taken fails this read and is
                // left out, rather than written with trailing zeros. An empty file reads zero
                // bytes, succeeds and gives an empty article.
                if (!in.read(article.data(), static_cast<std::streamsize>(size)))
                    continue;
                out.Line("StartRecord");
                out.Field("PartID", partId);
                out.Block("Article", article);
                out.Field("HeaderID", headerId);
                out.Line("EndRecord");
                // A part in two tables has one body.
                inTable.insert(partId);
            }
            q.Close();
        }
    }
    out.Line("EndSection=WGBodies");

    StepProgress("*", "Text Messages...", 0);
    ExportSection m;
    m.open = m.close = "WGMessage";
    m.table = "wgmessage";
    m.keep = ofHeaderWritten;
    ExportTableSection(conn, out, m);

    StepProgress("*", "Attachment Names...", 0);
    ExportSection a;
    a.open = a.close = "WGAttach";
    a.table = "wgattach";
    a.keep = ofHeaderWritten;
    ExportTableSection(conn, out, a);
}

namespace {

// The state of one import. Headers() fills the map and sets headersReplaced, and the later
// sections rely on both; a section read before the headers would find the map empty and skip its
// records. The references must outlive the object.
struct DataImport {
    ImportPass& pass;
    CvpReader& in;
    const DataFileOptions& options;
    // MessageRef -> the new workgroup id of every header stored.
    std::unordered_map<std::string, std::int64_t> headers;
    // Whether the file's headers replaced the stored ones: only then do the
    // stored bodies, texts and attachment rows go with them.
    bool headersReplaced = false;

    DataImport(ImportPass& p, CvpReader& r, const DataFileOptions& o) : pass(p), in(r), options(o) {}

    // Null when the record lacks the field or names a header that was not stored. A result that is
    // not null therefore also proves that the field is there, which Bodies() and Messages() rely
    // on when they use HEADERID without another check.
    const std::int64_t* HeaderWorkgroup(const CvpRecord& rec, const char* field) {
        const CvpField* f = rec.Get(field);
        if (!f)
            return nullptr;
        auto it = headers.find(f->value);
        return it == headers.end() ? nullptr : &it->second;
    }

    // A file without headers keeps the stored ones, and with them their rows
    // here; its records of them are skipped, so nothing is doubled.
    void ClearIfHeadersReplaced(const std::string& table) {
        if (headersReplaced)
            ExecIfApply(pass, "delete from " + table);
    }

    // A record the database refuses is reported and skipped, and reading goes on with the next
    // one. Only DatabaseError is caught; a CvpFormatError still ends the import.
    template <class F>
    void Guarded(F&& store) {
        try {
            store();
        } catch (const DatabaseError& e) {
            pass.Skip(in, e.what());
        }
    }

    // Replaces the stored headers by those of the file, turning the names back into ids, and notes
    // each stored header in the map for the later sections.
    void Headers() {
        ExecIfApply(pass, "delete from wgheaders");
        headersReplaced = true;
        // Every header is replaced, so the body files of the old store go
        // too (after the commit); a file without headers keeps them.
        if (pass.apply)
            pass.replacedBodies = options.bodiesPath;
        std::vector<ColumnRule> cols = {{"MessageRef", ColKind::Bytes},
                                        {"ArticleIndex", ColKind::Int, "0", "0"},
                                        {"ThreadSubject", ColKind::Bytes},
                                        {"Sender", ColKind::Bytes},
                                        {"Subject", ColKind::Bytes},
                                        {"MsgDate", ColKind::Date, "now", "0"},
                                        {"Reference", ColKind::Bytes},
                                        {"TotalBytes", ColKind::Count, "0", "0"},
                                        {"FileType", ColKind::TextNullEmpty},
                                        {"IsAvailable", ColKind::Int, "1", "1"},
                                        // When the user accepted the message with the parts it has.
                                        {"LastAScan", ColKind::Date}};
        for (const char* c : {"IsRead", "TotalLines", "TotalParts", "AvailParts", "Complete", "Retrieved",
                              "HasAttachment", "IsSaved", "IsNew", "Keep", "ScoreValue", "IsCorrupt"})
            cols.push_back({c, ColKind::Int, "0", "0"});
        // The last list names the columns no rule covers. Each of them is set through ins.Value
        // for every record, with null or 0 where the file gives nothing usable.
        RecordInserter ins(pass, "wgheaders", cols,
                           {"WorkgroupID", "NewsgroupID", "FolderID", "IsQueued", "IsDeleted", kSubjectHashColumn});
        Query wgQ(*pass.conn), svQ(*pass.conn), ngQ(*pass.conn), folderQ(*pass.conn);
        // Names may occur more than once. FirstInt takes the first row, so the ordering makes the
        // lowest id win and the choice repeatable.
        wgQ.SQL.Add("select WorkgroupID from workgroups where Description=:D order by WorkgroupID");
        svQ.SQL.Add("select ServerID from servers where ServerName=:N order by ServerID");
        ngQ.SQL.Add("select NewsgroupID from newsgroups where ServerID=:S and GroupName=:G order by NewsgroupID");
        // IsFolder=1 keeps a workgroup with the same Description from being taken for the folder.
        folderQ.SQL.Add("select WorkgroupID from workgroups where Description=:D and IsFolder=1 order by WorkgroupID");
        // These live outside the callback, so a record without a WorkgroupID or NewsgroupID line
        // takes over the id of the record before it; the first such record gets 0.
        std::int64_t wg = 0, ng = 0;
        std::string lastWg, lastNg;
        bool haveWg = false, haveNg = false;
        std::unordered_map<std::string, std::int64_t> folders;
        int n = 0;
        ReadCvpRecords(in, {true, {"REFERENCE"}}, [&](const CvpRecord& rec) {
            ins.Bind(rec);
            if (const CvpField* f = rec.Get("WORKGROUPID")) {
                // The fixed names overwrite wg without touching lastWg, so haveWg must be cleared.
                // Take records naming A (id 5), the delinked name, then A again: without the reset
                // the third would match lastWg, skip the lookup and keep -1 instead of 5.
                if (f->value == kDelinkedName) {
                    wg = -1;
                    haveWg = false;
                } else if (f->value == kImportedName) {
                    wg = 0;
                    haveWg = false;
                } else if (!haveWg || f->value != lastWg) {
                    lastWg = f->value;
                    haveWg = true;
                    wg = 0;
                    // Without apply no name is looked up and wg stays 0. The map entry made below
                    // is still needed then, so that later sections can tell which records have a
                    // header.
                    if (pass.apply) {
                        wgQ.ParamByName("D").SetString(f->value);
                        wg = FirstInt(wgQ);
                    }
                }
            }
            if (const CvpField* f = rec.Get("NEWSGROUPID"))
                ng = Newsgroup(f->value, true, lastNg, haveNg, ng, svQ, ngQ);
            // Unlike wg and ng, the folder starts at 0 for every record, so a missing field means
            // no folder and not that of the record before.
            std::int64_t folder = 0;
            if (const CvpField* f = rec.Get("FOLDERID"); f && f->value != kNoFolderName && pass.apply) {
                auto it = folders.find(f->value);
                if (it == folders.end()) {
                    folderQ.ParamByName("D").SetString(f->value);
                    // A name that is not found is kept with 0, so it is looked up only once.
                    it = folders.emplace(f->value, FirstInt(folderQ)).first;
                }
                folder = it->second;
            }
            ins.Value("WorkgroupID").SetInt(wg);
            ins.Value("NewsgroupID").SetInt(ng);
            ins.Value("FolderID").SetInt(folder);
            ins.Value("IsQueued").SetInt(0);
            ins.Value("IsDeleted").SetInt(0);
            // The header import matches the post's later parts by it; a
            // value of another form is not a hash it ever made.
            const CvpField* hash = rec.Get(UpperName(kSubjectHashColumn));
            if (hash && !hash->nullMarker && IsSubjectHash(hash->value))
                ins.Value(kSubjectHashColumn).SetString(hash->value);
            else
                ins.Value(kSubjectHashColumn).SetNull();
            // Reports at records 1, 257, 513 and so on, not at each one.
            if (++n % 256 == 1)
                StepProgress("*", "Added header record " + std::to_string(n) + "...", -1);
            const CvpField* ref = rec.Get("MESSAGEREF");
            const std::string messageRef = ref ? ref->value : std::string();
            bool stored = true;
            try {
                ins.Insert();
            } catch (const DatabaseError& e) {
                stored = false;
                pass.Skip(in, e.what());
            }
            // Only a header that was stored enters the map, so the parts and bodies of a refused
            // one are skipped later. For a repeated MessageRef the last stored workgroup counts.
            if (stored)
                headers[messageRef] = wg;
        });
    }

    // Turns "<server>:<group>" into an id. The caller keeps last, have and the current id between
    // records; an unchanged name returns current without a query. The delinked name clears have
    // for the same reason as in Headers(): the caller's id becomes -1 and no longer belongs to
    // last.
    std::int64_t Newsgroup(const std::string& value, bool delinkRule, std::string& last, bool& have,
                           std::int64_t current, Query& svQ, Query& ngQ) {
        if (delinkRule && value == kDelinkedName) {
            have = false;
            return -1;
        }
        if (have && value == last)
            return current;
        last = value;
        have = true;
        if (!pass.apply)
            return 0;
        // "srv:alt.test" gives server "srv" and group "alt.test"; without a colon the whole text
        // is the group and the server name is empty.
        const std::size_t colon = value.find(':');
        const std::string server = colon == std::string::npos ? std::string() : value.substr(0, colon);
        const std::string group = colon == std::string::npos ? value : value.substr(colon + 1);
        svQ.ParamByName("N").SetString(server);
        // An unknown server gives 0, and the group is then looked up under ServerID 0, which
        // yields 0 again unless such a row exists.
        const std::int64_t serverId = FirstInt(svQ);
        ngQ.ParamByName("S").SetInt(serverId);
        ngQ.ParamByName("G").SetString(group);
        return FirstInt(ngQ);
    }

    void Parts() {
        Query svQ(*pass.conn), ngQ(*pass.conn), wgQ(*pass.conn);
        svQ.SQL.Add("select ServerID from servers where ServerName=:N order by ServerID");
        ngQ.SQL.Add("select NewsgroupID from newsgroups where ServerID=:S and GroupName=:G order by NewsgroupID");
        wgQ.SQL.Add("select WorkgroupID from workgroups where Description=:D order by WorkgroupID");
        // The workgroup a record names as its table's (files written before
        // carry none: the header's table is taken then).
        std::unordered_map<std::string, std::int64_t> namedWorkgroups;
        // The results -1 and 0 both lead to the table of workgroup 0 through PartsTableOf, and so
        // does a name this database does not know.
        auto namedWorkgroup = [&](const std::string& name) -> std::int64_t {
            if (name == kDelinkedName)
                return -1;
            if (name == kImportedName || !pass.apply)
                return 0;
            auto it = namedWorkgroups.find(name);
            if (it == namedWorkgroups.end()) {
                wgQ.ParamByName("D").SetString(name);
                it = namedWorkgroups.emplace(name, FirstInt(wgQ)).first;
            }
            return it->second;
        };
        // One insert statement per parts table, made at its first record. A table name cannot be a
        // bound parameter, so one statement cannot serve them all.
        std::unordered_map<std::string, std::unique_ptr<Query>> inserts;
        std::int64_t ng = 0;
        std::string lastNg;
        bool haveNg = false;
        int n = 0;
        ReadCvpRecords(in, {true, {}}, [&](const CvpRecord& rec) {
            // Resolved before the checks that may skip the record: a following record without a
            // NewsgroupID line takes over ng, so even a skipped record has to update it.
            if (const CvpField* f = rec.Get("NEWSGROUPID"))
                ng = Newsgroup(f->value, false, lastNg, haveNg, ng, svQ, ngQ);
            if (++n % 1024 == 1)
                StepProgress("*", "Added message part record " + std::to_string(n) + "...", -1);
            const std::int64_t* wg = HeaderWorkgroup(rec, "HEADERID");
            if (!wg) {
                pass.Skip(in, "a part of a message the file holds no header of");
                return;
            }
            if (!pass.apply)
                return;
            const CvpField* named = rec.Get("WORKGROUPID");
            // The table the record names goes before the header's. For a header in workgroup 7
            // whose part names kImportedName, the part goes to the table of workgroup 0, where the
            // export found it.
            const std::string table = PartsTableOf(named ? namedWorkgroup(named->value) : *wg);
            auto& q = inserts[table];
            if (!q) {
                q = std::make_unique<Query>(*pass.conn);
                q->SQL.Add("insert into " + table + " (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,"
                           "NewsgroupID) values (:HeaderID,:MessageID,:MessageRef,:ByteCount,:LineCount,:Part,"
                           ":GotPart,:NewsgroupID)");
            }
            auto text = [&rec](const char* f) {
                const CvpField* v = rec.Get(f);
                return v ? v->value : std::string();
            };
            q->ParamByName("HeaderID").SetString(text("HEADERID"));
            q->ParamByName("MessageID").SetInt(FieldInt(rec, "MESSAGEID", 0, 0));
            q->ParamByName("MessageRef").SetString(text("MESSAGEREF"));
            q->ParamByName("ByteCount").SetInt(FieldInt(rec, "BYTECOUNT", 0, 0));
            q->ParamByName("LineCount").SetInt(FieldInt(rec, "LINECOUNT", 0, 0));
            q->ParamByName("Part").SetInt(FieldInt(rec, "PART", 0, 0));
            q->ParamByName("GotPart").SetInt(FieldInt(rec, "GOTPART", 0, 0));
            q->ParamByName("NewsgroupID").SetInt(ng);
            Guarded([&] { q->ExecSQL(); });
        });
    }

    // Keeps three cases apart: a missing field becomes an empty blob, the plain NULL marker a
    // database null, anything else its bytes. A text that itself reads "NULL" and came in the
    // base64 form has no nullMarker and is stored as text.
    static void SetBlock(Param& p, const CvpField* f) {
        if (!f)
            p.SetBlob({});
        else if (f->nullMarker)
            p.SetNull();
        else
            p.SetBlob(f->value);
    }

    // Stores each body either as a row of wgbodies or as a staged file, depending on the options.
    // Files are used only when bodiesAsFiles is set and a folder is given.
    void Bodies() {
        ClearIfHeadersReplaced("wgbodies");
        Query q(*pass.conn);
        q.SQL.Add("insert into wgbodies (HeaderID,PartID,Article) values (:HeaderID,:PartID,:Article)");
        int n = 0;
        // Block fields are listed in upper case because ReadCvpRecords compares them with the
        // upper-cased field name; "Article" would not match, and the block would not be read as
        // one.
        ReadCvpRecords(in, {false, {"ARTICLE"}}, [&](const CvpRecord& rec) {
            if (++n % 256 == 1)
                StepProgress("*", "Added body record " + std::to_string(n) + "...", -1);
            const std::int64_t* wg = HeaderWorkgroup(rec, "HEADERID");
            if (!wg) {
                pass.Skip(in, "a body of a message the file holds no header of");
                return;
            }
            if (!pass.apply)
                return;
            const CvpField* header = rec.Get("HEADERID");
            const CvpField* part = rec.Get("PARTID");
            const CvpField* article = rec.Get("ARTICLE");
            if (options.bodiesAsFiles && !options.bodiesPath.empty()) {
                std::string why;
                // A missing or null article is staged as an empty file. An empty path in return
                // means failure, with the reason in why, and costs only this record.
                const fs::path staged =
                    StageBodyFile(options.bodiesPath, article && !article->nullMarker ? article->value : "", why);
                if (staged.empty()) {
                    pass.Skip(in, "the body file could not be written: " + why);
                    return;
                }
                // The file does not get its final name here. The pair of staged and final path is
                // queued in the pass, and the final path uses the workgroup id the header got in
                // this import, not one from the exporting database.
                pass.stagedBodies.emplace_back(
                    staged, BodyFilePath(options.bodiesPath, *wg, header->value, part ? part->value : ""));
                return;
            }
            q.ParamByName("HeaderID").SetString(header->value);
            q.ParamByName("PartID").SetString(part ? part->value : "");
            SetBlock(q.ParamByName("Article"), article);
            Guarded([&] { q.ExecSQL(); });
        });
    }

    // Stores the header text and message text of each known header; a null in one of them does not
    // affect the other.
    void Messages() {
        ClearIfHeadersReplaced("wgmessage");
        Query q(*pass.conn);
        q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID,:HeaderText,:MessageTxt)");
        int n = 0;
        ReadCvpRecords(in, {false, {"HEADERTEXT", "MESSAGETXT"}}, [&](const CvpRecord& rec) {
            if (++n % 256 == 1)
                StepProgress("*", "Added message text record " + std::to_string(n) + "...", -1);
            if (!HeaderWorkgroup(rec, "HEADERID")) {
                pass.Skip(in, "a text of a message the file holds no header of");
                return;
            }
            if (!pass.apply)
                return;
            q.ParamByName("HeaderID").SetString(rec.Get("HEADERID")->value);
            SetBlock(q.ParamByName("HeaderText"), rec.Get("HEADERTEXT"));
            SetBlock(q.ParamByName("MessageTxt"), rec.Get("MESSAGETXT"));
            Guarded([&] { q.ExecSQL(); });
        });
    }

    void Attachments() {
        ClearIfHeadersReplaced("wgattach");
        // Extension stands outside the rules because it may have to be derived from FileName.
        RecordInserter ins(pass, "wgattach",
                           {{"HeaderID", ColKind::Bytes},
                            {"FileName", ColKind::Bytes},
                            {"SaveDate", ColKind::Date, "", ""},
                            {"SavePath", ColKind::Bytes}},
                           {"Extension"});
        int n = 0;
        ReadCvpRecords(in, {false, {}}, [&](const CvpRecord& rec) {
            if (++n % 256 == 1)
                StepProgress("*", "Added attachment record " + std::to_string(n) + "...", -1);
            if (!HeaderWorkgroup(rec, "HEADERID")) {
                pass.Skip(in, "an attachment of a message the file holds no header of");
                return;
            }
            ins.Bind(rec);
            const CvpField* ext = rec.Get("EXTENSION");
            // A missing, null or empty extension is derived from the file name. With "a.zip" all
            // three give ".zip"; with "readme" a null stays null, while a missing or empty one
            // becomes an empty string.
            if (ext && !ext->nullMarker && !ext->value.empty()) {
                ins.Value("Extension").SetString(ext->value);
            } else {
                const CvpField* name = rec.Get("FILENAME");
                const std::string derived = AttachmentExtension(name ? name->value : "");
                // A null stays a null when the name gives no extension either.
                if (derived.empty() && ext && ext->nullMarker)
                    ins.Value("Extension").SetNull();
                else
                    ins.Value("Extension").SetString(derived);
            }
            Guarded([&] { ins.Insert(); });
        });
    }
};

}  // namespace

// Reads the whole data file into the database of the pass. A single DataImport serves all
// sections, so the header map built by the first is there for the rest.
void ImportDataFile(ImportPass& pass, CvpReader& in, const DataFileOptions& options) {
    // The body index's indexer stays off the database until the import is done.
    const BodyIndexHold hold;
    DataImport d(pass, in, options);
    // Each handler reads through its section's end line, where ReadCvpRecords returns, so the loop
    // goes on between sections. The handlers hold d by reference, which is valid because the loop
    // ends before d does.
    RunSectionLoop(in, {{"WGHeaders", 20, [&] { d.Headers(); }},
                        {"WGParts", 40, [&] { d.Parts(); }},
                        {"WGBodies", 60, [&] { d.Bodies(); }},
                        {"WGMessage", 80, [&] { d.Messages(); }},
                        {"WGAttach", 100, [&] { d.Attachments(); }}});
}

}  // namespace cvp
