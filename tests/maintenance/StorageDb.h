// A database of either engine (SQLite; MariaDB with MyISAM or InnoDB
// tables) at the current schema, with helpers that seed workgroups,
// headers and the queue, for the storage window's work.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/SchemaDb.h"

namespace cvp::test {

struct StorageEngine {
    Engine engine;
    bool innoDB;
};

inline std::string StorageEngineName(const ::testing::TestParamInfo<StorageEngine>& info) {
    if (info.param.engine == Engine::ADS)
        return "SQLite";
    if (info.param.engine == Engine::MSSQL)
        return "SqliteOdbc";
    return info.param.innoDB ? "MariaDBInnoDB" : "MariaDBMyISAM";
}

inline std::string RunPython(const std::string& script) {
    const std::string file = "/tmp/cvp_storage_" + std::to_string(::getpid()) + ".py";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    FILE* p = popen(("python3 " + file + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    pclose(p);
    std::remove(file.c_str());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Damages the middle leaf page of the table or index `name` in the embedded
// file, after a checkpoint and with `conn` closed: `cellArea` zeros the second
// half of the page (an index's keys become zeros), otherwise the page's header
// and cell pointers are overwritten (a table's rows cannot be read). False when
// the b-tree has fewer than three leaves.
inline bool DamageMiddleLeaf(Connection& conn, const std::filesystem::path& file, const std::string& name,
                             bool cellArea) {
    const auto pages =
        FirstColumn(conn, "select pageno from dbstat where name='" + name + "' and pagetype='leaf' order by pageno");
    if (pages.size() < 3)
        return false;
    const long pageSize = std::stol(FirstColumn(conn, "PRAGMA page_size").at(0));
    conn.ExecRaw("PRAGMA wal_checkpoint(TRUNCATE)");
    conn.Disconnect();
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::stol(pages[pages.size() / 2]) - 1) * pageSize + (cellArea ? pageSize / 2 : 0));
    const std::string junk = cellArea ? std::string(static_cast<std::size_t>(pageSize / 2), '\0') : std::string(64, '\xFF');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    return true;
}

class StorageDbTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam().engine, "storage");
        if (!db->Ok())
            FAIL() << "no MariaDB test server";
        conn = db->Open("gui");
        ASSERT_TRUE(BuildSchema(*conn, GetParam().innoDB));
    }

    bool Sqlite() const { return GetParam().engine != Engine::MySQL; }
    void Exec(const std::string& sql) { conn->ExecRaw(sql); }
    std::int64_t Count(const std::string& table) {
        return std::stoll(FirstColumn(*conn, "select count(*) from " + table).at(0));
    }
    std::int64_t Scalar(const std::string& sql) { return std::stoll(FirstColumn(*conn, sql).at(0)); }

    void AddWorkgroup(int id, bool folder = false) {
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (" + std::to_string(id) + ", 'wg" +
             std::to_string(id) + "', " + (folder ? "1" : "0") + ")");
        if (folder)
            return;
        if (Sqlite())
            for (const auto& sql : SqliteCreateTable(PartsTable(id)))
                Exec(sql);
        else
            Exec(MySqlCreatePartsTable(id, GetParam().innoDB));
    }

    // `n` headers in the workgroup, each with one part, a body row and a
    // text row; every third deleted into the Trash, every fourth queued.
    void AddHeaders(int workgroup, int n, int from = 1, int newsgroup = 12) {
        conn->StartTransaction();
        for (int i = from; i < from + n; ++i) {
            const std::string ref = "<" + std::to_string(workgroup) + "." + std::to_string(i) + "@storage.test>";
            Query q(*conn);
            q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID,");
            q.SQL.Add(" Sender, Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, Retrieved, IsDeleted,");
            q.SQL.Add(" IsQueued) values (:Ref, :Idx, :Subject, :WG, :NG, 'someone', :Subject, :Date, '', 1, 1, 1, 1,");
            q.SQL.Add(" :Deleted, :Queued)");
            q.ParamByName("Ref").SetString(ref);
            q.ParamByName("Idx").SetInt(i);
            q.ParamByName("WG").SetInt(workgroup);
            q.ParamByName("NG").SetInt(newsgroup);
            q.ParamByName("Date").SetDateTime(46000 + i / 1440.0);
            q.ParamByName("Subject").SetString("subject " + std::to_string(i * 7919 % 10007));
            q.ParamByName("Deleted").SetInt(i % 3 == 0 ? 1 : 0);
            q.ParamByName("Queued").SetInt(i % 4 == 0 ? 1 : 0);
            q.ExecSQL();
            if (workgroup >= 0) {
                Query p(*conn);
                p.SQL.Add("insert into " + PartsTableName(workgroup) +
                          " (HeaderID, MessageID, MessageRef, Part, GotPart) values (:H, :M, :M, 1, 1)");
                p.ParamByName("H").SetString(ref);
                p.ParamByName("M").SetString("<p" + std::to_string(i) + "." + std::to_string(workgroup) + "@x>");
                p.ExecSQL();
            }
            Query b(*conn);
            b.SQL.Add("insert into wgbodies (PartID, HeaderID) values (:P, :H)");
            b.ParamByName("P").SetString("<p" + std::to_string(i) + "." + std::to_string(workgroup) + "@x>");
            b.ParamByName("H").SetString(ref);
            b.ExecSQL();
            Query m(*conn);
            m.SQL.Add("insert into wgmessage (HeaderID) values (:H)");
            m.ParamByName("H").SetString(ref);
            m.ExecSQL();
            if (i % 3 == 0) {
                Query t(*conn);
                t.SQL.Add("insert into purgedata (JobType, JobParams, PurgeOK) values ('PURGEHEADER', :H, 0)");
                t.ParamByName("H").SetString(ref);
                t.ExecSQL();
            }
        }
        conn->Commit();
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
};

}  // namespace cvp::test
