#pragma once
#include <string>

#include "core/db/Connection.h"

namespace cvp {

// Where a message came from, for the subject hint: its newsgroup's name, or
// "Imported Message-ID File" for a message of the import workgroup (0);
// empty when the message has no header row.
std::string MessageSourceName(Connection& gui, const std::string& messageRef);

}  // namespace cvp
