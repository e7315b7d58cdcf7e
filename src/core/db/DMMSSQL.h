#pragma once
#include <memory>

#include "core/db/DataModule.h"
#include "core/db/OdbcConnection.h"

namespace cvp {

// How long a statement of the SQL Server engine may wait for the server:
// the thread roles a few minutes, the roles of long single statements hours
// (TDMMSSQL::RoleParams).
inline constexpr unsigned kMsSqlQueryTimeout = 600;
inline constexpr unsigned kMsSqlLongQueryTimeout = 4 * 3600;

// The data module of the SQL Server engine ("MSSQL"): nine ODBC
// connections (the seven start-up roles, PowerPurge and Optimize; database
// creation uses the GUI connection), all made from the same parameters.
// Reads carry the lock hint "with (NOLOCK)" as the engine's statements do.
class TDMMSSQL final : public DataModule {
public:
    explicit TDMMSSQL(const OdbcParams& params);
    Engine EngineKind() const override { return Engine::MSSQL; }

    // New parameters (connection string) for every role's next connect.
    void SetParams(const OdbcParams& params);
    // The parameters a role connects with: every statement has a time-out
    // (GUI, PowerPurge and Optimize kMsSqlLongQueryTimeout, the others
    // kMsSqlQueryTimeout); a login waits 2 minutes.
    static OdbcParams RoleParams(Role role, OdbcParams params);

    OdbcConnection& Odbc(Role role) const { return static_cast<OdbcConnection&>(Conn(role)); }
    OdbcConnection& adoConnGUI() const { return Odbc(Role::GUI); }
    OdbcConnection& adoConnT1() const { return Odbc(Role::T1); }
    OdbcConnection& adoConnT3() const { return Odbc(Role::T3); }
    OdbcConnection& adoConnT4() const { return Odbc(Role::T4); }
    OdbcConnection& adoConnT5() const { return Odbc(Role::T5); }
    OdbcConnection& adoConnParser() const { return Odbc(Role::Parser); }
    OdbcConnection& adoConnAttachSave() const { return Odbc(Role::AttachSave); }
    OdbcConnection& adoConnPowerPurge() const { return Odbc(Role::PowerPurge); }
    OdbcConnection& adoConnOptimize() const { return Odbc(Role::Optimize); }

    // GUI role
    Query QryGUIStoreMsg, QryGUIStoreBody, QrySaveToOutbox, QryApplyGroup;
    Query QryGUIStoreHeader, QryQueueAdd, QryProfileInsert, QryProfileUpdate;
    // Parser role
    Query QryGroupHeaders;
    // AttachSave role
    Query QryWGAttach, QryUpdatePPSetItems;
    // Optimize role
    Query QryOptimize;
};

extern std::unique_ptr<TDMMSSQL> DMMSSQL;

// The native error numbers of the connection's last failure, each as
// "[n]", in the driver's order ("" for none, and on the other engines).
std::string ADOErrorNumbers(const Connection& connection);

}  // namespace cvp
