#include "workgroups/MoveFolders.h"

#include "core/db/Query.h"
#include "workgroups/Folders.h"

namespace cvp {

TMoveFolderList LoadMoveFolders(Connection& gui, const TMoveContext& ctx) {
    TMoveFolderList out;
    int candidate = -1;
    const bool original = ctx.FolderViewActive || ctx.FromQueue;
    if (original) {
        out.Entries.push_back({std::string("0") + kOriginalWorkgroup, 0});
        out.WorkgroupButtonsEnabled = false;
        candidate = 0;
    }
    for (const TWorkgroupChoice& f : WorkgroupChoices(gui, true)) {
        const bool isDefault = f.WorkgroupID == ctx.DefaultMoveFolderID;
        if (isDefault)
            candidate = static_cast<int>(out.Entries.size());
        out.Entries.push_back({(isDefault ? "1" : "0") + f.Description, f.WorkgroupID});
    }
    if (out.Entries.empty())
        return out;
    out.OkEnabled = true;
    if (ctx.FolderViewActive && !ctx.FromQueue) {
        out.Selected = 0;
    } else if (ctx.SelectLast && !ctx.LastUsedFolder.empty()) {
        out.Selected = 0;
        for (std::size_t i = 0; i < out.Entries.size(); ++i)
            if (out.Entries[i].DisplayText() == ctx.LastUsedFolder) {
                out.Selected = static_cast<int>(i);
                break;
            }
    } else if (ctx.SelectLast) {
        out.Selected = 0;
    } else {
        out.Selected = candidate;
    }
    return out;
}

void SetGlobalDefaultFolder(Connection& gui, int folderID) {
    Transaction t(gui);
    Query clear(gui);
    clear.SQL.Add("update workgroups set IsDefault=0");
    clear.SQL.Add("where IsDefault=1");
    clear.ExecSQL();
    Query set(gui);
    set.SQL.Add("update workgroups set IsDefault=1");
    set.SQL.Add("where WorkgroupID=:W");
    set.ParamByName("W").SetInt(folderID);
    set.ExecSQL();
    t.Commit();
}

void SetWorkgroupMoveTo(Connection& gui, int workgroupID, int folderID) {
    Query q(gui);
    q.SQL.Add("update workgroups set MoveTo=:F");
    q.SQL.Add("where WorkgroupID=:W");
    q.ParamByName("F").SetInt(folderID);
    q.ParamByName("W").SetInt(workgroupID);
    q.ExecSQL();
}

}  // namespace cvp
