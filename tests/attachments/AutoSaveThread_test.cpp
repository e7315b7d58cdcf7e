#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "AttachSaveFixture.h"
#include "attachments/SaveJobs.h"
#include "attachments/SaveNames.h"
#include "engine/AttachmentUtility.h"
#include "queue/QueueCommands.h"
#include "queue/QueueDetails.h"
#include "queue/QueueViewBuilder.h"
#include "services/JobServices.h"
#include "support/StopAtWait.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

std::string UuArticle(const std::string& name, const std::string& data) {
    std::string a = "Subject: s\r\n\r\nbegin 644 " + name + "\r\n";
    for (std::size_t i = 0; i < data.size(); i += 45) {
        std::string chunk = data.substr(i, 45);
        std::string line(1, static_cast<char>(chunk.size() + 32));
        chunk.resize((chunk.size() + 2) / 3 * 3, '\0');
        for (std::size_t g = 0; g < chunk.size(); g += 3) {
            std::array<char, 4> c{};
            UUEncodeGroup(c, reinterpret_cast<const std::uint8_t*>(chunk.data() + g));
            line.append(c.data(), 4);
        }
        a += line + "\r\n";
    }
    return a + "`\r\nend\r\n";
}

class AutoSaveThreadTest : public AttachSaveTest {
protected:
    void AddUuMessage(const std::string& ref, const std::string& name, const std::string& data, int complete = 1) {
        AddHeader(ref, "subject of " + ref, complete);
        AddAttach(ref, name);
        AddPart(ref, 1, ref, UuArticle(name, data), Storage::Table);
        S().BodiesAsFiles = false;
    }
};

TEST_P(AutoSaveThreadTest, PriorityThenOrderAndTheSoundOnce) {
    AddUuMessage("<a@x>", "a.txt", "aaa");
    AddUuMessage("<b@x>", "b.txt", "bbb");
    AddJob("<a@x>", "", 0);
    AddJob("<b@x>", "", 1);
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_TRUE(fs::exists(out / "b.txt"));
    EXPECT_FALSE(fs::exists(out / "a.txt"));
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_EQ(ReadAll(out / "a.txt"), "aaa");
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Idle);
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Idle);
    EXPECT_EQ(sounds, std::vector<std::string>{"queue-empty.wav"});
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "Checking attachment queue | No attachments to process!");
    EXPECT_EQ(decrements.load(), 2);
    EXPECT_EQ(t->Status(), "Idle");
}

TEST_P(AutoSaveThreadTest, MessageGoneRemovesTheJobSilently) {
    AddJob("<gone@x>");
    Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate) values "
         "('SAVEATTACH','x','<gone@x>','<gone@x>','2024-01-01 00:00:00','2024-01-01 00:00:00')");
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_EQ(Count("attachqueue"), 0);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(queueUpdates.size(), 1u);
    EXPECT_NE(queueUpdates[0].find("<gone@x> COMPLETE"), std::string::npos);
}

