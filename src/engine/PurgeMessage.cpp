/*
 * Moves messages to the Trash by marking their headers deleted and dropping their jobs, with a
 * purge request inserted first on engines other than SQL Server. PurgeRequests sends each request
 * at once but gathers the header marks by key, so Add must be followed by Flush inside the same
 * transaction; PurgeMessage does this for a single message.
 */
#include "engine/PurgeMessage.h"

#include <optional>

#include "core/base/DateTime.h"
#include "core/db/DatabaseError.h"
#include "core/db/KeyBatch.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "services/JobServices.h"

namespace cvp {

PurgeRequests::PurgeRequests(Connection& gui, bool purgeOK)
    : purgeOK_(purgeOK), mssql_(gui.EngineKind() == Engine::MSSQL), jobs_(std::make_unique<MessageJobsDrop>(gui)) {
    // On SQL Server request_ stays null, so Add must test mssql_ before using it.
    if (mssql_) {
        mark_ = std::make_unique<KeyBatch>(gui, "update wgheaders set IsDeleted=:PurgeType where", "MessageRef");
        mark_->SetHeadInt("PurgeType", 2);
        return;
    }
    request_ = std::make_unique<Query>(gui);
    request_->SQL.Add("insert into purgedata (JobType,JobParams,PurgeOK) values");
    request_->SQL.Add("(:PurgeType,:MessageID,:PurgeOK)");
    mark_ = std::make_unique<KeyBatch>(
        gui, "update wgheaders set IsDeleted=1, HowDeleted=:HowDeleted, DeleteID=:DeleteID, IsQueued=0 where",
        "MessageRef");
    mark_->SetHeadString("HowDeleted", "M");
    mark_->SetHeadInt("DeleteID", 0);
    mark_->InRowidOrder("wgheaders");
}

// Defined here because the header only forward-declares the classes behind the unique_ptr members,
// and deleting them needs their full types.
PurgeRequests::~PurgeRequests() = default;

void PurgeRequests::Add(std::string_view messageRef, const std::string& purgeType) {
    if (!mssql_) {
        try {
            request_->ParamByName("PurgeType").SetString(purgeType);
            request_->ParamByName("MessageID").SetString(messageRef);
            request_->ParamByName("PurgeOK").SetInt(purgeOK_ ? 1 : 0);
            // Runs before the header is marked, so an error other than a duplicate leaves this
            // message out of both batches.
            request_->ExecSQL();
        } catch (const DatabaseError& e) {
            // A request that already exists stands; the header is marked all
            // the same. Anything else ends the caller's transaction: going on
            // would commit half of the command in autocommit.
            if (!e.IsDuplicate())
                throw;
        }
        mark_->Add(messageRef);
        jobs_->Add(messageRef);
        return;
    }
    mark_->Add(messageRef);
    jobs_->Add(messageRef);
}

void PurgeRequests::Flush() {
    mark_->Flush();
    jobs_->Flush();
}

void PurgeMessage(Connection& gui, const std::string& MessageRef, const std::string& PurgeType, bool PurgeOK) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    // The header and its jobs go together.
    std::optional<Transaction> t;
    // Inside a caller's transaction none is opened and nothing is committed here; the caller
    // decides when the changes become final.
    if (!gui.InTransaction())
        t.emplace(gui);
    PurgeRequests requests(gui, PurgeOK);
    requests.Add(MessageRef, PurgeType);
    // Must come before the commit, or marks still gathered would fall outside the transaction.
    requests.Flush();
    if (t)
        t->Commit();
}

}  // namespace cvp
