/*
 * Stores the connection settings of the next start in the Connect section of Database.ini. The two
 * functions for the server engines collect their keys in a list, pass it to the file in one call
 * and then narrow the file's mode; the one for the embedded database blanks the keys it does not
 * use. Values are written as they stand in the parameter structs, so the caller must have
 * enciphered login and password before.
 */
#include "schema/ConnectKeys.h"

#include <filesystem>
#include <vector>

namespace cvp {

namespace {
constexpr const char* kConnect = "Connect";

// The file holds an enciphered login now: only its owner may read it, also
// when an older, wider mode was kept through the rewrite.
void OwnerOnly(const IniFile& ini) {
    // With an error code the call does not throw: the keys are already written by now, and a
    // refused mode change does not undo that.
    std::error_code ec;
    std::filesystem::permissions(ini.FileName(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
}
}  // namespace

void WriteAdsConnectKeys(IniFile& ini) {
    ini.WriteStrings({{kConnect, "Engine", "ADS"},
                      {kConnect, "Host", ""},
                      {kConnect, "Port", ""},
                      {kConnect, "Login", ""},
                      {kConnect, "Password", ""}});
}

void WriteMySqlConnectKeys(IniFile& ini, const TMySQL& p, bool withCatalog, bool withEngine) {
    std::vector<IniWrite> w;
    // The start-up dialogs pass false, since they are reached after the Engine key has been read
    // as this engine.
    if (withEngine)
        w.push_back({kConnect, "Engine", "MySQL"});
    w.push_back({kConnect, "Host", p.Host});
    w.push_back({kConnect, "Port", p.Port});
    w.push_back({kConnect, "Login", p.Login});
    w.push_back({kConnect, "Password", p.Password});
    if (withCatalog)
        w.push_back({kConnect, "Catalog", p.Catalog});
    ini.WriteStrings(w);
    OwnerOnly(ini);
}

void WriteMsSqlConnectKeys(IniFile& ini, const TMSSQL& p, bool withEngine) {
    std::vector<IniWrite> w;
    if (withEngine)
        w.push_back({kConnect, "Engine", "MSSQL"});
    w.push_back({kConnect, "Server", p.Server});
    w.push_back({kConnect, "Catalog", p.Catalog});
    w.push_back({kConnect, "UserID", p.UserID});
    w.push_back({kConnect, "Password", p.Password});
    w.push_back({kConnect, "WindowsAuthentication", p.WindowsAuthentication ? "1" : "0"});
    w.push_back({kConnect, "UNCBatchPath", p.UNCBatchPath});
    w.push_back({kConnect, "Provider", std::to_string(p.Provider)});
    ini.WriteStrings(w);
    OwnerOnly(ini);
}

}  // namespace cvp
