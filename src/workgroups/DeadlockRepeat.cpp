/*
 * Tells deadlocks from other database errors, so that RepeatOnDeadlock knows when to run work
 * again.
 */
#include "workgroups/DeadlockRepeat.h"

#include "core/base/Ascii.h"
#include "core/db/OdbcConnection.h"

namespace cvp {

bool IsDeadlockError(const DatabaseError& e) {
    return IsMsSqlDeadlock(e) || LowerCaseAscii(e.what()).find("deadlock") != std::string::npos;
}

}  // namespace cvp
