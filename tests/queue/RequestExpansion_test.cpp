// Download requests becoming staged jobs, on SQLite and MariaDB.
#include "queue/RequestExpansion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QueueDb.h"
#include "core/db/DatabaseError.h"
#include "core/db/MariaDbConnection.h"

namespace cvp {
namespace {

using test::EngineName;
using test::QueueDbTest;
using Strings = std::vector<std::string>;

// Checks how RequestExpansion turns the requests in queuedata into jobs in queue. A test seeds a
// header, its parts and a request, expands the request, then reads back the tables and what was
// reported. Missing parts give staged jobs, a message that lacks none is settled without jobs, and
// a request that cannot be expanded is removed. Further tests break the work with triggers and row
// locks, to see that a failed request leaves no jobs behind and can be expanded again.
class ExpansionTest : public QueueDbTest {
protected:
    // Reads the requests afresh and builds a new RequestExpansion on each call, so a test can
    // expand the same message again with the request as it now stands in the table. The test on
    // grouped commits keeps one RequestExpansion of its own instead.
    ExpansionResult Expand(const std::string& ref) {
        RequestExpansion x(*conn);
        auto requests = ReadQueueRequests(*conn, {});
        for (const auto& r : requests)
            if (r.MessageID == ref)
                return x.Expand(r, options);
        // The test is marked as failed but goes on with a default result, so later checks may fail
        // as well.
        ADD_FAILURE() << "no request for " << ref;
        return {};
    }
    ExpansionOptions options;
};

TEST_P(ExpansionTest, MissingPartsBecomeStagedJobsWithTheirColumns) {
    // A 12-part message from beta (which fetches by Message-ID) with part 3
    // missing and part 7 marked unavailable.
    const std::string ref = "<m1@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 12});
    for (int n = 1; n <= 12; ++n)
        AddPart(1, ref, n, n == 3 ? 0 : n == 7 ? 2 : 1);
    Exec("insert into ppsets (SetID) values (77)");
    AddRequest({.ref = ref, .subject = "Holiday 'pictures' \\ \"x\"", .saveDir = "", .priority = 4, .onHold = 1, .sourceOnly = 0, .autoSave = 1, .ppSet = 77});

    ExpansionResult r = Expand(ref);
    EXPECT_EQ(r.Outcome, ExpansionOutcome::Queued);
    EXPECT_EQ(r.JobsAdded, 2);

    // Expires rises with the part number, so this order puts part 3 at jobs[0] and part 7 at
    // jobs[1].
    const auto jobs = Rows(
        "select JobType, Description, ServerID, WorkgroupID, NewsgroupID, ArticleIndex, Bytes, JobParams, HeaderID, "
        "Priority, SaveDir, ServerPriority, NextServerID, ServerList, OnHold, InProcess, Error from queue "
        "order by Expires");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], (Strings{"GETBODYA", "Get part 03 of 12: Holiday 'pictures' \\ \"x\"", "2", "1", "10", "0",
                                "1000", "<3.m1@x>", ref, "4", "", "1", "1", "[1]", "1", "2", "0"}));
    EXPECT_EQ(jobs[1][1], "Get part 07 of 12: Holiday 'pictures' \\ \"x\"");
    EXPECT_EQ(jobs[1][7], "<7.m1@x>");

    // The longest expiry of the group name's subscriptions in the workgroup
    // (45 days on alpha), plus one second per part number.
    EXPECT_NEAR(DateOf("select Expires from queue where JobParams='<3.m1@x>'"), kPosted + 45 + 3.0 / 86400, 1e-7);
    // Dates count in days, so seven seconds are 7/86400, about 8.1e-5. The tolerance of 1e-7 day
    // is under a hundredth of a second, small enough to tell neighbouring parts apart.
    EXPECT_NEAR(DateOf("select Expires from queue where JobParams='<7.m1@x>'"), kPosted + 45 + 7.0 / 86400, 1e-7);
    EXPECT_NEAR(DateOf("select MsgDate from queue where JobParams='<7.m1@x>'"), kPosted, 1e-7);

