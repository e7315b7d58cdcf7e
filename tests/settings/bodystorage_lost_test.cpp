// The conversion of wgbodies into files on MariaDB with the tables the
// program makes by default (MyISAM: nothing is rolled back), when its
// folder fills up or the server ends its session at a write: every body
// stays in the table or on the disk, the setting names the store that
// holds all of them, and the windows' connection goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/base/BodyFiles.h"
#include "settings/BodyStorage.h"
#include "settings/DbSettingsStore.h"
#include "support/FileSizeLimit.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

using namespace cvp;
using cvp::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kBodies = 1200;  // between four and five pages of rows

std::string Name(const char* pattern, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, i);
    return buf;
}
std::string HeaderOf(int i) { return Name("<m%04d@x>", i); }
std::string PartOf(int i) { return Name("<p%04d@x>", i); }
std::string TextOf(int i) { return "body " + std::to_string(i) + "\r\n" + std::string(900, 'a' + i % 26); }
int WorkgroupOf(int i) { return i % 3; }

std::vector<std::string> Column(Connection& c, const std::string& sql) {
    std::vector<std::string> out;
    Query q(c);
    q.SQL.Add(sql);
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).IsNull() ? "~" : q.Fields(0).AsString());
    q.Close();
    return out;
}

// One way the conversion is cut short, and where the bodies are read from
// afterwards.
struct Cut {
    const char* name;
    const char* disk;  // the size of the bodies folder's disk
    // Where the session ends, once: a trigger "<when> on <table>" that ends
    // its own session for the row that meets `condition` ("": no trigger).
    const char* when;
    const char* condition;
    bool asFiles;  // the stored setting names the files
    bool ok;       // the conversion says it is done
};

// The trigger notes the end in cut_once, a table without transactions, so
// that the note stays and the session ends once only.
std::string TriggerSql(const Cut& cut) {
    return std::string("create trigger cut_session ") + cut.when + " for each row begin if " + cut.condition +
           " and (select count(*) from cut_once) = 0 then insert into cut_once values (1); "
           "kill connection connection_id(); end if; end";
}

