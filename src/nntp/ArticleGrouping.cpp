// The grouping pass: runs of top-level posts of one sender whose subjects
// are alike share one article-group key in Reference.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "nntp/ArticleGrouping.h"

#include <pcre2.h>

#include <algorithm>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/Subject.h"
#include "nntp/HeaderParser.h"

namespace cvp {

namespace {
constexpr std::uint32_t kMatchLimit = 1000000;
constexpr std::uint32_t kDepthLimit = 10000;
// The scan's ORDER BY on the embedded database sorts every header of the
// workgroup. SQLite's sorter sorts runs the size of the page cache in memory
// and merges them: with the import's 256 MiB cache and its in-memory
// temporary store it sorts everything in one list, two to three times
// slower than small runs in temporary files sorted on helper threads. The
// import's settings come back afterwards (the cache refills as it reads).
class SortFriendlyScan {
public:
    explicit SortFriendlyScan(Connection& conn) : conn_(conn) {
        if (conn.EngineKind() != Engine::ADS || conn.InTransaction())
            return;
        try {
            Query q(conn);
            q.SQL.Add("PRAGMA cache_size");
            q.Open();
            cacheSize_ = q.Eof() ? 0 : q.Fields(0).AsInteger();
            q.Close();
            Query t(conn);
            t.SQL.Add("PRAGMA temp_store");
            t.Open();
            tempStore_ = t.Eof() ? 0 : t.Fields(0).AsInteger();
            t.Close();
            active_ = true;
            conn.ExecRaw("PRAGMA cache_size=-8192");
            conn.ExecRaw("PRAGMA temp_store=FILE");
            conn.ExecRaw("PRAGMA threads=4");
        } catch (const std::exception&) {
            // Only speed depends on it.
        }
    }
    ~SortFriendlyScan() {
        if (!active_)
            return;
        try {
            conn_.ExecRaw("PRAGMA threads=0");
            conn_.ExecRaw("PRAGMA temp_store=" + std::to_string(tempStore_));
            conn_.ExecRaw("PRAGMA cache_size=" + std::to_string(cacheSize_));
        } catch (const std::exception&) {
        }
    }
    SortFriendlyScan(const SortFriendlyScan&) = delete;
    SortFriendlyScan& operator=(const SortFriendlyScan&) = delete;

private:
    Connection& conn_;
    bool active_ = false;
    std::int64_t cacheSize_ = 0, tempStore_ = 0;
};

}  // namespace

ParserPattern::~ParserPattern() { Free(); }

void ParserPattern::Free() {
    if (data_)
        pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
    if (context_)
        pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
    if (code_)
        pcre2_code_free(static_cast<pcre2_code*>(code_));
    code_ = data_ = context_ = nullptr;
}

bool ParserPattern::Compile(std::string_view pattern) {
    Free();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS | PCRE2_DOTALL, &error, &offset, nullptr);
    if (!code)
        return false;
    code_ = code;
    data_ = pcre2_match_data_create_from_pattern(code, nullptr);
    auto* ctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(ctx, kMatchLimit);
    pcre2_set_depth_limit(ctx, kDepthLimit);
    context_ = ctx;
    return true;
}

bool ParserPattern::Find(std::string_view subject, std::size_t& offset, std::size_t& length) const {
    if (!code_)
        return false;
    auto* md = static_cast<pcre2_match_data*>(data_);
    const int rc = pcre2_match(static_cast<const pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, 0, md, static_cast<pcre2_match_context*>(context_));
    if (rc < 0)
        return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    offset = ov[0];
    length = ov[1] > ov[0] ? ov[1] - ov[0] : 0;
    return true;
}