    EXPECT_EQ(Count("ppsetitems", "SetID=77"), 2);
    // Ties the items to real jobs: the count alone would also pass with QueueIDs that match no
    // row.
    EXPECT_EQ(Count("ppsetitems", "QueueID in (select QueueID from queue)"), 2);
    // Queuing part 7 again also takes away its unavailable mark.
    EXPECT_EQ(Count(PartsTableName(1), "GotPart=2"), 0);
    EXPECT_EQ(Row("select IsAvailable, IsRead, Retrieved, HasAttachment, FileType, IsSaved, IsQueued from wgheaders"),
              (Strings{"1", "0", "0", "0", "~", "0", "1"}));
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_TRUE(reports->Errors().empty());
    EXPECT_TRUE(reports->Patches().empty());  // the list row keeps its queued mark
}

// One way from a message to its server. A partNg of 0 leaves the choice to the header's newsgroup;
// days is the expected lifetime before the second for the part number is added.
struct Route {
    const char* name;
    std::int64_t headerWg, headerNg, partNg;
    int sourceOnly;
    bool alphaDisabled;
    Strings expected;  // ServerID, WorkgroupID, NewsgroupID, ArticleIndex, ServerPriority, NextServerID, ServerList
    double days;
};

// In these routes NextServerID names the server when ServerList holds one, and is 0 when the list
// holds two or is missing. With alpha disabled, group 1 has no server left, so the job starts at
// group 2 with the list [2][3].
TEST_P(ExpansionTest, EachPartGoesToItsServerAndStartsAtTheFirstEnabledGroup) {
    const Route routes[] = {
        // beta is in group 2 but its jobs start at group 1, alpha alone.
        {"group member", 1, test::kBinOnBeta, 0, 0, false, {"2", "1", "10", "0", "1", "1", "[1]"}, 45},
        {"source only", 1, test::kBinOnBeta, 0, 1, false, {"2", "1", "10", "0", "0", "0", "~"}, 45},
        {"cross-posted part", 1, test::kBinOnBeta, test::kCrossOnGamma, 0, false,
         {"3", "1", "13", "9001", "1", "1", "[1]"}, 5},
        {"server of no group", 2, test::kOtherOnDelta, 0, 0, false, {"4", "2", "12", "9001", "0", "0", "~"}, 10},
        // Imported messages keep their server id in NewsgroupID and have no expiry.
        {"imported", 0, test::kAlpha, 0, 0, false, {"1", "0", "0", "9001", "1", "1", "[1]"}, 0},
        {"two servers in the first group", 1, test::kBinOnBeta, 0, 0, true,
         {"2", "1", "10", "0", "2", "0", "[2][3]"}, 45},
    };
    for (const Route& c : routes) {
        SCOPED_TRACE(c.name);
        // The routes share one Message-ID, so the job, header and part of the route before must go
        // first. The request needs no clearing, since queuing removes it.
        Exec("delete from queue");
        Exec("delete from wgheaders");
        Exec("delete from " + PartsTableName(static_cast<int>(c.headerWg)));
        // Written for every route, so none depends on what the one before left.
        Exec(std::string("update servers set Disabled=") + (c.alphaDisabled ? "1" : "0") + " where ServerID=1");
        const std::string ref = "<route@x>";
        AddHeader({.ref = ref, .wg = c.headerWg, .ng = c.headerNg, .totalParts = 1});
        AddPart(c.headerWg, ref, 1, 0, c.partNg);
        AddRequest({.ref = ref, .subject = "s", .saveDir = "", .priority = 5, .onHold = 0, .sourceOnly = c.sourceOnly});
        ASSERT_EQ(Expand(ref).Outcome, ExpansionOutcome::Queued);
        EXPECT_EQ(Row("select ServerID, WorkgroupID, NewsgroupID, ArticleIndex, ServerPriority, NextServerID, "
                      "ServerList from queue"),
                  c.expected);
        // The single part is number 1 and adds one second: the cross-posted one expires 5 days and
        // 1 second after posting, the imported one 1 second after it.
        EXPECT_NEAR(DateOf("select Expires from queue"), kPosted + c.days + 1.0 / 86400, 1e-7);
    }
}

