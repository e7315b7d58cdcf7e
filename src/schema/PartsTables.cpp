#include "schema/PartsTables.h"

#include <atomic>

#include "core/base/DatabaseEngine.h"
#include "core/db/DMADS.h"
#include "core/db/dmMySQL.h"

namespace cvp {

namespace {

void Exec(Query& q, const std::string& statement) {
    q.SQL.Clear();
    q.SQL.Add(statement);
    q.ExecSQL();
}

// Runs work on an on-demand connection: connected for the call when it was
// closed, and closed again afterwards, also when the work fails.
template <class Work>
void OnDemand(Connection& conn, Query& query, Work work) {
    const bool wasConnected = conn.Connected();  // e.g. during the schema upgrade
    try {
        conn.Connect();
        work();
    } catch (...) {
        query.Close();
        if (!wasConnected)
            conn.Disconnect();
        throw;
    }
    query.Close();
    if (!wasConnected)
        conn.Disconnect();
}

}  // namespace

void CreatePartsTable(TDMADS& dm, int WorkgroupID) {
    const std::vector<std::string> statements = SqliteCreatePartsTable(WorkgroupID);
    // SQLite changes its schema inside a transaction like any row: within
    // the GUI's open transaction the table is created or dropped with the
    // workgroup's row. Another connection would wait for that transaction's
    // write lock until it ends.
    SqliteConnection& gui = dm.AdsGUIConnection();
    if (gui.InTransaction()) {
        for (const std::string& statement : statements)
            gui.ExecRaw(statement);
        return;
    }
    SqliteConnection& conn = dm.AdsCreateDBConn();
    OnDemand(conn, dm.QryCreateDB, [&] {
        // One transaction: a table is either complete with its indexes or absent.
        Transaction tx(conn);
        for (const std::string& statement : statements)
            Exec(dm.QryCreateDB, statement);
        tx.Commit();
    });
}

void DropPartsTable(TDMADS& dm, int WorkgroupID) {
    const std::string statement = "drop table " + PartsTableName(WorkgroupID);
    try {
        SqliteConnection& gui = dm.AdsGUIConnection();
        if (gui.InTransaction()) {
            gui.ExecRaw(statement);
            return;
        }
        OnDemand(dm.AdsCreateDBConn(), dm.QryCreateDB, [&] { Exec(dm.QryCreateDB, statement); });
    } catch (const DatabaseError&) {
    }
}

// MariaDB ends an open transaction with an implicit COMMIT before any table
// change. While the GUI connection has one open (the workgroup being added),
// the statement therefore runs in a session of its own, the CreateDB role.
void CreatePartsTable(TdmMySQL& dm, int WorkgroupID, bool useInnoDB) {
    const std::string statement = MySqlCreatePartsTable(WorkgroupID, useInnoDB);
    if (!dm.mySQLDatabaseGUI().InTransaction()) {
        Exec(dm.QryUpdate, statement);
        return;
    }
    MariaDbConnection& conn = dm.mySQLDatabaseCreateDB();
    if (conn.InTransaction())
        throw DatabaseError(DbErrorKind::Other, 0,
                            "Cannot create " + PartsTableName(WorkgroupID) + " while " + conn.Name() +
                                " has a transaction open");
    OnDemand(conn, dm.QryCreateDB, [&] { Exec(dm.QryCreateDB, statement); });
}

void DropPartsTable(TdmMySQL& dm, int WorkgroupID) {
    const std::string statement = "drop table " + PartsTableName(WorkgroupID);
    try {
        if (!dm.mySQLDatabaseGUI().InTransaction()) {
            Exec(dm.QryUpdate, statement);
            return;
        }
        MariaDbConnection& conn = dm.mySQLDatabaseCreateDB();
        if (!conn.InTransaction())
            OnDemand(conn, dm.QryCreateDB, [&] { Exec(dm.QryCreateDB, statement); });
    } catch (const DatabaseError&) {
    }
}

namespace {
std::atomic<bool> g_useInnoDB{true};
}  // namespace

void SetPartsTablesUseInnoDB(bool useInnoDB) { g_useInnoDB = useInnoDB; }
bool PartsTablesUseInnoDB() { return g_useInnoDB.load(); }

void CreatePartsTable(int WorkgroupID, bool useInnoDB) {
    switch (DatabaseEngine()) {
        case Engine::ADS:
            if (DMADS)
                return CreatePartsTable(*DMADS, WorkgroupID);
            break;
        case Engine::MySQL:
            if (dmMySQL)
                return CreatePartsTable(*dmMySQL, WorkgroupID, useInnoDB);
            break;
        default: break;
    }
    throw DatabaseError(DbErrorKind::Other, 0, "No database is open to create " + PartsTableName(WorkgroupID));
}

void DropPartsTable(int WorkgroupID) {
    switch (DatabaseEngine()) {
        case Engine::ADS:
            if (DMADS)
                DropPartsTable(*DMADS, WorkgroupID);
            break;
        case Engine::MySQL:
            if (dmMySQL)
                DropPartsTable(*dmMySQL, WorkgroupID);
            break;
        default: break;
    }
}

std::string CopyPartsSql(const std::string& from, const std::string& to, const std::string& where) {
    const std::string columns = "HeaderID, MessageID, MessageRef, ByteCount, LineCount, Part, GotPart, NewsgroupID";
    return "insert into " + to + " (" + columns +
           ") select p.HeaderID, p.MessageID, p.MessageRef, p.ByteCount, "
           "p.LineCount, p.Part, p.GotPart, p.NewsgroupID from " +
           from + " p where " + where + " and not exists (select 1 from " + to + " n where n.MessageRef=p.MessageRef)";
}

}  // namespace cvp
