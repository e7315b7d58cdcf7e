// Messages with every store (header, parts, message text, attachments,
// bodies as rows or as a folder) on the embedded database and on MariaDB
// (InnoDB and MyISAM tables), for the deletion model and the delete thread.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/base/BodyFiles.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "maintenance/DeletionModel.h"
#include "schema/Schema108.h"
#include "services/ShellServices.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp::test {

// Builds a fresh database for each test on one of three setups and gives the test ways to seed
// messages and to see what a deletion left behind. Message writes one message across the stores
// and Entry adds its purge row; StoresOf, Gone and State then read the same tables and body folder
// back. SetUp also points the shell's log sinks at the errors and events lists, which a mutex
// guards because log calls may come from another thread. TearDown takes those sinks away again
// before the fixture is destroyed.
struct PurgeEngine {
    Engine engine;
    bool innoDB;
};

inline std::string PurgeEngineName(const ::testing::TestParamInfo<PurgeEngine>& info) {
    // Engine::ADS stands for SQLite here, so it is tested first and the innoDB flag plays no part
    // in its name.
    if (info.param.engine == Engine::ADS)
        return "SQLite";
    return info.param.innoDB ? "MariaDBInnoDB" : "MariaDBMyISAM";
}

inline auto PurgeEngines() {
    return ::testing::Values(PurgeEngine{Engine::ADS, true}, PurgeEngine{Engine::MySQL, true},
                             PurgeEngine{Engine::MySQL, false});
}

struct Msg {
    std::string Key;
    int Workgroup = 1;
    // When false, Message leaves out the wgmessage and wgattach rows but still writes the header,
    // both parts and the bodies.
    bool Retrieved = true;
    int IsDeleted = 0;
};

