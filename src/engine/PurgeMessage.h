#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/db/Connection.h"

namespace cvp {

class KeyBatch;
class MessageJobsDrop;
class Query;

// Sends one message to the Trash: a deletion request in purgedata (JobType
// "PURGEARTICLE" for a message whose body was retrieved, else
// "PURGEHEADER"; PurgeOK false keeps it restorable) and the header marked
// deleted by the user, no longer queued: its download jobs go with it
// (MessageJobsDrop). An existing request for the message is kept; an error
// of the header update reaches the caller. On SQL Server the header is only
// marked (IsDeleted 2) and the delete thread writes the request later.
// Runs on the GUI connection.
void PurgeMessage(Connection& gui, const std::string& MessageRef, const std::string& PurgeType, bool PurgeOK);

// PurgeMessage for many messages of one command: the request statement is
// prepared once and the headers are marked in groups of keys. Flush() (in
// the caller's transaction) writes the marks still gathered.
class PurgeRequests {
public:
    PurgeRequests(Connection& gui, bool purgeOK);
    ~PurgeRequests();
    PurgeRequests(const PurgeRequests&) = delete;
    PurgeRequests& operator=(const PurgeRequests&) = delete;

    void Add(std::string_view messageRef, const std::string& purgeType);
    void Flush();

private:
    bool purgeOK_;
    bool mssql_;
    std::unique_ptr<Query> request_;
    std::unique_ptr<KeyBatch> mark_;
    std::unique_ptr<MessageJobsDrop> jobs_;
};

}  // namespace cvp
