// Article jobs on a schema database: the real article and posting steps,
// the parts table of workgroup 1, a bodies folder, and rows for a message
// and its parts as the header import would have made them.
#pragma once
#include <chrono>
#include <thread>

#include "EngineDb.h"
#include "engine/ArticleStore.h"
#include "nntp/ArticleJob.h"
#include "schema/Schema108.h"
#include "support/InnServer.h"
#include "support/NntpTestServer.h"
#include "support/TempDir.h"

namespace cvp::test {

struct PartSpec {
    std::string MessageID;
    std::uint64_t Number = 0;
    std::int64_t Bytes = 1000;
};

class ArticleDbTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam() == Engine::MySQL) {
            try {
                Exec(MySqlCreatePartsTable(1, true));
            } catch (const std::exception&) {
                // made by an earlier test of this process
            }
        } else {
            for (const auto& s : SqliteCreatePartsTable(1))
                Exec(s);
        }
        Exec("delete from wgparts01");
        Exec("delete from profiles");
        cfg->BodiesAsFiles = true;
        cfg->BodiesPath = (dir.Path() / "bodies").string();
        cfg->AutoSave = true;
        cfg->AutoSavePriority = true;
        cfg->AutoDeleteTextBody = true;
    }

    // The scheduler with its real result and worker steps (the defaults).
    TThreadManager& Mgr() {
        if (!tm) {
            TThreadManagerOptions o = opts;
            o.Conn = t1.get();
            o.Control = &ctl;
            o.Host = &host;
            o.Meters = &meters;
            o.Counters = &counters;
            o.SettingsSource = [this] { return std::shared_ptr<const Settings>(cfg); };
            o.HasFreeSpace = [](const std::string&) { return true; };
            if (frozenClock)
                o.Clock = [this] { return now; };
            tm = std::make_unique<TThreadManager>(std::move(o));
        }
        return *tm;
    }
    // A worker record (not started) of server 1 holding `job`.
    TWorkerThread& JobWorker(const TJobInfo& job) {
        TNNTPServer s;
        s.ServerID = 1;
        TPoolWorker& pw = Mgr().AddWorker(s);
        pw.Worker->Job = job;
        return *pw.Worker;
    }
    void TearDown() override {
        Stop();
        EngineDbTest::TearDown();
    }

    // The scheduler and its workers as the program runs them; a pass runs
    // on its event or after `passWaitMs`.
    void Run(long long passWaitMs = 50) {
        opts.StartWorkers = true;
        opts.Timings.PassWaitMs = passWaitMs;
        opts.Timings.Worker.ErrorHandOverMs = 10;
        opts.Timings.Worker.PausePollMs = 20;
        frozenClock = false;
        cfg->CTimeout = 5000;
        cfg->RTimeout = 30000;
        TThreadManager& m = Mgr();
        ctl.CacheDirty = true;
        m.Start();
    }
    void Stop() {
        if (!tm)
            return;
        ctl.TerminateThreads = true;
        ctl.ThreadManagerEvent.Set();
        tm->Terminate();
        tm->Join();
        tm.reset();
    }
    bool Eventually(const std::function<bool()>& cond, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return cond();
    }

    // A message of `parts` in workgroup `wg` (its parts table must exist).
    void AddMessage(const std::string& headerId, const std::vector<PartSpec>& parts, int wg = 1, int ng = 11,
                    const std::string& subject = "a message", TDateTime date = 45000, int complete = 1,
                    const std::string& reference = "") {
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, WorkgroupID, NewsgroupID, Sender,");
        h.SQL.Add("Subject, MsgDate, Reference, TotalParts, AvailParts, Complete, IsAvailable, TotalBytes)");
        h.SQL.Add("values (:R, '0', :S, :W, :N, 'poster@x', :S, :D, :Ref, :T, :T, :C, 1, '0')");
        h.ParamByName("R").SetString(headerId);
        h.ParamByName("S").SetString(subject);
        h.ParamByName("W").SetInt(wg);
        h.ParamByName("N").SetInt(ng);
        h.ParamByName("D").SetDateTime(date);
        h.ParamByName("Ref").SetString(reference);
        h.ParamByName("T").SetInt(static_cast<std::int64_t>(parts.size()));
        h.ParamByName("C").SetInt(complete);
        h.ExecSQL();
        int n = 0;
        for (const auto& p : parts) {
            Query q(*conn);
            q.SQL.Add("insert into " + PartsTableName(wg) + " (HeaderID, MessageID, MessageRef, ByteCount, LineCount,");
            q.SQL.Add("Part, GotPart, NewsgroupID) values (:H, :M, :R, :B, 10, :P, 0, :N)");
            q.ParamByName("H").SetString(headerId);
            q.ParamByName("M").SetString(std::to_string(p.Number));
            q.ParamByName("R").SetString(p.MessageID);
            q.ParamByName("B").SetInt(p.Bytes);
            q.ParamByName("P").SetInt(++n);
            q.ParamByName("N").SetInt(ng);
            q.ExecSQL();
        }
    }
    // One GETBODY job per part.
    std::vector<int> AddPartJobs(const std::string& headerId, const std::vector<PartSpec>& parts, int wg = 1,
                                 int ng = 11, TDateTime msgDate = 45000, const std::string& type = "GETBODY") {
        std::vector<int> ids;
        for (const auto& p : parts) {
            JobRow j;
            j.JobType = type;
            j.WorkgroupID = wg;
            j.NewsgroupID = ng;
            j.ArticleIndex = std::to_string(p.Number);
            j.Bytes = p.Bytes;
            j.JobParams = p.MessageID;
            j.HeaderID = headerId;
            j.MsgDate = msgDate;
            ids.push_back(AddJob(j));
        }
        return ids;
    }
    // The columns of the first row, joined by ",", "~" for NULL.
    std::string Cols(const std::string& sql) {
        Query q(*conn);
        q.SQL.Add(sql);
        q.Open();
        std::string out;
        if (q.Eof())
            return "<none>";
        for (int i = 0; i < q.FieldCount(); ++i)
            out += (i ? "," : "") + (q.Fields(i).IsNull() ? std::string("~") : q.Fields(i).AsString());
        return out;
    }
    // Server 1 at `port` with `connections` connections, and newsgroup 11
    // `group` on it.
    void AddServerAndGroup(int port, const std::string& group, int connections) {
        ServerRow s;
        s.Port = port;
        s.MaxConnections = connections;
        AddServer(s);
        AddGroup(11, 1, group);
    }
    std::string BodyFile(const std::string& headerId, const std::string& partId, int wg = 1) {
        return GetBodyPath(cfg->BodiesPath, wg, headerId, partId).string();
    }

    TempDir dir{"cvpartdl"};
};

// An article of the NNTP test server.
inline NntpTestArticle ServerArticle(std::uint64_t number, const std::string& messageID, const std::string& body) {
    NntpTestArticle a;
    a.Number = number;
    a.MessageID = messageID;
    a.Body = body;
    return a;
}

// The md5 of a text as md5sum computes it.
inline std::string Md5Sum(const std::string& text, const std::filesystem::path& scratch) {
    WriteFile(scratch, text);
    std::string out, err;
    RunProgram({"/usr/bin/md5sum", scratch.string()}, {}, out, err);
    return out.substr(0, 32);
}

}  // namespace cvp::test