// A message with several queue rows: a part that failed (its set ignores
// download errors), the row of the part whose arrival queued the save
// (InProcess 3), a row a worker holds, and another message's job. The save
// takes its own row and settles the message's others with it, so that no
// row is left waiting for a save that has happened.
TEST_P(AutoSaveThreadTest, TheSaveTakesItsOwnQueueRowAndSettlesTheOthers) {
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "the save fails" : "saved");
        for (const char* t : {"wgheaders", "wgattach", "wgparts00", "wgbodies", "attachqueue", "queue", "ppsetitems"})
            Exec(std::string("delete from ") + t);
        queueUpdates.clear();
        decrements = 0;
        AddUuMessage("<r@x>", "r.txt", "some text");
        auto row = [&](const std::string& ref, int inProcess, int error) {
            Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate,InProcess,Error,"
                 "ErrCondition) values ('GETBODY','part','<p@x>','" +
                 ref +
                 "','2024-01-01 00:00:00',"
                 "'2024-01-01 00:00:00'," +
                 std::to_string(inProcess) + "," + std::to_string(error) + "," +
                 (error ? "'30-MessagePart is not available'" : "NULL") + ")");
            return One("select max(QueueID) from queue");
        };
        const std::string failed = row("<r@x>", 0, 1), waiting = row("<r@x>", 3, 0), held = row("<r@x>", 1, 0),
                          other = row("<o@x>", 0, 0);
        for (const std::string& id : {failed, waiting})
            Exec("insert into ppsetitems (SetID,QueueID) values (" + std::string(id == waiting ? "8" : "9") + "," + id +
                 ")");
        if (saveFails) {
            std::ofstream(dir.Path() / "blocker") << "x";
            AddJob("<r@x>", (dir.Path() / "blocker" / "sub").string());
        } else {
            AddJob("<r@x>");
        }
        auto t = MakeThread();
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
        EXPECT_EQ(t->QueueID, std::stoll(waiting));
        EXPECT_EQ(t->PPSetID, 8);
        EXPECT_EQ(Count("attachqueue"), 0);
        // Nothing waits for the attachment thread any more; the worker's
        // row and the other message's are untouched.
        EXPECT_EQ(Count("queue", "InProcess=3"), 0);
        EXPECT_EQ(Column("select InProcess from queue where QueueID=" + held), std::vector<std::string>{"1"});
        EXPECT_EQ(Column("select Error from queue where QueueID=" + other), std::vector<std::string>{"0"});
        if (!saveFails) {
            EXPECT_EQ(Count("queue", "HeaderID='<r@x>'"), 1);
            EXPECT_EQ(Column("select SetID from ppsetitems"), std::vector<std::string>{"8"});
            EXPECT_EQ(ReadAll(out / "r.txt"), "some text");
            EXPECT_EQ(decrements.load(), 2);
            std::lock_guard l(logMutex);
            EXPECT_EQ(std::count_if(queueUpdates.begin(), queueUpdates.end(),
                                    [](const std::string& u) { return u.find(" COMPLETE") != std::string::npos; }),
                      2)
                << ::testing::PrintToString(queueUpdates);
            for (const std::string& id : {failed, waiting})
                EXPECT_NE(std::find(queueUpdates.begin(), queueUpdates.end(), id + " <r@x> COMPLETE "),
                          queueUpdates.end())
                    << id << ::testing::PrintToString(queueUpdates);
        } else {
            // The save's row waits in error for a retry; the failed part
            // keeps its own reason.
            EXPECT_EQ(Column("select Error from queue where QueueID=" + waiting), std::vector<std::string>{"1"});
            EXPECT_EQ(Column("select ErrCondition from queue where QueueID=" + failed),
                      std::vector<std::string>{"30-MessagePart is not available"});
            EXPECT_EQ(Count("queue", "HeaderID='<r@x>'"), 3);
        }
    }
}

