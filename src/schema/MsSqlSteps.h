#pragma once
#include <string>
#include <vector>

#include "schema/MySqlSteps.h"

namespace cvp {

// The SQL Server database: its creation at "44.0" and its branch of the
// upgrade chain from "44.0" to "108.0".

// "CREATE DATABASE [<catalog>]" and the recovery model of a new database.
std::string MsSqlCreateDatabaseStatement(const std::string& catalog);
std::string MsSqlRecoveryStatement(const std::string& catalog);
// Removes a database this program has just created and could not finish.
std::string MsSqlDropDatabaseStatement(const std::string& catalog);

// The thirty tables of "44.0" with their keys and indexes, in creation
// order, then the three import procedures.
std::vector<std::string> MsSqlCreateStatements();

// The steps "44.0" to "108.0" in order (65 steps, "98.0" -> "98.1" among
// them). Step 97.0 -> 98.0 is built per database: see below.
const std::vector<UpgradeStep>& MsSqlUpgradeSteps();

// Step 97.0 -> 98.0: every statement, for the parts tables of the given
// workgroups ("0" first).
std::vector<StepStatement> MsSqlArticleNumberStatements(const std::vector<int>& workgroupIds);

// The look-up of a column's default constraint (one row, field CName, or
// none); table and column must be plain names.
std::string MsSqlDefaultConstraintLookup(const std::string& table, const std::string& column);

// The import procedures in the text a step leaves ("create" for the new
// database; the versions are those that replace them).
enum class MsSqlProcedure { ImportGroupList, ImportHeaders, ImportParts };
std::string MsSqlProcedureText(MsSqlProcedure procedure, int version, bool create);

// The version-row statement of a step ("update settings set ...").
std::string MsSqlWriteVersionStatement(const std::string& version);

}  // namespace cvp
