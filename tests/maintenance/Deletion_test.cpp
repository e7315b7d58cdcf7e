// The deletion model on real tables: the states a message goes through when
// the program's own writers delete, approve, cancel, restore and purge it,
// what one message's purge removes, and the body-folder list that makes a
// purge cut short by a crash complete.
#include <gtest/gtest.h>

#include <fstream>

#include "PurgeDb.h"
#include "engine/DirectDelete.h"
#include "engine/PurgeMessage.h"
#include "maintenance/DeletionModel.h"
#include "maintenance/PowerPurge.h"
#include "maintenance/TrashCommands.h"
#include "workgroups/Purge.h"

namespace cvp {
namespace {

using test::FirstColumn;
using test::Msg;

// Each test writes messages and Trash entries into real tables, calls a production writer or
// purge, then reads the rows and body folders back. The fixture provides the connection, the
// bodies folder and the pending-folder list. A message's state is the text "IsDeleted/PurgeOK",
// with "-" where there is no row to read: "1/0" is deleted and waiting, "1/1" approved, "0/-" live
// with no entry.
class DeletionTest : public test::PurgeDbTest {};

// Walks one message that was retrieved and one that was not through a single chain of writer
// calls. Checking both after each step also shows that acting on one leaves the other alone.
TEST_P(DeletionTest, WritersMoveAMessageThroughTheStates) {
    Message({"<a@x>", 1, true});
    Message({"<b@x>", 2, false});
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* a;  // IsDeleted/PurgeOK of <a@x>
        // The same pair for <b@x>, as expected after the step.
        const char* b;
    };
    // The steps build on each other: the lambdas run in table order in the loop below, so
    // inserting or moving one changes the expected state of those after it. For <a@x> the chain is
    // 0/-, 1/0, 1/0, 1/0, 1/1, 1/0, 0/-, and it stays live from there.
    const Step steps[] = {
        {"live", [] {}, "0/-", "0/-"},
        {"deleted by the user", [&] { PurgeMessage(*conn, "<a@x>", kPurgeArticle, false); }, "1/0", "0/-"},
        {"deleted twice keeps one entry", [&] { PurgeMessage(*conn, "<a@x>", kPurgeArticle, false); }, "1/0", "0/-"},
        {"server deletion approves at once", [&] { PurgeMessage(*conn, "<b@x>", kPurgeHeader, true); }, "1/0", "1/1"},
        {"approve", [&] { ApprovePurge(*conn, 0); }, "1/1", "1/1"},
        {"cancel", [&] { CancelPurge(*conn); }, "1/0", "1/0"},
        {"restore one waiting", [&] { RestoreMessage(*conn, "<a@x>"); }, "0/-", "1/0"},
        {"approve again", [&] { ApprovePurge(*conn, 0); }, "0/-", "1/1"},
        {"an approved message is not restored one by one", [&] { EXPECT_FALSE(RestoreMessage(*conn, "<b@x>")); },
         "0/-", "1/1"},
        {"restore all takes approved ones too", [&] { RestoreAll(*conn); }, "0/-", "0/-"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(State("<a@x>"), s.a);
        EXPECT_EQ(State("<b@x>"), s.b);
    }
    // State shows "-" for a missing entry key by key; counting the whole table also rules out a
    // leftover row under some other key.
    EXPECT_EQ(Count("purgedata"), 0);
    // The reason and id survive a restore; the entry kind followed Retrieved.
    EXPECT_EQ(test::FirstColumn(*conn, "select HowDeleted from wgheaders where MessageRef='<a@x>'").at(0), "M");
}

// The header has IsDeleted=1 but no purgedata row. The purge needs an entry to claim, so it
// answers NotTaken and leaves the header, while a restore works from the header alone and still
// succeeds.
TEST_P(DeletionTest, AHeaderInTheTrashWithoutEntryIsRestoredButNeverPurgedByTheThreadsRule) {
    Message({"<n@x>", 1, true, 1});
    PurgeStores stores;
    stores.Transactional = !MyISAM();
    Transaction t(*conn);
    EXPECT_EQ(PurgeOneMessage(*conn, kPurgeArticle, "<n@x>", stores).Outcome, PurgeOutcome::NotTaken);
    t.Commit();
    EXPECT_EQ(StoresOf("<n@x>", 1).header, 1);
    EXPECT_TRUE(RestoreMessage(*conn, "<n@x>"));
    EXPECT_EQ(State("<n@x>"), "0/-");
}

// Each case pairs a message with an entry and lists what must be left in each store afterwards,
// covering the two entry kinds as well as the outcomes that must remove nothing from the message.
TEST_P(DeletionTest, OneMessagesPurgeRemovesItsStoresByKind) {
    struct Case {
        const char* what;
        Msg msg;
        // True puts the bodies in a folder on disk, false in wgbodies rows. That is why the
        // untouched case <c4@x> expects 0 body rows and a folder, and <c6@x> expects 2 rows and no
        // folder.
        bool files;
        const char* type;
        int purgeOK;
        // With the header row gone, the purge can no longer read the message's workgroup from it;
        // the result must then name workgroup 0, which the folder check below relies on.
        bool dropHeader;  // the header row went before the purge
        PurgeOutcome outcome;
        // header, parts, text, attach, bodyRows, entry, folder left
        std::int64_t header, parts, text, attach, bodyRows, entry;
        // Whether the body folder still exists at the end; also false where the bodies were rows
        // and there never was one.
        bool folder;
    };
    const Case cases[] = {
        {"article, body rows", {"<c1@x>", 1, true, 1}, false, kPurgeArticle, 1, false, PurgeOutcome::Purged,
         0, 0, 0, 0, 0, 0, false},
        {"article, body folder", {"<c2@x>", 2, true, 1}, true, kPurgeArticle, 1, false, PurgeOutcome::Purged,
         0, 0, 0, 0, 0, 0, false},
        {"header only keeps text and attachments", {"<c3@x>", 1, true, 1}, false, kPurgeHeader, 1, false,
         PurgeOutcome::Purged, 0, 0, 1, 1, 0, 0, false},
        {"waiting entry is not taken", {"<c4@x>", 1, true, 1}, true, kPurgeArticle, 0, false,
         PurgeOutcome::NotTaken, 1, 2, 1, 1, 0, 1, true},
        {"live header: stale entry dropped", {"<c5@x>", 3, true, 0}, true, kPurgeArticle, 1, false,
         PurgeOutcome::LiveDropped, 1, 2, 1, 1, 0, 0, true},
        {"unknown kind untouched", {"<c6@x>", 1, true, 1}, false, "PURGEOTHER", 1, false,
         PurgeOutcome::UnknownType, 1, 2, 1, 1, 2, 1, false},
        {"kept message (-1): parts in wgparts00", {"<c7@x>", -1, true, 1}, true, kPurgeArticle, 1, false,
         PurgeOutcome::Purged, 0, 0, 0, 0, 0, 0, false},
        {"header gone: workgroup 0", {"<c8@x>", 0, true, 1}, true, kPurgeArticle, 1, true, PurgeOutcome::Purged,
         0, 0, 0, 0, 0, 0, false},
    };
    // The tables are not emptied between cases, so each case needs a key of its own. <c4@x>,
    // <c5@x> and <c6@x> leave rows behind on purpose, in workgroups 1 and 3, which is why the
    // final count of wgparts00 can still be 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message(c.msg, c.files);
        Entry(c.msg.Key, c.type, c.purgeOK);
        if (c.dropHeader)
            Run("delete from wgheaders where MessageRef=:K", c.msg.Key);
        PurgeStores stores;
        stores.BodiesAsFiles = c.files;
        // MyISAM tables cannot roll back, so the purge is told whether it may rely on the
        // surrounding transaction.
        stores.BodiesPath = bodies;
        stores.Transactional = !MyISAM();
        PurgeResult r;
        {
            // The inner scope ends the transaction before any folder is touched: a rollback can
            // bring rows back, but not deleted files.
            Transaction t(*conn);
            r = PurgeOneMessage(*conn, c.type, c.msg.Key, stores);
            t.Commit();
        }
        EXPECT_EQ(r.Outcome, c.outcome);
        // An empty Folder means there is nothing on disk to remove. Otherwise the purge has only
        // named the folder, and removing it is a separate step for the caller.
        if (!r.Folder.empty()) {
            EXPECT_EQ(r.Folder, BodyFolder(bodies, c.msg.Workgroup, c.msg.Key));
            RemovePurgedFolders(*list, bodies, {{r.WorkgroupID, c.msg.Key}});
        }
        const auto s = StoresOf(c.msg.Key, c.msg.Workgroup);
        EXPECT_EQ(s.header, c.header);
        EXPECT_EQ(s.parts, c.parts);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.attach, c.attach);
        EXPECT_EQ(s.bodyRows, c.bodyRows);
        EXPECT_EQ(s.entry, c.entry);
        EXPECT_EQ(s.folder, c.folder);
    }
    // Nothing of the other messages was touched by a key that matched as a prefix.
    EXPECT_EQ(Count("wgparts00"), 0);
}

