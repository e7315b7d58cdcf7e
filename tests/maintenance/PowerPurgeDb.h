// A catalog for the bulk purge: workgroups 0 to 3, messages kept after
// their subscription went (-1), live, deleted and orphan rows in every
// table, body folders (partial downloads among them) and post-processing
// sets with and without jobs; read back by the engine's own client.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "PurgeDb.h"
#include "maintenance/PowerPurge.h"
#include "support/MariaDb.h"

// POSIX leaves this declaration to the program. Spawn passes it on so that the helper inherits the
// test's environment.
extern char** environ;

namespace cvp::test {

// Collects standard output only and drops the exit status, so a command that fails shows up as
// missing or short output, and a failed popen as an empty string.
inline std::string CaptureOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    // fgets reads at most 4095 characters at a time here; a longer line arrives in pieces that the
    // appending joins again.
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p))
        out += buf.data();
    ::pclose(p);
    return out;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The SQL
// passed through here is full of such quotes.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class PowerPurgeDbTest : public PurgeDbTest {
protected:
    // Every key row of the message tables and the sets, "tag key", sorted.
    static std::string DumpSql() {
        // The tag in the first column names the table, and Owned and Expected must build the same
        // tags. "union all" keeps duplicates, so a row that was copied twice shows up twice in the
        // dump.
        return "select 'h', MessageRef from wgheaders union all select 'p00', MessageRef from wgparts00 union all "
               "select 'p01', MessageRef from wgparts01 union all select 'p02', MessageRef from wgparts02 union all "
               "select 'p03', MessageRef from wgparts03 union all select 'm', HeaderID from wgmessage union all "
               "select 'a', HeaderID from wgattach union all select 'b', PartID from wgbodies union all "
               "select 'd', JobParams from purgedata union all select 's', SetID from ppsets union all "
               "select 'i', SetID from ppsetitems";
    }

    // The rows of `sql` read by Python's sqlite3 or the mariadb client, one
    // line each, tab-separated; the first line is "ok" when the engine finds
    // the tables sound.
    std::vector<std::string> ReadIndependently(const std::string& sql) {
        std::string out;
        if (GetParam().engine == Engine::ADS) {
            out = CaptureOutput("/usr/bin/python3 " + ShellQuote(std::string(CVP_TEST_SOURCE_DIR) + "/sql_rows.py") +
                                " " + ShellQuote(db->File().string()) + " " + ShellQuote(sql));
        } else {
            MariaDbServer s;
            // "no server" takes the place of "ok", so a comparison with the expected dump fails
            // instead of passing on no data.
            if (!TestMariaDb(s))
                return {"no server"};
            ::setenv("MYSQL_PWD", s.password.c_str(), 1);
            // The password travels in MYSQL_PWD, not in the command. -N leaves out the column
            // names and -B separates columns with tabs, which gives the "tag key" lines that Owned
            // writes.
            const std::string client = "mariadb -N -B -h " + s.host + " -P " + std::to_string(s.port) + " -u " +
                                       s.user + " --skip-ssl " + db->Catalog() + " -e ";
            const std::string checked = CaptureOutput(
                client + ShellQuote("CHECK TABLE wgheaders, wgparts00, wgparts01, wgparts02, wgparts03, wgmessage, "
                                    "wgattach, wgbodies, purgedata"));
            std::size_t okRows = 0;
            // Stepping one past each match lets the next search find the following row.
            for (std::size_t at = 0; (at = checked.find("\tOK", at)) != std::string::npos; ++at)
                ++okRows;
            // Nine tables are named in the check, so nine OK rows are needed; change both
            // together. With fewer, the first line starts with "check: " and carries the client's
            // report into the failure message.
            out = (okRows == 9 ? std::string("ok\n") : "check: " + checked) + CaptureOutput(client + ShellQuote(sql));
        }
        std::vector<std::string> lines;
        std::size_t at = 0;
        // A newline at the very end adds no empty line, and a last line without one is still kept.
        // Empty output gives no lines at all.
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return lines;
    }

    // "ok" and the sorted dump.
    std::vector<std::string> Dump() {
        std::vector<std::string> lines = ReadIndependently(DumpSql());
        if (lines.empty())
            return lines;
        // The status line stays in front and only the rows are sorted. Sorting here instead of in
        // SQL gives the same byte order as Expected, whatever collation the engine uses.
        std::sort(lines.begin() + 1, lines.end());
        return lines;
    }

    // The rows a message owns, as Dump writes them.
    static void Owned(std::vector<std::string>& rows, const Msg& m, bool files) {
        char p[16];
        // Workgroups -1 and 0 share wgparts00, so both give "p00", while 3 gives "p03".
        std::snprintf(p, sizeof p, "p%02d", m.Workgroup < 1 ? 0 : m.Workgroup);
        rows.push_back("h\t" + m.Key);
        for (int i = 1; i <= 2; ++i)
            rows.push_back(std::string(p) + "\t" + m.Key + "/p" + std::to_string(i));
        if (m.Retrieved) {
            rows.push_back("m\t" + m.Key);
            rows.push_back("a\t" + m.Key);
        }
        // Bodies are rows only when they are not kept as files. A message that is not Retrieved
        // still has both of them, though it has no text or attachment row.
        if (!files)
            for (int i = 1; i <= 2; ++i)
                rows.push_back("b\t" + m.Key + "/b" + std::to_string(i));
    }

    // The mix in each parts table matters: wgparts01 gets one live message to three deleted,
    // wgparts02 two to one and wgparts03 three to one. The crash test stops at copy:wgparts01 and
    // parts:wgparts02, so other proportions may change whether those points are reached.
    std::vector<Msg> live = {{"<l0@x>", 0, true, 0},  {"<l1@x>", 1, true, 0},  {"<l2@x>", 2, true, 0},
                             {"<lp@x>", 2, false, 0}, {"<l3@x>", 3, true, 0},  {"<l3b@x>", 3, true, 0},
                             {"<l3c@x>", 3, true, 0}, {"<k@x>", -1, true, 0}};
    std::vector<Msg> deleted = {{"<d0@x>", 0, true, 1},  {"<d1a@x>", 1, true, 1}, {"<d1b@x>", 1, true, 1},
                                {"<dp@x>", 1, false, 1}, {"<d2@x>", 2, true, 1},  {"<d3@x>", 3, true, 1},
                                {"<dk@x>", -1, true, 1}};
    // QueueID of the one queued job, set by Seed.
    std::int64_t keptJob = 0;

    // The catalog: live and deleted messages, orphans in wgparts03, wgmessage,
    // wgattach and wgbodies, a set with a queued job and one without.
    void Seed(bool files) {
        Transaction t(*conn);
        for (const Msg& m : live)
            Message(m, files);
        for (std::size_t i = 0; i < deleted.size(); ++i) {
            Message(deleted[i], files);
            // The entry type follows Retrieved, and the last argument alternates: 0 for <d0@x>, 1
            // for <d1a@x>, 0 for <d1b@x>. The purge therefore meets both values.
            Entry(deleted[i].Key, deleted[i].Retrieved ? kPurgeArticle : kPurgeHeader, static_cast<int>(i % 2));
        }
        // No header is ever written for <orphan@x>, so its rows belong to no message and only the
        // orphan check removes them.
        Exec("insert into wgparts03 (HeaderID, MessageRef, Part) values ('<orphan@x>', '<orphan@x>/p1', 1)");
        Exec("insert into wgmessage (HeaderID, HeaderText) values ('<orphan@x>', 't')");
        Exec("insert into wgattach (HeaderID, FileName) values ('<orphan@x>', 'o.bin')");
        if (!files)
            Exec("insert into wgbodies (PartID, Article, HeaderID) values ('<orphan@x>/b1', 'b', '<orphan@x>')");
        Exec("insert into queue (JobType, Description, JobParams) values ('ARTICLE', 'kept', 'job1')");
        keptJob = std::stoll(FirstColumn(*conn, "select max(QueueID) from queue").at(0));
        Exec("insert into ppsets (SetID) values (1)");
        Exec("insert into ppsets (SetID) values (2)");
        Exec("insert into ppsetitems (SetID, QueueID) values (1, " + std::to_string(keptJob) + ")");
        // Set 2 points 1000 past the highest QueueID, so its job does not exist: if the kept job
        // is 7, the item names 1007. Set 1 names the real job and must survive.
        Exec("insert into ppsetitems (SetID, QueueID) values (2, " + std::to_string(keptJob + 1000) + ")");
        t.Commit();
    }

    // What must remain after a purge.
    std::vector<std::string> Expected(bool files, bool orphanCheck) {
        // "ok" goes in first and the keys are sorted apart from it, just as Dump leaves its first
        // line in place. No "d" rows are listed, since a finished purge leaves the Trash table
        // empty with or without the orphan check.
        std::vector<std::string> rows{"ok"};
        std::vector<std::string> keys;
        for (const Msg& m : live)
            Owned(keys, m, files);
        keys.push_back("s\t1");
        keys.push_back("i\t1");
        if (!orphanCheck) {
            keys.push_back("p03\t<orphan@x>/p1");
            keys.push_back("m\t<orphan@x>");
            keys.push_back("a\t<orphan@x>");
            if (!files)
                keys.push_back("b\t<orphan@x>/b1");
            keys.push_back("s\t2");
            keys.push_back("i\t2");
        }
        std::sort(keys.begin(), keys.end());
        rows.insert(rows.end(), keys.begin(), keys.end());
        return rows;
    }

    PowerPurgeOptions Options(bool files, bool orphanCheck, bool optimize = false) {
        PowerPurgeOptions o;
        o.OrphanCheck = orphanCheck;
        o.Optimize = optimize;
        o.BodiesAsFiles = files;
        o.BodiesPath = bodies.string();
        // LogLines reads PowerPurge.log from this same folder.
        o.DataFolder = dir.Path();
        return o;
    }

    // The log's lines without their date and time.
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        std::ifstream in(dir.Path() / "PowerPurge.log");
        for (std::string line; std::getline(in, line);) {
            // Lines starting with "PowerPurge " keep their beginning up to the first ": ", and
            // what follows is dropped. Other lines lose their beginning and keep the ": ", so
            // tests look for texts such as ": Purge failed for wgparts02...". A missing log gives
            // no lines.
            if (line.rfind("PowerPurge ", 0) == 0) {
                out.push_back(line.substr(0, line.find(": ") + 2));
                continue;
            }
            const auto at = line.find(": ");
            out.push_back(at == std::string::npos ? line : line.substr(at));
        }
        return out;
    }

    // Runs the purge or the sweep in the helper program, stopped at `point`
    // by `action` ("kill", "fail" or "none"); its exit code, or minus the
    // signal that ended it.
    int Spawn(const std::string& what, bool files, const std::string& point, const std::string& action) {
        // The purge needs a process of its own, because SIGKILL would end the test program too.
        // The helper takes its arguments by position, so their order here must match what it
        // reads.
        const std::string helper = CVP_MAINT_CRASH_HELPER;
        const bool sqlite = GetParam().engine == Engine::ADS;
        std::vector<std::string> args = {helper,      what,
                                         sqlite ? "sqlite" : "mariadb",
                                         sqlite ? db->File().string() : db->Catalog(),
                                         bodies.string(),
                                         files ? "1" : "0",
                                         point,
                                         action};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn.
        // The null at the end marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // posix_spawn returns its error directly. -1000 cannot be mistaken for an exit code, which
        // is 0 to 255, or for a negated signal.
        if (rc != 0)
            return -1000;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A helper ended by SIGKILL gives -9, and one that exits with 4 gives 4.
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

    // Kept in the fixture so that the connection outlives the purge that RunPurge returns. A
    // second call replaces it, so be done with the earlier purge first.
    std::unique_ptr<Connection> purgeConn;
    std::unique_ptr<TPowerPurge> RunPurge(PowerPurgeOptions o) {
        purgeConn = db->Open("purge");
        auto purge = std::make_unique<TPowerPurge>(*purgeConn, std::move(o));
        purge->Run();
        return purge;
    }
};

}  // namespace cvp::test
