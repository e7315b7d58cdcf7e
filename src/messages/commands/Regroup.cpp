#include "messages/commands/Regroup.h"

#include "core/base/Progress.h"
#include "core/db/Query.h"
#include "core/text/ArticleGroups.h"

namespace cvp {

std::optional<int> RegroupWorkgroupID(const std::optional<NavigatorNode>& focused, const MessageListController& list) {
    if (!focused) {
        if (list.GroupOpen && !list.FolderViewActive && list.CurrentWorkgroupID > 0)
            return list.CurrentWorkgroupID;
        return std::nullopt;
    }
    int tag = 0;
    switch (focused->Level) {
        case 0: tag = focused->NodeTag; break;
        case 1: tag = focused->ParentTag; break;
        case 2: tag = focused->GrandparentTag; break;
        default: tag = 0; break;
    }
    if (tag < 0)
        return std::nullopt;
    return tag;
}

namespace {

std::int64_t PragmaValue(Connection& gui, const std::string& name) {
    Query q(gui);
    q.SQL.Add("PRAGMA " + name);
    q.Open();
    const std::int64_t v = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return v;
}

}  // namespace

RegroupTuning::RegroupTuning(Connection& gui) : gui_(gui) {
    if (gui.EngineKind() != Engine::ADS || gui.InTransaction())
        return;
    try {
        cacheSize_ = PragmaValue(gui, "cache_size");
        tempStore_ = PragmaValue(gui, "temp_store");
        gui.ExecRaw("PRAGMA cache_size=-262144");
        gui.ExecRaw("PRAGMA temp_store=MEMORY");
        tuned_ = true;
    } catch (const std::exception&) {
        // Only speed depends on it.
    }
}

RegroupTuning::~RegroupTuning() {
    if (!tuned_)
        return;
    try {
        gui_.ExecRaw("PRAGMA cache_size=" + std::to_string(cacheSize_));
        gui_.ExecRaw("PRAGMA temp_store=" + std::to_string(tempStore_));
    } catch (const std::exception&) {
    }
}

namespace {

GroupingRule ReadRule(Connection& gui, int workgroupID, const Settings& options) {
    Query q(gui);
    q.SQL.Add("select GroupExclude,GroupThreshold,GroupStyle,GroupCharCount from workgroups");
    q.SQL.Add("where WorkgroupID=:WG");
    q.ParamByName("WG").SetInt(workgroupID);
    q.Open();
    std::string exclude;
    int threshold = 0, style = 0, charCount = 0;
    if (!q.Eof()) {
        exclude = q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
        threshold = q.Fields(1).IsNull() ? 0 : static_cast<int>(q.Fields(1).AsInteger());
        style = q.Fields(2).IsNull() ? 0 : static_cast<int>(q.Fields(2).AsInteger());
        charCount = q.Fields(3).IsNull() ? 0 : static_cast<int>(q.Fields(3).AsInteger());
    }
    q.Close();
    return ResolveGroupingRule(std::move(exclude), threshold, style, charCount, options.GroupLevel,
                               options.GroupByChars, options.GroupCharCount);
}

// Writes keys: the members of one group come one after the other, so they
// go in statements of up to kBatch Message-IDs that share one key.
class KeyWriter {
public:
    static constexpr std::size_t kBatch = 32;
    explicit KeyWriter(Connection& gui) : one_(gui), many_(gui) {
        one_.SQL.Add("update wgheaders set");
        one_.SQL.Add("Reference=:GroupID");
        one_.SQL.Add("where MessageRef=:MessageID");
        many_.SQL.Add("update wgheaders set");
        many_.SQL.Add("Reference=:GroupID");
        std::string in = "where MessageRef in (";
        for (std::size_t k = 0; k < kBatch; ++k)
            in += (k ? ",:M" : ":M") + std::to_string(k);
        many_.SQL.Add(in + ")");
        for (std::size_t k = 0; k < kBatch; ++k)
            names_.push_back("M" + std::to_string(k));
    }
    void Add(const std::string& key, std::string_view messageRef) {
        if (key != key_)
            Flush();
        key_ = key;
        refs_.emplace_back(messageRef);
        if (refs_.size() == kBatch) {
            many_.ParamByName("GroupID").SetString(key_);
            for (std::size_t k = 0; k < kBatch; ++k)
                many_.ParamByName(names_[k]).SetString(refs_[k]);
            many_.ExecSQL();
            refs_.clear();
        }
    }
    void Flush() {
        for (const std::string& ref : refs_) {
            one_.ParamByName("GroupID").SetString(key_);
            one_.ParamByName("MessageID").SetString(ref);
            one_.ExecSQL();
        }
        refs_.clear();
    }

private:
    Query one_, many_;
    std::vector<std::string> names_;
    std::string key_;
    std::vector<std::string> refs_;
};

}  // namespace

RegroupCounts RegroupArticles(Connection& gui, int workgroupID, const Settings& options) {
    // Unlike the import's pass, a run's first post always gets a fresh key.
    ArticleGrouper grouper(ReadRule(gui, workgroupID, options), ArticleGrouper::LeaderKey::Fresh);

    Query count(gui);
    count.SQL.Add("select Count(*) as RecCount from wgheaders where WorkgroupID=:WG and IsDeleted=0");
    count.ParamByName("WG").SetInt(workgroupID);
    count.Open();
    const std::int64_t total = count.Eof() ? 0 : count.Fields(0).AsInteger();
    count.Close();

    // Only the head of Reference matters: a key or the sign of a reply.
    Query rows(gui);
    rows.SQL.Add("select Sender,MessageRef,Subject,substr(Reference,1,255) as Ref from wgheaders");
    rows.SQL.Add("where WorkgroupID=:WG and IsDeleted=0");
    rows.SQL.Add("order by Sender, ThreadSubject");
    rows.ParamByName("WG").SetInt(workgroupID);
    KeyWriter writer(gui);
    RegroupCounts out;
    int shown = -1;
    for (rows.Open(); !rows.Eof(); rows.Next()) {
        ++out.Rows;
        // Headers added since the count can make it 0 (or smaller than the
        // rows): then the bar makes no step, or stays full.
        if (total > 0) {
            const int percent = static_cast<int>(std::min<std::int64_t>(out.Rows * 100 / total, 100));
            if (percent != shown) {
                StepProgress("*", "*", percent);
                shown = percent;
            }
        }
        const std::string_view ref = rows.Fields(3).IsNull() ? std::string_view() : rows.Fields(3).AsView();
        const std::string_view messageRef = rows.Fields(1).AsView();
        const std::string* key = grouper.Next(rows.Fields(0).AsView(), messageRef, rows.Fields(2).AsView(), ref);
        if (!key)
            continue;
        ++out.Grouped;
        if (*key == ref)
            continue;  // already right; writing it again would change nothing
        writer.Add(*key, messageRef);
    }
    rows.Close();
    writer.Flush();
    return out;
}

void RegroupCommand(CommandEnv& env) {
    const std::optional<int> workgroup = RegroupWorkgroupID(env.List.Env().Navigator->FocusedNode(), env.List);
    if (!workgroup) {
        Inform("CannotRegroup", "Cannot regroup articles",
               "You must first open a Workgroup in order to regroup articles.");
        return;
    }
    struct Progress {
        Progress() { ShowProgress("Applying group identifiers...", "Please wait...", false); }
        ~Progress() { CloseProgress(); }
    };
    bool done = false;
    {
        Progress progress;
        RegroupTuning tuning(env.Gui);
        CommandBatch batch(env, false);
        done = batch.Run("Regroup Articles", [&] { RegroupArticles(env.Gui, *workgroup, *env.Options); });
    }
    // A failed batch has reloaded the list already.
    if (done && env.List.GroupOpen)
        env.List.Refresh();
}

}  // namespace cvp
