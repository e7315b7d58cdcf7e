#include "queue/NzbImport.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "attachments/QueueFolders.h"
#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/ThreadControl.h"
#include "core/db/Connection.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/db/ScopedPragma.h"
#include "core/text/Subject.h"
#include "core/text/TextUtils.h"
#include "engine/RowPatches.h"
#include "queue/QueueRequests.h"
#include "schema/Schema108.h"
#include "services/ServerGroups.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

// Multi-row statement sizes for the parts, largest first, ending in 1.
constexpr std::size_t kPartBatches[] = {64, 16, 4, 1};
constexpr std::size_t kMaxExactBatch = 256;
constexpr std::size_t kPartBatch = kMaxExactBatch;

struct Widths {
    std::size_t Subject, Sender;
};

// The narrowest form of each column on the engine.
Widths ColumnWidths(Engine e) { return e == Engine::ADS ? Widths{240, 255} : Widths{255, 140}; }

std::string InsertIgnore(Engine e) {
    switch (e) {
        case Engine::ADS:
            return "insert or ignore into ";
        case Engine::MySQL:
            return "insert ignore into ";
        default:
            return "insert into ";
    }
}

std::string PartsSql(Engine e, std::size_t rows) {
    std::string sql = InsertIgnore(e) + PartsTableName(0) +
                      " (HeaderID,MessageID,MessageRef,NewsgroupID,ByteCount,LineCount,Part) values ";
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        sql += r ? "," : "";
        sql += "(:H" + n + ",'0',:R" + n + ",0,:B" + n + ",0,:P" + n + ")";
    }
    return sql;
}