// A save that fails leaves its job in error and drops its attachqueue row.
// Each way of putting the job back gives the row back (in the job's folder)
// and wakes the thread, which then saves the file; a failed download job
// put back with it gets no row.
TEST_P(AutoSaveThreadTest, AFailedSavePutBackIsSaved) {
    struct Case {
        const char* name;
        std::function<void(const std::string& save, const std::string& part)> putBack;
        bool wakes;
        bool readsTheView;  // the view's SQL Server statements do not run on the SQLite stand-in
    };
    const Case cases[] = {
        {"Retry in the queue window",
         [&](const std::string&, const std::string&) {
             auto store = BuildQueueRows(*conn, {}, QueueRowSettings{});
             ASSERT_TRUE(store);
             std::vector<std::int64_t> tags;
             for (std::size_t i = 0; i < store->Size(); ++i)
                 tags.push_back(store->At(i).QueueRowTag);
             QueueCommandContext ctx;
             ctx.Gui = conn.get();
             ctx.Store = store.get();
             ctx.Control = &control;
             RetryJobs(ctx, tags);
         },
         true, true},
        {"Retry in the job details",
         [&](const std::string& save, const std::string& part) {
             EXPECT_EQ(RetryDetailJobs(*conn, {std::stoll(save), std::stoll(part)}, control).size(), 2u);
         },
         true, false},
        {"Reset jobs with errors",
         [&](const std::string&, const std::string&) { EXPECT_EQ(ResetJobsWithErrors(*conn), 2); }, false, false},
    };
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += static_cast<char>((i * 7 + i / 256) & 0xFF);
    for (const Case& c : cases) {
        if (c.readsTheView && GetParam() == Engine::MSSQL)
            continue;
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgattach", "wgparts00", "wgbodies", "attachqueue", "queue", "ppsetitems"})
            Exec(std::string("delete from ") + t);
        const fs::path blocker = dir.Path() / "blocker";
        fs::remove_all(blocker);
        std::ofstream(blocker) << "x";
        const std::string folder = (blocker / "sub").string();
        AddUuMessage("<s@x>", "s.bin", payload);
        ASSERT_TRUE(QueueSaveAttachJob(*conn, "<s@x>", "subject of <s@x>", folder, 1, 0));
        const std::string save = One("select QueueID from queue where HeaderID='<s@x>'");
        Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate,InProcess,Error,ErrCondition) "
             "values ('GETBODY','part','<g.1@x>','<g@x>','2024-01-01 00:00:00','2024-01-01 00:00:00',0,1,"
             "'30-MessagePart is not available')");
        const std::string part = One("select QueueID from queue where HeaderID='<g@x>'");
        auto t = MakeThread();
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
        EXPECT_EQ(One("select Error from queue where QueueID=" + save), "1");
        EXPECT_EQ(Count("attachqueue"), 0);

        // The folder can be made now.
        fs::remove(blocker);
        control.AutoSaveEvent.Reset();
        c.putBack(save, part);
        EXPECT_EQ(control.AutoSaveEvent.IsSet(), c.wakes);
        EXPECT_EQ(Count("queue", "Error=1"), 0);
        EXPECT_EQ(Column("select HeaderID from attachqueue"), std::vector<std::string>{"<s@x>"});
        EXPECT_EQ(One("select QueueID from attachqueue"), "0");
        EXPECT_EQ(One("select SaveDir from attachqueue"), folder);

        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
        EXPECT_TRUE(ReadAll(blocker / "sub" / "s.bin") == payload) << "the saved file differs";
        EXPECT_EQ(Count("queue", "HeaderID='<s@x>'"), 0);
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Idle);
    }
}

// What an unattended run's exit status reads: a save with a gap, or one
// that failed, counts; a whole save does not. The incomplete file is named
// in the Error Log.
TEST_P(AutoSaveThreadTest, IncompleteAndFailedSavesCountForTheRun) {
    AddUuMessage("<whole@x>", "whole.txt", "all of it");
    AddUuMessage("<gap@x>", "gap.txt", "the first part");
    // Its second segment never arrived.
    Exec("insert into wgparts00 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID) "
         "values ('<gap@x>','1','<gap.2@x>',100,10,2,1,0)");
    AddUuMessage("<fails@x>", "fails.txt", "never saved");
    std::ofstream(dir.Path() / "blocker") << "x";
    AddJob("<whole@x>");
    AddJob("<gap@x>");
    AddJob("<fails@x>", (dir.Path() / "blocker" / "sub").string());
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_EQ(control.RunFailures.load(), 0);
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_EQ(ReadAll(out / "gap.txt"), "the first part");
    EXPECT_EQ(control.RunFailures.load(), 1);
    EXPECT_TRUE(HasError("Saving attachment: gap.txt | File: gap.txt | Saved file attachment is incomplete!"));
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    EXPECT_EQ(control.RunFailures.load(), 2);
    EXPECT_TRUE(HasError("Unable to save: "));
}

