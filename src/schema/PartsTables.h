#pragma once
#include <string>

#include "schema/Schema108.h"  // PartsTableName

namespace cvp {

class TDMADS;
class TdmMySQL;

// Creates the workgroup's parts table on the engine in use; a table that
// exists already is left as it is. Throws DatabaseError when the table
// cannot be made (or no module is open), so that no workgroup is left
// without its table unnoticed. useInnoDB chooses the MariaDB storage
// engine (the UseInnoDB setting).
//
// Relative to a transaction open on the GUI connection (the one that adds
// the workgroup's row):
//  - embedded engine: the table is made inside that transaction, on the GUI
//    connection, and is committed or rolled back with it; without one it is
//    made in a transaction of its own on the CreateDB connection, connected
//    for the call and closed afterwards.
//  - MariaDB: a table change would commit that transaction, so the table is
//    made in a session of its own (the CreateDB connection, connected for
//    the call); it is there at once and stays when the transaction is
//    rolled back, an empty table that a later creation keeps. Without an
//    open transaction the GUI connection's QryUpdate makes it.
void CreatePartsTable(int WorkgroupID, bool useInnoDB);

// The MariaDB storage engine of tables made while the program runs: the
// start-up sets it from the "-innodb" switch (InnoDB until then).
void SetPartsTablesUseInnoDB(bool useInnoDB);
bool PartsTablesUseInnoDB();
// Drops it on the same connection as CreatePartsTable; errors are
// swallowed (a missing table is no error).
void DropPartsTable(int WorkgroupID);

// The statement that copies parts rows of `from` (alias p) chosen by
// `where` into `to`, column by column by name, leaving out each part the
// target holds already (its MessageRef is the key).
std::string CopyPartsSql(const std::string& from, const std::string& to, const std::string& where);

// The same on a given module.
void CreatePartsTable(TDMADS& dm, int WorkgroupID);
void DropPartsTable(TDMADS& dm, int WorkgroupID);
void CreatePartsTable(TdmMySQL& dm, int WorkgroupID, bool useInnoDB);
void DropPartsTable(TdmMySQL& dm, int WorkgroupID);

}  // namespace cvp