TDateTime PostedAt(std::int64_t unixSeconds) {
    if (unixSeconds <= 0)
        return Now();
    return FromTimePointLocal(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
}

// Writes one NZB's messages on an open transaction; prepared statements
// serve every file.
class Writer {
public:
    Writer(Connection& conn, const NzbImportOptions& o, NzbImportReport& r)
        : conn_(conn), options_(o), report_(r), widths_(ColumnWidths(conn.EngineKind())) {
        exists_ = std::make_unique<Query>(conn_);
        exists_->SQL.Add("select count(*) from wgheaders where MessageRef=:MessageRef");
        header_ = std::make_unique<Query>(conn_);
        header_->SQL.Add(
            InsertIgnore(conn.EngineKind()) + "wgheaders (MessageRef,ArticleIndex,ThreadSubject,IsRead,WorkgroupID,NewsgroupID,Sender,"
            "Subject,MsgDate,Reference,TotalLines,TotalBytes,TotalParts,AvailParts,Complete,IsAvailable,Retrieved,"
            "HasAttachment,FileType,IsSaved,IsQueued,IsDeleted,IsNew,ScoreValue,IsCorrupt)");
        header_->SQL.Add(
            "values (:MessageRef,'0',:ThreadSubject,0,0,:Source,:Sender,:Subject,:MsgDate,:Reference,0,:TotalBytes,"
            ":TotalParts,:AvailParts,:Complete,1,0,1,:FileType,0,0,0,1,0,0)");
        count_ = std::make_unique<Query>(conn_);
        count_->SQL.Add("select count(*), sum(ByteCount), max(Part) from " + PartsTableName(0) +
                        " where HeaderID=:HeaderID");
        fix_ = std::make_unique<Query>(conn_);
        fix_->SQL.Add("update wgheaders set AvailParts=:AvailParts, Complete=:Complete, TotalBytes=:TotalBytes");
        fix_->SQL.Add("where MessageRef=:MessageRef");
        report_.SourceServerID = ImportSourceServer(conn_);
    }

    void Add(std::size_t index, const NzbFile& f) {
        report_.InvalidSegments += f.InvalidSegments;
        report_.DuplicateSegments += f.DuplicateSegments;
        if (options_.Include && !options_.Include(index, f)) {
            ++report_.NotChosen;
            return;
        }
        NzbImportedFile out;
        out.MessageRef = NzbMessageRef(f);
        int total = 1, part = 1;
        ParseSubject(f.Subject, base_, norm_, total, part);
        out.Subject = norm_;
        // The header goes first, refused by its key when the message is
        // there already (one statement instead of a look and an insert);
        // engines without an ignoring insert look first.
        const bool ignoring = conn_.EngineKind() == Engine::ADS || conn_.EngineKind() == Engine::MySQL;
        std::int64_t avail = static_cast<std::int64_t>(f.Segments.size());
        const bool repeated = !seen_.insert(out.MessageRef).second;
        if (repeated || (!ignoring && Exists(out.MessageRef)) ||
            InsertHeader(out.MessageRef, f, avail, f.TotalBytes()) == 0) {
            const bool known = !repeated && Known(out);
            // An import that a lost session cut keeps on MyISAM what went in,
            // its message with some of its parts: the rest go in now, and the
            // message counts as imported.
            if (!known || knownRetrieved_ || out.WorkgroupID != 0 || conn_.EngineKind() != Engine::MySQL ||
                InsertParts(out.MessageRef, f) == 0) {
                out.AlreadyImported = true;
                ++report_.AlreadyImported;
                // A message stored before (not a repeat within this NZB):
                // queued where it is when a download was asked.
                if (known && options_.Queue) {
                    Request(out.MessageRef, f);
                    out.Queued = true;
                    ++report_.Queued;
                    ++report_.QueuedWhereTheyAre;
                }
                report_.Files.push_back(std::move(out));
                return;
            }
            out.Place.clear();
            avail = CountParts(out.MessageRef, f);
        } else if (const std::int64_t stored = InsertParts(out.MessageRef, f); stored < avail) {
            // Some Message-IDs belong to another message already: this one
            // has only the parts that went in.
            report_.TakenSegments += static_cast<int>(avail - stored);
            avail = CountParts(out.MessageRef, f);
        }
        ++report_.Imported;
        if (options_.Queue && avail > 0) {
            Request(out.MessageRef, f);
            out.Queued = true;
            ++report_.Queued;
        }
        report_.Files.push_back(std::move(out));
    }

private:
    // Where the stored message `out` is; true when it may be queued (not
    // in the Trash, not queued already).
    bool Known(NzbImportedFile& out) {
        if (!place_) {
            place_ = std::make_unique<Query>(conn_);
            place_->SQL.Add("select h.WorkgroupID,h.FolderID,h.IsDeleted,h.IsQueued,w.Description,f.Description,");
            place_->SQL.Add("h.IsSaved,h.Retrieved");
            place_->SQL.Add("from wgheaders h left join workgroups w on w.WorkgroupID=h.WorkgroupID");
            place_->SQL.Add("left join workgroups f on f.WorkgroupID=h.FolderID where h.MessageRef=:MessageRef");
        }
        Query& q = *place_;
        q.ParamByName("MessageRef").SetString(out.MessageRef);
        q.Open();
        if (q.Eof()) {
            q.Close();
            return false;
        }
        auto number = [&](int i) { return q.Fields(i).IsNull() ? std::int64_t{0} : q.Fields(i).AsInteger(); };
        auto text = [&](int i) { return q.Fields(i).IsNull() ? std::string() : q.Fields(i).AsString(); };
        out.WorkgroupID = number(0);
        const std::int64_t folder = number(1);
        const bool deleted = number(2) != 0;
        out.WasQueued = number(3) != 0;
        // A message fetched since is no import cut short.
        knownRetrieved_ = number(7) != 0;
        // Retrieved and saved: the request would find nothing to download
        // and nothing to save, and nothing would be queued.
        out.WasSaved = number(6) != 0 && number(7) != 0;
        if (deleted)
            out.Place = "the Trash";
        else if (folder > 0)
            out.Place = "Saved Items folder \"" + text(5) + "\"";
        else if (out.WorkgroupID > 0)
            out.Place = "workgroup \"" + text(4) + "\"";
        else if (out.WorkgroupID == 0)
            out.Place = "Imported Messages";
        else
            out.Place = "the messages of removed subscriptions";
        q.Close();
        return !deleted && !out.WasQueued && !out.WasSaved;
    }

    bool knownRetrieved_ = false;  // the message Known() last found was fetched

    // The message's parts as stored, written to its header; their count.
    std::int64_t CountParts(const std::string& ref, const NzbFile& f) {
        count_->ParamByName("HeaderID").SetString(ref);
        count_->Open();
        const std::int64_t avail = count_->Fields(0).AsInteger();
        const std::int64_t bytes = count_->Fields(1).IsNull() ? 0 : count_->Fields(1).AsInteger();
        count_->Close();
        fix_->ParamByName("AvailParts").SetInt(avail);
        fix_->ParamByName("Complete").SetInt(avail == f.TotalParts() ? 1 : 0);
        fix_->ParamByName("TotalBytes").SetString(std::to_string(bytes));
        fix_->ParamByName("MessageRef").SetString(ref);
        fix_->ExecSQL();
        return avail;
    }

    bool Exists(const std::string& ref) {
        exists_->ParamByName("MessageRef").SetString(ref);
        exists_->Open();
        const bool found = exists_->Fields(0).AsInteger() > 0;
        exists_->Close();
        return found;
    }

    std::int64_t InsertParts(const std::string& ref, const NzbFile& f) {
        std::int64_t stored = 0;
        std::size_t i = 0;
        const auto& segs = f.Segments;
        while (i < segs.size()) {
            // A file's parts go in one statement (prepared once per distinct
            // count): a round trip a statement on MariaDB, and on SQLite
            // one statement step instead of one per batch. Longer files go
            // in the largest batches the rows left fill.
            const std::size_t left = segs.size() - i;
            std::size_t n = 0;
            Query* pick = nullptr;
            if (left <= kMaxExactBatch) {
                n = left;
                pick = &Exact(n);
            } else {
                std::size_t slot = 0;
                while (kPartBatches[slot] > left)
                    ++slot;
                n = kPartBatches[slot];
                pick = &Batch(slot);
            }
            Query& q = *pick;
            std::size_t k = 0;
            for (std::size_t r = 0; r < n; ++r) {
                const NzbSegment& s = segs[i + r];
                ids_[r] = "<" + s.MessageID + ">";
                q.Params(k++).SetStringRef(ref);
                q.Params(k++).SetStringRef(ids_[r]);
                q.Params(k++).SetInt(s.Bytes);
                q.Params(k++).SetInt(s.Number);
            }
            q.ExecSQL();
            stored += q.RowsAffected();
            i += n;
        }
        return stored;
    }

    Query& Exact(std::size_t n) {
        std::unique_ptr<Query>& q = exact_[n];
        if (!q) {
            q = std::make_unique<Query>(conn_);
            q->SQL.Add(PartsSql(conn_.EngineKind(), n));
        }
        return *q;
    }

    Query& Batch(std::size_t slot) {
        if (!batches_[slot]) {
            batches_[slot] = std::make_unique<Query>(conn_);
            batches_[slot]->SQL.Add(PartsSql(conn_.EngineKind(), kPartBatches[slot]));
        }
        return *batches_[slot];
    }

    // The rows stored: 0 when the message was there already.
    std::int64_t InsertHeader(const std::string& ref, const NzbFile& f, std::int64_t avail, std::int64_t bytes) {
        std::string groups;
        for (const auto& g : f.Groups)
            groups += (groups.empty() ? "" : ",") + g;
        const std::string type = NzbFileType(f.Subject);
        Query& q = *header_;
        q.ParamByName("MessageRef").SetString(ref);
        q.ParamByName("Source").SetInt(report_.SourceServerID);
        q.ParamByName("ThreadSubject").SetString(CutToBytes(base_, 255));
        q.ParamByName("Sender").SetString(CutToBytes(f.Poster, widths_.Sender));
        // As a combined post's row: the subject without its part counter.
        q.ParamByName("Subject").SetString(CutToBytes(norm_, widths_.Subject));
        q.ParamByName("MsgDate").SetDateTime(PostedAt(f.Date));
        q.ParamByName("Reference").SetString(groups);
        q.ParamByName("TotalBytes").SetString(std::to_string(bytes));
        q.ParamByName("TotalParts").SetInt(f.TotalParts());
        q.ParamByName("AvailParts").SetInt(avail);
        q.ParamByName("Complete").SetInt(avail == f.TotalParts() ? 1 : 0);
        if (type.empty())
            q.ParamByName("FileType").SetNull();
        else
            q.ParamByName("FileType").SetString(type);
        q.ExecSQL();
        return q.RowsAffected();
    }

public:
    // Stores the requests still waiting; before the commit.
    void Finish() { requests_.Finish(); }

private:
    // The requests go in together at the end, in the file's order: a round
    // trip each was most of a large import's time on a server database.
    void Request(const std::string& ref, const NzbFile&) {
        QueueRequest r;
        r.MessageID = ref;
        r.Priority = std::clamp(options_.Priority, 1, 9);
        r.Subject = CutToBytes(norm_, 255);
        r.OnHold = options_.OnHold;
        r.SaveDir = Trim(options_.SaveDir);
        r.PPSetID = options_.PPSetID;
        requests_.Add(std::move(r));
    }

    Connection& conn_;
    const NzbImportOptions& options_;
    NzbImportReport& report_;
    Widths widths_;
    std::unique_ptr<Query> exists_, header_, count_, fix_, place_;
    std::unique_ptr<Query> batches_[std::size(kPartBatches)];
    // A request of the message already waiting stays as it is: on tables
    // without transactions (MyISAM) an import cut by a lost session leaves
    // the requests it wrote, and the next try writes them again.
    QueueRequestWriter requests_{conn_, {.SkipQueued = true}};
    std::map<std::size_t, std::unique_ptr<Query>> exact_;
    std::string ids_[kPartBatch];
    std::unordered_set<std::string> seen_;
    std::string base_, norm_;  // the subject of the file being added
};

// Every entry of the NZB that could not be imported goes to the Error Log,
// one report each (the listed ones; one more for the rest), and counts as a
// failure of the run: an unattended run that left entries out says so in
// its exit status.
void ReportLeftOut(const NzbImportReport& report) {
    if (report.LeftOutCount <= 0)
        return;
    const std::string source = "Import NZB: " + report.Path;
    for (const std::string& line : report.LeftOutLines())
        LogError("Queue", source, "An entry of the NZB file could not be imported", line);
    const int unlisted = report.LeftOutCount - static_cast<int>(report.LeftOut.size());
    if (unlisted > 0)
        LogError("Queue", source, "Entries of the NZB file could not be imported",
                 std::to_string(unlisted) + " more " + (unlisted == 1 ? "entry" : "entries") + " left out");
    Control().RunFailures += report.LeftOutCount;
}

}  // namespace

