// Job outcomes through the worker walk, on both engines, with scripted
// result Parts and worker records that hand over as a running worker does:
// every row of the outcome table, the byte counts, the logs and the queue
// window's rows.
#include "EngineDb.h"
#include "core/db/SqlText.h"
#include "engine/Unavailable.h"
#include "services/Logs.h"

namespace cvp {
namespace {

using test::EngineDbTest;
using test::JobRow;

class OutcomesTest : public EngineDbTest {
protected:
    void SetUp() override {
        EngineDbTest::SetUp();
        if (HasFatalFailure())
            return;
        AddGroup(11, 1, "alt.binaries.one");
        AddGroup(12, 2, "alt.binaries.one");
        test::ServerRow one;
        one.MaxConnections = 0;
        AddServer(one);
    }
    // The job handed to a worker of server `serverId` (group `priority`).
    TPoolWorker& Assigned(const JobRow& j, int& id, int serverId = 1, int priority = 0) {
        id = AddJob(j);
        ctl.CacheDirty = true;
        Manager().RefreshCacheIfDue();
        TPoolWorker& w = Worker(serverId, priority);
        std::lock_guard lock(w.Worker->JobMutex);
        Manager().AssignJob(w);
        EXPECT_EQ(w.Worker->Job.QueueID, id);
        return w;
    }
    // A worker in the middle of a group-list job (its log lines are taken
    // as it goes); the job's id in `id`.
    TWorkerThread& Working(int& id) {
        JobRow j;
        j.JobType = "GETGROUPS", j.JobParams = "ALL";
        TWorkerThread& t = *Assigned(j, id).Worker;
        t.State = TWorkerState::wsWorking;
        return t;
    }
    // The worker hands its result over (as its loop does) and the walk takes it.
    void HandOver(TPoolWorker& w, bool error, int code = 0, const std::string& text = "",
                  std::int64_t bytes = 0) {
        TWorkerThread& t = *w.Worker;
        t.Job.BytesRead = bytes;
        // A code is the server's reply; without one the connection failed.
        t.Error = code == 0 ? TWorkerError{TWorkerFailure::Connection, text, 0, {}}
                            : TWorkerError{TWorkerFailure::Refused, text, code, text};
        t.ResultTaken = false;
        t.WakeEvent.Reset();
        t.State = error ? TWorkerState::wsErrorReady : TWorkerState::wsDataReady;
        rec.Clear();
        Manager().CheckThreads();
    }
    std::vector<std::string> Statuses() {
        std::vector<std::string> out;
        for (const auto& s : rec.Get(rec.conn))
            out.push_back(s.substr(s.find('|', 7) + 1));
        return out;
    }
    double ServerBytes(int id) {
        return std::stod(One("select BytesPerLimit from servers where ServerID=" + std::to_string(id)));
    }
};

TEST_P(OutcomesTest, DoneGroupListIsStoredAndRemoved) {
    JobRow j;
    j.JobType = "GETGROUPS", j.JobParams = "ALL";
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    counters.JobsRemaining = 3;
    HandOver(w, false, 0, "", 2048);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"UpdateNewsgroups"}));
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Manager().Cache().Find(id), nullptr);
    EXPECT_EQ(w.Worker->Job.QueueID, 0);
    EXPECT_TRUE(w.Worker->ResultTaken);
    EXPECT_EQ(counters.JobsRemaining, 2);
    EXPECT_EQ(ServerBytes(1), 2048);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"100|Transferring data...", "999|Idle"}));
    EXPECT_EQ(rec.Get(rec.verbs), (std::vector<std::string>{"COMPLETE|" + std::to_string(id) + "|||"}));
}

TEST_P(OutcomesTest, FailedJobsAreMarkedAndStillCountTheirBytes) {
    JobRow j;
    j.JobType = "GETGROUPS", j.JobParams = "ALL";
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    HandOver(w, true, 502, "Permission denied: \"you\"", 100);
    EXPECT_EQ(Col(id, "Error"), "1");
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_EQ(Col(id, "ErrCondition"), "502-Permission denied: you");
    EXPECT_EQ(Manager().Cache().Find(id), nullptr);
    EXPECT_EQ(w.Worker->Job.QueueID, 0);
    EXPECT_EQ(w.Worker->Error.Kind, TWorkerFailure::None);
    EXPECT_EQ(w.Worker->Error.Text, "");
    EXPECT_EQ(ServerBytes(1), 100);
    EXPECT_EQ(rec.Get(rec.verbs),
              (std::vector<std::string>{"ERRORTEXT|" + std::to_string(id) + "||502-Permission denied: you|"}));
}

