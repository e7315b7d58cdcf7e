// The grouping pass: runs of top-level posts of one sender whose subjects
// are alike share one article-group key in Reference.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "nntp/ArticleGrouping.h"

#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/Subject.h"
#include "nntp/HeaderPasses.h"

namespace cvp {

namespace {
constexpr std::uint32_t kMatchLimit = 1000000;
constexpr std::uint32_t kDepthLimit = 10000;
// A workgroup too large to sort in memory is sorted by the embedded
// database's ORDER BY. Its sorter sorts runs the size of the page cache in
// memory and merges them: with the import's 256 MiB cache and its in-memory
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

// The storage class of a column as a small number, read with the row.
std::string ClassOf(const char* column) {
    return std::string("(case typeof(") + column + ") when 'null' then 0 when 'integer' then 1 when 'real' then 4 " +
           "when 'text' then 2 else 3 end)";
}

// An integer against a real the way the embedded database compares them:
// exactly (the long double holds every 64-bit integer).
int CompareNumbers(bool aInt, std::int64_t ai, double ad, bool bInt, std::int64_t bi, double bd) {
    if (aInt && bInt)
        return ai < bi ? -1 : ai > bi ? 1 : 0;
    const long double x = aInt ? static_cast<long double>(ai) : static_cast<long double>(ad);
    const long double y = bInt ? static_cast<long double>(bi) : static_cast<long double>(bd);
    return x < y ? -1 : x > y ? 1 : 0;
}

unsigned GroupingThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n / 2, 1u, 4u);
}

// The keys of the sorted rows [from, to) that differ from the stored ones:
// keyOf[read index] points into `keys`, one string a run. A segment starts
// at a change of sender, where the grouper opens a run anyway: segments
// give the same keys as one walk through all rows.
void GroupSegment(const GroupingRows& rows, std::size_t from, std::size_t to, const GroupingRule& rule,
                  std::deque<std::string>& keys, std::vector<const std::string*>& keyOf,
                  std::atomic<std::size_t>& done) {
    ArticleGrouper grouper(rule, ArticleGrouper::LeaderKey::KeepExisting);
    for (std::size_t k = from; k < to; ++k) {
        const GroupingRows::Row& r = rows.At(k);
        const std::string_view ref = GroupingRows::Text(r, GroupingRows::Ref);
        const std::string* key =
            grouper.Next(GroupingRows::Text(r, GroupingRows::Sender), GroupingRows::Text(r, GroupingRows::MessageRef),
                         GroupingRows::Text(r, GroupingRows::Subject), ref);
        if (key && *key != ref) {
            if (keys.empty() || keys.back() != *key)
                keys.push_back(*key);
            keyOf[rows.ReadIndexAt(k)] = &keys.back();
        }
        if ((k - from) % 4096 == 4095)
            done += 4096;
    }
}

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

char* GroupingRows::Room(std::size_t bytes) {
    if (blocks_.empty() || used_ + bytes > blocks_.back().Size) {
        blocks_.emplace_back(std::max<std::size_t>(bytes, std::size_t{4} << 20));
        used_ = 0;
    }
    char* at = blocks_.back().Data + used_;
    used_ += bytes;
    return at;
}