std::string NzbMessageRef(const NzbFile& file) {
    return file.Segments.empty() ? std::string() : "<" + file.Segments.front().MessageID + ">";
}

std::string NzbImportReport::Summary() const {
    std::string s = Path + ": " + std::to_string(Imported) + " imported";
    if (Queued)
        s += ", " + std::to_string(Queued) + " queued";
    if (AlreadyImported) {
        s += ", " + std::to_string(AlreadyImported) + " already imported" + (QueuedWhereTheyAre ? "" : " (skipped)");
        if (const std::string places = KnownPlaces(); !places.empty())
            s += " in " + places;
    }
    if (NotChosen)
        s += ", " + std::to_string(NotChosen) + " not chosen";
    if (InvalidSegments)
        s += ", " + std::to_string(InvalidSegments) + " invalid segments skipped";
    if (DuplicateSegments)
        s += ", " + std::to_string(DuplicateSegments) + " repeated segments skipped";
    if (TakenSegments)
        s += ", " + std::to_string(TakenSegments) + " segments belonging to other messages skipped";
    if (LeftOutCount) {
        s += ", " + std::to_string(LeftOutCount) + (LeftOutCount == 1 ? " file" : " files") + " left out: ";
        const std::vector<std::string> lines = LeftOutLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            s += (i ? "; " : "") + lines[i];
        if (LeftOutCount > static_cast<int>(lines.size()))
            s += "; and " + std::to_string(LeftOutCount - static_cast<int>(lines.size())) + " more";
    }
    return s;
}

