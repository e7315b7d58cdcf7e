/*
 * Builds one engine's set of database connections, one slot per role, and binds the named queries
 * to the connections of their roles. A name table decides which roles an engine has: a role
 * without a name gets no connection, and asking for it throws. The constructor itself connects
 * nothing; the start-up roles are opened by a later call. The statement texts that engines can
 * share are filled in by a separate step for the engine modules. Free functions pick the module of
 * the engine in use and its GUI connection, either of which may not exist yet.
 */
#include "core/db/DataModule.h"

#include <stdexcept>

#include "core/db/DMADS.h"
#include "core/db/DMMSSQL.h"
#include "core/db/dmMySQL.h"

namespace cvp {

// The switch has no default, so a value outside the enum falls through to "?" instead of a null
// pointer; Conn() can therefore append the result to its error text unchecked.
const char* RoleName(Role role) {
    switch (role) {
        case Role::GUI: return "GUI";
        case Role::T1: return "T1";
        case Role::T3: return "T3";
        case Role::T4: return "T4";
        case Role::T5: return "T5";
        case Role::Parser: return "Parser";
        case Role::AttachSave: return "AttachSave";
        case Role::PowerPurge: return "PowerPurge";
        case Role::CreateDB: return "CreateDB";
        case Role::Optimize: return "Optimize";
        case Role::DBM: return "DBM";
        case Role::Maint: return "Maint";
        case Role::ListLoad: return "ListLoad";
        case Role::Search: return "Search";
    }
    return "?";
}

// The table is indexed by the role's numeric value, so its rows must stay in the order of the
// enum. Role::Optimize is 9 and picks the tenth row, which gives "AdsOptimizeConn" for ADS and
// nullptr for MySQL. A role added to the enum and to kRoleCount without a row here would read as
// nullptr for every engine, because missing array elements are zero-initialised.
const char* ConnectionName(Engine engine, Role role) {
    struct Names {
        const char* ads;
        const char* mySql;
        const char* msSql;
    };
    // By Role; nullptr: the engine has no such connection.
    static constexpr Names kNames[kRoleCount] = {
        {"AdsGUIConnection", "mySQLDatabaseGUI", "adoConnGUI"},
        {"AdsT1Connection", "mySQLDatabaseT1", "adoConnT1"},
        {"AdsT3Connection", "mySQLDatabaseT3", "adoConnT3"},
        {"AdsT4Connection", "mySQLDatabaseT4", "adoConnT4"},
        {"AdsT5Connection", "mySQLDatabaseT5", "adoConnT5"},
        {"AdsParserConnection", "mySQLDatabaseParser", "adoConnParser"},
        {"AdsAttachSaveConnection", "mySQLDatabaseAttachSave", "adoConnAttachSave"},
        {"AdsPowerPurgeConn", "mySQLDatabasePowerPurge", "adoConnPowerPurge"},
        {"AdsCreateDBConn", "mySQLDatabaseCreateDB", nullptr},  // SQL Server creates on the GUI connection
        {"AdsOptimizeConn", nullptr, "adoConnOptimize"},
        {nullptr, "mySQLDatabaseDBM", nullptr},
        {nullptr, "mySQLDatabaseMaint", nullptr},
        {"AdsListLoadConn", "mySQLDatabaseListLoad", "adoConnListLoad"},
        {"AdsSearchConn", "mySQLDatabaseSearch", "adoConnSearch"},
    };
    const Names& n = kNames[static_cast<std::size_t>(role)];
    switch (engine) {
        case Engine::ADS: return n.ads;
        case Engine::MySQL: return n.mySql;
        case Engine::MSSQL: return n.msSql;
        default: return nullptr;
    }
}

namespace {
// The connections must exist before the queries bound to them are built;
// the base's first member is filled by this helper.
std::array<std::unique_ptr<Connection>, kRoleCount> MakeAll(Engine engine, const DataModule::ConnectionFactory& make) {
    // The slots start out null, and a role without a name keeps its null; HasRole() and Conn()
    // test exactly that. If the factory throws midway, the connections already made are destroyed
    // with this array.
    std::array<std::unique_ptr<Connection>, kRoleCount> a;
    for (std::size_t k = 0; k < kRoleCount; ++k)
        if (const char* name = ConnectionName(engine, static_cast<Role>(k)))
            a[k] = make(static_cast<Role>(k), name);
    return a;
}
}  // namespace

// The member's own name is also passed as text: CVP_Q(QryUpdate, GUI) becomes
// QryUpdate(Conn(Role::GUI), "QryUpdate").
#define CVP_Q(name, role) name(Conn(Role::role), #name)

// Members are initialised in the order the class declares them, whatever the order here, so conns_
// must stay declared ahead of the queries: each Conn() call below reads it. Conn() throws for a
// role the engine lacks, so an engine can only be constructed if it has all eight roles named in
// this list, PowerPurge included.
DataModule::DataModule(Engine engine, const ConnectionFactory& make)
    : conns_(MakeAll(engine, make)),
      CVP_Q(QryUpdate, GUI),
      CVP_Q(QryWorkgroups, GUI),
      CVP_Q(QryWorkGrpDtl, GUI),
      CVP_Q(QryHeaders, GUI),
      CVP_Q(QryParts, GUI),
      CVP_Q(QryBrowseTrash, GUI),
      CVP_Q(QryDLFiles, GUI),
      CVP_Q(QryServers, GUI),
      CVP_Q(QryStatus, GUI),
      CVP_Q(QryWGSelect, GUI),
      CVP_Q(QryNGSelect, GUI),
      CVP_Q(QryKillFilters, GUI),
      CVP_Q(QryOutbox, GUI),
      CVP_Q(QryProfiles, GUI),
      CVP_Q(QryBody, GUI),
      CVP_Q(QryHeaderMark, GUI),
      CVP_Q(QryHeaderDel, GUI),
      CVP_Q(QryGUILog, GUI),
      CVP_Q(QryThread1Read, T1),
      CVP_Q(QryThread1XRead, T1),
      CVP_Q(QryThread1Write, T1),
      CVP_Q(QryStoreBody1, T1),
      CVP_Q(QryStoreMsg1, T1),
      CVP_Q(QryT1Server, T1),
      CVP_Q(QryT1Log, T1),
      CVP_Q(QryT1CommLog, T1),
      CVP_Q(QryThread3Read, T3),
      CVP_Q(QryThread3Write, T3),
      CVP_Q(QryT3Queue, T3),
      CVP_Q(QryT3Log, T3),
      CVP_Q(QryThread4Read, T4),
      CVP_Q(QryThread4ReadX, T4),
      CVP_Q(QryThread4Write, T4),
      CVP_Q(QryT4Queue, T4),
      CVP_Q(QryT4Log, T4),
      CVP_Q(QryQueueInsert, T4),
      CVP_Q(QryThread5Read, T5),
      CVP_Q(QryThread5XRead, T5),
      CVP_Q(QryJanitorRead, T5),
      CVP_Q(QryThread5Write, T5),
      CVP_Q(QryJanitorWrite, T5),
      CVP_Q(QryT5Log, T5),
      CVP_Q(QryParserRead, Parser),
      CVP_Q(QryParserGetParts, Parser),
      CVP_Q(QryParserWrite, Parser),
      CVP_Q(QryParserAddHeader, Parser),
      CVP_Q(QryParserUpdStatus, Parser),
      CVP_Q(QryAttachSaveRead, AttachSave),
      CVP_Q(QryAttachSaveParts, AttachSave),
      CVP_Q(QryAttachSaveWrite, AttachSave),
      CVP_Q(QryAttachSaveBody, AttachSave),
      CVP_Q(QryAttachSaveLog, AttachSave),
      CVP_Q(QryPowerPurgeRead, PowerPurge),
      CVP_Q(QryPowerPurgeWrite, PowerPurge) {}

#undef CVP_Q

// Members are destroyed in reverse order of declaration, so the queries go first and the
// connections they are bound to go last.
DataModule::~DataModule() = default;

// The module being const does not make the connection const: the slot's pointer is only read, and
// the caller gets a connection it can change. The module keeps ownership.
Connection& DataModule::Conn(Role role) const {
    Connection* c = conns_[Index(role)].get();
    if (!c)
        throw std::logic_error(std::string("This engine has no ") + RoleName(role) + " connection");
    return *c;
}

// The first failure leaves the loop as an exception, with the roles before it still connected. If
// T4 fails, for example, GUI, T1 and T3 stay open until the caller disconnects them.
void DataModule::ConnectStartupRoles() {
    for (Role r : kStartupRoles)
        Conn(r).Connect();
}

void DataModule::DisconnectStartupRoles() noexcept {
    // HasRole() is tested first because Conn() throws for a missing role, and an exception leaving
    // a noexcept function ends the program.
    for (Role r : kStartupRoles)
        if (HasRole(r))
            Conn(r).Disconnect();
}

// Walks the slots instead of the start-up list, so it also reaches the roles that their users
// open, such as PowerPurge or Search.
void DataModule::DisconnectAll() noexcept {
    for (auto& c : conns_)
        if (c)
            c->Disconnect();
}

// The result is a borrowed pointer, null as long as the chosen engine's global module has not been
// created.
DataModule* ActiveDataModule() {
    switch (DatabaseEngine()) {
        case Engine::ADS: return DMADS.get();
        case Engine::MySQL: return dmMySQL.get();
        case Engine::MSSQL: return DMMSSQL.get();
        default: return nullptr;
    }
}

// Having a connection here means only that the object exists; whether it is connected is not
// checked.
Connection* GuiConnection() {
    DataModule* dm = ActiveDataModule();
    return dm && dm->HasRole(Role::GUI) ? &dm->Conn(Role::GUI) : nullptr;
}

Connection& RequireGuiConnection() {
    if (Connection* c = GuiConnection())
        return *c;
    throw DatabaseError(DbErrorKind::CannotConnect, 0, "No database is connected");
}

// Replaces the whole statement, so calling it again for the same query does not pile up lines.
void DataModule::Lines(Query& q, std::initializer_list<const char*> lines) {
    q.SQL.Clear();
    for (const char* l : lines)
        q.SQL.Add(l);
}

// Fills only part of the queries; the rest, such as QryUpdate or QryHeaders, get no text here.
void DataModule::SetCommonStatements() {
    Lines(QryStatus, {"select * from servers", "where serverID=:ServerID"});
    Lines(QryWGSelect, {"select * from workgroups", "where IsFolder=0", "order by Description"});
    // The inner join leaves out outbox rows whose serverid matches no row in servers.
    Lines(QryOutbox, {"select * ", "from outbox", "inner join servers on outbox.serverid=servers.serverid",
                      "order by MsgID"});
    Lines(QryHeaderMark, {"update wgheaders set", "IsDeleted=1,", "HowDeleted=:HowDeleted,", "DeleteID=:DeleteID,",
                          "IsQueued=0", "where MessageRef=:MessageID"});
    // These two values are bound here, after the text that names them, which leaves MessageID for
    // the code that runs the statement.
    QryHeaderMark.ParamByName("HowDeleted").SetString("M");
    QryHeaderMark.ParamByName("DeleteID").SetInt(0);
    Lines(QryGUILog, {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,'GUI',:EventText)"});
    Lines(QryBody, {"select Article from wgbodies", "where PartID=:PartID"});
    Lines(QryStoreBody1, {"insert into wgbodies (PartID,Article,HeaderID) values (:PartID,:Article,:HeaderID)"});
    Lines(QryStoreMsg1,
          {"insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID, :HeaderText,:MessageTxt)"});
    // The T1 and AttachSave logs take ThreadID as a parameter, while the GUI, T3, T4 and T5 logs
    // write a fixed name into the statement.
    Lines(QryT1Log, {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,:ThreadID,:EventText)"});
    Lines(QryT1CommLog,
          {"insert into commlog (ServerID, EventDate, EventText) values", "(:ServerID,:EventDate,:EventText)"});
    Lines(QryT3Log, {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,'Delete1',:EventText)"});
    Lines(QryT4Queue, {"select * from queuedata"});
    Lines(QryT4Log, {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,'Queue',:EventText)"});
    Lines(QryT5Log, {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,'Cleanup',:EventText)"});
    // Besides the new counts, this marks the header as new, unread and unsaved and clears
    // LastAScan. The parameter called HeaderID is compared with the MessageRef column.
    Lines(QryParserUpdStatus, {"update wgheaders set ", "TotalLines=:LineCount,", "TotalBytes=:ByteCount,",
                               "AvailParts=:PartCount,", "Complete=:Complete,", "IsNew=1,", "IsRead=0,", "IsSaved=0,",
                               "LastAScan=NULL", "where MessageRef=:HeaderID"});
    Lines(QryAttachSaveBody, {"select Article from wgbodies", "where PartID=:PartID"});
    Lines(QryAttachSaveLog,
          {"insert into logfile (EventDate, ThreadID, EventText) values", "(:EventDate,:ThreadID,:EventText)"});
}

}  // namespace cvp