TEST_P(OutcomesTest, HeaderJobsStoreTheirStatisticsAndExpireWhenAsked) {
    JobRow j;
    j.JobType = "GETHEADERS", j.JobParams = "100", j.WorkgroupID = 4;
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    w.Worker->Job.AutoExpire = true;
    w.Worker->Job.AutoExpireDelete = true;
    HandOver(w, false);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"PrepareHeaderJob", "PostGroupStats", "AutoExpire 11 delete",
                                                      "RefreshGroup 4/11"}));
    EXPECT_EQ(Count("queue"), 0);
    const auto verbs = rec.Get(rec.verbs);
    ASSERT_EQ(verbs.size(), 2u);
    EXPECT_EQ(verbs[0], "INPROGRESS|" + std::to_string(id) + "||Expiring old headers...|");
    EXPECT_EQ(verbs[1], "COMPLETE|" + std::to_string(id) + "|||");
    // A failed header job keeps its statistics and shows its error.
    ops->calls.clear();
    TPoolWorker& w2 = Assigned(j, id);
    HandOver(w2, true, 411, "No such group");
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"PrepareHeaderJob", "PostGroupStats"}));
    EXPECT_EQ(Col(id, "ErrCondition"), "411-No such group");
}

TEST_P(OutcomesTest, ArticlesCompleteTheirMessageOrWait) {
    JobRow j;
    int id = 0;
    counters.BytesRemaining = 1500;
    TPoolWorker& w = Assigned(j, id);
    ops->finished = false;  // more parts to come: the row stays
    HandOver(w, false, 0, "", 1000);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"SaveArticle", "LengthenJobExpiry", "ArticleJobFinished"}));
    EXPECT_EQ(Count("queue"), 1);
    EXPECT_EQ(counters.BytesRemaining, 500);
    EXPECT_EQ(w.Worker->Job.QueueID, 0);
    ops->calls.clear();
    ops->finished = true;
    Exec("delete from queue");
    TPoolWorker& w2 = Assigned(j, id);
    HandOver(w2, false, 0, "", 1000);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(counters.BytesRemaining, 0);  // never below zero
}

TEST_P(OutcomesTest, AnUnsavedPartIsMarkedUnavailableOrRetriedOnTheSameWorker) {
    JobRow j;
    j.Retries = 2;
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    ASSERT_EQ(w.Worker->Job.Retries, 2);
    ops->save = false;
    ops->markFailures = 1;
    HandOver(w, false);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"SaveArticle", "MarkUnavailable"}));
    // Retry: the job stays with the worker, InProcess stays, retries reset.
    EXPECT_EQ(w.Worker->Job.QueueID, id);
    EXPECT_EQ(w.Worker->Job.Retries, 0);
    EXPECT_TRUE(w.Worker->ResultTaken);
    EXPECT_TRUE(w.Worker->WakeEvent.WaitFor(0));
    EXPECT_EQ(Col(id, "InProcess"), "1");
    EXPECT_EQ(Statuses(),
              (std::vector<std::string>{"100|Transferring data...", "999|Retrying momentarily...", "0|Retrying..."}));
    // While the threads are being terminated the worker is not woken.
    ops->markFailures = 1;
    ops->OnMark = [this] { ctl.TerminateThreads = true; };
    HandOver(w, false);
    EXPECT_EQ(w.Worker->Job.QueueID, id);
    EXPECT_FALSE(w.Worker->WakeEvent.WaitFor(0));
    ctl.TerminateThreads = false;
    ops->OnMark = nullptr;
    // Marked: the part is in error, the message goes on.
    ops->calls.clear();
    HandOver(w, false);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"SaveArticle", "MarkUnavailable", "ArticleJobFinished"}));
    EXPECT_EQ(Count("queue"), 0);  // the message's last part has been dealt with
}

