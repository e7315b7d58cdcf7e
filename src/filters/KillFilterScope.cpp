/*
 * Looks up the workgroup and newsgroup a message's header is filed under, by its MessageRef.
 */
#include "filters/KillFilterScope.h"

#include "core/db/Query.h"

namespace cvp {

std::optional<KillFilterScope> MessageKillScope(Connection& gui, const std::string& messageRef) {
    Query q(gui);
    q.SQL.Add("select WorkgroupID, NewsgroupID from wgheaders where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(messageRef);
    q.Open();
    std::optional<KillFilterScope> out;
    // The first row alone is used; a NULL column counts as 0.
    if (!q.Eof())
        out = KillFilterScope{q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger(),
                              q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger()};
    q.Close();
    return out;
}

}  // namespace cvp