class PurgeDbTest : public ::testing::TestWithParam<PurgeEngine> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam().engine, "purge");
        // FAIL returns from SetUp with conn still null; GoogleTest then skips the test body but
        // still runs TearDown, which must therefore not use conn.
        if (!db->Ok())
            FAIL() << "no MariaDB test server";
        conn = db->Open("gui");
        ASSERT_TRUE(BuildSchema(*conn, GetParam().innoDB));
        // Message inserts into the parts table of its workgroup, so a test that uses a number
        // outside 1 to 3 has to create that table first.
        for (int wg : {1, 2, 3}) {
            CreateParts(wg);
            conn->ExecRaw("insert into workgroups (WorkgroupID, Description, IsFolder) values (" +
                          std::to_string(wg) + ", 'wg" + std::to_string(wg) + "', 0)");
        }
        bodies = dir.Path() / "bodies";
        std::filesystem::create_directories(bodies);
        list = std::make_unique<PurgePendingList>(dir.Path() / "PurgePending.lst");
        ShellSinks sinks;
        // Both lambdas hold a raw pointer to this fixture, so they must not stay installed after
        // the test ends.
        sinks.LogError = [this](const std::string& m, const std::string& s, const std::string& d,
                                const std::string& t) {
            std::lock_guard l(mutex);
            errors.push_back(m + " | " + s + " | " + d + " | " + t);
        };
        sinks.LogEvent = [this](const std::string& e, const std::string& d) {
            std::lock_guard l(mutex);
            events.push_back(e + " | " + d);
        };
        SetShellSinks(sinks);
    }
    // Empty sinks replace the ones that point into this fixture; a later log call would otherwise
    // write to destroyed vectors.
    void TearDown() override { SetShellSinks({}); }

    // SQLite's table comes as a list of statements run one by one, MariaDB's as a single statement
    // that also names the storage engine.
    void CreateParts(int wg) {
        if (GetParam().engine == Engine::ADS)
            for (const auto& sql : SqliteCreatePartsTable(wg))
                conn->ExecRaw(sql);
        else
            conn->ExecRaw(MySqlCreatePartsTable(wg, GetParam().innoDB));
    }
    bool MyISAM() const { return GetParam().engine == Engine::MySQL && !GetParam().innoDB; }

    void Exec(const std::string& sql) { conn->ExecRaw(sql); }
    std::int64_t Count(const std::string& table, const std::string& where = {}) {
        return std::stoll(
            FirstColumn(*conn, "select count(*) from " + table + (where.empty() ? "" : " where " + where)).at(0));
    }
    // The key is bound as a parameter, so it may hold quotes or angle brackets; table and column
    // are pasted into the text and must be plain names.
    std::int64_t CountKey(const std::string& table, const std::string& column, const std::string& key) {
        Query q(*conn);
        q.SQL.SetText("select count(*) from " + table + " where " + column + "=:K");
        q.ParamByName("K").SetString(key);
        q.Open();
        const auto n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    }
    // The statement must contain :K, which receives the key.
    void Run(const std::string& sql, const std::string& key) {
        Query q(*conn);
        q.SQL.SetText(sql);
        q.ParamByName("K").SetString(key);
        q.ExecSQL();
    }
    // Header, two parts, message text, an attachment and two body rows (or a
    // folder with two part files when `files`).
    void Message(const Msg& m, bool files = false, Connection* on = nullptr) {
        // With `on` the rows go through the caller's connection and so belong to any transaction
        // open there; body files are written outside it.
        Connection& c = on ? *on : *conn;
        auto run = [&](const std::string& sql) {
            Query q(c);
            q.SQL.SetText(sql);
            q.ParamByName("K").SetString(m.Key);
            q.ExecSQL();
        };
        run("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID, FolderID,"
            " IsDeleted, Retrieved) values (:K, 's', 'a@b', 's', " + std::to_string(m.Workgroup) + ", 1, 0, " +
            std::to_string(m.IsDeleted) + ", " + (m.Retrieved ? "1" : "0") + ")");
        const std::string parts = PartsTableName(m.Workgroup);
        // The part reference is derived from the key: key "k" gives "k/p1" and "k/p2", both tied
        // to the header by HeaderID.
        for (int p = 1; p <= 2; ++p) {
            Query q(c);
            q.SQL.SetText("insert into " + parts + " (HeaderID, MessageRef, Part) values (:K, :P, " +
                          std::to_string(p) + ")");
            q.ParamByName("K").SetString(m.Key);
            q.ParamByName("P").SetString(m.Key + "/p" + std::to_string(p));
            q.ExecSQL();
        }
        if (m.Retrieved) {
            run("insert into wgmessage (HeaderID, HeaderText) values (:K, 'text')");
            run("insert into wgattach (HeaderID, FileName) values (:K, 'a.bin')");
        }
        if (files) {
            for (int p = 1; p <= 2; ++p) {
                const auto path = BodyFilePath(bodies, m.Workgroup, m.Key, "<p" + std::to_string(p) + ">");
                std::filesystem::create_directories(path.parent_path());
                // The temporary stream closes at the end of the statement, so the 1024 bytes are
                // on file before the next step; one message has 2048 bytes in all.
                std::ofstream(path) << std::string(1024, 'x');
            }
        } else {
            for (int p = 1; p <= 2; ++p) {
                Query q(c);
                q.SQL.SetText("insert into wgbodies (PartID, Article, HeaderID) values (:P, 'body', :K)");
                q.ParamByName("K").SetString(m.Key);
                // Body rows end in "/b1" and "/b2", unlike the "/p1" and "/p2" of the parts rows,
                // so the two match by HeaderID and not by part.
                q.ParamByName("P").SetString(m.Key + "/b" + std::to_string(p));
                q.ExecSQL();
            }
        }
    }
    // No header is required: an entry can be made for a key that has no message at all.
    void Entry(const std::string& key, const std::string& type, int ok) {
        Query q(*conn);
        q.SQL.SetText("insert into purgedata (JobType, JobParams, PurgeOK) values (:T, :K, :OK)");
        q.ParamByName("T").SetString(type);
        q.ParamByName("K").SetString(key);
        q.ParamByName("OK").SetInt(ok);
        q.ExecSQL();
    }
    // The stores still present: header, parts, text, attachments, bodies, entry.
    struct Stores {
        // A retrieved message stored as rows gives 1, 2, 1, 1 and 2 with no folder; stored as
        // files it gives 0 body rows and a folder. The entry count stays 0 until Entry is called.
        std::int64_t header, parts, text, attach, bodyRows, entry;
        bool folder;
    };
    // Pass the workgroup the message was stored in: it selects the parts table and the folder, and
    // a wrong one makes both look gone.
    Stores StoresOf(const std::string& key, int wg) {
        Stores s;
        s.header = CountKey("wgheaders", "MessageRef", key);
        s.parts = CountKey(PartsTableName(wg), "HeaderID", key);
        s.text = CountKey("wgmessage", "HeaderID", key);
        s.attach = CountKey("wgattach", "HeaderID", key);
        s.bodyRows = CountKey("wgbodies", "HeaderID", key);
        s.entry = CountKey("purgedata", "JobParams", key);
        // Only the folder itself is tested, so an emptied folder that was left in place still
        // counts as present.
        s.folder = std::filesystem::exists(BodyFolder(bodies, wg, key));
        return s;
    }
    bool Gone(const std::string& key, int wg) {
        const Stores s = StoresOf(key, wg);
        // Counts cannot be negative, so the sum is 0 only when each store is empty.
        return s.header + s.parts + s.text + s.attach + s.bodyRows + s.entry == 0 && !s.folder;
    }
    // IsDeleted of the header ("-" when gone) and the entry's PurgeOK ("-" when none).
    std::string State(const std::string& key) {
        // Reads the first row only. A header with IsDeleted 1 and an entry with PurgeOK 0 give
        // "1/0"; with both gone the result is "-/-".
        auto one = [&](const std::string& sql) {
            Query q(*conn);
            q.SQL.SetText(sql);
            q.ParamByName("K").SetString(key);
            q.Open();
            std::string v = q.Eof() ? "-" : q.Fields(0).AsString();
            q.Close();
            return v;
        };
        return one("select IsDeleted from wgheaders where MessageRef=:K") + "/" +
               one("select PurgeOK from purgedata where JobParams=:K");
    }
    // Returns a copy made under the lock, so a test can look through it while another thread goes
    // on logging.
    std::vector<std::string> Errors() {
        std::lock_guard l(mutex);
        return errors;
    }
    std::vector<std::string> Events() {
        std::lock_guard l(mutex);
        return events;
    }

    // Members are destroyed in reverse order, so the list, the connection and the database go
    // before the directory; keep this one first.
    TempDir dir{"cvppurge"};
    std::filesystem::path bodies;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<PurgePendingList> list;
    std::mutex mutex;
    std::vector<std::string> errors, events;
};

}  // namespace cvp::test