// A save request written while the walk runs wakes the attachment thread
// only once its connection can read it: on the embedded database, whose walk
// is one transaction, after the commit.
TEST_P(OutcomesTest, TheAttachmentThreadIsWokenOnceTheWalkIsCommitted) {
    JobRow j;
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    ctl.AutoSaveEvent.Reset();
    bool setDuringWalk = false;
    ops->finished = false;
    // The list's "retrieved" mark (which makes the preview read the text)
    // goes the same way.
    int ranDuringWalk = -1, ran = 0;
    ops->OnFinished = [&](TThreadManager& tm) {
        tm.SetAfterCommit(tm.Ctl().AutoSaveEvent);
        setDuringWalk = tm.Ctl().AutoSaveEvent.IsSet();
        tm.RunAfterCommit([&] { ++ran; });
        ranDuringWalk = ran;
    };
    HandOver(w, false, 0, "", 1000);
    EXPECT_EQ(ops->Calls(), (std::vector<std::string>{"SaveArticle", "LengthenJobExpiry", "ArticleJobFinished"}));
    EXPECT_EQ(setDuringWalk, GetParam() != Engine::ADS);
    EXPECT_TRUE(ctl.AutoSaveEvent.IsSet());
    EXPECT_EQ(ranDuringWalk, GetParam() != Engine::ADS ? 1 : 0);
    EXPECT_EQ(ran, 1);
}

// A segment's re-download request written during the walk wakes the queue
// thread only once the request row is committed.
TEST_P(OutcomesTest, TheQueueThreadIsWokenForARedownloadOnceTheWalkIsCommitted) {
    Exec("insert into wgheaders (MessageRef, ThreadSubject, Subject, Sender, WorkgroupID, NewsgroupID) "
         "values ('<seg@x>', 's', 'the subject', 'p', 0, 1)");
    JobRow j;
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    ops->finished = false;
    bool setDuringWalk = true;
    ops->OnFinished = [&](TThreadManager& tm) {
        tm.Ctl().QueueEvent.Reset();
        RequeueSegment(tm, 0, "<seg@x>", "<seg1@x>", "", false);
        setDuringWalk = tm.Ctl().QueueEvent.IsSet();
    };
    HandOver(w, false, 0, "", 1000);
    EXPECT_EQ(setDuringWalk, GetParam() != Engine::ADS);
    EXPECT_TRUE(ctl.QueueEvent.IsSet());
    EXPECT_EQ(Count("queuedata", "MessageID='<seg@x>'"), 1);
}

TEST_P(OutcomesTest, UnavailableArticlesOfAnNzbMessageAreHeldWhileRecent) {
    struct Case {
        double hoursAgo;
        int workgroup;
        bool held;
    } cases[] = {{10, 0, true}, {40, 0, false}, {10, 3, false}};
    for (const Case& c : cases) {
        Exec("delete from queue");
        ops->calls.clear();
        JobRow j;
        j.WorkgroupID = c.workgroup;
        j.MsgDate = now - c.hoursAgo / 24.0;
        ops->finished = false;
        int id = 0;
        TPoolWorker& w = Assigned(j, id);
        ctl.QueueEvent.Reset();
        HandOver(w, true, 430, "No such article", 10);
        EXPECT_EQ(w.Worker->Job.QueueID, 0) << c.hoursAgo;
        if (c.held) {
            EXPECT_EQ(Col(id, "OnHold"), "1");
            EXPECT_EQ(Col(id, "Error"), "0");
            const std::string reason = Col(id, "HoldReason");
            ASSERT_EQ(reason.rfind("NZB: Retry after ", 0), 0u) << reason;
            EXPECT_NEAR(StrToFloatSafe(reason.substr(17)), now + 2.0 / 24.0, 1e-4);
            EXPECT_TRUE(ctl.QueueEvent.WaitFor(0));
            EXPECT_TRUE(ops->Calls().empty());
        } else {
            EXPECT_EQ(Col(id, "OnHold"), "0");
            EXPECT_EQ(Col(id, "ErrCondition"), "30-MessagePart is not available");
            EXPECT_EQ(ops->Calls(),
                      (std::vector<std::string>{"MarkUnavailable", "ShortenJobExpiry", "ArticleJobFinished"}));
        }
        EXPECT_EQ(Manager().Cache().Find(id), nullptr);
    }
}

