#include "messages/DirectDelete.h"

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "schema/Schema108.h"

namespace cvp {

void DirectDelete(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                  const std::filesystem::path& bodiesPath) {
    Query find(gui);
    find.SQL.Add("select WorkgroupID from wgheaders where MessageRef=:Ref");
    find.ParamByName("Ref").SetString(MessageRef);
    find.Open();
    if (find.Eof()) {
        find.Close();
        return;
    }
    const std::int64_t wg = find.Fields(0).AsInteger();
    find.Close();
    if (bodiesAsFiles)
        ShellDeleteFile(BodyFolder(bodiesPath, wg, MessageRef).string(), bodiesPath);
    Transaction t(gui);
    auto del = [&](const std::string& sql) {
        Query q(gui);
        q.SQL.Add(sql);
        q.ParamByName("Ref").SetString(MessageRef);
        q.ExecSQL();
    };
    if (!bodiesAsFiles)
        del("delete from wgbodies where HeaderID=:Ref");
    del("delete from wgmessage where HeaderID=:Ref");
    del("delete from wgattach where HeaderID=:Ref");
    if (wg >= 0)
        del("delete from " + PartsTableName(static_cast<int>(wg)) + " where HeaderID=:Ref");
    del("delete from wgheaders where MessageRef=:Ref");
    t.Commit();
}

}  // namespace cvp