bool GroupingRows::Read(Connection& conn, int workgroupID, const std::function<void()>& perRow,
                        std::vector<std::int64_t>* withoutParts, std::size_t maxRows) {
    rows_.clear();
    order_.clear();
    blocks_.clear();
    Query q(conn);
    // Room for every row id of the table (address space only until used):
    // no copies of a growing list.
    q.SQL.Add("select max(rowid)-min(rowid)+1 from wgheaders");
    q.Open();
    const std::int64_t span = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    const std::int64_t most = static_cast<std::int64_t>(std::min<std::size_t>(maxRows, std::size_t{1} << 26));
    rows_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(span, 0, most)));
    q.SQL.Clear();
    // Only the head of Reference is needed: a key or the sign of a reply.
    q.SQL.Add("select rowid,Sender,ThreadSubject,MessageRef,Subject,substr(Reference,1,255),MsgDate," +
              ClassOf("Sender") + "," + ClassOf("ThreadSubject") + "," + ClassOf("MsgDate") +
              ",(AvailParts=0) as NoParts from wgheaders ");
    q.SQL.Add("where WorkgroupID=:WorkgroupID");
    // With the headers without parts, deleted ones included, the scan
    // serves the clean-up as well.
    q.SQL.Add(withoutParts ? " and (IsDeleted=0 or AvailParts=0)" : " and IsDeleted=0");
    q.ParamByName("WorkgroupID").SetInt(workgroupID);
    const auto cls = [](std::int64_t code) {
        return code == 0 ? Class::Null : code == 2 ? Class::Text : code == 3 ? Class::Blob : Class::Number;
    };
    for (q.Open(); !q.Eof(); q.Next()) {
        if (perRow)
            perRow();
        if (withoutParts && !q.Fields(10).IsNull() && q.Fields(10).AsInteger() != 0) {
            withoutParts->push_back(q.Fields(0).AsInteger());
            continue;
        }
        const std::string_view ref = q.Fields(5).AsView();
        if (IsGroupingReply(ref))
            continue;
        if (rows_.size() >= maxRows) {
            q.Close();
            rows_.clear();
            rows_.shrink_to_fit();
            blocks_.clear();
            if (withoutParts)
                withoutParts->clear();
            return false;
        }
        Row& r = rows_.emplace_back();
        r.RowID = q.Fields(0).AsInteger();
        r.SenderClass = cls(q.Fields(7).AsInteger());
        r.ThreadClass = cls(q.Fields(8).AsInteger());
        const std::int64_t date = q.Fields(9).AsInteger();
        r.DateClass = cls(date);
        // Columns 1 to 5 are the first texts; the date's text (if any) last.
        std::string_view texts[TextFields];
        for (int f = Sender; f <= Ref; ++f)
            texts[f] = q.Fields(f + 1).AsView();
        if (date == 1) {
            r.DateIsInteger = true;
            r.DateInteger = q.Fields(6).AsInteger();
        } else if (date == 4) {
            r.DateReal = q.Fields(6).AsFloat();
        } else if (date == 2 || date == 3) {
            texts[DateText] = q.Fields(6).AsView();
        }
        std::size_t bytes = 0;
        for (int f = 0; f < TextFields; ++f) {
            r.Length[f] = static_cast<std::uint32_t>(texts[f].size());
            bytes += texts[f].size();
        }
        char* at = Room(bytes);
        r.Texts = at;
        for (const auto& t : texts) {
            if (!t.empty())
                std::memcpy(at, t.data(), t.size());
            at += t.size();
        }
    }
    q.Close();
    order_.resize(rows_.size());
    for (std::size_t k = 0; k < order_.size(); ++k)
        order_[k] = static_cast<std::uint32_t>(k);
    return true;
}

bool GroupingRows::Less(const Row& a, const Row& b) {
    if (a.SenderClass != b.SenderClass)
        return a.SenderClass < b.SenderClass;
    if (a.SenderClass != Class::Null)
        if (const int c = Text(a, Sender).compare(Text(b, Sender)); c != 0)
            return c < 0;
    if (a.ThreadClass != b.ThreadClass)
        return a.ThreadClass < b.ThreadClass;
    if (a.ThreadClass != Class::Null)
        if (const int c = Text(a, Thread).compare(Text(b, Thread)); c != 0)
            return c < 0;
    if (a.DateClass != b.DateClass)
        return a.DateClass < b.DateClass;
    if (a.DateClass == Class::Number) {
        if (const int c = CompareNumbers(a.DateIsInteger, a.DateInteger, a.DateReal, b.DateIsInteger, b.DateInteger,
                                         b.DateReal);
            c != 0)
            return c < 0;
    } else if (a.DateClass != Class::Null) {
        if (const int c = Text(a, DateText).compare(Text(b, DateText)); c != 0)
            return c < 0;
    }
    return a.RowID < b.RowID;
}

void GroupingRows::Sort(unsigned threads, std::size_t rowsPerThread) {
    const auto less = [this](std::uint32_t a, std::uint32_t b) { return Less(rows_[a], rows_[b]); };
    const std::size_t n = order_.size();
    // Small sets are not worth a thread.
    const std::size_t parts = std::clamp<std::size_t>(n / std::max<std::size_t>(rowsPerThread, 1), 1, std::max(1u, threads));
    std::vector<std::size_t> bounds;
    for (std::size_t p = 0; p <= parts; ++p)
        bounds.push_back(n * p / parts);
    {
        std::vector<std::future<void>> sorts;
        for (std::size_t p = 1; p < parts; ++p)
            sorts.push_back(std::async(std::launch::async, [&, p] {
                std::sort(order_.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                          order_.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
            }));
        std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(bounds[1]), less);
        for (auto& f : sorts)
            f.get();
    }
    // Sorted runs merged pairwise until one is left.
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        std::vector<std::future<void>> merges;
        for (std::size_t p = 0; p + 1 < bounds.size(); p += 2) {
            if (p + 2 < bounds.size()) {
                const auto first = order_.begin() + static_cast<std::ptrdiff_t>(bounds[p]);
                const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]);
                const auto last = order_.begin() + static_cast<std::ptrdiff_t>(bounds[p + 2]);
                merges.push_back(std::async(std::launch::async,
                                            [first, middle, last, less] { std::inplace_merge(first, middle, last, less); }));
                next.push_back(bounds[p + 2]);
            } else {
                next.push_back(bounds[p + 1]);
            }
        }
        for (auto& f : merges)
            f.get();
        bounds.swap(next);
    }
}