// An incomplete message is refused with what it lacks, each part by why:
// a part its headers never listed, a part still to be downloaded (GotPart
// 0: only not fetched yet), a part every server refused (GotPart 2). The
// job waits in error with that line.
TEST_P(AutoSaveThreadTest, TheRefusalOfAnIncompleteMessageSaysWhyEachPartIsMissing) {
    AddHeader("<inc@x>", "subject of <inc@x>", 0, 0, 0, 5);
    AddAttach("<inc@x>", "inc.txt");
    AddPart("<inc@x>", 1, "<inc.1@x>", UuArticle("inc.txt", "the first part"), Storage::Table);
    S().BodiesAsFiles = false;
    for (const auto& [part, got] : {std::pair<int, int>{2, 0}, {3, 2}, {5, 0}})
        Exec("insert into wgparts00 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID) "
             "values ('<inc@x>','1','<inc." +
             std::to_string(part) + "@x>',100,10," + std::to_string(part) + "," + std::to_string(got) + ",0)");
    Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate) values "
         "('SAVEATTACH','x','<inc@x>','<inc@x>','2024-01-01 00:00:00','2024-01-01 00:00:00')");
    AddJob("<inc@x>");
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
    const std::string why = "Not saved, incomplete: 1 of 5 parts; part 4 is not in the NZB; parts 2 and 5 are not "
                            "downloaded yet; part 3 is not available on any server";
    EXPECT_TRUE(HasError(why)) << ::testing::PrintToString(errors);
    // The queue row holds its start, within the column of every engine.
    EXPECT_EQ(One("select ErrCondition from queue where HeaderID='<inc@x>'"), why.substr(0, 120))
        << ::testing::PrintToString(errors);
    EXPECT_FALSE(HasError("Unable to update QUEUE"));
    EXPECT_FALSE(fs::exists(out / "inc.txt"));
}

TEST_P(AutoSaveThreadTest, DeferPauseAndStop) {
    AddUuMessage("<a@x>", "a.txt", "aaa");
    AddJob("<a@x>");
    AutoSaveHooks h = Hooks();
    h.DeferAttachProcess = [] { return true; };
    TAutoSaveThread deferring(*threadConn, control, h);
    control.ActiveConnections = 2;
    EXPECT_EQ(deferring.RunPass(false), TAutoSaveThread::PassResult::Deferred);
    control.ActiveConnections = 0;
    control.PauseAllThreads = true;
    EXPECT_EQ(deferring.RunPass(false), TAutoSaveThread::PassResult::Paused);
    EXPECT_EQ(Count("attachqueue"), 1);
    control.PauseAllThreads = false;

    // The running thread: works when woken, ends when asked, joins.
    auto t = MakeThread();
    t->Start();
    control.AutoSaveEvent.Set();
    for (int i = 0; i < 500 && Count("attachqueue") > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Count("attachqueue"), 0);
    control.TerminateThreads = true;
    t->Terminate();
    t->Join();
    EXPECT_FALSE(t->Running());
}

TEST_P(AutoSaveThreadTest, StopMidJobKeepsTheJob) {
    AddHeader("<m@x>", "many");
    for (const char* n : {"1.txt", "2.txt", "3.txt"})
        AddAttach("<m@x>", n);
    AddPart("<m@x>", 1, "<m@x>", UuArticle("1.txt", "one"), Storage::Table);
    S().BodiesAsFiles = false;
    AddJob("<m@x>");
    AutoSaveHooks h = Hooks();
    // The stop arrives while the job waits for the list.
    int calls = 0;
    h.MessageListSorting = [&] {
        if (++calls == 2)
            control.ShuttingDown = true;
        return false;
    };
    TAutoSaveThread t(*threadConn, control, h);
    EXPECT_EQ(t.RunPass(false), TAutoSaveThread::PassResult::Stopped);
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_EQ(One("select IsSaved from wgheaders"), "0");
}