// Every job that ends in error, or is held back, counts for the run's
// outcome (an unattended run then says so in its exit status); the message
// of an article job gets one Error Log line with its subject (which names
// the file) and the reason, however many of its parts failed.
TEST_P(OutcomesTest, FailedPartsCountForTheRunAndNameTheirFileOnce) {
    ops->finished = false;
    std::vector<std::string> errors;
    struct Case {
        std::string header, description;
        int code;
        std::string text;
        int workgroup;
    } cases[] = {
        {"<m1@x>", "Get part 1 of 3: one \"one.bin\" yEnc (1/3)", 430, "No such article", 3},
        {"<m1@x>", "Get part 2 of 3: one \"one.bin\" yEnc (1/3)", 430, "No such article", 3},
        {"<m2@x>", "Get part 1 of 1: two \"two.bin\" yEnc (1/1)", 400, "Service discontinued", 3},
        // A recent part of an NZB message is held for later: not saved now.
        {"<m3@x>", "Get part 1 of 2: three \"three.bin\" yEnc (1/2)", 430, "No such article", 0},
    };
    for (const Case& c : cases) {
        JobRow j;
        j.HeaderID = c.header;
        j.Description = c.description;
        j.WorkgroupID = c.workgroup;
        j.MsgDate = now - 1.0 / 24.0;
        int id = 0;
        TPoolWorker& w = Assigned(j, id);
        HandOver(w, true, c.code, c.text);
        for (const auto& e : rec.Get(rec.errors))
            errors.push_back(e);
    }
    EXPECT_EQ(ctl.RunFailures.load(), 4);
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "ThreadManager|Download incomplete|one \"one.bin\" yEnc (1/3)|"
                         "30-Message/Part is not available!");
    EXPECT_EQ(errors[1], "ThreadManager|Download incomplete|two \"two.bin\" yEnc (1/1)|400-Service discontinued");
    // The retry time as people read it, not as the queue row keeps it.
    EXPECT_EQ(errors[2], "ThreadManager|Download incomplete|three \"three.bin\" yEnc (1/2)|"
                         "Held for a later try: NZB: Retry after " +
                             DisplayStamp(now + 2.0 / 24.0));
}

// A refused login ends no job: the job waits again, in the table and in
// the scheduler's cache, also when the cache was reloaded while the job
// ran (the reload leaves out jobs in process), and the server is held.
TEST_P(OutcomesTest, ARefusedLoginGivesTheJobBack) {
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded);
        Exec("delete from queue");
        Manager().LoginHolds().Clear(1);
        // Another server's job keeps the cache from running empty (which
        // reloads it anyway).
        JobRow other;
        other.ServerID = 2;
        other.NewsgroupID = 12;
        AddJob(other);
        JobRow j;
        int id = 0;
        TPoolWorker& w = Assigned(j, id);
        if (reloaded) {
            ctl.CacheDirty = true;
            Manager().RefreshCacheIfDue();
            ASSERT_EQ(Manager().Cache().Find(id), nullptr);
        }
        w.Worker->LastConnect = TWorkerThread::TConnectOutcome::LoginRefused;
        HandOver(w, true, 481, "authentication failed");
        EXPECT_EQ(w.Worker->Job.QueueID, 0);
        EXPECT_EQ(Col(id, "Error"), "0");
        EXPECT_EQ(Col(id, "InProcess"), "0");
        EXPECT_TRUE(ops->Calls().empty() || ops->Calls().back() != "MarkUnavailable");
        EXPECT_EQ(Manager().LoginHolds().HoldSeconds(1), 10);
        Manager().RefreshCacheIfDue();
        const TCacheRow* row = Manager().Cache().Find(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->InProcess, 0);
    }
}