// Whoever deletes a message takes its download jobs with it, in the same
// transaction: the jobs' set items (a set left with none of its items goes),
// the message's attachment requests. Another message's jobs, and a set
// shared with them, stay.
TEST_P(DeletionTest, AMessagesJobsGoWithItWhoeverDeletesIt) {
    auto purgeOne = [&] {
        PurgeStores stores;
        stores.Transactional = !MyISAM();
        Transaction t(*conn);
        EXPECT_EQ(PurgeOneMessage(*conn, kPurgeArticle, "<d@x>", stores).Outcome, PurgeOutcome::Purged);
        t.Commit();
    };
    // The power purge works on a second connection and picks up the approved entry itself, so no
    // key is passed to it.
    auto powerPurge = [&] {
        PowerPurgeOptions o;
        o.OrphanCheck = false;  // the sets by the purge's own rule, not the orphan check's
        o.Optimize = false;
        o.BodiesAsFiles = false;
        o.DataFolder = dir.Path();
        o.BodiesPath = bodies.string();
        auto c = db->Open("power");
        TPowerPurge(*c, o).Run();
    };
    struct Case {
        const char* name;
        int isDeleted;  // of the message before
        std::function<void()> remove;
        bool headerGoes;
    } cases[] = {
        {"to the Trash", 0, [&] { PurgeMessage(*conn, "<d@x>", kPurgeArticle, false); }, false},
        {"the delete thread's purge", 1, purgeOne, true},
        {"the power purge", 1, powerPurge, true},
    };
    // The cases reuse the same two keys, so the message, job and set tables are emptied first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"wgheaders", "wgparts01", "wgmessage", "wgattach", "wgbodies", "purgedata", "queue",
                              "ppsets", "ppsetitems", "attachqueue"})
            Exec(std::string("delete from ") + t);
        Message({"<d@x>", 1, true, c.isDeleted});
        Message({"<l@x>", 1, true, 0});
        // A message starting in the Trash needs an approved entry for the purges to take it. The
        // live one gets its entry from PurgeMessage, the call under test.
        if (c.isDeleted)
            Entry("<d@x>", kPurgeArticle, 1);
        auto job = [&](const std::string& ref) {
            Run("insert into queue (JobType, Description, JobParams, HeaderID, WorkgroupID, InProcess, OnHold, Error) "
                "values ('GETBODY', 'd', 'p', :K, 1, 0, 0, 0)",
                ref);
            // Reads back the id of the row just inserted. This holds because ids grow and nothing
            // else adds jobs in between.
            return FirstColumn(*conn, "select max(QueueID) from queue").at(0);
        };
        // Set 7 will hold only "alone", set 8 both "shared" and "live". Once <d@x> is deleted, set
        // 7 has no items left and goes, while set 8 stays with "live" as its single item.
        const std::string alone = job("<d@x>"), shared = job("<d@x>"), live = job("<l@x>");
        job("<d@x>");  // in no set
        Exec("insert into ppsets (SetID) values (7)");
        Exec("insert into ppsets (SetID) values (8)");
        Exec("insert into ppsetitems (SetID, QueueID) values (7, " + alone + ")");
        Exec("insert into ppsetitems (SetID, QueueID) values (8, " + shared + ")");
        Exec("insert into ppsetitems (SetID, QueueID) values (8, " + live + ")");
        for (const char* ref : {"<d@x>", "<l@x>"})
            Run("insert into attachqueue (HeaderID, QueueID, SaveDir, Priority) values (:K, 0, '/s', 0)", ref);

        c.remove();
        // Moving to the Trash keeps the header row, yet the jobs must be gone already at that
        // point, not only at the later purge.
        EXPECT_EQ(CountKey("wgheaders", "MessageRef", "<d@x>"), c.headerGoes ? 0 : 1);
        EXPECT_EQ(CountKey("queue", "HeaderID", "<d@x>"), 0);
        // Comparing the whole column checks two things at once: the three jobs of <d@x> are gone,
        // including the one in no set, and the job of <l@x> is still there.
        EXPECT_EQ(FirstColumn(*conn, "select QueueID from queue"), std::vector<std::string>{live});
        EXPECT_EQ(FirstColumn(*conn, "select SetID from ppsets"), std::vector<std::string>{"8"});
        EXPECT_EQ(FirstColumn(*conn, "select QueueID from ppsetitems"), std::vector<std::string>{live});
        EXPECT_EQ(FirstColumn(*conn, "select HeaderID from attachqueue"), std::vector<std::string>{"<l@x>"});
        EXPECT_EQ(StoresOf("<l@x>", 1).parts, 2);
    }
}