// A job counts as saved only when every attachment was saved.
TEST_P(AutoSaveThreadTest, OneFailedAttachmentFailsTheJob) {
    AddHeader("<f@x>", "two files");
    AddAttach("<f@x>", "good.txt");
    AddAttach("<f@x>", "zz-not-there.txt");
    AddPart("<f@x>", 1, "<f@x>", UuArticle("good.txt", "good"), Storage::Table);
    S().BodiesAsFiles = false;
    S().AutoDelete = 3;
    // Make the second name fail: its folder cannot be made.
    S().GenFolder = out.string();
    std::ofstream(dir.Path() / "blocker") << "x";
    AddJob("<f@x>", (dir.Path() / "blocker" / "sub").string());
    auto t = MakeThread();
    t->RunPass(false);
    EXPECT_EQ(One("select IsSaved from wgheaders"), "0");
    EXPECT_EQ(Count("wgbodies"), 1);
    EXPECT_TRUE(HasError("Unable to save: "));
    EXPECT_EQ(Count("attachqueue"), 0);
}

TEST_P(AutoSaveThreadTest, AutoDeleteValuesAndExclusions) {
    struct Case {
        int autoDelete;
        const char* name;
        const char* isSaved;
        std::int64_t headers, bodies, purge;
        const char* gotPart;
    } cases[] = {
        {1, "a.bin", "2", 1, 0, 0, "0"},
        {2, "a.bin", "2", 1, 0, 1, "1"},
        {3, "a.bin", "<none>", 0, 0, 0, "<none>"},
        {3, "a.nfo", "1", 1, 1, 0, "1"},  // excluded: saved, kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoDelete) + c.name);
        for (const char* t : {"wgheaders", "wgparts00", "wgbodies", "wgattach", "purgedata", "wgmessage"})
            Exec(std::string("delete from ") + t);
        S().AutoDelete = c.autoDelete;
        S().AutoDeleteExclusions = ".nfo,.sfv";
        AddUuMessage("<d@x>", c.name, "data");
        AddJob("<d@x>");
        auto t = MakeThread();
        t->RunPass(false);
        EXPECT_EQ(One("select IsSaved from wgheaders"), c.isSaved);
        EXPECT_EQ(Count("wgheaders"), c.headers);
        EXPECT_EQ(Count("wgbodies"), c.bodies);
        EXPECT_EQ(Count("purgedata", "JobType='PURGEARTICLE' and PurgeOK=0"), c.purge);
        EXPECT_EQ(One("select GotPart from wgparts00"), c.gotPart);
        if (c.autoDelete == 2) {
            EXPECT_EQ(One("select HowDeleted from wgheaders"), "D");
        }
    }
}

TEST_P(AutoSaveThreadTest, TextMessagesAreSavedAsTextFiles) {
    S().MarkSavedRead = true;
    S().BodiesAsFiles = false;
    AddHeader("<t@x>", "Re: a/b? and more than twenty-five");
    Exec("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<t@x>','From: a\r\nSubject: s',"
         "'line one\nline two')");
    fs::create_directories(out);
    std::ofstream(out / "Re_ a_b_ and more than tw.txt") << "older";
    AddJob("<t@x>");
    auto t = MakeThread();
    t->RunPass(false);
    EXPECT_EQ(ReadAll(out / "Re_ a_b_ and more than tw-1.txt"), "From: a\r\nSubject: s\r\n\r\nline one\r\nline two\r\n");
    EXPECT_EQ(One("select IsRead from wgheaders"), "1");
    EXPECT_EQ(One("select IsSaved from wgheaders"), "0");
    ASSERT_EQ(sink->patches.size(), 1u);
    EXPECT_TRUE(sink->patches[0].RaiseRead);
    EXPECT_EQ(sink->patches[0].Flags[5], '\0');

    // A subject that starts with dots names its file without them.
    AddHeader("<t2@x>", "...and then there was one");
    Exec("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<t2@x>','Subject: s','three')");
    AddJob("<t2@x>");
    t->RunPass(false);
    EXPECT_EQ(ReadAll(out / "and then there was one.txt"), "Subject: s\r\n\r\nthree\r\n");
}