// A folder of blanks counts as none: the request with two spaces gets one-saves, while a folder
// named in the request is kept.
TEST_P(ExpansionTest, ASavedItemsMessageWithoutAFolderTakesTheWorkgroupsFolder) {
    AddHeader({.ref = "<f@x>", .wg = 1, .ng = test::kBinOnBeta, .totalParts = 1, .folderID = 5});
    AddPart(1, "<f@x>", 1, 0);
    AddRequest({.ref = "<f@x>", .subject = "s", .saveDir = "  "});
    AddHeader({.ref = "<g@x>", .wg = 1, .ng = test::kBinOnBeta, .totalParts = 1, .folderID = 5});
    AddPart(1, "<g@x>", 1, 0);
    AddRequest({.ref = "<g@x>", .subject = "s", .saveDir = "mine"});
    Expand("<f@x>");
    Expand("<g@x>");
    EXPECT_EQ(Column("select SaveDir from queue order by HeaderID"), (Strings{"one-saves", "mine"}));
}

// attachRows is 0 or 1 and also tells whether AutoSaveEvent must be set. isRead is text because it
// is compared with a row's fields as text.
struct Settlement {
    const char* name;
    int retrieved, hasAttachment, priority;
    bool autoSave, autoSavePriority;
    int attachRows;
    const char* isRead;
};

// With both parts stored there is nothing to download, so the message goes straight on to saving.
// In these cases an attachqueue row takes AutoSave and an attachment, and at priority 3
// AutoSavePriority as well; priority 5 does without the latter.
TEST_P(ExpansionTest, AMessageWithNothingMissingIsSettledAtOnce) {
    const Settlement cases[] = {
        {"normal priority saves", 1, 1, 5, true, false, 1, "0"},
        {"priority article without AutoSavePriority", 1, 1, 3, true, false, 0, "0"},
        {"priority article with AutoSavePriority", 1, 1, 3, true, true, 1, "0"},
        {"no attachment", 1, 0, 5, true, true, 0, "1"},
        {"AutoSave off", 1, 1, 5, false, true, 0, "0"},
        {"not retrieved", 0, 1, 5, true, true, 1, "1"},
    };
    for (const Settlement& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from attachqueue");
        Exec("delete from " + PartsTableName(1));
        // A signal left over from one case would pass for a signal of the next.
        Control().AutoSaveEvent.Reset();
        const std::string ref = "<done@x>";
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2, .folderID = 0, .retrieved = c.retrieved, .hasAttachment = c.hasAttachment});
        AddPart(1, ref, 1, 1);
        AddPart(1, ref, 2, 1);
        AddRequest({.ref = ref, .subject = "s", .saveDir = "dest", .priority = c.priority});
        options.AutoSave = c.autoSave;
        options.AutoSavePriority = c.autoSavePriority;
        EXPECT_EQ(Expand(ref).Outcome, ExpansionOutcome::Settled);
        EXPECT_EQ(Row("select IsAvailable, IsRead, IsQueued from wgheaders"), (Strings{"1", c.isRead, "0"}));
        EXPECT_EQ(Count("attachqueue"), c.attachRows);
        if (c.attachRows) {
            // There is no job to point at, so QueueID is 0. Priority is 0 too, whether the request
            // asked for 3 or 5.
            EXPECT_EQ(Row("select HeaderID, QueueID, SaveDir, Priority from attachqueue"),
                      (Strings{ref, "0", "dest", "0"}));
        }
        EXPECT_EQ(Control().AutoSaveEvent.IsSet(), c.attachRows == 1);
        EXPECT_EQ(Count("queue"), 0);
        EXPECT_EQ(Count("queuedata"), 0);
    }
    EXPECT_TRUE(reports->Errors().empty());
    const auto patches = reports->Patches();
    // Reports pile up over the loop, one patch for each of the six cases. A message that gets jobs
    // sends none.
    ASSERT_EQ(patches.size(), std::size(cases));
    EXPECT_EQ(patches[0].MessageRef, "<done@x>");
    EXPECT_EQ(patches[0].Flags[6], '0');
    EXPECT_TRUE(patches[0].ViewAfter);
}

