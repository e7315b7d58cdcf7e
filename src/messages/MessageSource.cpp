#include "messages/MessageSource.h"

#include "core/db/Query.h"

namespace cvp {

std::string MessageSourceName(Connection& gui, const std::string& messageRef) {
    Query q(gui);
    q.SQL.Add("select Groupname, wgheaders.WorkgroupID from wgheaders");
    q.SQL.Add("inner join newsgroups on wgheaders.NewsgroupID=newsgroups.NewsgroupID");
    q.SQL.Add("where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(messageRef);
    q.Open();
    std::string source;
    if (!q.Eof())
        source = q.Fields(1).AsInteger() == 0 ? "Imported Message-ID File" : q.Fields(0).AsString();
    q.Close();
    return source;
}

}  // namespace cvp