TEST_P(AutoSaveThreadTest, LowDiskKeepsTheJobAndPauses) {
    AddUuMessage("<l@x>", "l.txt", "data");
    AddJob("<l@x>");
    S().LowDisk = 1 << 30;  // more megabytes than any disk has
    auto t = MakeThread();
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Kept);
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_TRUE(control.PauseAllThreads.load());
    EXPECT_FALSE(fs::exists(out / "l.txt"));
}

// Unattended, nobody frees space and resumes: a save without room holds
// the message's jobs (its save job kept for the next run), counts for the
// run's exit status, names the file and the room in the Error Log, and the
// thread goes on with the other jobs and then waits idle, unpaused.
TEST_P(AutoSaveThreadTest, LowDiskUnattendedHoldsTheJobsAndGoesOn) {
    AddUuMessage("<a@x>", "a.txt", "data");
    AddUuMessage("<b@x>", "b.txt", "data");
    for (const char* ref : {"<a@x>", "<b@x>"}) {
        AddJob(ref);
        Exec(std::string("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate,InProcess,Error,"
                         "OnHold) values ('GETBODY','part','<p@x>','") +
             ref + "','2024-01-01 00:00:00','2024-01-01 00:00:00',3,0,0)");
    }
    S().LowDisk = 1 << 30;  // more megabytes than any disk has
    AutoSaveHooks h = Hooks();
    h.Unattended = true;
    TAutoSaveThread t(*threadConn, control, h);
    EXPECT_EQ(t.RunPass(false), TAutoSaveThread::PassResult::Kept);
    EXPECT_EQ(Count("queue", "HeaderID='<a@x>' and OnHold=1 and HoldReason like 'Not enough disk space to save "
                             "a.txt: % MB free, more than 1073741824 MB needed'"),
              1);
    EXPECT_TRUE(HasError("Not enough disk space to save " + (out / "a.txt").string()));
    EXPECT_EQ(Count("queue", "HeaderID='<b@x>' and OnHold=0"), 1);
    EXPECT_EQ(t.RunPass(false), TAutoSaveThread::PassResult::Kept);  // the other job, not the held one again
    EXPECT_EQ(Count("queue", "OnHold=1"), 2);
    EXPECT_EQ(t.RunPass(false), TAutoSaveThread::PassResult::Idle);
    EXPECT_EQ(Count("attachqueue"), 2);
    EXPECT_EQ(control.RunFailures.load(), 2);
    EXPECT_FALSE(control.PauseAllThreads.load());
    EXPECT_TRUE(HasError("Not enough disk space to save " + (out / "b.txt").string()));
    EXPECT_FALSE(fs::exists(out / "a.txt"));
}

