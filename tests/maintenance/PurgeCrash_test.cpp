// A purge killed with SIGKILL at many points: the database stays sound
// (checked by Python's sqlite3 and by the mariadb client, not by this
// program), every message is whole or wholly gone (its waiting job too), and
// after the restart no body folder of a gone message is left and none of a
// present one missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <cstdio>
#include <thread>

#include "PurgeDb.h"
#include "support/MariaDb.h"

// Kills a helper process in the middle of a purge, again and again, and checks after each kill
// that the database and the body folders agree. Seed writes the messages along with crashkeys, a
// list of all keys that the purge does not touch. Spawn then runs the helper, Check asks the
// engine's outside client for messages that are only partly there, and a second helper run in
// recover mode comes before the folders are compared. The kills add up on the same data, so Seed
// runs once for each way of storing bodies. The environment is handed on because the helper reads
// its MariaDB settings from it.
extern char** environ;

namespace cvp {
namespace {

// Must be large enough to outlast all ten kills. The kills by count stop after 23, 145, 267, 389
// and 511 messages, 1335 in all, and the timed ones take their share too.
constexpr int kMessages = 5000;

std::string Key(int i) {
    char key[32];
    std::snprintf(key, sizeof key, "<c%05d@x>", i);
    return key;
}

// Returns all the output, with its line ends, which is why the results are compared with "ok 0\n".
// If the command cannot be started the text is empty and the comparison fails.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    ::pclose(p);
    return out;
}

class PurgeCrashTest : public test::PurgeDbTest {
protected:
    // Messages neither whole nor wholly gone.
    std::string PartialQuery(bool files) const {
        auto c = [](const std::string& t, const std::string& col) {
            return "(select count(*) from " + t + " where " + col + "=k.k)";
        };
        const std::string parts = "(" + c("wgparts01", "HeaderID") + "+" + c("wgparts02", "HeaderID") + "+" +
                                  c("wgparts03", "HeaderID") + ")";
        const std::string h = c("wgheaders", "MessageRef"), t = c("wgmessage", "HeaderID"),
                          a = c("wgattach", "HeaderID"), b = c("wgbodies", "HeaderID"), e = c("purgedata", "JobParams"),
                          j = c("queue", "HeaderID");
        return "select count(*) from crashkeys k where not ((" + h + "=1 and " + parts + "=2 and " + t + "=1 and " + a +
               "=1 and " + b + "=" + (files ? "0" : "2") + " and " + e + "=1 and " + j + "=1) or (" + h + "+" + parts +
               "+" + t + "+" + a + "+" + b + "+" + e + "+" + j + "=0))";
    }
    // "ok <partial>" from the engine's own client.
    std::string Check(bool files) {
        const std::string q = PartialQuery(files);
        if (GetParam().engine == Engine::ADS)
            return Capture("/usr/bin/python3 '" + std::string(CVP_TEST_SOURCE_DIR) + "/purge_check.py' '" +
                           db->File().string() + "' \"" + q + "\"");
        test::MariaDbServer s;
        if (!test::TestMariaDb(s))
            return "no server";
        ::setenv("MYSQL_PWD", s.password.c_str(), 1);
        const std::string client = "mariadb -N -B -h " + s.host + " -P " + std::to_string(s.port) + " -u " + s.user +
                                   " --skip-ssl " + db->Catalog() + " -e ";
        const std::string tables = "wgheaders, wgparts01, wgparts02, wgparts03, wgmessage, wgattach, wgbodies, purgedata";
        const std::string checked = Capture(client + "\"CHECK TABLE " + tables + "\"");
        std::size_t okRows = 0;
        // In batch output the columns are separated by tabs, so each sound table gives one "\tOK".
        // Eight tables are named above, and both numbers have to change together.
        for (std::size_t at = 0; (at = checked.find("\tOK", at)) != std::string::npos; ++at)
            ++okRows;
        if (okRows != 8)
            return "check table: " + checked;
        return "ok " + Capture(client + "\"" + q + "\"");
    }
    // Returns the helper's exit code, or the negative signal number if a signal ended it, so a
    // kill reads as -SIGKILL. Only one kind of kill is used at a time: killAfter lets the helper
    // kill itself after that many messages, killAfterMs lets this side do it by the clock, and 0
    // turns either off.
    int Spawn(const std::string& mode, bool files, long killAfter, int killAfterMs) {
        const std::string helper = CVP_PURGE_CRASH_HELPER;
        const bool sqlite = GetParam().engine == Engine::ADS;
        std::vector<std::string> args = {helper,
                                         sqlite ? "sqlite" : "mariadb",
                                         sqlite ? db->File().string() : db->Catalog(),
                                         bodies.string(),
                                         list->File().string(),
                                         files ? "1" : "0",
                                         std::to_string(killAfter),
                                         mode};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay as it is until the helper has
        // been started.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            return -1;
        posix_spawn_file_actions_destroy(&fa);
        if (killAfterMs > 0) {
            // If the helper has already finished, the kill does no harm: its process number stays
            // taken until waitpid below, and the normal exit code is returned.
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }
    void Seed(bool files) {
        for (const char* t : {"wgheaders", "wgparts01", "wgparts02", "wgparts03", "wgmessage", "wgattach", "wgbodies",
                              "purgedata", "queue"})
            Exec(std::string("delete from ") + t);
        std::filesystem::remove_all(bodies);
        std::filesystem::create_directories(bodies);
        Exec("create table if not exists crashkeys (k varchar(120) not null primary key)");
        Exec("delete from crashkeys");
        Transaction t(*conn);
        for (int i = 0; i < kMessages; ++i) {
            // Message i goes to workgroup 1 + i % 3, so 0, 1 and 2 land in 1, 2 and 3.
            // FolderMismatches uses the same formula to find the folder again.
            Message({Key(i), 1 + i % 3, true, 1}, files);
            Entry(Key(i), kPurgeArticle, 1);
            Run("insert into crashkeys (k) values (:K)", Key(i));
            // A job still waiting for the message: it goes with it.
            Run("insert into queue (JobType, Description, JobParams, HeaderID, InProcess, OnHold, Error) values "
                "('GETBODY', 'd', 'p', :K, 0, 0, 0)",
                Key(i));
        }
        t.Commit();
    }
    // After the restart: a folder exactly for the messages still present.
    int FolderMismatches() {
        const auto keys = test::FirstColumn(*conn, "select MessageRef from wgheaders");
        const std::set<std::string> presentKeys(keys.begin(), keys.end());
        int bad = 0;
        for (int i = 0; i < kMessages; ++i) {
            const bool present = presentKeys.count(Key(i)) > 0;
            const auto folder = BodyFolder(bodies, 1 + i % 3, Key(i));
            const bool whole = std::filesystem::exists(folder) &&
                               std::distance(std::filesystem::directory_iterator(folder), {}) == 2;
            // Counts a present message without its complete folder of two entries, and a gone
            // message with any folder left, even a half-emptied one.
            if (present != whole || (!present && std::filesystem::exists(folder)))
                ++bad;
        }
        return bad;
    }
};

TEST_P(PurgeCrashTest, KilledAtTenPointsLeavesEveryMessageWholeOrGone) {
    for (bool files : {true, false}) {
        SCOPED_TRACE(files ? "body folders" : "table bodies");
        Seed(files);
        int killed = 0;
        for (int point = 0; point < 10; ++point) {
            SCOPED_TRACE(point);
            // Even points: inside a group's transaction; odd: wherever the clock finds it.
            const long after = point % 2 == 0 ? 23 + point * 61 : 0;
            const int ms = point % 2 == 0 ? 0 : 5 + point * 3;
            const int rc = Spawn("purge", files, after, ms);
            killed += rc == -SIGKILL;
            // Checked before the recovery run, so the state judged is the one the kill left
            // behind.
            EXPECT_EQ(Check(files), "ok 0\n");
            ASSERT_EQ(Spawn("recover", files, 0, 0), 0);
            // With bodies in the table a present message has no folder and would count as a
            // mismatch. After the full purge below no message is left, so there the check fits
            // both modes.
            if (files) {
                EXPECT_EQ(FolderMismatches(), 0);
            }
        }
        // The five kills by count are sure as long as enough messages remain; a timed one may come
        // too late.
        EXPECT_GE(killed, 5);
        const auto left = Count("wgheaders");
        EXPECT_GT(left, 0);
        EXPECT_LT(left, kMessages);
        // The purge runs to its end.
        ASSERT_EQ(Spawn("purge", files, 0, 0), 0);
        EXPECT_EQ(Check(files), "ok 0\n");
        EXPECT_EQ(Count("wgheaders") + Count("purgedata") + Count("wgbodies") + Count("queue"), 0);
        EXPECT_EQ(FolderMismatches(), 0);
        EXPECT_FALSE(std::filesystem::exists(list->File()));
    }
}

// Tables with transactions: a purge is whole or not there.
INSTANTIATE_TEST_SUITE_P(Engines, PurgeCrashTest,
                         ::testing::Values(test::PurgeEngine{Engine::ADS, true}, test::PurgeEngine{Engine::MySQL, true}),
                         test::PurgeEngineName);

}  // namespace
}  // namespace cvp
