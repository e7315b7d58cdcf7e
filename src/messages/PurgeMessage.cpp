/*
 * Records a message's deletion in the database, by one of two paths chosen by the engine. SQL
 * Server gets a single update whose database errors are dropped. The other engines get a request
 * row first and then the header update, which runs even if the insert was refused, as long as the
 * connection holds.
 */
#include "messages/PurgeMessage.h"

#include "core/base/DateTime.h"
#include "core/db/DatabaseError.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"

namespace cvp {

void PurgeMessage(Connection& gui, const std::string& MessageRef, const std::string& PurgeType, bool PurgeOK) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    if (gui.EngineKind() == Engine::MSSQL) {
        try {
            Query mark(gui);
            mark.SQL.Add("update wgheaders set IsDeleted=:PurgeType");
            mark.SQL.Add("where MessageRef=:MessageID");
            // The parameter shares its name with the function's argument but takes the fixed
            // number 2; PurgeType and PurgeOK play no part on this path.
            mark.ParamByName("PurgeType").SetInt(2);
            mark.ParamByName("MessageID").SetString(MessageRef);
            mark.ExecSQL();
        } catch (const DatabaseError&) {
            // The delete thread's next pass finds the header or not; nothing to undo.
        }
        return;
    }
    try {
        Query request(gui);
        request.SQL.Add("insert into purgedata (JobType,JobParams,PurgeOK) values");
        request.SQL.Add("(:PurgeType,:MessageID,:PurgeOK)");
        request.ParamByName("PurgeType").SetString(PurgeType);
        request.ParamByName("MessageID").SetString(MessageRef);
        request.ParamByName("PurgeOK").SetInt(PurgeOK ? 1 : 0);
        request.ExecSQL();
    } catch (const DatabaseError& e) {
        // A request that already exists stands; the header is marked all the same.
        if (e.IsConnectionLost())
            throw;
    }
    // Outside the try block, so that a failure here is thrown to the caller. Clearing IsQueued in
    // the same statement keeps the header from being both deleted and queued.
    Query mark(gui);
    mark.SQL.Add("update wgheaders set");
    mark.SQL.Add("IsDeleted=1,");
    mark.SQL.Add("HowDeleted=:HowDeleted,");
    mark.SQL.Add("DeleteID=:DeleteID,");
    mark.SQL.Add("IsQueued=0");
    mark.SQL.Add("where MessageRef=:MessageID");
    mark.ParamByName("HowDeleted").SetString("M");
    mark.ParamByName("DeleteID").SetInt(0);
    mark.ParamByName("MessageID").SetString(MessageRef);
    mark.ExecSQL();
}

}  // namespace cvp