// With a user, a record the database refuses again after its repair waits
// in error, in its message's row (a Retry fetches the part again, and its
// save follows), or in a save job of its own where no row was left (a
// record cut after its row went, on a table without transactions). A Retry
// of that saves it again: the file it saved is recorded, not copied beside
// itself.
TEST_P(AutoSaveThreadTest, ARecordRefusedAfterItsRepairWaitsInErrorAndARetryRecordsItsFile) {
    const bool mysql = conn->EngineKind() == Engine::MySQL;
    for (const bool withRow : {true, false}) {
        SCOPED_TRACE(withRow ? "with its row" : "its row gone");
        for (const char* t : {"wgheaders", "wgattach", "wgparts00", "wgbodies", "attachqueue", "queue"})
            Exec(std::string("delete from ") + t);
        fs::remove_all(out);
        fs::create_directories(out);
        AddUuMessage("<k@x>", "k.txt", "kept data");
        AddJob("<k@x>");
        if (withRow)
            Exec("insert into queue (JobType,Description,JobParams,HeaderID,Expires,MsgDate,InProcess,Error) values "
                 "('GETBODY','part','<k@x>','<k@x>','2024-01-01 00:00:00','2024-01-01 00:00:00',3,0)");
        Exec(mysql ? "create trigger refusesaved before update on wgheaders for each row begin "
                     "if new.IsSaved<>old.IsSaved "
                     "then signal sqlstate '45000' set message_text='refused by the test'; end if; end"
                   : "create trigger refusesaved before update on wgheaders for each row when new.IsSaved<>old.IsSaved "
                     "begin select raise(abort, 'refused by the test'); end");
        auto t = MakeThread();
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Kept);
        EXPECT_TRUE(control.PauseAllThreads.load());  // until the repair has run
        control.ClearPause(PauseHold::Repair);
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
        control.ClearPause(PauseHold::Repair);
        EXPECT_EQ(Column("select ErrCondition from queue where Error=1 and HeaderID='<k@x>'"),
                  std::vector<std::string>{"The saved files could not be recorded"});
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(ReadAll(out / "k.txt"), "kept data");
        Exec("drop trigger refusesaved");
        if (withRow)
            continue;
        EXPECT_EQ(Count("queue", "JobType='SAVEATTACH'"), 1);
        EXPECT_EQ(ResetJobsWithErrors(*conn), 1);
        EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Done);
        EXPECT_EQ(One("select IsSaved from wgheaders where MessageRef='<k@x>'"), "1");
        EXPECT_EQ(Column("select SavePath from wgattach where HeaderID='<k@x>'"),
                  std::vector<std::string>{(out / "k.txt").string()});
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().filename() != "descript.ion")
                files.push_back(e.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"k.txt"});
        EXPECT_EQ(Count("queue"), 0);
        EXPECT_EQ(Count("attachqueue"), 0);
    }
}

// Unattended, a failure the thread did not foresee (here in the settings it
// reads for a job) pauses no thread: nobody would resume them, and the run
// would never end. It is named and counted, the run is ended in order, once,
// and the job waits for the next run.
TEST_P(AutoSaveThreadTest, AnUnforeseenFailureEndsAnUnattendedRunInsteadOfPausingIt) {
    AddUuMessage("<u@x>", "u.txt", "data");
    AddJob("<u@x>");
    AutoSaveHooks h = Hooks();
    h.Unattended = true;
    std::atomic<int> reads{0};
    h.CurrentSettings = [this, &reads]() -> std::shared_ptr<const Settings> {
        if (++reads > 1)  // the first read is the thread's own, when it is made
            throw std::runtime_error("the settings are gone");
        return settings;
    };
    TAutoSaveThread t(*threadConn, control, h);
    std::atomic<int> waits{0};
    t.BeforeWait = [&waits](Event&) { ++waits; };
    t.Start();
    auto within = [](const std::function<bool()>& done) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20); !done();)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    ASSERT_TRUE(within([&] { return waits.load() > 0; }));
    // Woken again: nothing more is tried in this run.
    const int waited = waits.load();
    control.AutoSaveEvent.Set();
    ASSERT_TRUE(within([&] { return waits.load() > waited; }));
    t.Terminate();
    t.Join();
    EXPECT_FALSE(control.PauseAllThreads.load());
    EXPECT_EQ(control.RunFailures.load(), 1);
    EXPECT_EQ(reads.load(), 2);
    {
        std::lock_guard l(logMutex);
        EXPECT_EQ(endRuns, std::vector<std::string>{"Unable to save: the settings are gone"});
    }
    EXPECT_TRUE(HasError("Attachment processing | Unable to save: "));
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_FALSE(fs::exists(out / "u.txt"));
}