std::string NzbImportReport::KnownPlaces() const {
    struct Place {
        int Count = 0, Queued = 0, WasQueued = 0, WasSaved = 0;
    };
    std::vector<std::pair<std::string, Place>> places;
    for (const NzbImportedFile& f : Files) {
        if (!f.AlreadyImported || f.Place.empty())
            continue;
        auto it = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == f.Place; });
        if (it == places.end())
            it = places.insert(places.end(), {f.Place, {}});
        ++it->second.Count;
        it->second.Queued += f.Queued ? 1 : 0;
        it->second.WasQueued += f.WasQueued ? 1 : 0;
        it->second.WasSaved += f.WasSaved && !f.WasQueued ? 1 : 0;
    }
    std::string out;
    for (const auto& [name, p] : places) {
        out += (out.empty() ? "" : ", ") + name + " (" + std::to_string(p.Count);
        if (p.Queued)
            out += ", " + std::to_string(p.Queued) + " queued";
        if (p.WasQueued)
            out += ", " + std::to_string(p.WasQueued) + " in the queue already";
        if (p.WasSaved)
            out += ", " + std::to_string(p.WasSaved) + " saved before";
        out += ")";
    }
    return out;
}

std::vector<std::string> NzbImportReport::LeftOutLines() const {
    std::vector<std::string> out;
    for (const NzbSkippedFile& f : LeftOut)
        out.push_back("\"" + std::string(CutToBytes(f.Subject, 200)) + "\" (line " + std::to_string(f.Line) +
                      "): " + f.Reason);
    return out;
}

