#pragma once
#include <string>

#include "core/db/Connection.h"

namespace cvp {

// Sends one message to the Trash: a deletion request in purgedata (JobType
// "PURGEARTICLE" for a message whose body was retrieved, else
// "PURGEHEADER"; PurgeOK false keeps it restorable) and the header marked
// deleted by the user. An existing request for the message is kept; an
// error of the header update reaches the caller. On SQL Server the header is
// only marked (IsDeleted 2) and the delete thread writes the request later.
// Runs on the GUI connection.
void PurgeMessage(Connection& gui, const std::string& MessageRef, const std::string& PurgeType, bool PurgeOK);

}  // namespace cvp