// The embedded database's disk full at a save's record: nothing to repair.
// Unattended nobody frees room, and the save would be tried and refused for
// ever: the run ends with the reason, the save kept for the next run.
TEST_P(AutoSaveThreadTest, ADatabaseDiskFullAtARecordEndsAnUnattendedRun) {
    if (conn->EngineKind() != Engine::ADS)
        GTEST_SKIP() << "the embedded database's own limit stands in for its full disk";
    AddUuMessage("<f@x>", "f.txt", "full data");
    AddJob("<f@x>");
    Exec("create table filler (b blob)");
    Exec("create trigger growsaved before update on wgheaders for each row when new.IsSaved<>old.IsSaved "
         "begin insert into filler values (randomblob(1000000)); end");
    // No page beyond those the file has: the record needs more.
    std::string pages;
    {
        Query q(*threadConn);
        q.SQL.Add("pragma page_count");
        q.Open();
        pages = q.Fields(0).AsString();
        q.Close();
    }
    threadConn->ExecRaw("pragma max_page_count=" + pages);
    AutoSaveHooks h = Hooks();
    h.Unattended = true;
    TAutoSaveThread t(*threadConn, control, h);
    t.RunPass(false);
    EXPECT_FALSE(control.PauseAllThreads.load());
    EXPECT_GE(control.RunFailures.load(), 1);
    {
        std::lock_guard l(logMutex);
        EXPECT_EQ(endRuns, std::vector<std::string>{"Unable to record the saved files: the database's disk is full"});
    }
    // Woken again: nothing more is tried in this run.
    EXPECT_EQ(t.RunPass(false), TAutoSaveThread::PassResult::Paused);
    EXPECT_EQ(Count("attachqueue"), 1);
}

TEST_P(AutoSaveThreadTest, AStopIsNeverLostAtAWait) {
    // Idle (nothing queued), paused, and deferring while connections are
    // active, stopped at each of the first waits.
    enum class State { Idle, Paused, Deferred };
    for (State state : {State::Idle, State::Paused, State::Deferred}) {
        control.PauseAllThreads = state == State::Paused;
        control.ActiveConnections = state == State::Deferred ? 2 : 0;
        if (state == State::Deferred) {
            AddUuMessage("<d@x>", "d.txt", "ddd");
            AddJob("<d@x>");
        }
        for (int nth = 1; nth <= 3; ++nth)
            for (int run = 0; run < 10; ++run)
                ASSERT_TRUE(EndsWhenStoppedAtWait(
                    [&]() -> std::unique_ptr<Thread> {
                        AutoSaveHooks h = Hooks();
                        h.DeferAttachProcess = [] { return true; };
                        return std::make_unique<TAutoSaveThread>(*threadConn, control, h);
                    },
                    control, nth))
                    << static_cast<int>(state) << ", run " << run;
    }
    control.PauseAllThreads = false;
    control.ActiveConnections = 0;
}

INSTANTIATE_TEST_SUITE_P(Engines, AutoSaveThreadTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL), EngineName);

// The list row after a save, applied as the list applies a patch.
std::string Apply(std::string flags, const RowPatch& p) {
    for (int i = 0; i < 9; ++i)
        if (p.Flags[static_cast<std::size_t>(i)])
            flags[static_cast<std::size_t>(i)] = p.Flags[static_cast<std::size_t>(i)];
    if (p.RaiseRead && (flags[3] == '0' || flags[3] == '2'))
        ++flags[3];
    return flags;
}

TEST(SavedRowPatch, ListRowCases) {
    struct Case {
        const char* before;
        bool textOnly, markRead, corrupt, disposal;
        const char* after;
    } cases[] = {
        {"11101000P", false, true, true, false, "11112100P"},
        {"11121010V", false, false, false, true, "11121200V"},
        {"11100010U", false, false, true, true, "11102200U"},
        {"11120010U", false, true, false, false, "11131100U"},
        {"11100000T", true, true, false, false, "11110000T"},
        {"11100000T", true, false, false, false, "11100000T"},
    };
    for (const auto& c : cases) {
        RowPatch p = SavedRowPatch("<m@x>", 3, c.textOnly, c.markRead, c.corrupt, c.disposal);
        EXPECT_EQ(Apply(c.before, p), c.after) << c.before;
        EXPECT_EQ(p.MarkGroupReadIfAllRead, c.markRead && !c.textOnly);
        EXPECT_EQ(p.WorkgroupID, 3);
    }
}

}  // namespace
}  // namespace cvp::test
