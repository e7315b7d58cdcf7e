#pragma once
#include "core/base/IniFile.h"
#include "schema/DataConnect.h"

namespace cvp {

// The [Connect] keys of Database.ini that name the engine of the next start
// and its connection. One writer for the start-up connection and the
// Storage window, so that both store the same keys the same way; each call
// rewrites the file once.

// "ADS" with empty Host, Port, Login and Password; the server engines'
// other keys stay.
void WriteAdsConnectKeys(IniFile& ini);
// Host, Port, Login and Password as given (Login and Password enciphered),
// Catalog too when withCatalog; Engine "MySQL" when withEngine.
void WriteMySqlConnectKeys(IniFile& ini, const TMySQL& params, bool withCatalog, bool withEngine);
// Server, Catalog, UserID, Password (enciphered), WindowsAuthentication
// "1"/"0", UNCBatchPath and Provider; Engine "MSSQL" when withEngine.
void WriteMsSqlConnectKeys(IniFile& ini, const TMSSQL& params, bool withEngine);

}  // namespace cvp
