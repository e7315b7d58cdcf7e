#include "messages/commands/Regroup.h"

#include <memory>
#include <string>
#include <vector>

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

// Writes keys in statements of up to kRows headers, whatever their groups:
// "Reference=case MessageRef when :M0 then :G0 ... end" over the same
// Message-IDs. Groups are mostly small (a post alone is a group of its
// own), so batching by key would still leave about one statement a header,
// each a round trip to a server.
class KeyWriter {
public:
    static constexpr std::size_t kRows = 100;
    explicit KeyWriter(Connection& gui) : gui_(gui) {
        refs_.reserve(kRows);
        keys_.reserve(kRows);
    }
    void Add(const std::string& key, std::string_view messageRef) {
        refs_.emplace_back(messageRef);
        keys_.push_back(key);
        if (refs_.size() == kRows)
            Flush();
    }
    void Flush() {
        if (refs_.empty())
            return;
        std::unique_ptr<Query>& q = refs_.size() == kRows ? full_ : tail_;
        if (!q || q->ParamCount() != 2 * refs_.size())
            q = Statement(refs_.size());
        // Parameters in order of first use: M0, G0, M1, G1, ...
        for (std::size_t k = 0; k < refs_.size(); ++k) {
            q->Params(2 * k).SetStringRef(refs_[k]);
            q->Params(2 * k + 1).SetStringRef(keys_[k]);
        }
        q->ExecSQL();
        refs_.clear();
        keys_.clear();
    }

private:
    std::unique_ptr<Query> Statement(std::size_t rows) {
        auto q = std::make_unique<Query>(gui_);
        std::string cases = "update wgheaders set Reference=case MessageRef";
        std::string in = "end where MessageRef in (";
        for (std::size_t k = 0; k < rows; ++k) {
            const std::string n = std::to_string(k);
            cases += " when :M" + n + " then :G" + n;
            in += (k ? ",:M" : ":M") + n;
        }
        q->SQL.Add(cases);
        q->SQL.Add(in + ")");
        return q;
    }

    Connection& gui_;
    std::unique_ptr<Query> full_, tail_;
    std::vector<std::string> refs_;
    std::vector<std::string> keys_;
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