// The scheduler's wait after a pass ends when a refused login's wait runs
// out, so that the next try comes then and not at the pass after.
TEST_P(OutcomesTest, ThePassAfterARefusedLoginWaitsNoLongerThanTheHold) {
    opts.Timings.PassWaitMs = 30000;
    EXPECT_EQ(Manager().PassWaitMs(), 30000);
    JobRow j;
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    w.Worker->LastConnect = TWorkerThread::TConnectOutcome::LoginRefused;
    HandOver(w, true, 481, "authentication failed");
    ASSERT_EQ(Manager().LoginHolds().HoldSeconds(1), 10);
    EXPECT_NEAR(Manager().PassWaitMs(), 10001, 1);
    now += 4.0 / 86400.0;
    EXPECT_NEAR(Manager().PassWaitMs(), 6001, 1);
    now += 6.5 / 86400.0;  // run out: the probe may go, the pass interval stands
    EXPECT_EQ(Manager().PassWaitMs(), 30000);
}

TEST_P(OutcomesTest, AGroupServerPassesAFailedArticleOnOrEndsIt) {
    test::ServerRow a;
    a.ServerID = 2, a.Name = "news2", a.Priority = 2, a.MaxConnections = 0;
    AddServer(a);
    test::ServerRow b = a;
    b.ServerID = 3, b.Name = "news3";
    AddServer(b);
    JobRow j;
    j.ServerPriority = 2, j.ServerList = "[2][3]";
    int id = 0;
    TPoolWorker& w = Assigned(j, id, 2, 2);
    ctl.ThreadManagerEvent.Reset();
    HandOver(w, true, 423, "No such article number");
    EXPECT_EQ(Col(id, "ServerList"), "[3]");
    EXPECT_EQ(Col(id, "InProcess"), "0");
    EXPECT_EQ(Col(id, "Error"), "0");
    EXPECT_TRUE(ctl.ThreadManagerEvent.WaitFor(0));
    EXPECT_EQ(w.Worker->Job.QueueID, 0);
    // The same worker has already taken the next job, or nothing: not this one.
    // The last server of the group fails it with another code: in error.
    TPoolWorker& w3 = Worker(3, 2);
    {
        std::lock_guard lock(w3.Worker->JobMutex);
        Manager().AssignJob(w3);
    }
    ASSERT_EQ(w3.Worker->Job.QueueID, id);
    HandOver(w3, true, 0, "Connection reset");
    EXPECT_EQ(Col(id, "Error"), "1");
    EXPECT_EQ(Col(id, "ErrCondition"), "0-Connection reset");
}

TEST_P(OutcomesTest, APostSetsItsSendDateAndCountsNoBytes) {
    Exec("insert into outbox (MsgID, Sender, Identity, Organization, ReplyTo, ServerID, Newsgroups, Subject, Body) "
         "values (7, 'a@b', 'A', '', '', 1, 'alt.test', 's', 'b')");
    JobRow j;
    j.JobType = "SENDMESSAGE", j.ArticleIndex = "7", j.JobParams = "";
    int id = 0;
    int refreshed = 0;
    EngineViewSinks sinks;
    sinks.RefreshOutbox = [&] { ++refreshed; };
    SetEngineViewSinks(sinks);
    TPoolWorker& w = Assigned(j, id);
    HandOver(w, false, 0, "", 5000);
    SetEngineViewSinks({});
    EXPECT_NE(One("select DateSent from outbox where MsgID=7"), "~");
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(ServerBytes(1), 0);
    // A failed post counts nothing either.
    TPoolWorker& w2 = Assigned(j, id);
    HandOver(w2, true, 441, "Posting failed", 5000);
    EXPECT_EQ(ServerBytes(1), 0);
    EXPECT_EQ(Col(id, "ErrCondition"), "441-Posting failed");
}

TEST_P(OutcomesTest, CommLogLinesAreStoredWithTheWorkersIdWhileEnabled) {
    JobRow j;
    j.JobType = "GETGROUPS", j.JobParams = "ALL";
    int id = 0;
    TPoolWorker& w = Assigned(j, id);
    w.Worker->AddCommLog("GG-01 Server: 215-list follows");
    w.Worker->AddCommLog(std::string(300, 'x'));
    HandOver(w, false);
    const std::string tid = std::to_string(w.Worker->ThreadId);
    auto texts = Column("select EventText from commlog order by EventText");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], tid + "-GG-01 Server: 215-list follows");
    EXPECT_EQ(texts[1].size(), 255u);
    EXPECT_EQ(texts[1].substr(0, tid.size() + 1), tid + "-");
    EXPECT_EQ(One("select min(ServerID) from commlog"), "1");
    // Off: the lines are dropped.
    Exec("delete from commlog");
    cfg->CommLogEnabled = false;
    TPoolWorker& w2 = Assigned(j, id);
    w2.Worker->AddCommLog("not stored");
    HandOver(w2, false);
    EXPECT_EQ(Count("commlog"), 0);
    EXPECT_TRUE(w2.Worker->TakeCommLogLines().empty());
}

