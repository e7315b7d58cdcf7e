#include "messages/GetArticle.h"

#include "core/base/Ascii.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "messages/ListNeighbours.h"

namespace cvp {

bool GetArticle(Connection& gui, MessageList& rows, std::size_t index, const GetArticleOptions& o,
                const std::string& folderSaveFolder, bool noBold, MessagesHost& host) {
    if (index >= rows.size() || rows.IsDummy(index))
        return false;
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    const std::string ref(rows.MessageRef(index));
    host.LogFile("Message queue request: Adding " + ref + " to precache.");
    std::string saveDir = Trim(o.SaveDir);
    if (saveDir.empty())
        saveDir = Trim(folderSaveFolder);
    try {
        Query q(gui);
        q.SQL.Add("insert into queuedata (MessageID,Priority,Subject,OnHold,SaveDir,SourceOnly,AutoSave,PPSetID)");
        q.SQL.Add("values (:MessageID,:Priority,:Subject,:OnHold,:SaveDir,:SourceOnly,:AutoSave,:PPSetID)");
        q.ParamByName("MessageID").SetString(ref);
        q.ParamByName("Priority").SetInt(o.Priority);
        q.ParamByName("Subject").SetString(rows.Subject(index));
        q.ParamByName("OnHold").SetInt(o.OnHold ? 1 : 0);
        if (saveDir.empty())
            q.ParamByName("SaveDir").SetNull();
        else
            q.ParamByName("SaveDir").SetString(saveDir);
        q.ParamByName("SourceOnly").SetInt(o.SourceOnly ? 1 : 0);
        q.ParamByName("AutoSave").SetInt(o.AutoSave ? 1 : 0);
        q.ParamByName("PPSetID").SetInt(o.PPSetID);
        q.ExecSQL();
    } catch (const DatabaseError& e) {
        if (!e.IsDuplicate()) {
            host.LogError("MessageView", "Message Queue Request", "Insert into precache failed", e.what());
            return false;
        }
        host.LogError("MessageView", "Message Queue Request", "Message-ID already queued", ref);
    }
    StatusFlags f = rows.Flags(index);
    if (f[sfRetrieved] == '0' || f[sfAttachment] != '0') {
        f[sfReadKeep] = WithReadBit(f[sfReadKeep], false);
        f[sfQueued] = '1';
        rows.SetFlags(index, f);
        rows.SetBold(index, !noBold);
    } else {
        f[sfQueued] = '1';
        rows.SetFlags(index, f);
        if (!IsReadChar(f[sfReadKeep]) && !noBold)
            rows.SetBold(index, true);
    }
    return true;
}

}  // namespace cvp