// Q on messages whose attachments were saved before, all their parts still
// stored: nothing is saved again, as the user meant. That is no failure:
// the Error Log stays empty and the Event Log says it once per message, by
// the subject the list shows (decoded; the Message-ID when there is none).
TEST_P(ExpansionTest, MessagesSavedBeforeAreNotSavedAgainAndThatIsAnEvent) {
    const struct {
        std::string ref, subject, named;
    } cases[] = {
        {"<saved1@x>", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= [1/2] - \"a.jpg\"", "Gr\u00fc\u00dfe [1/2] - \"a.jpg\""},
        {"<saved2@x>", "", "<saved2@x>"},
    };
    options.AutoSave = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        AddHeader({.ref = c.ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2, .retrieved = 1, .hasAttachment = 1});
        // IsSaved sets these messages apart: at normal priority, a stored message with an
        // attachment and AutoSave on would otherwise get an attachqueue row.
        Exec("update wgheaders set IsSaved=1 where MessageRef='" + c.ref + "'");
        AddPart(1, c.ref, 1, 1);
        AddPart(1, c.ref, 2, 1);
        AddRequest({.ref = c.ref, .subject = c.subject});
        EXPECT_EQ(Expand(c.ref).Outcome, ExpansionOutcome::Settled);
    }
    EXPECT_EQ(Count("attachqueue"), 0);
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(Count("queuedata"), 0);
    // The streamed text is evaluated only when the check fails, that is when there is an error, so
    // front() is not called on an empty list.
    EXPECT_TRUE(reports->Errors().empty()) << reports->Errors().front().Description;
    Strings expected;
    for (const auto& c : cases)
        expected.push_back("Not saved again | " + c.named +
                           ": its attachments were saved before; Save Attachments saves them again");
    // Compares the whole list, so a second event for one message fails as well.
    EXPECT_EQ(reports->Events(), expected);
}

// The block names the message as the list shows it: its decoded subject,
// its Message-ID when the subject is blank.
TEST_P(ExpansionTest, RequestsThatCannotBeExpandedAreRemovedWithOneBlock) {
    // seed puts the message into its odd state just before the request is added. named is how the
    // error must call the message, and stays empty where no error is expected.
    struct Case {
        const char* name;
        std::function<void()> seed;
        ExpansionOutcome outcome;
        const char* block;  // nullptr: none
        const char* subject;
        std::string named;
    };
    const std::string ref = "<odd@x>";
    const Case cases[] = {
        {"header gone", [] {}, ExpansionOutcome::Gone, nullptr, "A post", ""},
        {"header without parts", [&] { AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2}); },
         ExpansionOutcome::Settled, "No segments found for message", "=?UTF-8?Q?K=C3=B6ln?= [1/2] - \"k.bin\"",
         "K\u00f6ln [1/2] - \"k.bin\""},
        {"newsgroup gone",
         [&] {
             AddHeader({.ref = ref, .wg = 1, .ng = 99, .totalParts = 2});
             AddPart(1, ref, 1, 0);
         },
         ExpansionOutcome::Dropped, "Invalid NewsgroupID: 99", "A post", "A post"},
        {"kept after its subscription went",
         [&] { AddHeader({.ref = ref, .wg = -1, .ng = test::kBinOnBeta, .totalParts = 1}); }, ExpansionOutcome::Dropped,
         "Invalid WorkgroupID: -1", "  ", ref},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from wgheaders");
        Exec("delete from " + PartsTableName(1));
        // Each case counts its own errors and patches, so those of the case before are cleared.
        reports->errors.clear();
        reports->patches.clear();
        c.seed();
        AddRequest({.ref = ref, .subject = c.subject});
        EXPECT_EQ(Expand(ref).Outcome, c.outcome);
        EXPECT_EQ(Count("queuedata"), 0);
        EXPECT_EQ(Count("queue"), 0);
        const auto errors = reports->Errors();
        if (c.block) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].Source, "Queuing new jobs");
            EXPECT_EQ(errors[0].Description, "Unable to queue message " + c.named);
            EXPECT_EQ(errors[0].Text, c.block);
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // Every case sends one patch, even the one whose header is gone and which reports no
        // error.
        ASSERT_EQ(reports->Patches().size(), 1u);
        EXPECT_EQ(reports->Patches()[0].Flags[6], '0');
    }
}