class BodyConvertCut : public ::testing::TestWithParam<Cut> {
protected:
    static void SetUpTestSuite() {
        db_ = new test::TestDatabase(Engine::MySQL, "bodycut");
        if (!db_->Ok())
            return;
        auto c = db_->Open("schema");
        schemaBuilt_ = test::BuildSchema(*c, false);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_->Ok())
            FAIL() << "no MariaDB test server";
        ASSERT_TRUE(schemaBuilt_);
        conn = db_->Open("gui");
        for (const char* t : {"wgheaders", "wgbodies"})
            conn->ExecRaw(std::string("delete from ") + t);
        conn->ExecRaw("drop trigger if exists cut_session");
        conn->ExecRaw("create table if not exists cut_once (n int) engine=MyISAM");
        conn->ExecRaw("delete from cut_once");
        conn->ExecRaw("delete from settings where SettingName='BodiesAsFiles'");
        conn->ExecRaw("insert into settings (SettingName, SettingValue) values ('BodiesAsFiles', 'No')");
        for (int at = 0; at < kBodies; at += 100) {
            std::string headers = "insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, "
                                  "NewsgroupID, FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep) values ";
            std::string bodies = "insert into wgbodies (HeaderID, PartID, Article) values ";
            for (int i = at; i < at + 100; ++i) {
                const std::string sep = i > at ? "," : "";
                headers +=
                    sep + "('" + HeaderOf(i) + "','s','x@y','s'," + std::to_string(WorkgroupOf(i)) + ",1,0,0,0,0,1,0)";
                bodies += sep + "('" + HeaderOf(i) + "','" + PartOf(i) + "','" + TextOf(i) + "')";
            }
            conn->ExecRaw(headers);
            conn->ExecRaw(bodies);
        }
        // A body without a header stays where it is.
        conn->ExecRaw("insert into wgbodies (HeaderID, PartID, Article) values ('<none@x>', '<none.1@x>', 'x')");
        if (*GetParam().when)
            conn->ExecRaw(TriggerSql(GetParam()));
    }
    void TearDown() override {
        if (conn)
            conn->ExecRaw("drop trigger if exists cut_session");
    }

    // What is wrong after the conversion (empty: nothing), read on the
    // conversion's own connection right after it returned (on a new one
    // when that cannot be used, which is wrong too).
    static std::string Verdict(Connection& conversions, const ConvertResult& r, const fs::path& bodies,
                               const Cut& cut) {
        std::string wrong;
        auto note = [&](const std::string& what) {
            if (wrong.size() < 2000)
                wrong += what + "\n";
        };
        const std::string setting = "select SettingValue from settings where SettingName='BodiesAsFiles'";
        std::vector<std::string> stored;
        std::unique_ptr<Connection> other;
        Connection* use = &conversions;
        try {
            stored = Column(conversions, setting);
        } catch (const std::exception& e) {
            note(std::string("the connection cannot be used after the conversion: ") + e.what());
            other = db_->Open("check");
            use = other.get();
            stored = Column(*use, setting);
        }
        Connection& c = *use;
        if (*cut.when && Column(c, "select count(*) from cut_once") != std::vector<std::string>{"1"})
            note("the session was not ended");
        const bool asFiles = stored == std::vector<std::string>{"Yes"};
        if (asFiles != cut.asFiles)
            note(std::string("the setting names the ") + (asFiles ? "files" : "table"));
        if (r.AsFiles != asFiles)
            note("the running program reads the other store than the setting names");
        if (r.Ok != cut.ok)
            note("the conversion said " + std::string(r.Ok ? "done" : "failed") + ": " + r.Error);
        const std::vector<std::string> parts = Column(c, "select PartID from wgbodies");
        const std::set<std::string> rows(parts.begin(), parts.end());
        if (!rows.count("<none.1@x>"))
            note("the body without a header is gone");
        for (int i = 0; i < kBodies; ++i) {
            const fs::path file = BodyFilePath(bodies, WorkgroupOf(i), HeaderOf(i), PartOf(i));
            std::error_code ec;
            const bool onDisk = fs::exists(file, ec) && test::ReadFile(file) == BodyFileText(TextOf(i));
            const bool inTable = rows.count(PartOf(i)) > 0;
            if (!onDisk && !inTable)
                note(PartOf(i) + " is neither in the table nor on the disk");
            else if (asFiles && !onDisk)
                note(PartOf(i) + " is not on the disk, where the setting sends its readers");
            else if (!asFiles && !inTable)
                note(PartOf(i) + " is gone from the table, where the setting sends its readers");
        }
        if (r.Ok && rows.size() != 1)
            note(std::to_string(rows.size() - 1) + " rows are left after a conversion that is done");
        return wrong;
    }

    static test::TestDatabase* db_;
    static bool schemaBuilt_;
    std::unique_ptr<Connection> conn;
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.name; }

test::TestDatabase* BodyConvertCut::db_ = nullptr;
bool BodyConvertCut::schemaBuilt_ = false;

TEST_P(BodyConvertCut, EveryBodyStaysInTheStoreTheSettingNames) {
    const Cut cut = GetParam();
    TempDir dir("cvpbodycut");
    const fs::path bodies = dir / "bodies";
    const fs::path verdict = dir / "verdict";
    // On a disk of the size asked for, in a child process (the disk is its
    // own), on a connection of the child's own.
    const int rc = test::RunOnSmallDisk(bodies, cut.disk, [&] {
        std::unique_ptr<Connection> c = db_->Open("child");
        DbSettingsStore store(*c);
        const ConvertResult r = ConvertBodiesToFiles(*c, store, bodies);
        test::WriteFile(verdict, Verdict(*c, r, bodies, cut));
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(test::ReadFile(verdict), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, BodyConvertCut,
    ::testing::Values(
        // The disk fills in the third page of rows (a page of memory a
        // file): nothing in the database changes.
        Cut{"NoRoom", "2400k", "", "", false, false},
        // Ended at the setting's write, before it: the table keeps every row.
        Cut{"AtTheSetting", "64m", "before update on settings", "new.SettingName='BodiesAsFiles'", false, false},
        // Ended right after the setting's write, which stays: the files
        // are read, and the rows go on a new session.
        Cut{"AfterTheSetting", "64m", "after update on settings", "new.SettingName='BodiesAsFiles'", true, true},
        // Ended in the middle of the rows' delete, the first half of which
        // stays done: the same.
        Cut{"InTheDelete", "64m", "before delete on wgbodies", "old.PartID='<p0600@x>'", true, true}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