void THeaderParser::GroupArticles() {
    const auto settings = CurrentSettings();
    if (!settings->GroupApply)
        return;
    ProgressKind = ppkGrouping;
    Progress(WorkgroupTitle + ": Grouping articles 0%");

    std::string exclude;
    int threshold = 0, style = 0, charCount = 0;
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select GroupExclude,GroupThreshold,GroupStyle,GroupCharCount from workgroups ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID");
        read_->ParamByName("WorkgroupID").SetInt(WorkgroupID);
        read_->Open();
        if (!read_->Eof()) {
            exclude = read_->Fields(0).IsNull() ? std::string() : read_->Fields(0).AsString();
            threshold = static_cast<int>(read_->Fields(1).AsInteger());
            style = static_cast<int>(read_->Fields(2).AsInteger());
            charCount = static_cast<int>(read_->Fields(3).AsInteger());
        }
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        TableFailure("Grouping Articles", "Unable to read WORKGROUPS - possible corruption detected", e.what(),
                     "WORKGROUPS");
        return;
    }
    ArticleGrouper grouper(ResolveGroupingRule(exclude, threshold, style, charCount, settings->GroupLevel,
                                               settings->GroupByChars, settings->GroupCharCount),
                           ArticleGrouper::LeaderKey::KeepExisting);

    // On the embedded database the keys are written by row id, in row order:
    // no index search per row and the table's pages in sequence (the first
    // pass after a large import writes a key into nearly every row).
    const bool byRowID = conn_.EngineKind() == Engine::ADS;
    struct KeyWrite {
        std::string messageRef, key;
        std::int64_t rowID = 0;
    };
    std::vector<KeyWrite> writes;
    try {
        const SortFriendlyScan sorting(conn_);
        read_->SQL.Clear();
        read_->SQL.Add("select Count(*) as TotalCount from wgheaders ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
        read_->SQL.Add("and IsDeleted=0");
        read_->ParamByName("WorkgroupID").SetInt(WorkgroupID);
        read_->Open();
        const std::int64_t total = read_->Eof() ? 0 : read_->Fields(0).AsInteger();
        read_->Close();

        // Only the head of Reference is needed: a key or the sign of a reply.
        read_->SQL.Clear();
        read_->SQL.Add(std::string("select Sender,MessageRef,Subject,substr(Reference,1,255) as Ref") +
                       (byRowID ? ",rowid" : "") + " from wgheaders ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
        read_->SQL.Add("and IsDeleted=0 ");
        read_->SQL.Add("order by Sender, ThreadSubject, MsgDate");
        read_->ParamByName("WorkgroupID").SetInt(WorkgroupID);
        std::int64_t row = 1;
        int lastPercent = 0;
        for (read_->Open(); !read_->Eof(); read_->Next()) {
            const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(row * 100 / total, 100)) : 100;
            if (percent != lastPercent) {
                Progress(WorkgroupTitle + ": Grouping articles " + std::to_string(percent) + "%");
                lastPercent = percent;
            }
            ++row;
            WaitForListAndPurge();
            const std::string_view ref = read_->Fields(3).IsNull() ? std::string_view() : read_->Fields(3).AsView();
            const std::string_view messageRef = read_->Fields(1).AsView();
            const std::string* key = grouper.Next(read_->Fields(0).AsView(), messageRef, read_->Fields(2).AsView(), ref);
            if (!key)
                continue;  // a reply
            if (*key != ref) {
                if (byRowID)
                    writes.push_back({std::string(), *key, read_->Fields(4).AsInteger()});
                else
                    writes.push_back({std::string(messageRef), *key});
            }
        }
        read_->Close();
    } catch (const std::exception& e) {
        read_->Close();
        TableFailure("Grouping Articles", "Unable to read WGHEADERS - possible corruption detected", e.what(),
                     "WGHEADERS");
        return;
    }
    if (writes.empty())
        return;
    // The keys are written once the scan is closed, in one transaction.
    try {
        PassTransaction tr(conn_);
        write_->SQL.Clear();
        write_->SQL.Add("update wgheaders set ");
        write_->SQL.Add("Reference=:GroupID ");
        if (byRowID) {
            std::sort(writes.begin(), writes.end(),
                      [](const KeyWrite& a, const KeyWrite& b) { return a.rowID < b.rowID; });
            write_->SQL.Add("where rowid=:RowID");
        } else {
            write_->SQL.Add("where MessageRef=:MessageID");
        }
        for (const auto& w : writes) {
            write_->ParamByName("GroupID").SetString(w.key);
            if (byRowID)
                write_->ParamByName("RowID").SetInt(w.rowID);
            else
                write_->ParamByName("MessageID").SetString(w.messageRef);
            write_->ExecSQL();
        }
        tr.Commit();
    } catch (const std::exception& e) {
        TableFailure("Grouping Articles", "Unable to update WGHEADERS - possible corruption detected", e.what(),
                     "WGHEADERS");
    }
}

}  // namespace cvp