TEST_P(ExpansionTest, AFailureMidRequestLeavesNothingAndARerunMakesNoDuplicates) {
    const std::string ref = "<big@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 20});
    // Every fourth part is stored, 5 of the 20, which leaves 15 to fetch.
    for (int n = 1; n <= 20; ++n)
        AddPart(1, ref, n, n % 4 == 0 ? 1 : 0);
    AddRequest({.ref = ref, .subject = "s", .saveDir = "", .priority = 6});
    // Every job is written before the header flags fail.
    FailOn("fail_flags", "before update", "wgheaders");
    ExpansionResult r = Expand(ref);
    EXPECT_EQ(r.Outcome, ExpansionOutcome::Failed);
    ASSERT_EQ(reports->Errors().size(), 1u);
    EXPECT_EQ(reports->Errors()[0].Description, "Unable to update WGHEADERS - possible corruption detected");
    EXPECT_EQ(Count("queue"), 0);
    // The request outlives the rollback, so the rerun below needs no new AddRequest.
    EXPECT_EQ(Count("queuedata"), 1);

    DropTrigger("fail_flags");
    r = Expand(ref);
    EXPECT_EQ(r.Outcome, ExpansionOutcome::Queued);
    // Jobs left by the failed run would be found again, and fewer than 15 would count as added.
    EXPECT_EQ(r.JobsAdded, 15);
    EXPECT_EQ(Count("queue"), 15);

    // Requested again while its jobs wait: they take the new priority.
    AddRequest({.ref = ref, .subject = "s", .saveDir = "", .priority = 2});
    r = Expand(ref);
    EXPECT_EQ(r.JobsAdded, 0);
    // Waiting jobs count as reprioritised, not as added: the queue holds 15 rows before and after,
    // with priority 2 in place of 6.
    EXPECT_EQ(r.JobsReprioritised, 15);
    EXPECT_EQ(Count("queue"), 15);
    EXPECT_EQ(Count("queue", "Priority=2"), 15);
}

