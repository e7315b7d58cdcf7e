#pragma once
#include "core/base/DatabaseEngine.h"
#include "core/base/IniFile.h"
#include "core/base/Prompter.h"
#include "schema/ParamDialogs.h"

namespace cvp {

inline constexpr const char* kStorageEngineDialogId = "Storage.SelectEngine";
inline constexpr const char* kStorageEngineSavedId = "Storage.SelectionSaved";

// The engine dialog of the Storage window: radios 200 (embedded), 201
// (MariaDB), 202 (SQL Server), the running engine's preselected.
TaskDialog StorageEngineDialog(Engine running);

// The engine and connection for the next start, written to Database.ini
// [Connect] through the shared writer: the engine dialog, then the chosen
// server engine's parameter dialog (its stored values preset, logins
// deciphered), then "Database selection saved". Nothing is written after a
// Cancel. The stored SQL Server password is kept unless the user edits it,
// and choosing MariaDB stores the catalog of its dialog as well.
// True when a choice was saved. The running connection does not change.
bool ChooseStorageEngine(IniFile& databaseIni, Engine running, Prompter& prompter, ParamDialogs& dialogs);

}  // namespace cvp
