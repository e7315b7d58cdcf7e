// The combining pass: counts the parts of the multi-part posts that received
// parts, writes their totals and completeness, and deletes surplus parts.
#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_set>

#include "nntp/HeaderParser.h"
#include "schema/Schema108.h"

namespace cvp {

void THeaderParser::CombineMultipart() {
    SetImporting();
    WaitForListAndPurge();
    CombinedRetrieved = false;

    Query lookup(conn_, "QryParserRead");
    lookup.SQL.Add("select Complete,Retrieved from wgheaders ");
    lookup.SQL.Add("where MessageRef=:MessageRef");
    Query getParts(conn_, "QryParserGetParts");
    std::string partsTable;
    Query updStatus(conn_, "QryParserUpdStatus");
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
    std::vector<Surplus> surplus;
    const std::size_t count = MultipartList.size();
    int lastPercent = 0;
    std::size_t i = 0;
    PassTransaction tr(conn_);
    // MariaDB: the posts' rows read a run at a time.
    std::unique_ptr<CombineReads> reads;
    if (conn_.EngineKind() == Engine::MySQL)
        reads = std::make_unique<CombineReads>(conn_);
    for (auto at = MultipartList.cbegin(); at != MultipartList.cend(); ++at) {
        const MultipartEntry& entry = at->second;
        if (reads)
            reads->Load(at, MultipartList.cend());
        const bool read = reads && reads->Has(entry);
        const int percent = static_cast<int>((i + 1) * 100 / count);
        ++i;
        if (percent != lastPercent) {
            Progress(FileCounterText + GroupAbbrev + ": Multipart combining " + std::to_string(percent) + "%");
            lastPercent = percent;
        }
        const int n = entry.TotalParts;
        const std::string table = PartsTableName(entry.WorkgroupID);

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
            lookup.Close();
            notComplete = true;
        }

        std::unordered_set<int> present;
        std::int64_t lineSum = 0, byteSum = 0;
        auto take = [&](std::int64_t p, const auto& ref, std::int64_t lines, std::int64_t bytes) {
            // A part number below 1 is no part of the post, nor surplus.
            if (p < 1)
                return;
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
            tr.Rollback();
            TableFailure("Storing headers", "Unable to read " + table + " - possible corruption detected", e.what(),
                         table);
            return;
        }
        const std::int64_t missing = n - static_cast<std::int64_t>(present.size());
        if (byteSum < 0)
            byteSum = 0;
        int partCount = 0, complete = 0;
        if (missing > 0) {
            partCount = static_cast<int>(std::max<std::int64_t>(n - missing, 0));
        } else if (notComplete) {
            partCount = n;
            complete = 1;
        } else {
            continue;
        }
        try {
            updStatus.ParamByName("LineCount").SetInt(std::min<std::int64_t>(lineSum, INT32_MAX));
            updStatus.ParamByName("ByteCount").SetString(std::to_string(byteSum));
            updStatus.ParamByName("PartCount").SetInt(partCount);
            updStatus.ParamByName("Complete").SetInt(complete);
            updStatus.ParamByName("HeaderID").SetString(entry.HeaderRef);
            updStatus.ExecSQL();
            if (reads)
                reads->SetComplete(entry.HeaderRef, complete == 1);
            if (retrieved)
                CombinedRetrieved = true;
        } catch (const std::exception& e) {
            tr.Rollback();
            TableFailure("Storing headers", "Unable to update WGHEADERS - possible corruption detected", e.what(),
                         "WGHEADERS");
            return;
        }
    }

    Query del(conn_, "QryParserWrite");
    for (std::size_t j = 0; j < surplus.size(); ++j) {
        Progress(FileCounterText + GroupAbbrev + ": Cleanup " + std::to_string((j + 1) * 100 / surplus.size()) + "%");
        try {
            del.SQL.Clear();
            del.SQL.Add("delete from " + surplus[j].table + " ");
            del.SQL.Add("where MessageRef=:MessageRef");
            del.ParamByName("MessageRef").SetString(surplus[j].ref);
            del.ExecSQL();
        } catch (const std::exception& e) {
            tr.Rollback();
            TableFailure("Storing headers", "Unable to cleanup " + surplus[j].table + " - possible corruption detected",
                         e.what(), surplus[j].table);
            return;
        }
    }
    tr.Commit();
    ClearImporting();
}

}  // namespace cvp