TEST_P(ExpansionTest, RequestsCommittedTogetherAreStillEachAllOrNothing) {
    for (const char* ref : {"<g1@x>", "<g2@x>"}) {
        AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 2});
        AddPart(1, ref, 1, 0);
        AddPart(1, ref, 2, 0);
        AddRequest({.ref = ref});
    }
    AddRequest({.ref = "<gone@x>"});
    // The second will fail at its last write.
    FailOn("fail_g2", "before update", "wgheaders", "old.MessageRef = '<g2@x>'");
    // Both limits lie far above what three requests reach, so neither size nor age closes the
    // group while the test looks at it.
    options.GroupRequests = 10;
    options.GroupMs = 60000;
    RequestExpansion x(*conn);
    auto requests = ReadQueueRequests(*conn, {});
    ASSERT_EQ(requests.size(), 3u);
    auto other = db->Open("other");
    // Counts through the second connection, which does not see what conn has yet to commit. The
    // query is closed before returning, so no read stays open while the expansion writes on.
    auto countElsewhere = [&](const std::string& sql) {
        Query q(*other);
        q.SQL.Add(sql);
        q.Open();
        const auto n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    };
    // Nothing shows, and nobody is told, before the group commits.
    EXPECT_EQ(x.Expand(requests[2], options).Outcome, ExpansionOutcome::Gone);
    EXPECT_EQ(x.Expand(requests[0], options).Outcome, ExpansionOutcome::Queued);
    EXPECT_EQ(countElsewhere("select count(*) from queue"), 0);
    EXPECT_TRUE(reports->Patches().empty());
    // The second fails: its own jobs go, the first's stay.
    EXPECT_EQ(x.Expand(requests[1], options).Outcome, ExpansionOutcome::Failed);
    EXPECT_EQ(countElsewhere("select count(*) from queue where HeaderID='<g1@x>'"), 2);
    EXPECT_EQ(countElsewhere("select count(*) from queue where HeaderID='<g2@x>'"), 0);
    EXPECT_EQ(Column("select MessageID from queuedata"), Strings{"<g2@x>"});
    // The patch belongs to the request whose header is gone, held back until now; the queued
    // message sends none. The error is the second request's.
    EXPECT_EQ(reports->Patches().size(), 1u);
    EXPECT_EQ(reports->Errors().size(), 1u);
}