TEST_P(DeletionTest, ARestoreBeforeTheClaimKeepsTheMessage) {
    // The thread's batch holds the message; the user restores it first.
    Message({"<r@x>", 1, true, 1});
    // The entry has to be a waiting one, since RestoreMessage refuses a message that is already
    // approved.
    Entry("<r@x>", kPurgeArticle, 0);
    ASSERT_TRUE(RestoreMessage(*conn, "<r@x>"));
    PurgeStores stores;
    stores.Transactional = !MyISAM();
    Transaction t(*conn);
    // The restore removed the entry along with the deleted mark, so there is nothing to claim.
    // LiveDropped would need a stale entry still standing beside the live header.
    EXPECT_EQ(PurgeOneMessage(*conn, kPurgeArticle, "<r@x>", stores).Outcome, PurgeOutcome::NotTaken);
    t.Commit();
    EXPECT_EQ(StoresOf("<r@x>", 1).parts, 2);
    EXPECT_EQ(State("<r@x>"), "0/-");
}

// Mixes workgroups 1 to 3, both kinds, and messages with a waiting, an approved or no entry, in a
// selection large enough to need several groups.
TEST_P(DeletionTest, PurgeSelectedTakesWaitingAndEntrylessMessagesAndCountsGroups) {
    std::vector<std::string> keys;
    for (int i = 0; i < 450; ++i) {
        const std::string k = "<s" + std::to_string(i) + "@x>";
        Message({k, 1 + i % 3, i % 2 == 0, 1}, true);
        // Multiples of 7 get no entry; of the others, multiples of 3 are approved. So 7 has none,
        // 3 is approved and 1 is waiting.
        if (i % 7)
            Entry(k, PurgeJobType(i % 2 == 0), i % 3 == 0);
        keys.push_back(k);
    }
    Message({"<live@x>", 1, true, 0});
    std::vector<std::size_t> steps;
    // The callback gets the number done so far and returns true to go on.
    const TrashRunResult r = PurgeSelected(*conn, keys, true, bodies.string(), *list,
                                           [&](std::size_t done) {
                                               steps.push_back(done);
                                               return true;
                                           });
    EXPECT_TRUE(r.Error.empty()) << r.Error;
    EXPECT_EQ(r.Done, keys.size());
    // One call comes before any work and one after each group of 200, the last group holding the
    // remaining 50.
    EXPECT_EQ(steps, (std::vector<std::size_t>{0, 200, 400, 450}));
    // Steps of 37 sample 13 messages that fall in each of the three workgroups and in both kinds,
    // and include some without an entry, such as 0 and 259.
    for (int i = 0; i < 450; i += 37)
        EXPECT_TRUE(Gone(keys[i], 1 + i % 3)) << keys[i];
    EXPECT_EQ(Count("purgedata"), 0);
    EXPECT_EQ(Count("wgheaders"), 1);
    // The list file goes away once no folder is pending, so its absence shows the folder removals
    // were finished and ticked off.
    EXPECT_FALSE(std::filesystem::exists(list->File()));
}

