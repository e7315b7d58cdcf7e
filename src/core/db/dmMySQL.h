#pragma once
#include <memory>

#include "core/db/DataModule.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/MySQLTools.h"

namespace cvp {

// The data module of the MariaDB engine ("MySQL"): one connection per role,
// all made from the same parameters (users of the on-demand roles may set
// their own before connecting). The roles that run schema upgrades and
// table maintenance wait longer for a statement (RoleParams).
class TdmMySQL final : public DataModule {
public:
    explicit TdmMySQL(const MariaDbParams& params);
    Engine EngineKind() const override { return Engine::MySQL; }

    // New parameters for every role's next connect.
    void SetParams(const MariaDbParams& params);
    // The parameters a role connects with: GUI (the upgrade, the repair
    // window), CreateDB, DBM, Maint and PowerPurge read for at least
    // kMariaDbLongReadTimeout; the thread roles keep params' time-outs.
    static MariaDbParams RoleParams(Role role, MariaDbParams params);

    MariaDbConnection& MySQL(Role role) const { return static_cast<MariaDbConnection&>(Conn(role)); }
    MariaDbConnection& mySQLDatabaseGUI() const { return MySQL(Role::GUI); }
    MariaDbConnection& mySQLDatabaseT1() const { return MySQL(Role::T1); }
    MariaDbConnection& mySQLDatabaseT3() const { return MySQL(Role::T3); }
    MariaDbConnection& mySQLDatabaseT4() const { return MySQL(Role::T4); }
    MariaDbConnection& mySQLDatabaseT5() const { return MySQL(Role::T5); }
    MariaDbConnection& mySQLDatabaseParser() const { return MySQL(Role::Parser); }
    MariaDbConnection& mySQLDatabaseAttachSave() const { return MySQL(Role::AttachSave); }
    MariaDbConnection& mySQLDatabasePowerPurge() const { return MySQL(Role::PowerPurge); }
    MariaDbConnection& mySQLDatabaseCreateDB() const { return MySQL(Role::CreateDB); }
    MariaDbConnection& mySQLDatabaseDBM() const { return MySQL(Role::DBM); }
    MariaDbConnection& mySQLDatabaseMaint() const { return MySQL(Role::Maint); }

    Query GUIStoreMsg, GUIStoreBody, QrySaveToOutbox, QryApplyGroup;
    Query QryGroupHeaders;
    Query QryCreateDB, QryDBM;
    // Table maintenance: optimize on the power purge's connection, optimize
    // on the maintenance connection, extended repair on the GUI connection.
    TMySQLTools MySQLTools, DBMaintTool, GUIMaintTool;
    // The workgroup query carries this spelling on this engine.
    Query& QryWorkGroups = QryWorkgroups;
};

extern std::unique_ptr<TdmMySQL> dmMySQL;

}  // namespace cvp
