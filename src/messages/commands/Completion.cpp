/*
 * Marks messages as complete with the parts on hand, both in the database and in the list.
 * CompletionStep does this for one message and opens no transaction; CompleteAndQueue adds the
 * request, and ForceSelectedComplete gathers references from the selection and runs the steps in
 * one CommandBatch. A rollback does not undo the list rows a step has changed, so after an error
 * it is the batch's reload that makes them match again.
 */
#include "messages/commands/Completion.h"

#include <vector>

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "schema/PartsTables.h"

namespace cvp {

int CompletionStep(Connection& gui, MessageList& rows, const std::string& ref) {
    const std::int64_t wg = MessageWorkgroup(gui, ref).value_or(-1);
    if (wg < 0)
        return 0;
    const std::string table = PartsTableName(static_cast<int>(wg));
    std::vector<std::string> parts;
    {
        // The references are read out in full before the updates, which change the very column
        // this query sorts by. Parts numbered 2, 5 and 7 become 1, 2 and 3, and the header then
        // gets 3 for both counts.
        Query q(gui);
        q.SQL.Add("select MessageRef from " + table + " where HeaderID=:Ref order by Part");
        q.ParamByName("Ref").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next())
            parts.push_back(q.Fields(0).AsString());
        q.Close();
    }
    if (parts.empty())
        return 0;
    Query upd(gui);
    upd.SQL.Add("update " + table + " set Part=:Part where MessageRef=:Ref");
    int n = 0;
    for (const auto& part : parts) {
        upd.ParamByName("Part").SetInt(++n);
        upd.ParamByName("Ref").SetString(part);
        upd.ExecSQL();
    }
    // LastAScan keeps when the user accepted the parts: the download that
    // follows takes his count over what the parts' own data announce.
    Query head(gui);
    head.SQL.Add("update wgheaders set Complete=1, TotalParts=:N, AvailParts=:N, LastAScan=:Accepted");
    head.SQL.Add("where MessageRef=:Ref");
    head.ParamByName("N").SetInt(n);
    head.ParamByName("Accepted").SetDateTime(Now());
    head.ParamByName("Ref").SetString(ref);
    head.ExecSQL();
    const std::int64_t row = rows.Find(ref, true);
    if (row >= 0) {
        const auto i = static_cast<std::size_t>(row);
        StatusFlags f = rows.Flags(i);
        f[sfComplete] = '1';
        rows.SetFlags(i, f);
        rows.SetParts(i, n, n);
    }
    return n;
}

void CompleteAndQueue(CommandEnv& env, PrecacheWriter& writer, const std::string& ref, const GetArticleOptions& o) {
    if (CompletionStep(env.Gui, env.Rows(), ref) == 0)
        return;
    const std::int64_t row = env.Rows().Find(ref, true);
    if (row >= 0)
        writer.Request(env.Rows(), static_cast<std::size_t>(row), o);
}

void ForceSelectedComplete(CommandEnv& env) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    if (list.FocusedRow() < 0)
        return;
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    SelectFocusedWhenNone(list);
    const bool hideFiltered = list.FilteredVisibility();
    std::vector<std::string> refs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!list.MessageSelectable(i))
            continue;
        if (!rows.IsDummy(i) && rows.Flags(i)[sfComplete] == '0')
            refs.emplace_back(rows.MessageRef(i));
        const std::size_t d = rows.Descendants(i);
        // An expanded thread counts by its selected rows alone; a collapsed one, or an article
        // group in either state, brings its descendants, which lie directly below it in rows i + 1
        // to i + d.
        if (d == 0 || (rows.Expanded(i) && !rows.IsArticleGroup(i)))
            continue;
        for (std::size_t j = i + 1; j <= i + d; ++j) {
            if (!(hideFiltered && rows.Hidden(j)) && !rows.IsDummy(j) && rows.Flags(j)[sfComplete] == '0')
                refs.emplace_back(rows.MessageRef(j));
            // Deselected so that the outer loop, which comes to these rows next, does not collect
            // them twice.
            rows.SetSelected(j, false);
        }
    }
    const bool progress = refs.size() > 1;
    if (progress)
        ShowProgress("Forcing messages complete...", "", true);
    CommandBatch batch(env, false);
    batch.Run("Force Complete", [&] {
        for (std::size_t k = 0; k < refs.size(); ++k) {
            // After Cancel the function still returns normally, so the steps already done are
            // committed. With 4 messages the bar shows 25, 50, 75 and 100.
            if (progress && !StepProgress("*", "*", static_cast<int>((k + 1) * 100 / refs.size())))
                break;
            CompletionStep(env.Gui, rows, refs[k]);
        }
    });
    if (list.GroupToggle)
        list.SetGroupCounts();
    if (progress)
        CloseProgress();
    env.Repaint();
    list.Env().Viewer->UpdateButtons();
}

}  // namespace cvp