TEST_P(OutcomesTest, ARunningJobsCommLogIsWrittenAsItGoesAndHeldBounded) {
    int id = 0;
    TWorkerThread& t = Working(id);
    const std::string tid = std::to_string(t.ThreadId);
    // A text far wider than its column is cut when it is added.
    t.AddCommLog("GH-10 Corvane: Requesting header 1");
    t.AddCommLog(std::string(1 << 20, 'h'));
    Manager().CheckThreads();
    EXPECT_EQ(Column("select EventText from commlog order by EventText"),
              (std::vector<std::string>{tid + "-GH-10 Corvane: Requesting header 1",
                                        tid + "-" + std::string(255 - tid.size() - 1, 'h')}));
    EXPECT_EQ(t.Job.QueueID, id);  // the job runs on

    // Lines beyond what a worker holds between two checks are counted, not kept.
    Exec("delete from commlog");
    for (std::size_t i = 0; i < TWorkerThread::kMaxCommLogLines + 7; ++i)
        t.AddCommLog("x");
    std::vector<std::string> lines = t.TakeCommLogLines();
    ASSERT_EQ(lines.size(), TWorkerThread::kMaxCommLogLines + 1);
    EXPECT_NE(lines.back().find("Corvane: 7 log lines dropped"), std::string::npos) << lines.back();
    t.AddCommLog(std::string(300, 'y'));
    ASSERT_EQ(t.TakeCommLogLines().size(), 1u);
}

// A batch of comm-log lines cut short, by the threads pausing while it is
// written or by the server ending the scheduler's session at one of its
// inserts (MariaDB): the lines not yet stored wait for the next flush, and
// every line is stored once, with nothing reported as damaged.
TEST_P(OutcomesTest, ACommLogBatchCutShortIsWrittenAtTheNextFlush) {
    int id = 0;
    TWorkerThread& t = Working(id);
    const std::string tid = std::to_string(t.ThreadId);
    struct Cut {
        const char* name;
        bool mariaDbOnly;
        std::function<void()> before, after;
    };
    const std::vector<Cut> cuts = {
        {"the threads pause", false, [&] { ctl.PauseAllThreads = true; }, [&] { ctl.PauseAllThreads = false; }},
        {"the session ends at the third insert", true,
         [&] {
             Exec("create table if not exists cut_once (n int) engine=MyISAM");
             Exec("delete from cut_once");
             Exec("create trigger cut_commlog before insert on commlog for each row begin "
                  "if new.EventText like '%line 3' and (select count(*) from cut_once) = 0 then "
                  "insert into cut_once values (1); kill connection connection_id(); end if; end");
         },
         [&] { Exec("drop trigger cut_commlog"); }},
    };
    for (const Cut& cut : cuts) {
        if (cut.mariaDbOnly && GetParam() != Engine::MySQL)
            continue;
        SCOPED_TRACE(cut.name);
        Exec("delete from commlog");
        rec.Clear();
        std::vector<std::string> want;
        for (int i = 1; i <= 6; ++i) {
            t.AddCommLog("GH-10 Corvane: line " + std::to_string(i));
            want.push_back(tid + "-GH-10 Corvane: line " + std::to_string(i));
        }
        cut.before();
        Manager().CheckThreads();
        cut.after();
        Manager().CheckThreads();
        EXPECT_EQ(Column("select EventText from commlog order by EventText"), want);
        EXPECT_EQ(rec.Get(rec.errors), std::vector<std::string>{});
        EXPECT_EQ(ctl.DBMaintRequests.Count(), 0);
    }
}

