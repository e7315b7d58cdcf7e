/*
 * Deletes one message from the database and then its body folder from disk. DirectDelete opens a
 * transaction, lets DirectDeleteRows run the statements and return the folder, commits, and only
 * then hands the folder to DeleteStoredBody, because a removed folder could not come back with a
 * rollback. A caller with its own transaction uses DirectDeleteRows and has to keep the same
 * order.
 */
#include "engine/DirectDelete.h"

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "schema/Schema108.h"

namespace cvp {

namespace {
// Lowercase only: a name with A to F is refused, as is one of 31 or 33 characters.
bool IsMd5Name(const std::string& name) {
    if (name.size() != 32)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
}  // namespace

bool DeleteStoredBody(const std::filesystem::path& bodiesPath, const std::filesystem::path& path) {
    if (bodiesPath.empty() || path.empty())
        return false;
    // A message's folder, or a part file inside one.
    const std::filesystem::path folder = path.extension() == ".cvb" ? path.parent_path() : path;
    // For a .cvb path the parent's name is tested, so a part file lying directly in a bodies
    // folder with an ordinary name is refused.
    if (!IsMd5Name(folder.filename().string()))
        return false;
    return ShellDeleteFile(path.string(), bodiesPath);
}

std::filesystem::path DirectDeleteRows(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                                       const std::filesystem::path& bodiesPath) {
    std::int64_t wg = 0;
    {
        // Must run before the deletes: the header row holds the workgroup that selects the parts
        // table and the body folder.
        Query find(gui);
        find.SQL.Add("select WorkgroupID from wgheaders where MessageRef=:Ref");
        find.ParamByName("Ref").SetString(MessageRef);
        find.Open();
        if (!find.Eof() && !find.Fields(0).IsNull())
            wg = find.Fields(0).AsInteger();
        find.Close();
    }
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
    del("delete from " + PartsTableName(static_cast<int>(wg)) + " where HeaderID=:Ref");
    del("delete from wgheaders where MessageRef=:Ref");
    return bodiesAsFiles && !bodiesPath.empty() ? BodyFolder(bodiesPath, wg, MessageRef) : std::filesystem::path();
}

void DirectDelete(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
                  const std::filesystem::path& bodiesPath) {
    std::filesystem::path folder;
    {
        Transaction t(gui);
        folder = DirectDeleteRows(gui, MessageRef, bodiesAsFiles, bodiesPath);
        t.Commit();
    }
    if (!folder.empty())
        DeleteStoredBody(bodiesPath, folder);
}

}  // namespace cvp
