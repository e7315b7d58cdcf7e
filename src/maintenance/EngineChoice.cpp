/*
 * Asks which database engine the next start should use and stores the answer as connection keys in
 * the ini file. The radio number of the engine dialog picks the branch: 200 writes its keys at
 * once, while the two server engines first load their stored keys into a field struct, let a
 * dialog edit it and copy the result back. Logins and passwords are deciphered on the way in and
 * enciphered on the way out. A Cancel returns before the write.
 */
#include "maintenance/EngineChoice.h"

#include "core/text/Cipher.h"
#include "schema/ConnectKeys.h"
#include "schema/DataConnect.h"
#include "settings/CipherKeys.h"

namespace cvp {

namespace {
constexpr const char* kConnect = "Connect";
const std::string CR = "\r";

// Returns true so that a branch can end with it. Call it after the keys are written, since it
// tells the user so.
bool Saved(Prompter& prompter) {
    TaskDialog d;
    d.id = kStorageEngineSavedId;
    d.icon = TaskIcon::Information;
    d.instruction = "Database selection saved";
    d.content = "Corvane Pro will use your new database engine selection the next time you start the program.";
    d.commonButtons = kButtonOK;
    prompter.Show(d);
    return true;
}
}  // namespace

TaskDialog StorageEngineDialog(Engine running) {
    TaskDialog d = EngineQuestion(kStorageEngineDialogId);
    // An engine other than the two servers, Engine::None included, preselects 200.
    d.defaultRadio = running == Engine::MySQL ? 201 : running == Engine::MSSQL ? 202 : 200;
    d.footer = "MySQL or Microsoft SQL Server must be installed and running before they can be used with Corvane Pro.";
    return d;
}

bool ChooseStorageEngine(IniFile& ini, Engine running, Prompter& prompter, ParamDialogs& dialogs) {
    const TaskAnswer a = prompter.Show(StorageEngineDialog(running));
    if (a.result != kResultOK)
        return false;
    // A radio of 0 falls back to the preselected one: with SQL Server running it becomes 202.
    const int radio = a.radio ? a.radio : StorageEngineDialog(running).defaultRadio;
    if (radio == 200) {
        WriteAdsConnectKeys(ini);
        return Saved(prompter);
    }
    if (radio == 201) {
        TMySQL p;
        p.Host = ini.ReadString(kConnect, "Host", "");
        p.Port = ini.ReadString(kConnect, "Port", "");
        MySqlParamFields f;
        f.host = p.Host.empty() ? "Localhost" : p.Host;
        f.port = p.Port.empty() ? "3306" : p.Port;
        f.login = DecipherText(LoginCipherKey(), ini.ReadString(kConnect, "Login", ""));
        f.password = DecipherText(PasswordCipherKey(), ini.ReadString(kConnect, "Password", ""));
        f.catalog = ini.ReadString(kConnect, "Catalog", "corvane");
        // The default above does not help when the key is there but empty.
        if (f.catalog.empty())
            f.catalog = "corvane";
        if (!dialogs.GetMySQLParam(f))
            return false;
        p.Host = f.host;
        p.Port = f.port;
        p.Login = EncipherText(LoginCipherKey(), f.login);
        p.Password = EncipherText(PasswordCipherKey(), f.password);
        p.Catalog = f.catalog;
        WriteMySqlConnectKeys(ini, p, true, true);
        return Saved(prompter);
    }
    MsSqlParamFields f;
    const std::string server = ini.ReadString(kConnect, "Server", "");
    if (!server.empty())
        f.server = server;
    f.userID = DecipherText(LoginCipherKey(), ini.ReadString(kConnect, "UserID", ""));
    // The stored password is offered as it is, so that OK without an edit
    // keeps it instead of storing an empty one.
    f.password = DecipherText(PasswordCipherKey(), ini.ReadString(kConnect, "Password", ""));
    const std::string catalog = ini.ReadString(kConnect, "Catalog", "");
    if (!catalog.empty())
        f.catalog = catalog;
    // Any value but "0" turns it on, and so does a missing key.
    f.windowsAuthentication = ini.ReadString(kConnect, "WindowsAuthentication", "1") != "0";
    f.uncBatchPath = ini.ReadString(kConnect, "UNCBatchPath", "");
    try {
        // stoi throws on empty or non-numeric text and on overflow. A number outside 0 to 2, such
        // as 7, is set to 0 below.
        f.provider = std::stoi(ini.ReadString(kConnect, "Provider", "0"));
    } catch (...) {
        f.provider = 0;
    }
    if (f.provider < 0 || f.provider > 2)
        f.provider = 0;
    if (!dialogs.GetMSSQLParameters(f))
        return false;
    TMSSQL p;
    p.Server = f.server;
    p.Catalog = f.catalog;
    p.UserID = EncipherText(LoginCipherKey(), f.userID);
    p.Password = EncipherText(PasswordCipherKey(), f.password);
    p.WindowsAuthentication = f.windowsAuthentication;
    p.UNCBatchPath = f.uncBatchPath;
    p.Provider = f.provider;
    WriteMsSqlConnectKeys(ini, p, true);
    return Saved(prompter);
}

}  // namespace cvp