TEST_P(DeletionTest, CancelledRestoreKeepsTheGroupsDone) {
    std::vector<std::string> keys;
    for (int i = 0; i < 500; ++i) {
        const std::string k = "<t" + std::to_string(i) + "@x>";
        Message({k, 1, false, 1});
        Entry(k, kPurgeHeader, 0);
        keys.push_back(k);
    }
    // The callback refuses to go on at 400. The groups finished by then stay restored, and the
    // remaining 100 messages keep their entries.
    const TrashRunResult r = RestoreMessages(*conn, keys, [](std::size_t done) { return done < 400; });
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Done, 400u);
    EXPECT_EQ(Count("wgheaders", "IsDeleted=0"), 400);
    EXPECT_EQ(Count("purgedata"), 100);
}

// A listed folder may be deleted only if its header is gone. A header still present means the
// purge did not take effect, and the message still needs its bodies.
TEST_P(DeletionTest, PendingFoldersAreRemovedOnlyForGoneHeaders) {
    Message({"<gone@x>", 2, true, 1}, true);
    Message({"<kept@x>", 2, true, 1}, true);
    ASSERT_TRUE(list->Add({{2, "<gone@x>"}, {2, "<kept@x>"}, {1, "<never@x>"}}));
    Run("delete from wgheaders where MessageRef=:K", "<gone@x>");
    EXPECT_EQ(list->Read().size(), 3u);
    PurgePendingList again(list->File());  // as after a restart
    // Only one folder is counted: <kept@x> still has its header, and <never@x> has neither header
    // nor folder. The list is cleared of all three, as the missing file shows below.
    EXPECT_EQ(again.Recover(*conn, bodies), 1);
    EXPECT_FALSE(std::filesystem::exists(BodyFolder(bodies, 2, "<gone@x>")));
    EXPECT_TRUE(std::filesystem::exists(BodyFolder(bodies, 2, "<kept@x>")));
    EXPECT_FALSE(std::filesystem::exists(list->File()));
}

