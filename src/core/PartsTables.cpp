/*
 * Creates and drops the per-workgroup table of message parts for two database engines. The
 * overloads without a data module pick the engine and pass the work to the overload for its
 * module. Database errors derived from std::exception are swallowed and nothing is returned, so a
 * caller cannot tell a new table from an existing one or from a failure.
 */
#include "core/PartsTables.h"

#include "core/DMADS.h"
#include "core/DatabaseEngine.h"
#include "core/dmMySQL.h"

namespace cvp {

// Pads to two digits and lets longer numbers grow: 7 gives wgparts07, 12 gives wgparts12 and 123
// gives wgparts123. Creating and dropping both take the name from here, so a change would cut off
// existing tables.
std::string PartsTableName(int WorkgroupID) {
    return WorkgroupID >= 10 ? "wgparts" + std::to_string(WorkgroupID) : "wgparts0" + std::to_string(WorkgroupID);
}

namespace {

// Joins the statement line by line in the module's shared query, replacing what it held before.
// Exceptions pass through to the caller, which relies on them to skip its remaining statements.
void Exec(Query& q, std::initializer_list<std::string> lines) {
    q.SQL.Clear();
    for (const std::string& l : lines)
        q.SQL.Add(l);
    q.ExecSQL();
}

}  // namespace

void CreatePartsTable(TDMADS& dm, int WorkgroupID) {
    const std::string t = PartsTableName(WorkgroupID);
    SqliteConnection& conn = dm.AdsCreateDBConn();
    const bool wasConnected = conn.Connected();  // e.g. during the schema upgrade
    try {
        // Inside the try, so a database that cannot be opened is passed over like a failing
        // statement.
        conn.Connect();
        // One transaction: a table is either complete with its indexes or absent.
        Transaction tx(conn);
        // When the table exists this statement throws, control leaves before the index statements
        // and Commit, and the existing table stays as it was.
        Exec(dm.QryCreateDB, {"create table " + t + " (", "HeaderID char(130) NOT NULL,",
                              "MessageID char(20) NOT NULL default '0',", "MessageRef char(130) NOT NULL,",
                              "ByteCount Integer NOT NULL default '0',", "LineCount Integer NOT NULL default '0',",
                              "Part Integer NOT NULL default '0',", "GotPart Integer NOT NULL default '0',",
                              "NewsgroupID Integer NOT NULL default '0')"});
        // Index names are database-wide here, so they carry the table's name.
        Exec(dm.QryCreateDB, {"create UNIQUE index " + t + "_MessageRef on " + t + " (MessageRef)"});
        Exec(dm.QryCreateDB, {"create index " + t + "_HeaderID on " + t + " (HeaderID)"});
        Exec(dm.QryCreateDB, {"create index " + t + "_Part on " + t + " (Part)"});
        Exec(dm.QryCreateDB, {"create index " + t + "_GotPart on " + t + " (GotPart)"});
        tx.Commit();
    } catch (const std::exception&) {
        // The table exists already, or the database refused: nothing to report.
    }
    // The query is closed before its connection may go. A connection that was open on entry stays
    // open, because the caller is still using it.
    dm.QryCreateDB.Close();
    if (!wasConnected)
        conn.Disconnect();
}

void DropPartsTable(TDMADS& dm, int WorkgroupID) {
    SqliteConnection& conn = dm.AdsCreateDBConn();
    // Remembered so that only a connection opened here is closed again.
    const bool wasConnected = conn.Connected();
    try {
        conn.Connect();
        // Dropping the table takes its indexes along. A missing table raises an error, which ends
        // in the empty handler.
        Exec(dm.QryCreateDB, {"drop table " + PartsTableName(WorkgroupID)});
    } catch (const std::exception&) {
    }
    if (!wasConnected)
        conn.Disconnect();
}

// One statement declares the table with its keys, so no index can be missing from a created table
// and no transaction is needed. Key names belong to their table in MySQL, hence the plain
// HeaderID. That key serves searches by HeaderID, alone or followed by Part and GotPart, but not
// by Part alone.
void CreatePartsTable(TdmMySQL& dm, int WorkgroupID, bool useInnoDB) {
    const std::string t = PartsTableName(WorkgroupID);
    try {
        Exec(dm.QryUpdate, {"CREATE TABLE " + t + " (", "HeaderID char(255) NOT NULL default '',",
                            "MessageID char(20) NOT NULL default '0',", "MessageRef char(255) NOT NULL default '',",
                            "ByteCount int(15) unsigned NOT NULL default '0',",
                            "LineCount int(15) unsigned NOT NULL default '0',",
                            "Part int(15) unsigned NOT NULL default '0',",
                            "GotPart tinyint(1) unsigned NOT NULL default '0',",
                            "NewsgroupID int(15) unsigned NOT NULL default '0',", "PRIMARY KEY (MessageRef),",
                            "KEY HeaderID (HeaderID,Part,GotPart)) ",
                            std::string(useInnoDB ? "ENGINE=InnoDB COMMENT=" : "ENGINE=MyISAM COMMENT=") +
                                "'Stores message parts'"});
    } catch (const std::exception&) {
    }
}

// Unlike the SQLite overload, this one neither opens nor closes a connection.
void DropPartsTable(TdmMySQL& dm, int WorkgroupID) {
    try {
        Exec(dm.QryUpdate, {"drop table " + PartsTableName(WorkgroupID)});
    } catch (const std::exception&) {
    }
}

// A data module that does not exist, or another engine, makes this a silent no-op. The useInnoDB
// choice matters for MySQL only.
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

// Must cover the same engines as CreatePartsTable, or the tables of one of them would stay behind.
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