NzbImportReport ImportNzbFile(Connection& conn, const std::string& path, const NzbImportOptions& options,
                              const NzbLimits& limits) {
    NzbImportReport report;
    report.Path = path;
    // A job keeps at most kMaxSaveDirBytes of its folder: a longer one would
    // be cut, and the files saved somewhere the user never named.
    if (const std::string folder = Trim(options.SaveDir); options.Queue && FolderTooLong(folder))
        throw NzbError(path, 0,
                       "the save folder is " + std::to_string(folder.size()) +
                           " bytes long; a download keeps at most " + std::to_string(kMaxSaveDirBytes) + ": " + folder);
    {
        // For the import's length, on an embedded database, a multi-row insert's
        // statement journal stays in memory (not a temporary file) and the bytes
        // freed by the page splits of random-key index inserts are not wiped (a
        // build default of the system's library). The settings come back after.
        const ScopedPragma tempStore(conn, "temp_store", "MEMORY");
        const ScopedPragma secureDelete(conn, "secure_delete", "OFF");
        Transaction tx(conn);
        Writer writer(conn, options, report);
        std::size_t index = 0;
        NzbReader(limits).ReadFile(
            path,
            [&](NzbFile&& f) {
                writer.Add(index++, f);
                return true;
            },
            {},
            [&](const NzbSkippedFile& f) {
                if (report.LeftOut.size() < NzbImportReport::kMaxLeftOutListed)
                    report.LeftOut.push_back(f);
                ++report.LeftOutCount;
            });
        writer.Finish();
        tx.Commit();
    }
    ReportLeftOut(report);
    bool queued = false;
    for (const auto& f : report.Files)
        if (f.Queued) {
            PostRowPatch(PatchQueued(f.MessageRef, f.WorkgroupID, true));
            queued = true;
        }
    if (queued)
        Control().QueueEvent.Set();
    return report;
}

NzbImportHooks& NzbWindowHooks() {
    static NzbImportHooks hooks;
    return hooks;
}

}  // namespace cvp
