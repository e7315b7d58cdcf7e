/*
 * Reads the workgroups rows flagged as folders into a list, in the order the database sorts
 * Description; a null Description becomes an empty name, others are trimmed, and SQL Server reads
 * without waiting for row locks.
 */
#include "workgroups/SavedFolders.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"

namespace cvp {

std::vector<SavedFolder> LoadSavedFolders(Connection& gui) {
    Query q(gui);
    q.SQL.Add(gui.EngineKind() == Engine::MSSQL ? "select WorkgroupID, Description from workgroups with (NOLOCK)"
                                                 : "select WorkgroupID, Description from workgroups");
    q.SQL.Add("where IsFolder=1");
    q.SQL.Add("order by Description");
    std::vector<SavedFolder> folders;
    for (q.Open(); !q.Eof(); q.Next())
        folders.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).IsNull() ? "" : Trim(q.Fields(1).AsView())});
    q.Close();
    return folders;
}

}  // namespace cvp