// A lock conflict with another session on the server: a lock wait that
// runs out, and a deadlock in which InnoDB rolls the expansion back (the
// other session has changed more rows). Either undoes the whole request,
// names no damage and leaves the request, which is expanded whole when
// tried again.
TEST_P(ExpansionTest, ALockConflictUndoesTheRequestAndItIsExpandedAgain) {
    if (GetParam() != Engine::MySQL)
        GTEST_SKIP() << "the embedded database locks the whole file (waited for as another program's lock)";
    const std::string ref = "<locked@x>";
    AddHeader({.ref = ref, .wg = 1, .ng = test::kBinOnBeta, .totalParts = 3});
    for (int n = 1; n <= 3; ++n)
        AddPart(1, ref, n, 0);
    AddRequest({.ref = ref});
    auto other = db->Open("other");
    // A third session does the polling, because conn is in use on the expansion's thread at that
    // time.
    auto watch = db->Open("watch");
    const unsigned long expander = dynamic_cast<MariaDbConnection&>(*conn).ServerThreadId();
    // Shared by both conflicts: jobs and queued mark must be undone and the request still there.
    // Events pile up over the test, so the last one is searched for the text that names this
    // conflict.
    auto expectUndone = [&](const ExpansionResult& r, bool metConflict, const char* code) {
        EXPECT_EQ(r.Outcome, ExpansionOutcome::Failed);
        EXPECT_TRUE(metConflict);
        EXPECT_TRUE(reports->Errors().empty()) << reports->Errors()[0].Description;
        EXPECT_EQ(Count("queue"), 0);
        EXPECT_EQ(Column("select MessageID from queuedata"), Strings{ref});
        EXPECT_EQ(Row("select IsQueued from wgheaders"), Strings{"0"});
        const auto events = reports->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().find("the request is tried again"), std::string::npos) << events.back();
        EXPECT_NE(events.back().find(code), std::string::npos) << events.back();
    };

    // The other session holds the header row longer than the expansion waits.
    conn->ExecRaw("set session innodb_lock_wait_timeout=1");
    other->StartTransaction();
    // Sets the column to its own value: no data changes, but InnoDB still locks the row until this
    // transaction ends.
    other->ExecRaw("update wgheaders set IsQueued=IsQueued where MessageRef='<locked@x>'");
    {
        RequestExpansion x(*conn);
        const auto requests = ReadQueueRequests(*conn, {});
        ASSERT_EQ(requests.size(), 1u);
        const ExpansionResult r = x.Expand(requests[0], options);
        // Frees the header row, which the expansion must be able to lock in the second conflict.
        other->Rollback();
        expectUndone(r, x.MetDatabaseTrouble(), "Lock wait timeout");
    }

    // The expansion holds the header row and waits for the request's row;
    // the other session holds that one and then asks for the header row.
    conn->ExecRaw("set session innodb_lock_wait_timeout=600");
    // The 600 seconds just allowed outlast the 30 seconds of polling below, so the expansion's
    // wait ends by deadlock and not by timeout.
    other->StartTransaction();
    // InnoDB rolls back the transaction that has changed less. These 300 rows outweigh the three
    // jobs and few other rows of the expansion.
    other->ExecRaw("insert into logfile (EventDate, ThreadID, EventText) with recursive n(i) as (select 1 union all "
                   "select i + 1 from n where i < 300) select now(), 'Test', 'weight' from n");
    other->ExecRaw("update queuedata set Subject=Subject where MessageID='<locked@x>'");
    {
        RequestExpansion x(*conn);
        const auto requests = ReadQueueRequests(*conn, {});
        ASSERT_EQ(requests.size(), 1u);
        ExpansionResult r;
        // Needs a thread of its own, since the expansion blocks in its delete until the deadlock
        // is resolved. The thread writes r, which may be read only after the join.
        std::thread expanding([&] { r = x.Expand(requests[0], options); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Its delete of the request waits for the other session's lock.
        const std::string waiting =
            "select count(*) from information_schema.PROCESSLIST where ID=" + std::to_string(expander) +
            " and INFO like 'delete from queuedata%'";
        while (test::FirstColumn(*watch, waiting) == Strings{"0"} && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string otherFailed;
        try {
            // Closes the circle. Once the expansion is rolled back this update gets its lock, so
            // otherFailed stays empty.
            other->ExecRaw("update wgheaders set IsQueued=IsQueued where MessageRef='<locked@x>'");
        } catch (const DatabaseError& e) {
            // Kept for a check after the join: an exception leaving this block would destroy a
            // thread that is still joinable, which ends the program.
            otherFailed = e.what();
        }
        // Comes before the join, so that an expansion still waiting for this session's lock can go
        // on and finish.
        other->Rollback();
        expanding.join();
        EXPECT_EQ(otherFailed, "");
        expectUndone(r, x.MetDatabaseTrouble(), "Deadlock");
    }

    // Tried again: the whole request.
    const ExpansionResult r = Expand(ref);
    EXPECT_EQ(r.Outcome, ExpansionOutcome::Queued);
    EXPECT_EQ(r.JobsAdded, 3);
    EXPECT_EQ(Count("queue"), 3);
    EXPECT_EQ(Count("queuedata"), 0);
    EXPECT_TRUE(reports->Errors().empty());
}

// The number 300 does not fit in one byte, where it would turn into 300 - 256 = 44. It must come
// through the parts table's name, the header and the job unchanged.
TEST_P(ExpansionTest, WorkgroupIdsAboveTwoHundredFiftyFiveHold) {
    // SQLite has a list of statements and MariaDB a single one; wrapping that in a vector lets one
    // loop run either.
    for (const auto& sql : db->EngineKind() == Engine::ADS ? SqliteCreatePartsTable(300)
                                                           : std::vector<std::string>{MySqlCreatePartsTable(300, true)})
        Exec(sql);
    Exec("delete from " + PartsTableName(300));
    Subscribe(300, test::kOtherOnDelta, 3);
    AddHeader({.ref = "<wide@x>", .wg = 300, .ng = test::kOtherOnDelta, .totalParts = 1});
    AddPart(300, "<wide@x>", 1, 0);
    AddRequest({.ref = "<wide@x>"});
    EXPECT_EQ(Expand("<wide@x>").Outcome, ExpansionOutcome::Queued);
    EXPECT_EQ(Row("select WorkgroupID, ServerID from queue"), (Strings{"300", "4"}));
}

// Runs each test once per engine, with EngineName supplying the suffix that tells the two runs
// apart.
INSTANTIATE_TEST_SUITE_P(Engines, ExpansionTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
