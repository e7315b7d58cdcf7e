/*
 * Loads the rows of a picker with the remembered choice selected, and writes a changed choice
 * back. A workgroup ID above 0 picks the subscriptions of that workgroup, anything else the
 * workgroups that are no folders. Both functions must get the same ID, because it decides whether
 * a tag is a NewsgroupID or a WorkgroupID.
 */
#include "servers/NewHeadersPicker.h"

#include <algorithm>

#include "core/db/Query.h"

namespace cvp {

std::vector<TPickerRow> LoadPickerRows(Connection& gui, int workgroupId, std::optional<int> focusedNodeTag) {
    std::vector<TPickerRow> rows;
    Query q(gui);
    if (workgroupId > 0) {
        q.SQL.Add("select GroupName, newsgroups.NewsgroupID, GetNewAutoSelect from newsgroups");
        q.SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID");
        q.SQL.Add("where WorkgroupID=:WorkgroupID");
        q.SQL.Add("order by GroupName");
        q.ParamByName("WorkgroupID").SetInt(workgroupId);
    } else {
        q.SQL.Add("select Description, WorkgroupID, GetNewAutoSelect from workgroups");
        q.SQL.Add("where IsFolder=0");
        q.SQL.Add("order by Description");
    }
    // Only a stored 1 selects a row; NULL counts as not selected.
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger()),
                        !q.Fields(2).IsNull() && q.Fields(2).AsInteger() == 1});
    q.Close();

    // The defaults below apply only when nothing is stored, so a choice of several rows comes back
    // unchanged.
    const bool anySelected = std::any_of(rows.begin(), rows.end(), [](const TPickerRow& r) { return r.Selected; });
    if (anySelected || rows.empty())
        return rows;
    if (workgroupId > 0 || !focusedNodeTag) {
        rows.front().Selected = true;
    } else {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TPickerRow& r) { return r.Tag == *focusedNodeTag; });
        if (it != rows.end())
            it->Selected = true;
    }
    return rows;
}

void StorePickerChoice(Connection& gui, int workgroupId, const std::vector<int>& selectedTags) {
    Transaction t(gui);
    Query clear(gui);
    Query set(gui);
    if (workgroupId > 0) {
        clear.SQL.Add("update workgrpdtl set GetNewAutoSelect=0 where WorkgroupID=:WorkgroupID");
        clear.ParamByName("WorkgroupID").SetInt(workgroupId);
        // Every subscription of the newsgroup is marked, as the choice is
        // remembered per newsgroup.
        set.SQL.Add("update workgrpdtl set GetNewAutoSelect=1 where NewsgroupID=:Tag");
    } else {
        clear.SQL.Add("update workgroups set GetNewAutoSelect=0 where IsFolder=0");
        set.SQL.Add("update workgroups set GetNewAutoSelect=1 where WorkgroupID=:Tag");
    }
    // The clear has to run first, or it would wipe the marks just set. With no tags only the clear
    // takes effect, and the next load falls back to its default row.
    clear.ExecSQL();
    for (int tag : selectedTags) {
        // The same statement is run again with a new tag; a tag given twice does no harm.
        set.ParamByName("Tag").SetInt(tag);
        set.ExecSQL();
    }
    t.Commit();
}

}  // namespace cvp
