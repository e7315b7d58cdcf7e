#pragma once
#include <string>

#include "schema/Schema108.h"  // PartsTableName

namespace cvp {

class TDMADS;
class TdmMySQL;

// Creates the workgroup's parts table on the engine in use. Errors are
// swallowed: a table that exists already is left as it is.
// useInnoDB chooses the MariaDB storage engine (the UseInnoDB setting).
void CreatePartsTable(int WorkgroupID, bool useInnoDB);
// Drops it; a missing table is no error.
void DropPartsTable(int WorkgroupID);

// The same on a given module. The embedded engine works on its CreateDB
// connection, connected for the call and closed afterwards; MariaDB on the
// GUI connection's QryUpdate.
void CreatePartsTable(TDMADS& dm, int WorkgroupID);
void DropPartsTable(TDMADS& dm, int WorkgroupID);
void CreatePartsTable(TdmMySQL& dm, int WorkgroupID, bool useInnoDB);
void DropPartsTable(TdmMySQL& dm, int WorkgroupID);

}  // namespace cvp
