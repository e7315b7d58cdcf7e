#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/db/Connection.h"
#include "core/db/Query.h"

namespace cvp {

// The connection roles: each thread that works on the database uses only
// the connection (and queries) of its role.
enum class Role {
    GUI,         // the GUI thread
    T1,          // thread manager
    T3,          // delete thread
    T4,          // queue thread
    T5,          // cleanup thread
    Parser,      // header parser
    AttachSave,  // attachment thread
    PowerPurge,  // power-purge thread (opened by its user)
    CreateDB,    // database creation, schema upgrade, parts tables (GUI thread; opened by its user)
    Optimize,    // embedded engine / SQL Server maintenance (opened by its user)
    DBM,         // MariaDB database maintenance (opened by its user)
    Maint,       // MariaDB table repair and optimize (opened by its user)
    ListLoad,    // the message list's loader thread (opened by its user)
    Search,      // the header search's scan (opened by its user)
};
inline constexpr std::size_t kRoleCount = 14;

const char* RoleName(Role role);

// The name an engine's module gives the connection of a role ("AdsGUIConnection",
// "mySQLDatabaseGUI", "adoConnGUI"); nullptr where that engine has no such role.
const char* ConnectionName(Engine engine, Role role);

// The roles the start-up connection opens, in its order.
inline constexpr std::array<Role, 7> kStartupRoles = {Role::GUI, Role::T1,     Role::T3,        Role::T4,
                                                      Role::T5,  Role::Parser, Role::AttachSave};

// One engine's data module: the connections of its roles and the named
// queries that every engine has. Engine modules add their own queries and
// set the statements. One instance exists while the program runs.
class DataModule {
public:
    // Makes the connection of a role under its name (ConnectionName).
    using ConnectionFactory = std::function<std::unique_ptr<Connection>(Role, const char* name)>;

    virtual ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    virtual Engine EngineKind() const = 0;
    bool HasRole(Role role) const { return conns_[Index(role)] != nullptr; }
    // Throws std::logic_error when the engine has no such role.
    Connection& Conn(Role role) const;

    // Opens the seven start-up roles in order (an error leaves the rest closed).
    void ConnectStartupRoles();
    void DisconnectStartupRoles() noexcept;
    void DisconnectAll() noexcept;

private:
    static std::size_t Index(Role r) { return static_cast<std::size_t>(r); }
    std::array<std::unique_ptr<Connection>, kRoleCount> conns_;

protected:
    // Makes a connection for every role the engine has.
    DataModule(Engine engine, const ConnectionFactory& make);

    // Gives every role's connection (of type C) the parameters `role`
    // makes of `params` for it, for their next connect.
    template <class C, class P>
    void SetRoleParams(const P& params, P (*role)(Role, P)) {
        for (std::size_t k = 0; k < kRoleCount; ++k)
            if (const Role r = static_cast<Role>(k); HasRole(r))
                static_cast<C&>(Conn(r)).SetParams(role(r, params));
    }

public:
    // GUI role
    Query QryUpdate, QryWorkgroups, QryWorkGrpDtl, QryHeaders, QryParts, QryBrowseTrash, QryDLFiles;
    Query QryServers, QryStatus, QryWGSelect, QryNGSelect, QryKillFilters, QryOutbox, QryProfiles, QryBody;
    Query QryHeaderMark, QryHeaderDel, QryGUILog;
    // T1 role (thread manager)
    Query QryThread1Read, QryThread1XRead, QryThread1Write, QryStoreBody1, QryStoreMsg1;
    Query QryT1Server, QryT1Log, QryT1CommLog;
    // T3 role (delete thread)
    Query QryThread3Read, QryThread3Write, QryT3Queue, QryT3Log;
    // T4 role (queue thread)
    Query QryThread4Read, QryThread4ReadX, QryThread4Write, QryT4Queue, QryT4Log, QryQueueInsert;
    // T5 role (cleanup thread)
    Query QryThread5Read, QryThread5XRead, QryJanitorRead, QryThread5Write, QryJanitorWrite, QryT5Log;
    // Parser role
    Query QryParserRead, QryParserGetParts, QryParserWrite, QryParserAddHeader, QryParserUpdStatus;
    // AttachSave role
    Query QryAttachSaveRead, QryAttachSaveParts, QryAttachSaveWrite, QryAttachSaveBody, QryAttachSaveLog;
    // PowerPurge role
    Query QryPowerPurgeRead, QryPowerPurgeWrite;

protected:
    // Sets a query's statement lines.
    static void Lines(Query& q, std::initializer_list<const char*> lines);
    // The statements that read the same on the embedded engine and MariaDB.
    void SetCommonStatements();
};

// The module of the engine in use (DMADS, dmMySQL or DMMSSQL), nullptr before the
// start-up connection made one.
DataModule* ActiveDataModule();

// The GUI connection of the module in use; nullptr while there is none
// (before the start-up connection made a module).
Connection* GuiConnection();
// The same for code that cannot go on without it: throws DatabaseError
// (CannotConnect, "No database is connected") where GuiConnection() is null.
Connection& RequireGuiConnection();

}  // namespace cvp
