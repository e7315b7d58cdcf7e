/*
 * Builds the rows of the rules list as display text. One joined query reads the rules in list
 * order into a temporary list, and a second pass looks up newsgroup and folder names and composes
 * the action and download texts. The order from the query is kept, since the second pass only
 * fills in rows.
 */
#include "automation/RulesList.h"

#include <cmath>

#include "core/base/Ascii.h"
#include "core/db/Query.h"

namespace cvp {

// Deleting hides everything else: folder, marks and score are shown only when Trash is 0. With
// folder 7 named "Old", marks set and a score of 50, the text is "(S=50) Mark and Move to: Old".
std::string RuleActionSummary(const RuleActionColumns& c) {
    if (c.Trash == 2)
        return c.IgnoreBranch ? "Delete Body, Ignore" : "Delete Body";
    // Any value other than 0 and 2 is shown as a header delete.
    if (c.Trash != 0)
        return c.IgnoreBranch ? "Delete Header, Ignore" : "Delete Header";
    std::string base;
    if (c.FolderID != 0)
        base = (c.Marks ? "Mark and Move to: " : "Move to: ") + c.FolderName;
    else
        base = c.Marks ? "Mark and Leave in Workgroup" : "Leave in Workgroup";
    if (c.SetScore)
        base = "(S=" + std::to_string(c.ScoreValue) + ") " + base;
    return base;
}

// A deleting rule shows "No" even when its AutoQueue column is set.
std::string RuleDownloadText(const RuleActionColumns& c) { return c.Trash == 0 && c.AutoQueue ? "Yes" : "No"; }

namespace {

// The SQL must select one column and name its parameter :I. A missing row and a null name both
// give an empty string.
std::string NameOf(Connection& gui, const char* sql, int id) {
    Query q(gui);
    q.SQL.Add(sql);
    q.ParamByName("I").SetInt(id);
    q.Open();
    return q.Eof() || q.Fields(0).IsNull() ? "" : Trim(q.Fields(0).AsView());
}

}  // namespace

std::vector<RuleListRow> LoadRuleRows(Connection& gui, bool descending, TDateTime now) {
    // Holds the ids and flags needed for the second pass, which runs after the main query is
    // closed.
    struct Raw {
        RuleListRow row;
        RuleActionColumns actions;
        int newsgroupID = 0;
    };
    std::vector<Raw> raws;
    {
        Query q(gui);
        q.SQL.Add("select wgautomate.*, workgroups.Description, autofilters.FilterName from wgautomate");
        q.SQL.Add("inner join autofilters on autofilters.FilterID=wgautomate.FilterID");
        // A left join, so that rules for all workgroups and rules whose workgroup has gone still
        // appear; the inner join above drops rules without a name.
        q.SQL.Add("left join workgroups on workgroups.WorkgroupID=wgautomate.WorkgroupID");
        // Rules for every workgroup have no description: first either way.
        q.SQL.Add(descending ? "order by case when workgroups.Description is null then 0 else 1 end, "
                               "workgroups.Description desc, autofilters.FilterName desc, wgautomate.RecordID desc"
                             : "order by case when workgroups.Description is null then 0 else 1 end, "
                               "workgroups.Description, autofilters.FilterName, wgautomate.RecordID");
        std::int64_t last = -1;
        auto i = [&](const char* n) -> std::int64_t {
            const Field f = q.FieldByName(n);
            return f.IsNull() ? 0 : f.AsInteger();
        };
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::int64_t id = i("RecordID");
            // Skips a repeat of the row just read, which a join can produce. Only neighbours are
            // compared.
            if (id == last)
                continue;
            last = id;
            Raw r;
            r.row.RecordID = id;
            r.row.Enabled = i("Disabled") != 1;
            r.row.WorkgroupID = static_cast<int>(i("WorkgroupID"));
            // Three cases: 0 is the fixed label, a workgroup that no longer exists is blank, and
            // otherwise its description is used.
            r.row.Workgroup = r.row.WorkgroupID == 0 ? "[All Workgroups]"
                              : q.FieldByName("Description").IsNull()
                                  ? ""
                                  : Trim(q.FieldByName("Description").AsView());
            r.row.Rule = Trim(q.FieldByName("FilterName").AsView());
            r.newsgroupID = static_cast<int>(i("NewsgroupID"));
            r.actions.Trash = static_cast<int>(i("Trash"));
            r.actions.IgnoreBranch = i("IgnoreBranch") == 1;
            r.actions.FolderID = static_cast<int>(i("FolderID"));
            r.actions.Marks = i("MarkInteresting") == 1 || i("MarkKeep") == 1 || i("MarkRead") == 1;
            r.actions.SetScore = i("SetScore") == 1;
            r.actions.ScoreValue = i("ScoreValue");
            r.actions.AutoQueue = i("AutoQueue") == 1;
            const Field last = q.FieldByName("LastMatchDate");
            // A null or zero date leaves LastRun empty, so the list can show that no run is
            // recorded.
            if (!last.IsNull() && last.AsDateTime() > 0)
                r.row.LastRun = last.AsDateTime();
            if (!q.FieldByName("LastMatchCount").IsNull())
                r.row.Matches = i("LastMatchCount");
            const Field exp = q.FieldByName("ExpDate");
            // Whole days are compared, so a rule is still valid throughout its last day: with
            // ExpDate 45500, 45500.9 is not expired and 45501.0 is.
            r.row.Expired = i("Expires") == 1 && !exp.IsNull() && std::floor(now) > std::floor(exp.AsDateTime());
            raws.push_back(std::move(r));
        }
    }
    std::vector<RuleListRow> rows;
    for (Raw& r : raws) {
        r.row.Newsgroup = r.newsgroupID == 0 ? "[Any Newsgroup]"
                                             : NameOf(gui, "select GroupName from newsgroups where NewsgroupID=:I",
                                                      r.newsgroupID);
        // The folder name must be filled in before RuleActionSummary is called, as it goes into
        // the text.
        if (r.actions.FolderID != 0)
            r.actions.FolderName =
                NameOf(gui, "select Description from workgroups where WorkgroupID=:I", r.actions.FolderID);
        r.row.Action = RuleActionSummary(r.actions);
        r.row.Download = RuleDownloadText(r.actions);
        rows.push_back(std::move(r.row));
    }
    return rows;
}

}  // namespace cvp
