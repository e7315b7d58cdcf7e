// The servers tests' database: the schema on either engine with helpers
// that write the rows the server windows and header jobs read.
#pragma once
#include <optional>
#include <string>

#include "core/db/Query.h"
#include "support/SchemaDb.h"

namespace cvp::test {

class ServersDbTest : public SchemaDbTest {
protected:
    // The first column of the first row as a date-time (0 for NULL or none).
    TDateTime DateOf(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        const TDateTime t = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsDateTime();
        q.Close();
        return t;
    }
    void AddServer(int id, const std::string& name, std::optional<int> disabled = 0) {
        Query q(*conn);
        q.SQL.Add("insert into servers (ServerID, ServerName, ServerAddr, Disabled) values (:I, :N, 'news.example', :D)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("N").SetString(name);
        if (disabled)
            q.ParamByName("D").SetInt(*disabled);
        else
            q.ParamByName("D").SetNull();
        q.ExecSQL();
    }
    void AddGroup(int id, int server, const std::string& name, int isNew = 0) {
        Query q(*conn);
        q.SQL.Add("insert into newsgroups (NewsgroupID, ServerID, GroupName, IsNew) values (:I, :S, :N, :New)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("S").SetInt(server);
        q.ParamByName("N").SetString(name);
        q.ParamByName("New").SetInt(isNew);
        q.ExecSQL();
    }
    void AddWorkgroup(int id, const std::string& description, int isFolder = 0, int autoSelect = 0) {
        Query q(*conn);
        q.SQL.Add("insert into workgroups (WorkGroupID, Description, IsFolder, GetNewAutoSelect)");
        q.SQL.Add("values (:I, :D, :F, :A)");
        q.ParamByName("I").SetInt(id);
        q.ParamByName("D").SetString(description);
        q.ParamByName("F").SetInt(isFolder);
        q.ParamByName("A").SetInt(autoSelect);
        q.ExecSQL();
    }
    // lastUpdate 0: never updated (NULL).
    void Subscribe(int wg, int ng, TDateTime lastUpdate = 0, const std::string& lastHeader = "0",
                   TDateTime lastNewHeader = 0, const std::string& low = "0", const std::string& high = "0",
                   int autoSelect = 0) {
        Query q(*conn);
        q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsgroupID, LastUpdate, LastHeader, LastNewHeader,");
        q.SQL.Add("MessageLow, MessageHigh, GetNewAutoSelect) values (:W, :N, :U, :H, :L, :Lo, :Hi, :A)");
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        if (lastUpdate)
            q.ParamByName("U").SetDateTime(lastUpdate);
        else
            q.ParamByName("U").SetNull();
        q.ParamByName("H").SetString(lastHeader);
        if (lastNewHeader)
            q.ParamByName("L").SetDateTime(lastNewHeader);
        else
            q.ParamByName("L").SetNull();
        q.ParamByName("Lo").SetString(low);
        q.ParamByName("Hi").SetString(high);
        q.ParamByName("A").SetInt(autoSelect);
        q.ExecSQL();
    }
    void AddHeader(const std::string& ref, int wg, int ng, int retrieved = 0, int isDeleted = 0) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID,");
        q.SQL.Add("IsNew, IsRead, IsDeleted, Retrieved) values (:R, 's', 'x@y', 's', :W, :N, 0, 1, 0, :D, :Ret)");
        q.ParamByName("R").SetString(ref);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("D").SetInt(isDeleted);
        q.ParamByName("Ret").SetInt(retrieved);
        q.ExecSQL();
    }
};

}  // namespace cvp::test