bool HeaderPasses::GroupArticles(int workgroupID, const std::string& title, bool deleteHeadersWithoutParts) {
    const auto settings = ctx_.CurrentSettings();
    if (!settings->GroupApply)
        return false;
    ctx_.ProgressKind = ppkGrouping;
    ctx_.Progress(title + ": Grouping articles 0%");

    std::string exclude;
    int threshold = 0, style = 0, charCount = 0;
    try {
        read_->SQL.Clear();
        read_->SQL.Add("select GroupExclude,GroupThreshold,GroupStyle,GroupCharCount from workgroups ");
        read_->SQL.Add("where WorkgroupID=:WorkgroupID");
        read_->ParamByName("WorkgroupID").SetInt(workgroupID);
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
        ctx_.TableFailure("Grouping Articles", "Unable to read WORKGROUPS - possible corruption detected", e.what(),
                          "WORKGROUPS");
        return false;
    }
    const GroupingRule rule = ResolveGroupingRule(exclude, threshold, style, charCount, settings->GroupLevel,
                                                  settings->GroupByChars, settings->GroupCharCount);

    // On the embedded database the rows are read in one plain scan and
    // sorted here (several times faster than its sorter over every header
    // of the workgroup; up to GroupInMemoryRows of them), grouped on
    // several threads, and the keys written by row id, in row order: no
    // index search per row and the table's pages in sequence (the first
    // pass after a large import writes a key into nearly every row).
    Connection& conn = ctx_.Conn();
    const bool embedded = conn.EngineKind() == Engine::ADS;
    // There the scan also finds the headers without parts, deleted in the
    // keys' transaction (they take no part in the grouping).
    const bool deletes = embedded && deleteHeadersWithoutParts;
    std::vector<std::int64_t> withoutParts;
    bool inMemory = false;
    struct KeyWrite {
        std::int64_t rowID = 0;
        const std::string* key = nullptr;
    };
    std::vector<KeyWrite> writes;
    std::vector<std::deque<std::string>> keys;  // of each segment, one a run
    std::vector<const std::string*> keyOf;
    std::vector<std::pair<std::string, std::string>> writesByRef;  // MessageRef, key
    try {
        GroupingRows rows;
        if (embedded)
            inMemory = rows.Read(
                conn, workgroupID, [this] { ctx_.WaitForListAndPurge(); }, deletes ? &withoutParts : nullptr,
                ctx_.Hooks().GroupInMemoryRows);
        if (inMemory) {
            const unsigned threads = GroupingThreads();
            rows.Sort(threads);
            // Segments start where the sender changes.
            std::vector<std::size_t> bounds{0};
            const auto senderAt = [&rows](std::size_t k) {
                return GroupingRows::Text(rows.At(k), GroupingRows::Sender);
            };
            for (unsigned t = 1; t < threads; ++t) {
                std::size_t k = std::max(bounds.back() + 1, rows.Size() * t / threads);
                while (k < rows.Size() && senderAt(k) == senderAt(k - 1))
                    ++k;
                if (k >= rows.Size())
                    break;
                bounds.push_back(k);
            }
            bounds.push_back(rows.Size());
            std::atomic<std::size_t> done{0};
            keys.resize(bounds.size() - 1);
            keyOf.assign(rows.Size(), nullptr);
            std::vector<std::future<void>> segments;
            for (std::size_t p = 0; p + 1 < bounds.size(); ++p)
                segments.push_back(std::async(std::launch::async, GroupSegment, std::cref(rows), bounds[p],
                                              bounds[p + 1], std::cref(rule), std::ref(keys[p]), std::ref(keyOf),
                                              std::ref(done)));
            int lastPercent = 0;
            for (auto& f : segments) {
                while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                    const int percent =
                        static_cast<int>(std::min<std::size_t>(done * 100 / std::max<std::size_t>(rows.Size(), 1), 100));
                    if (percent != lastPercent) {
                        ctx_.Progress(title + ": Grouping articles " + std::to_string(percent) + "%");
                        lastPercent = percent;
                    }
                }
                f.get();
            }
            // In row id order.
            for (std::size_t i = 0; i < rows.Size(); ++i)
                if (keyOf[i])
                    writes.push_back({rows.Read(i).RowID, keyOf[i]});
            if (rows.Size() > 0)
                ctx_.Progress(title + ": Grouping articles 100%");
        } else {
            // Headers without parts go before the grouping, as always.
            if (deletes)
                DeleteHeadersWithoutParts(workgroupID, true);
            const SortFriendlyScan sorting(conn);
            ArticleGrouper grouper(rule, ArticleGrouper::LeaderKey::KeepExisting);
            read_->SQL.Clear();
            read_->SQL.Add("select Count(*) as TotalCount from wgheaders ");
            read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
            read_->SQL.Add("and IsDeleted=0");
            read_->ParamByName("WorkgroupID").SetInt(workgroupID);
            read_->Open();
            const std::int64_t total = read_->Eof() ? 0 : read_->Fields(0).AsInteger();
            read_->Close();

            // Only the head of Reference is needed: a key or the sign of a reply.
            read_->SQL.Clear();
            read_->SQL.Add("select Sender,MessageRef,Subject,substr(Reference,1,255) as Ref from wgheaders ");
            read_->SQL.Add("where WorkgroupID=:WorkgroupID ");
            read_->SQL.Add("and IsDeleted=0 ");
            read_->SQL.Add("order by Sender, ThreadSubject, MsgDate");
            read_->ParamByName("WorkgroupID").SetInt(workgroupID);
            std::int64_t row = 1;
            int lastPercent = 0;
            for (read_->Open(); !read_->Eof(); read_->Next()) {
                const int percent =
                    total > 0 ? static_cast<int>(std::min<std::int64_t>(row * 100 / total, 100)) : 100;
                if (percent != lastPercent) {
                    ctx_.Progress(title + ": Grouping articles " + std::to_string(percent) + "%");
                    lastPercent = percent;
                }
                ++row;
                ctx_.WaitForListAndPurge();
                const std::string_view ref =
                    read_->Fields(3).IsNull() ? std::string_view() : read_->Fields(3).AsView();
                const std::string_view messageRef = read_->Fields(1).AsView();
                const std::string* key =
                    grouper.Next(read_->Fields(0).AsView(), messageRef, read_->Fields(2).AsView(), ref);
                if (key && *key != ref)
                    writesByRef.emplace_back(std::string(messageRef), *key);
            }
            read_->Close();
        }
    } catch (const std::exception& e) {
        read_->Close();
        ctx_.TableFailure("Grouping Articles", "Unable to read WGHEADERS - possible corruption detected", e.what(),
                          "WGHEADERS");
        return false;
    }
    if (writes.empty() && writesByRef.empty() && withoutParts.empty())
        return deletes;
    ctx_.WaitForListAndPurge();
    // The keys are written once the scan is closed, in one transaction.
    try {
        PassTransaction tr(conn);
        if (!withoutParts.empty()) {
            Query remove(conn);
            remove.SQL.Add("delete from wgheaders where rowid=:RowID");
            try {
                for (const std::int64_t id : withoutParts) {
                    remove.ParamByName("RowID").SetInt(id);
                    remove.ExecSQL();
                }
            } catch (const std::exception& e) {
                ctx_.TableFailure("Storing headers", "Unable to cleanup WGHeaders - possible corruption detected",
                                  e.what(), "WGHEADERS");
                return true;
            }
        }
        write_->SQL.Clear();
        write_->SQL.Add("update wgheaders set ");
        write_->SQL.Add("Reference=:GroupID ");
        if (inMemory) {
            if (!std::is_sorted(writes.begin(), writes.end(),
                                [](const KeyWrite& a, const KeyWrite& b) { return a.rowID < b.rowID; }))
                std::sort(writes.begin(), writes.end(),
                          [](const KeyWrite& a, const KeyWrite& b) { return a.rowID < b.rowID; });
            write_->SQL.Add("where rowid=:RowID");
            for (const auto& w : writes) {
                write_->ParamByName("GroupID").SetStringRef(*w.key);
                write_->ParamByName("RowID").SetInt(w.rowID);
                write_->ExecSQL();
            }
        } else {
            write_->SQL.Add("where MessageRef=:MessageID");
            for (const auto& [messageRef, key] : writesByRef) {
                write_->ParamByName("GroupID").SetStringRef(key);
                write_->ParamByName("MessageID").SetStringRef(messageRef);
                write_->ExecSQL();
            }
        }
        tr.Commit();
    } catch (const std::exception& e) {
        ctx_.TableFailure("Grouping Articles", "Unable to update WGHEADERS - possible corruption detected", e.what(),
                          "WGHEADERS");
    }
    return deletes;
}

}  // namespace cvp
