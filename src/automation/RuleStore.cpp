/*
 * Maps rules to rows of three tables and back. Reading takes two steps: a join fetches the rule
 * row with its name, then a second query fetches the criteria, which are folded into the same
 * Rule. Writing goes name, criteria, rule row inside one transaction, because the later rows need
 * the filter id that the name row gives. The caller's Rule takes its new ids only after the
 * commit, so a refused or failed write leaves it as it was. SaveRule wraps this with the checks
 * and the folder work, which come before any row is touched.
 */
#include "automation/RuleStore.h"

#include <cmath>

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"

namespace cvp {

namespace {

// Runs one statement that returns no rows. The SQL is added before `bind` is called, so the
// callback can set parameters by name.
void Exec(Connection& c, const std::string& sql, const std::function<void(Query&)>& bind) {
    Query q(c);
    q.SQL.Add(sql);
    bind(q);
    q.ExecSQL();
}

// A null column reads as 0, which the callers take as "off" or "none".
int IntOr0(const Field& f) { return f.IsNull() ? 0 : static_cast<int>(f.AsInteger()); }

// Builds a rule from the row the query stands on, which must come from kRuleSelect since
// FilterName is read too. The criteria are not filled in here; Load and LoadAll add them
// afterwards.
Rule FromRow(const Query& q) {
    Rule r;
    r.RecordID = q.FieldByName("RecordID").AsInteger();
    r.WorkgroupID = IntOr0(q.FieldByName("WorkgroupID"));
    r.NewsgroupID = IntOr0(q.FieldByName("NewsgroupID"));
    r.FilterID = IntOr0(q.FieldByName("FilterID"));
    r.FolderID = IntOr0(q.FieldByName("FolderID"));
    // There is no column for Move: a folder id other than 0 means the rule moves. Write keeps to
    // this by storing 0 when Move is off.
    r.Move = r.FolderID != 0;
    r.AutoQueue = IntOr0(q.FieldByName("AutoQueue")) == 1;
    const int priority = IntOr0(q.FieldByName("Priority"));
    // Only 1 to 9 is accepted. A null reads as 0 and so becomes 5, as does a stored 12.
    r.Priority = priority >= 1 && priority <= 9 ? priority : 5;
    const int trash = IntOr0(q.FieldByName("Trash"));
    // One column holds two flags: 1 gives Delete alone, 2 gives Delete and BodyOnly together, and
    // other values give neither.
    r.Delete = trash == 1 || trash == 2;
    r.BodyOnly = trash == 2;
    r.IgnoreBranch = IntOr0(q.FieldByName("IgnoreBranch")) == 1;
    r.MarkInteresting = IntOr0(q.FieldByName("MarkInteresting")) == 1;
    r.MarkKeep = IntOr0(q.FieldByName("MarkKeep")) == 1;
    r.MarkRead = IntOr0(q.FieldByName("MarkRead")) == 1;
    r.SaveDir = q.FieldByName("SaveDir").IsNull() ? "" : Trim(q.FieldByName("SaveDir").AsView());
    r.QueueAsHold = IntOr0(q.FieldByName("QueueAsHold")) == 1;
    r.SetScore = IntOr0(q.FieldByName("SetScore")) == 1;
    r.ScoreValue = q.FieldByName("ScoreValue").IsNull() ? 0 : q.FieldByName("ScoreValue").AsInteger();
    r.Expires = IntOr0(q.FieldByName("Expires")) == 1;
    const Field exp = q.FieldByName("ExpDate");
    // A null or zero date leaves ExpDate unset, so later code can test the optional alone.
    if (!exp.IsNull() && exp.AsDateTime() > 0)
        r.ExpDate = exp.AsDateTime();
    r.Disabled = IntOr0(q.FieldByName("Disabled")) == 1;
    const Field last = q.FieldByName("LastMatchDate");
    if (!last.IsNull() && last.AsDateTime() > 0)
        r.LastMatchDate = last.AsDateTime();
    // Null stays unset instead of becoming 0, which keeps "no count recorded" apart from a run
    // that matched nothing.
    if (!q.FieldByName("LastMatchCount").IsNull())
        r.LastMatchCount = q.FieldByName("LastMatchCount").AsInteger();
    r.Description = q.FieldByName("FilterName").IsNull() ? "" : Trim(q.FieldByName("FilterName").AsView());
    return r;
}

// The inner join leaves out rule rows whose name row is missing. The text ends with a space so
// that callers can append a where or order clause directly.
constexpr const char* kRuleSelect =
    "select wgautomate.*, autofilters.FilterName from wgautomate "
    "inner join autofilters on autofilters.FilterID=wgautomate.FilterID ";

}  // namespace

// Returns an empty list when the filter has no criteria. Sequence order matters, since each row
// carries the join that ties it to the others.
std::vector<RuleCriterion> RuleStore::Criteria(std::int64_t filterID) {
    std::vector<RuleCriterion> out;
    Query q(gui_);
    q.SQL.Add("select FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue from autofilterdtl");
    q.SQL.Add("where FilterID=:F order by Sequence");
    q.ParamByName("F").SetInt(filterID);
    for (q.Open(); !q.Eof(); q.Next()) {
        RuleCriterion c;
        c.FilterID = q.Fields(0).AsInteger();
        c.Sequence = static_cast<int>(q.Fields(1).AsInteger());
        c.FilterJoin = Trim(q.Fields(2).AsView());
        c.FilterField = Trim(q.Fields(3).AsView());
        c.FilterOp = Trim(q.Fields(4).AsView());
        // Unlike the join, field and operator, the value is not trimmed on reading; Write trims it
        // on the way in.
        c.FilterValue = q.Fields(5).IsNull() ? "" : q.Fields(5).AsString();
        out.push_back(std::move(c));
    }
    return out;
}

// The inner block ends the first query before Criteria opens its own on the same connection. An
// unknown id skips the criteria and returns nullopt.
std::optional<Rule> RuleStore::Load(std::int64_t recordID) {
    std::optional<Rule> r;
    {
        Query q(gui_);
        q.SQL.Add(std::string(kRuleSelect) + "where wgautomate.RecordID=:R");
        q.ParamByName("R").SetInt(recordID);
        q.Open();
        if (!q.Eof())
            r = FromRow(q);
    }
    if (r)
        ApplyCriteria(*r, Criteria(r->FilterID));
    return r;
}

// Collects all rows first and only then reads criteria, one query per rule, so no query is opened
// while the list is still being read.
std::vector<Rule> RuleStore::LoadAll() {
    std::vector<Rule> rules;
    {
        Query q(gui_);
        q.SQL.Add(std::string(kRuleSelect) + "order by wgautomate.RecordID");
        for (q.Open(); !q.Eof(); q.Next())
            rules.push_back(FromRow(q));
    }
    for (Rule& r : rules)
        ApplyCriteria(r, Criteria(r.FilterID));
    return rules;
}

// Every return or throw before tx.Commit() leaves the transaction uncommitted. The name is
// compared and stored trimmed, while the refusal for a new rule quotes the description as given.
std::optional<RuleRefusal> RuleStore::Write(Rule& rule, const std::function<void()>& afterCriteria) {
    const std::string name = Trim(rule.Description);
    Transaction tx(gui_);
    {
        // The name must be free among the listed rules (an orphan name row
        // left by an older version does not count).
        Query q(gui_);
        q.SQL.Add("select count(*) from autofilters inner join wgautomate on wgautomate.FilterID=autofilters.FilterID");
        // The rule's own row is left out of the count, so saving it under its present name, or
        // with only the letter case changed, is not refused. A new rule passes 0 here.
        q.SQL.Add("where lower(autofilters.FilterName)=lower(:N) and wgautomate.RecordID<>:R");
        q.ParamByName("N").SetString(name);
        q.ParamByName("R").SetInt(rule.RecordID);
        q.Open();
        if (q.Fields(0).AsInteger() > 0)
            return rule.RecordID != 0 ? RefusalM12() : RefusalM13(rule.Description);
    }
    // RecordID 0 marks a rule that has not been stored yet; it decides between insert and update
    // for both the name row and the rule row.
    const bool isNew = rule.RecordID == 0;
    std::int64_t filterID = rule.FilterID;
    try {
        if (!isNew) {
            Exec(gui_, "update autofilters set FilterName=:N where FilterID=:F", [&](Query& q) {
                q.ParamByName("N").SetString(name);
                q.ParamByName("F").SetInt(filterID);
            });
        } else {
            Query q(gui_);
            q.SQL.Add("insert into autofilters (FilterName) values (:N)");
            q.ParamByName("N").SetString(name);
            q.ExecSQL();
            filterID = q.LastInsertId();
        }
    } catch (const DatabaseError& e) {
        // The count above sees listed rules only, so the engine can still report a duplicate, for
        // instance against a name row that no rule uses. That becomes the same refusal as a name
        // found by the count; other database errors go on to the caller.
        if (!e.IsDuplicate())
            throw;
        return isNew ? RefusalM13(rule.Description) : RefusalM12();
    }
    // The old criteria are removed as a whole and written again, so a criterion dropped in the
    // editor leaves no row behind and Sequence needs no merging.
    Exec(gui_, "delete from autofilterdtl where FilterID=:F", [&](Query& q) { q.ParamByName("F").SetInt(filterID); });
    // A copy carries the filter id into RuleCriteria, because the caller's rule must not change
    // before the commit.
    Rule written = rule;
    written.FilterID = filterID;
    {
        Query q(gui_);
        q.SQL.Add("insert into autofilterdtl (FilterID,Sequence,FilterJoin,FilterField,FilterOp,FilterValue)");
        q.SQL.Add("values (:F,:S,:J,:Fld,:Op,:V)");
        // One query object serves all criteria. Every parameter is set again on each pass, so no
        // value carries over from the row before.
        for (const RuleCriterion& c : RuleCriteria(written)) {
            q.ParamByName("F").SetInt(filterID);
            q.ParamByName("S").SetInt(c.Sequence);
            q.ParamByName("J").SetString(c.FilterJoin);
            q.ParamByName("Fld").SetString(c.FilterField);
            q.ParamByName("Op").SetString(c.FilterOp);
            q.ParamByName("V").SetString(Trim(c.FilterValue));
            q.ExecSQL();
        }
    }
    // Called with the criteria written but the rule row not yet, so a throw from here tests that
    // both are undone together.
    if (afterCriteria)
        afterCriteria();
    std::int64_t recordID = rule.RecordID;
    {
        Query q(gui_);
        // The insert starts a rule enabled. The update leaves out Disabled, LastMatchDate and
        // LastMatchCount, so editing a rule neither switches it on again nor loses the record of
        // its last run.
        if (isNew) {
            q.SQL.Add("insert into wgautomate (WorkgroupID,NewsgroupID,FilterID,FolderID,AutoQueue,Priority,Trash,");
            q.SQL.Add("IgnoreBranch,MarkInteresting,MarkKeep,MarkRead,SaveDir,QueueAsHold,SetScore,ScoreValue,");
            q.SQL.Add("Expires,ExpDate,Disabled) values (:W,:N,:F,:Fo,:AQ,:P,:T,:IB,:MI,:MK,:MR,:SD,:H,:SS,:SV,:E,:ED,0)");
        } else {
            q.SQL.Add("update wgautomate set WorkgroupID=:W, NewsgroupID=:N, FilterID=:F, FolderID=:Fo, AutoQueue=:AQ,");
            q.SQL.Add("Priority=:P, MarkInteresting=:MI, MarkKeep=:MK, MarkRead=:MR, QueueAsHold=:H, SaveDir=:SD,");
            q.SQL.Add("SetScore=:SS, ScoreValue=:SV, Expires=:E, ExpDate=:ED, Trash=:T, IgnoreBranch=:IB");
            q.SQL.Add("where RecordID=:R");
            q.ParamByName("R").SetInt(recordID);
        }
        q.ParamByName("W").SetInt(rule.WorkgroupID);
        // An all-workgroups rule cannot be tied to one newsgroup, so any newsgroup id is stored as
        // 0.
        q.ParamByName("N").SetInt(rule.WorkgroupID == 0 ? 0 : rule.NewsgroupID);
        q.ParamByName("F").SetInt(filterID);
        // The folder id is dropped when Move is off; otherwise FromRow would read the rule back as
        // a moving one.
        q.ParamByName("Fo").SetInt(rule.Move ? rule.FolderID : 0);
        q.ParamByName("AQ").SetInt(rule.AutoQueue ? 1 : 0);
        q.ParamByName("P").SetInt(rule.Priority);
        q.ParamByName("T").SetInt(rule.Trash());
        // IgnoreBranch is stored only together with Delete.
        q.ParamByName("IB").SetInt(rule.Delete && rule.IgnoreBranch ? 1 : 0);
        q.ParamByName("MI").SetInt(rule.MarkInteresting ? 1 : 0);
        q.ParamByName("MK").SetInt(rule.MarkKeep ? 1 : 0);
        q.ParamByName("MR").SetInt(rule.MarkRead ? 1 : 0);
        q.ParamByName("SD").SetString(Trim(rule.SaveDir));
        q.ParamByName("H").SetInt(rule.QueueAsHold ? 1 : 0);
        q.ParamByName("SS").SetInt(rule.SetScore ? 1 : 0);
        q.ParamByName("SV").SetInt(rule.SetScore ? rule.ScoreValue : 0);
        q.ParamByName("E").SetInt(rule.Expires ? 1 : 0);
        // Only the day is kept: 45500.75 is stored as 45500. A rule that does not expire, or has
        // no date, gets null.
        if (rule.Expires && rule.ExpDate)
            q.ParamByName("ED").SetDateTime(std::floor(*rule.ExpDate));
        else
            q.ParamByName("ED").SetNull();
        q.ExecSQL();
        if (isNew)
            recordID = q.LastInsertId();
    }
    // From here on the rows are permanent, and only now is the caller's rule brought into line
    // with them.
    tx.Commit();
    rule.FilterID = filterID;
    rule.RecordID = recordID;
    // The same clean-up as in the stored row, so the object in memory agrees with what Load would
    // return for the folder and the expiry date.
    if (!rule.Move)
        rule.FolderID = 0;
    if (!rule.Expires)
        rule.ExpDate.reset();
    else if (rule.ExpDate)
        rule.ExpDate = std::floor(*rule.ExpDate);
    return std::nullopt;
}

// The rule row must go last: the first two statements find the filter id through it, and would
// match nothing once it was gone. An unknown id deletes nothing.
void RuleStore::Delete(std::int64_t recordID) {
    Transaction tx(gui_);
    auto bind = [&](Query& q) { q.ParamByName("R").SetInt(recordID); };
    Exec(gui_, "delete from autofilterdtl where FilterID in (select FilterID from wgautomate where RecordID=:R)", bind);
    Exec(gui_, "delete from autofilters where FilterID in (select FilterID from wgautomate where RecordID=:R)", bind);
    Exec(gui_, "delete from wgautomate where RecordID=:R", bind);
    tx.Commit();
}

void RuleStore::SetDisabled(std::int64_t recordID, bool disabled) {
    Exec(gui_, "update wgautomate set Disabled=:D where RecordID=:R", [&](Query& q) {
        q.ParamByName("D").SetInt(disabled ? 1 : 0);
        q.ParamByName("R").SetInt(recordID);
    });
}

// Workgroup 0 is not the same as nullopt: it selects only the rules stored for all workgroups,
// while nullopt changes every row.
void RuleStore::SetDisabledAll(std::optional<int> workgroupID, bool disabled) {
    if (workgroupID)
        Exec(gui_, "update wgautomate set Disabled=:D where WorkgroupID=:W", [&](Query& q) {
            q.ParamByName("D").SetInt(disabled ? 1 : 0);
            q.ParamByName("W").SetInt(*workgroupID);
        });
    else
        Exec(gui_, "update wgautomate set Disabled=:D", [&](Query& q) { q.ParamByName("D").SetInt(disabled ? 1 : 0); });
}

// Overwrites the previous run's date and count; no history of runs is kept.
void RuleStore::RecordRun(std::int64_t recordID, TDateTime when, std::int64_t matches) {
    Exec(gui_, "update wgautomate set LastMatchDate=:D, LastMatchCount=:C where RecordID=:R", [&](Query& q) {
        q.ParamByName("D").SetDateTime(when);
        q.ParamByName("C").SetInt(matches);
        q.ParamByName("R").SetInt(recordID);
    });
}

// Takes the first row found, without an order, so it counts on a criteria set belonging to one
// rule.
std::optional<std::int64_t> RuleStore::RecordOfFilter(std::int64_t filterID) {
    Query q(gui_);
    q.SQL.Add("select RecordID from wgautomate where FilterID=:F");
    q.ParamByName("F").SetInt(filterID);
    q.Open();
    if (q.Eof())
        return std::nullopt;
    return q.Fields(0).AsInteger();
}

namespace {
// The rows of a query of (id, name).
std::vector<RuleStore::Choice> ChoicesOf(Query& q) {
    std::vector<RuleStore::Choice> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return out;
}
}  // namespace

// Folders and workgroups share one table, and IsFolder tells them apart.
std::vector<RuleStore::Choice> RuleStore::Folders() {
    Query q(gui_);
    q.SQL.Add("select WorkGroupID, Description from workgroups where IsFolder=1 order by Description");
    return ChoicesOf(q);
}

std::vector<RuleStore::Choice> RuleStore::Workgroups() {
    Query q(gui_);
    q.SQL.Add("select WorkGroupID, Description from workgroups where IsFolder=0 order by Description");
    return ChoicesOf(q);
}

// Ordering by id after the name gives subscriptions with the same group name a fixed order.
std::vector<RuleStore::Choice> RuleStore::WorkgroupNewsgroups(int workgroupID) {
    Query q(gui_);
    q.SQL.Add("select newsgroups.NewsgroupID, newsgroups.GroupName from workgrpdtl");
    q.SQL.Add("inner join newsgroups on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID");
    q.SQL.Add("where workgrpdtl.WorkgroupID=:W order by newsgroups.GroupName, newsgroups.NewsgroupID");
    q.ParamByName("W").SetInt(workgroupID);
    return ChoicesOf(q);
}

std::optional<int> RuleStore::MessageWorkgroup(const std::string& messageRef) {
    Query q(gui_);
    q.SQL.Add("select WorkgroupID from wgheaders where MessageRef=:M");
    q.ParamByName("M").SetString(messageRef);
    q.Open();
    if (q.Eof())
        return std::nullopt;
    return static_cast<int>(q.Fields(0).AsInteger());
}

// The steps run from cheapest to most lasting: checks, save folder, folder history, rows. The
// folder and history lie outside Write's transaction, so they are already in place if Write then
// refuses the name.
std::optional<RuleRefusal> SaveRule(Connection& gui, Rule& rule, const RuleSaveOptions& o) {
    if (auto refusal = CheckRule(rule))
        return refusal;
    if (!rule.SaveDir.empty()) {
        // The slash is taken off before the folder is created, so the disk, the history and the
        // row all use the same text.
        if (IsAbsoluteTyped(rule.SaveDir)) {
            rule.SaveDir = WithoutTrailingSlash(Trim(rule.SaveDir));
            std::string expanded;
            // A folder that cannot be created stops the save here, before the history or any row
            // is written.
            if (!CreateSaveFolder(rule.SaveDir, o.Today, expanded))
                return RefusalM8(rule.SaveDir);
        }
        if (!o.DataFolder.empty())
            StoreFolderHistory(o.DataFolder, o.History, rule.SaveDir, o.MRULimit);
    }
    return RuleStore(gui).Write(rule, o.AfterCriteria);
}

}  // namespace cvp
