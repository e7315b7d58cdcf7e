// The combining pass: counts the parts of the multi-part posts that received
// parts, writes their totals and completeness, and deletes surplus parts.
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/base/Ascii.h"
#include "nntp/HeaderPasses.h"
#include "schema/Schema108.h"

namespace cvp {

// Walks the posts once inside one transaction, writing status rows where needed, then deletes the
// surplus rows found on the way in a second loop before the commit. On MariaDB a CombineReads
// object fetches the rows of up to 200 list entries ahead; a post it does not hold goes through
// the single-post queries, and both ways feed the same counting lambda. Load has to be called once
// per entry in list order, because it counts down the run it has read. A failed read of the parts,
// update or delete rolls the pass back and ends it.
void HeaderPasses::CombineMultipart(const MultipartList& multiparts, const std::string& groupAbbrev) {
    ctx_.SetImporting();
    // The wait comes before the transaction is opened, so the pass holds no writes of its own
    // while the list sorts or a purge runs.
    ctx_.WaitForListAndPurge();
    combinedRetrieved_ = false;

    Connection& conn = ctx_.Conn();
    const std::string label = ctx_.FileCounterText + groupAbbrev;
    Query lookup(conn, "QryParserRead");
    lookup.SQL.Add("select Complete,Retrieved from wgheaders ");
    lookup.SQL.Add("where MessageRef=:MessageRef");
    Query getParts(conn, "QryParserGetParts");
    std::string partsTable;
    Query updStatus(conn, "QryParserUpdStatus");
    updStatus.SQL.Add("update wgheaders set ");
    updStatus.SQL.Add("TotalLines=:LineCount,");
    updStatus.SQL.Add("TotalBytes=:ByteCount,");
    updStatus.SQL.Add("AvailParts=:PartCount,");
    updStatus.SQL.Add("Complete=:Complete,");
    updStatus.SQL.Add("IsNew=1,");
    updStatus.SQL.Add("IsRead=0,");
    updStatus.SQL.Add("IsSaved=0,");
    updStatus.SQL.Add("LastAScan=NULL ");
    updStatus.SQL.Add("where MessageRef=:HeaderID");

    struct Surplus {
        std::string table, ref;
    };
    // Surplus rows are only collected during the walk, so that no delete touches a parts table
    // while getParts is still reading it.
    std::vector<Surplus> surplus;
    const std::size_t count = multiparts.size();
    int lastPercent = 0;
    std::size_t i = 0;
    PassTransaction tr(conn);
    // MariaDB: the posts' rows read a run at a time.
    std::unique_ptr<CombineReads> reads;
    if (conn.EngineKind() == Engine::MySQL)
        reads = std::make_unique<CombineReads>(conn);
    for (auto at = multiparts.cbegin(); at != multiparts.cend(); ++at) {
        const MultipartEntry& entry = at->second;
        if (reads)
            reads->Load(at, multiparts.cend());
        const bool read = reads && reads->Has(entry);
        // With 200 posts the first gives 1 * 100 / 200 = 0, which equals lastPercent and shows
        // nothing; the second gives 1. The count cannot be zero inside the loop.
        const int percent = static_cast<int>((i + 1) * 100 / count);
        ++i;
        if (percent != lastPercent) {
            ctx_.Progress(label + ": Multipart combining " + std::to_string(percent) + "%");
            lastPercent = percent;
        }
        const int n = entry.TotalParts;
        const std::string table = PartsTableName(entry.WorkgroupID);

        // These defaults stand when no header row is found: the post then counts as incomplete,
        // and a full set of parts still leads to an update.
        bool notComplete = true, retrieved = false;
        if (read) {
            bool complete = false;
            if (reads->Header(entry.HeaderRef, complete, retrieved))
                notComplete = !complete;
        } else try {
            lookup.ParamByName("MessageRef").SetString(entry.HeaderRef);
            lookup.Open();
            if (!lookup.Eof()) {
                notComplete = lookup.Fields(0).AsInteger() != 1;
                retrieved = lookup.Fields(1).AsInteger() == 1;
            }
            lookup.Close();
        } catch (const std::exception&) {
            // A failed status read does not end the pass. The post is taken as incomplete, which
            // at worst costs an update that was not needed.
            lookup.Close();
            notComplete = true;
        }

        std::unordered_set<int> present;
        std::int64_t lineSum = 0, byteSum = 0;
        auto take = [&](std::int64_t p, const auto& ref, std::int64_t lines, std::int64_t bytes) {
            // A part number below 1 is no part of the post, nor surplus.
            if (p < 1)
                return;
            // The range test comes first, so only 1 to n reaches the cast to int and the set. With
            // n = 3 and parts 1, 2, 2, 4, the second 2 and the 4 become surplus, their lines and
            // bytes are not summed, and one part is missing. Of rows with the same part number,
            // the first one read is kept.
            if (p > n || !present.insert(static_cast<int>(p)).second) {
                surplus.push_back({table, std::string(ref)});
                return;
            }
            lineSum += lines;
            byteSum += bytes;
        };
        if (read) {
            for (const auto& r : reads->Parts(entry.WorkgroupID, entry.HeaderRef))
                take(r.Part, r.MessageRef, r.LineCount, r.ByteCount);
        } else try {
            // The statement text is rebuilt only when the workgroup's table changes, so
            // neighbouring posts of one workgroup share it.
            if (table != partsTable) {
                partsTable = table;
                getParts.SQL.Clear();
                getParts.SQL.Add("select MessageRef,Part,LineCount,ByteCount from " + table + " ");
                getParts.SQL.Add("where HeaderID=:HeaderID");
            }
            getParts.ParamByName("HeaderID").SetString(entry.HeaderRef);
            for (getParts.Open(); !getParts.Eof(); getParts.Next())
                take(getParts.Fields(1).AsInteger(), getParts.Fields(0).AsString(), getParts.Fields(2).AsInteger(),
                     getParts.Fields(3).AsInteger());
            getParts.Close();
        } catch (const std::exception& e) {
            getParts.Close();
            // Rolled back before the report, so that the updates of earlier posts are given up
            // before TableFailure asks for a repair of the table.
            tr.Rollback();
            ctx_.TableFailure("Storing headers", "Unable to read " + table + " - possible corruption detected",
                              e.what(), table);
            return;
        }
        const std::int64_t missing = n - static_cast<std::int64_t>(present.size());
        if (byteSum < 0)
            byteSum = 0;
        int partCount = 0, complete = 0;
        if (missing > 0) {
            // This equals the number of distinct parts present: with n = 5 and 2 missing, 3 is
            // written and complete stays 0.
            partCount = static_cast<int>(std::max<std::int64_t>(n - missing, 0));
        } else if (notComplete) {
            partCount = n;
            complete = 1;
        } else {
            // The post is whole and already stored as complete. Skipping the update keeps its
            // IsNew, IsRead and IsSaved flags from being reset; its surplus rows are still deleted
            // below.
            continue;
        }
        try {
            // The line total is capped at the largest 32-bit value, while the byte total goes as
            // text and keeps its full 64-bit sum.
            updStatus.ParamByName("LineCount").SetInt(std::min<std::int64_t>(lineSum, INT32_MAX));
            updStatus.ParamByName("ByteCount").SetString(std::to_string(byteSum));
            updStatus.ParamByName("PartCount").SetInt(partCount);
            updStatus.ParamByName("Complete").SetInt(complete);
            updStatus.ParamByName("HeaderID").SetString(entry.HeaderRef);
            updStatus.ExecSQL();
            // A later entry of the same run may carry the same reference, for instance in another
            // workgroup. It must see the state just written, as a fresh single read would.
            if (reads)
                reads->SetComplete(entry.HeaderRef, complete == 1);
            if (retrieved)
                combinedRetrieved_ = true;
        } catch (const std::exception& e) {
            tr.Rollback();
            ctx_.TableFailure("Storing headers", "Unable to update WGHEADERS - possible corruption detected", e.what(),
                              "WGHEADERS");
            return;
        }
    }

    Query del(conn, "QryParserWrite");
    for (std::size_t j = 0; j < surplus.size(); ++j) {
        ctx_.Progress(label + ": Cleanup " + std::to_string((j + 1) * 100 / surplus.size()) + "%");
        try {
            // Each surplus row names its own table, as posts of several workgroups can be mixed,
            // so the text is built anew per row.
            del.SQL.Clear();
            del.SQL.Add("delete from " + surplus[j].table + " ");
            del.SQL.Add("where MessageRef=:MessageRef");
            del.ParamByName("MessageRef").SetString(surplus[j].ref);
            del.ExecSQL();
        } catch (const std::exception& e) {
            tr.Rollback();
            ctx_.TableFailure("Storing headers",
                              "Unable to cleanup " + surplus[j].table + " - possible corruption detected", e.what(),
                              surplus[j].table);
            return;
        }
    }
    tr.Commit();
    ctx_.ClearImporting();
}

// ---------------------------------------------------------------------------
// MariaDB: the reads of a run of posts at once.

namespace {

// Posts read at once by the combining pass (keys in one statement).
constexpr std::size_t kCombineRun = 200;

// The key as the server's collation compares it; empty for one that only the
// server can compare (outside printable ASCII).
std::string CollationKey(std::string_view ref) {
    // A blank is refused as well as control and 8-bit bytes. Posts with such references get no
    // key, never enter loaded_, and so are read singly.
    for (unsigned char c : ref)
        if (c < 0x21 || c > 0x7E)
            return {};
    return UpperCaseAscii(ref);
}

// The \x01 cannot occur in a collation key, so workgroup 1 with key "23" and workgroup 12 with key
// "3" stay apart.
std::string PartsKey(int workgroupID, const std::string& key) { return std::to_string(workgroupID) + '\x01' + key; }

// "?,?,...,?" for `n` keys.
std::string Marks(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += i ? ",?" : "?";
    return s;
}

// Runs `sql` (its IN list `kCombineRun` marks) for `keys`, the list filled
// up with the last key, and hands each row to `take`.
template <typename Take>
void ReadRun(Connection& conn, const std::string& sql, const std::vector<std::string>& keys, Take take) {
    std::shared_ptr<Statement> st = conn.Acquire(sql);
    std::vector<ParamValue> values(kCombineRun);
    std::vector<const ParamValue*> ptrs(kCombineRun);
    for (std::size_t i = 0; i < kCombineRun; ++i) {
        values[i].type = ParamType::Text;
        values[i].byRef = true;
        // With 3 keys, marks 4 to 200 all receive the third; a repeated value in an IN list adds
        // no rows. The list must not be empty, since size() - 1 would wrap around.
        values[i].ref = keys[std::min(i, keys.size() - 1)];
        ptrs[i] = &values[i];
    }
    st->SetBusy(true);
    try {
        st->Execute(ptrs.data(), ptrs.size());
        while (st->Fetch())
            take(*st);
        st->Finish();
    } catch (...) {
        // The busy mark is taken off on failure too, before the exception goes on to Load, which
        // drops the whole run.
        st->SetBusy(false);
        throw;
    }
    st->SetBusy(false);
}

}  // namespace

void CombineReads::Load(MultipartList::const_iterator from, MultipartList::const_iterator end) {
    // With 450 entries the calls for entries 1, 201 and 401 read, leaving left_ at 199, 199 and
    // 49; the calls between only count down.
    if (left_ > 0) {
        --left_;
        return;
    }
    headers_.clear();
    parts_.clear();
    loaded_.clear();
    // The refs of the run, by workgroup (each has its own parts table).
    std::vector<std::string> refs;
    std::map<int, std::vector<std::string>> byWorkgroup;
    std::unordered_set<std::string> seen, seenParts;
    std::size_t n = 0;
    for (auto it = from; it != end && n < kCombineRun; ++it, ++n) {
        const std::string key = CollationKey(it->second.HeaderRef);
        if (key.empty())
            continue;
        if (seen.insert(key).second)
            refs.push_back(it->second.HeaderRef);
        // A reference is asked for once in wgheaders but once per workgroup here, because the
        // parts tables differ.
        if (seenParts.insert(PartsKey(it->second.WorkgroupID, key)).second)
            byWorkgroup[it->second.WorkgroupID].push_back(it->second.HeaderRef);
    }
    // Counts the entries walked, including those without a key, to stay in step with the caller.
    // Being set before the reads, it also keeps a failed run from being tried again at each of its
    // posts.
    left_ = n > 0 ? n - 1 : 0;
    if (refs.empty())
        return;
    try {
        ReadRun(conn_,
                "select MessageRef,Complete,Retrieved from wgheaders where MessageRef in (" + Marks(kCombineRun) + ")",
                refs, [&](Statement& st) {
                    // The server may return the reference in another letter case than the list
                    // has, so the row is filed under its collation key.
                    headers_[CollationKey(st.Bytes(0))] = {st.Int64(1) == 1, st.Int64(2) == 1};
                });
        for (const auto& entry : byWorkgroup) {
            // A plain name: not every compiler lets a lambda take a binding.
            const int workgroupID = entry.first;
            const std::vector<std::string>& list = entry.second;
            // The order of the single post's read (its index order), so that
            // the same row of a repeated part number comes first.
            ReadRun(conn_,
                    "select HeaderID,MessageRef,Part,LineCount,ByteCount from " + PartsTableName(workgroupID) +
                        " where HeaderID in (" + Marks(kCombineRun) + ") order by HeaderID,Part,GotPart,MessageRef",
                    list, [&](Statement& st) {
                        PartRow r;
                        r.MessageRef = std::string(st.Bytes(1));
                        r.Part = st.Int64(2);
                        r.LineCount = st.Int64(3);
                        r.ByteCount = st.Int64(4);
                        parts_[PartsKey(workgroupID, CollationKey(st.Bytes(0)))].push_back(std::move(r));
                    });
        }
    } catch (const std::exception&) {
        // The posts of the run are read one by one, with their own errors.
        headers_.clear();
        parts_.clear();
        return;
    }
    // Filled only after every statement has succeeded. A post without parts rows is marked too, so
    // that Has tells "read, nothing there" from "not read".
    for (const auto& [workgroupID, list] : byWorkgroup)
        for (const std::string& ref : list)
            loaded_.insert(PartsKey(workgroupID, CollationKey(ref)));
}

bool CombineReads::Has(const MultipartEntry& entry) const {
    const std::string key = CollationKey(entry.HeaderRef);
    return !key.empty() && loaded_.count(PartsKey(entry.WorkgroupID, key)) > 0;
}

// When there is no row the two outputs are left untouched, and the caller's defaults hold.
bool CombineReads::Header(const std::string& ref, bool& complete, bool& retrieved) const {
    auto it = headers_.find(CollationKey(ref));
    if (it == headers_.end())
        return false;
    complete = it->second.first;
    retrieved = it->second.second;
    return true;
}

const std::vector<CombineReads::PartRow>& CombineReads::Parts(int workgroupID, const std::string& ref) const {
    // Static, so the returned reference stays valid. A reference into parts_ lasts only until a
    // later Load clears the map.
    static const std::vector<PartRow> kNone;
    auto it = parts_.find(PartsKey(workgroupID, CollationKey(ref)));
    return it == parts_.end() ? kNone : it->second;
}

void CombineReads::SetComplete(const std::string& ref, bool complete) {
    auto it = headers_.find(CollationKey(ref));
    if (it != headers_.end())
        it->second.first = complete;
}

}  // namespace cvp
