#include "workgroups/MoveToMenu.h"

#include <optional>

#include "core/db/Query.h"
#include "workgroups/Folders.h"

namespace cvp {

namespace {
struct WorkgroupRow {
    std::string Description;
    bool IsFolder = false;
    int MoveTo = 0;
};

std::optional<WorkgroupRow> ReadRow(Connection& gui, int id) {
    Query q(gui);
    q.SQL.Add("select Description, IsFolder, MoveTo from workgroups");
    q.SQL.Add("where WorkgroupID=:W");
    q.ParamByName("W").SetInt(id);
    q.Open();
    std::optional<WorkgroupRow> out;
    if (!q.Eof()) {
        WorkgroupRow r;
        r.Description = q.Fields(0).AsString();
        r.IsFolder = !q.Fields(1).IsNull() && q.Fields(1).AsInteger() == 1;
        r.MoveTo = q.Fields(2).IsNull() ? 0 : static_cast<int>(q.Fields(2).AsInteger());
        out = r;
    }
    q.Close();
    return out;
}

std::string NamedCaption(const std::string& description) { return "M&ove to \"" + description + "\" Folder"; }
}  // namespace

TMoveToMenu GetDefaultSubFolder(Connection& gui, int workgroupID) {
    TMoveToMenu menu;
    menu.DefaultCaption = kNoDefaultFolderCaption;
    for (const TWorkgroupChoice& f : WorkgroupChoices(gui, true)) {
        if (f.WorkgroupID == workgroupID)
            menu.Items.push_back({"[Original Workgroup]", 0});
        else
            menu.Items.push_back({f.Description, f.WorkgroupID});
    }
    int candidate = 0;
    if (auto own = ReadRow(gui, workgroupID)) {
        if (own->IsFolder)
            return menu;
        candidate = own->MoveTo >= 1 ? own->MoveTo : 0;
    }
    if (candidate != 0) {
        // A workgroup default that no longer exists gives none, even when a
        // global default exists.
        if (auto folder = ReadRow(gui, candidate)) {
            menu.DefaultCaption = NamedCaption(folder->Description);
            menu.DefaultFolderID = candidate;
        }
        return menu;
    }
    Query q(gui);
    q.SQL.Add("select WorkgroupID, Description from workgroups");
    q.SQL.Add("where IsFolder=1");
    q.SQL.Add("and IsDefault=1");
    q.Open();
    if (!q.Eof()) {
        menu.DefaultFolderID = static_cast<int>(q.Fields(0).AsInteger());
        menu.DefaultCaption = NamedCaption(q.Fields(1).AsString());
    }
    q.Close();
    return menu;
}

}  // namespace cvp