// Deletes a live message directly, with no Trash entry involved. Workgroup -1 keeps its parts in
// wgparts00, so a message of workgroup 0 stands beside it to show that only the given key's parts
// go.
TEST_P(DeletionTest, ThePermanentDeleteTakesTheKeptMessagesParts) {
    Message({"<kept@x>", -1, true, 0}, true);
    Message({"<other@x>", 0, true, 0});
    DirectDelete(*conn, "<kept@x>", true, bodies);
    EXPECT_TRUE(Gone("<kept@x>", -1));
    EXPECT_EQ(StoresOf("<other@x>", 0).parts, 2);
}

// Runs each DeletionTest case once per engine. The DeletionCodes tests below are plain TESTs
// because they need no database.
INSTANTIATE_TEST_SUITE_P(Engines, DeletionTest, test::PurgeEngines(), test::PurgeEngineName);

TEST(DeletionCodes, TrashWindowTexts) {
    struct Case {
        const char* how;
        std::int64_t id;
        const char* text;
    } cases[] = {{"D", 5, "D"},   {"E", 0, "E"},     {"I", 9, "I"},   {"A", 12, "A:12"}, {"F", 3, "F:3"},
                 {"K", 7, "K:7"}, {"K", 0, "K:0"},   {"M", 4, "M"},   {"", 0, "M"},      {"X", 1, "M"},
                 {"k", 1, "M"}};
    for (const Case& c : cases)
        EXPECT_EQ(HowDeletedCode(c.how, c.id), c.text) << c.how;
}

// A path must be absolute and must not come down to the root: "/a/.." resolves to "/" and is
// refused like "/" itself. A trailing slash does no harm.
TEST(DeletionCodes, BodiesPathsThatAreNeverDeletedIn) {
    struct Case {
        const char* path;
        bool usable;
    } cases[] = {{"", false}, {"bodies", false}, {"./bodies", false}, {"/", false}, {"//", false},
                 {"/a/..", false}, {"/var/bodies", true}, {"/var/bodies/", true}};
    for (const Case& c : cases)
        EXPECT_EQ(BodiesPathUsable(c.path), c.usable) << c.path;
}

TEST(DeletionCodes, PendingListKeepsAnyKeyAndRefusesGarbage) {
    test::TempDir dir("cvplist");
    PurgePendingList list(dir.Path() / "PurgePending.lst");
    // The explicit length keeps the bytes after the embedded zero, where a plain C string would
    // end. Tab and line break matter most, because the list file uses them to separate fields and
    // lines.
    const std::string odd = std::string("<a\tb\nc\r\0d@x>", 13);
    ASSERT_TRUE(list.Add({{-1, odd}, {7, "<plain@x>"}}));
    auto items = list.Read();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Key, odd);
    EXPECT_EQ(items[0].WorkgroupID, -1);
    list.Remove({{-1, odd}});
    items = list.Read();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Key, "<plain@x>");
    // Lines that are not the list's own are passed over.
    std::ofstream(list.File(), std::ios::app) << "x\tzz\n3\n4\t6162\n../..\t\n";
    items = list.Read();
    // Of the four added lines only "4", tab, "6162" counts: a workgroup number, then the key in
    // hex, 61 62 being "ab". The others have no number in front or no key field.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].Key, "ab");
    // Without a data folder the list lives in memory: nothing is written anywhere.
    PurgePendingList memory{std::filesystem::path()};
    EXPECT_TRUE(memory.Add({{1, "<m@x>"}}));
    EXPECT_TRUE(memory.Read().empty());
    memory.Remove({{1, "<m@x>"}});
}

}  // namespace
}  // namespace cvp