TEST_P(OutcomesTest, TheQueueRowOfAMessageShowsWhatIsLeftOfIt) {
    struct Part {
        int hold, error;
    };
    struct Case {
        std::vector<Part> parts;
        std::vector<std::string> verbs;
    } cases[] = {
        {{}, {"COMPLETE|0|<m1@x>||"}},
        {{{0, 0}}, {"INPROGRESS|0|<m1@x>|1 part remaining|1000"}},
        {{{0, 0}, {1, 0}}, {"INPROGRESS|0|<m1@x>|2 parts remaining|2000"}},
        {{{1, 0}, {1, 0}}, {"HOLD|0|<m1@x>|Held by user|2000"}},
        {{{1, 1}, {1, 0}}, {"HOLD|0|<m1@x>|Held by user|2000", "ERROR|0|<m1@x>|1|2000"}},
        {{{0, 1}, {0, 1}}, {"ERROR|0|<m1@x>|2|2000"}},
    };
    for (const Case& c : cases) {
        Exec("delete from queue");
        int n = 0;
        for (const Part& p : c.parts) {
            JobRow j;
            j.OnHold = p.hold, j.Error = p.error, j.JobParams = "<p" + std::to_string(++n) + "@x>";
            AddJob(j);
        }
        rec.Clear();
        Manager().UpdateQueueStatus(0, "<m1@x>", TJobKind::jkArticle);
        EXPECT_EQ(rec.Get(rec.verbs), c.verbs);
    }
    // A job row: held and in error shows the hold, then its error text.
    Exec("delete from queue");
    JobRow g;
    g.JobType = "GETGROUPS", g.OnHold = 1, g.Error = 1;
    const int id = AddJob(g);
    Exec("update queue set ErrCondition='502-Refused' where QueueID=" + std::to_string(id));
    rec.Clear();
    Manager().UpdateQueueStatus(id, "", TJobKind::jkGroupList);
    const std::string sid = std::to_string(id);
    EXPECT_EQ(rec.Get(rec.verbs),
              (std::vector<std::string>{"HOLD|" + sid + "||Held by user|", "ERRORTEXT|" + sid + "||502-Refused|"}));
    // The window shows no rows: nothing is sent.
    ctl.QueueShowsRows = false;
    rec.Clear();
    Manager().UpdateQueueStatus(id, "", TJobKind::jkGroupList);
    EXPECT_TRUE(rec.Get(rec.verbs).empty());
}

TEST_P(OutcomesTest, TotalsAreReadEverySixthPassOrOnRequest) {
    JobRow j;
    j.Bytes = 100;
    AddJob(j);
    j.OnHold = 1, j.JobParams = "<h@x>";
    AddJob(j);
    TThreadManager& tm = Manager();
    EXPECT_FALSE(counters.QueuedKnown);  // nothing read yet
    tm.GetBytesRemaining();  // idle: every row
    EXPECT_EQ(counters.JobsQueued, 2);
    EXPECT_EQ(counters.BytesQueued, 200);
    EXPECT_TRUE(counters.QueuedKnown);
    // Transfers under way: the remaining totals once the cycle comes round.
    ctl.ActiveConnections = 1;
    counters.BytesRemaining = 5;
    for (int pass = 1; pass < 6; ++pass) {
        tm.GetBytesRemaining();
        EXPECT_EQ(counters.JobsRemaining, 0) << pass;
    }
    tm.GetBytesRemaining();
    EXPECT_EQ(counters.JobsRemaining, 1);
    EXPECT_EQ(counters.BytesRemaining, 100);
    // A request reads at once.
    Exec("delete from queue where OnHold=0");
    tm.CountsCycle = 0;
    tm.GetBytesRemaining();
    EXPECT_EQ(counters.JobsRemaining, 0);

    // Idle and the queue cannot be read: the count is not known any more.
    ctl.ActiveConnections = 0;
    Exec("alter table queue rename to queue_away");
    tm.CountsCycle = 0;
    tm.GetBytesRemaining();
    EXPECT_FALSE(counters.QueuedKnown);
    Exec("alter table queue_away rename to queue");
    tm.CountsCycle = 0;
    tm.GetBytesRemaining();
    EXPECT_TRUE(counters.QueuedKnown);
    EXPECT_EQ(counters.JobsQueued, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, OutcomesTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
