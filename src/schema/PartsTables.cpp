#include "schema/PartsTables.h"

#include "core/db/DMADS.h"
#include "core/base/DatabaseEngine.h"
#include "core/db/dmMySQL.h"

namespace cvp {

namespace {

void Exec(Query& q, std::initializer_list<std::string> lines) {
    q.SQL.Clear();
    for (const std::string& l : lines)
        q.SQL.Add(l);
    q.ExecSQL();
}

}  // namespace

void CreatePartsTable(TDMADS& dm, int WorkgroupID) {
    SqliteConnection& conn = dm.AdsCreateDBConn();
    const bool wasConnected = conn.Connected();  // e.g. during the schema upgrade
    try {
        conn.Connect();
        // One transaction: a table is either complete with its indexes or absent.
        Transaction tx(conn);
        for (const std::string& statement : SqliteCreatePartsTable(WorkgroupID))
            Exec(dm.QryCreateDB, {statement});
        tx.Commit();
    } catch (const std::exception&) {
        // The table exists already, or the database refused: nothing to report.
    }
    dm.QryCreateDB.Close();
    if (!wasConnected)
        conn.Disconnect();
}

void DropPartsTable(TDMADS& dm, int WorkgroupID) {
    SqliteConnection& conn = dm.AdsCreateDBConn();
    const bool wasConnected = conn.Connected();
    try {
        conn.Connect();
        Exec(dm.QryCreateDB, {"drop table " + PartsTableName(WorkgroupID)});
    } catch (const std::exception&) {
    }
    if (!wasConnected)
        conn.Disconnect();
}

void CreatePartsTable(TdmMySQL& dm, int WorkgroupID, bool useInnoDB) {
    try {
        Exec(dm.QryUpdate, {MySqlCreatePartsTable(WorkgroupID, useInnoDB)});
    } catch (const std::exception&) {
    }
}

void DropPartsTable(TdmMySQL& dm, int WorkgroupID) {
    try {
        Exec(dm.QryUpdate, {"drop table " + PartsTableName(WorkgroupID)});
    } catch (const std::exception&) {
    }
}

void CreatePartsTable(int WorkgroupID, bool useInnoDB) {
    switch (DatabaseEngine()) {
        case Engine::ADS:
            if (DMADS)
                CreatePartsTable(*DMADS, WorkgroupID);
            break;
        case Engine::MySQL:
            if (dmMySQL)
                CreatePartsTable(*dmMySQL, WorkgroupID, useInnoDB);
            break;
        default: break;
    }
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

}  // namespace cvp
