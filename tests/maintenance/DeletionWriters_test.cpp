// The deletion states driven by the writers outside the Trash window: the
// download scheduler's expiry, which sends old unread headers to the Trash,
// and the attachment thread, which disposes of a saved message as AutoDelete
// asks (parts marked, to the Trash, or gone at once). Each leaves the rows
// the other writers leave: one entry per message, its kind by Retrieved, its
// reason letter, and a purge that takes every store once approved.
#include <gtest/gtest.h>

#include <array>

#include "PurgeDb.h"
#include "attachments/AutoSaveThread.h"
#include "engine/AttachmentUtility.h"
#include "engine/GroupStats.h"
#include "engine/PurgeMessage.h"
#include "engine/ThreadManager.h"
#include "maintenance/TrashCommands.h"
#include "settings/SettingsCatalogue.h"
#include "workgroups/Purge.h"

namespace cvp {
namespace {

class DeletionWritersTest : public test::PurgeDbTest {
protected:
    // An unread header of newsgroup 70 with its article number.
    void Unread(const std::string& key, const std::string& number) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("FolderID, MsgDate, ArticleIndex, IsAvailable, Retrieved, IsDeleted, IsQueued)");
        q.SQL.Add("values (:K, 's', 'a@b', 's', 1, 70, 0, :D, :N, 1, 0, 0, 1)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("D").SetDateTime(45000.5);
        q.ParamByName("N").SetString(number);
        q.ExecSQL();
        for (int p = 1; p <= 2; ++p)
            Part(key, key + "/p" + std::to_string(p), p);
    }
    void Part(const std::string& key, const std::string& id, int part) {
        Query q(*conn);
        q.SQL.Add("insert into wgparts01 (HeaderID,MessageID,MessageRef,ByteCount,LineCount,Part,GotPart,NewsgroupID)");
        q.SQL.Add("values (:K,'1',:P,100,10,:N,1,1)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("P").SetString(id);
        q.ParamByName("N").SetInt(part);
        q.ExecSQL();
    }
    std::string One(const std::string& sql, const std::string& key) {
        Query q(*conn);
        q.SQL.SetText(sql);
        q.ParamByName("K").SetString(key);
        q.Open();
        std::string v = q.Eof() ? "-" : q.Fields(0).AsString();
        q.Close();
        return v;
    }
    // The delete thread's purge of one approved message.
    void PurgeApproved(const std::string& key) {
        PurgeStores stores;
        stores.Transactional = !MyISAM();
        stores.ApprovedOnly = true;
        Transaction t(*conn);
        PurgeOneMessage(*conn, One("select JobType from purgedata where JobParams=:K", key), key, stores);
        t.Commit();
    }
};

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

TEST_P(DeletionWritersTest, TheSchedulersExpirySendsOldUnreadHeadersToTheTrash) {
    Unread("<old@x>", "50");
    Unread("<new@x>", "150");
    ThreadControl control;
    auto settings = std::make_shared<Settings>(DefaultSettings());
    TThreadManagerOptions o;
    o.Conn = conn.get();
    o.Control = &control;
    o.StartWorkers = false;
    o.SettingsSource = [settings] { return std::shared_ptr<const Settings>(settings); };
    o.HasFreeSpace = [](const std::string&) { return true; };
    TThreadManager tm(std::move(o));
    auto expire = [&] { AutoExpireHeaders(tm, 70, true, 100); };

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* old;  // IsDeleted/PurgeOK
        const char* kept;
    };
    const Step steps[] = {
        {"live", [] {}, "0/-", "0/-"},
        {"expired into the Trash", expire, "1/0", "0/-"},
        {"a second pass keeps one entry", expire, "1/0", "0/-"},
        {"approve", [&] { ApprovePurge(*conn, 0); }, "1/1", "0/-"},
        {"cancel", [&] { CancelPurge(*conn); }, "1/0", "0/-"},
        {"approve again", [&] { ApprovePurge(*conn, 0); }, "1/1", "0/-"},
        {"purged by the delete thread", [&] { PurgeApproved("<old@x>"); }, "-/-", "0/-"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(State("<old@x>"), s.old);
        EXPECT_EQ(State("<new@x>"), s.kept);
        if (std::string(s.old) == "1/0") {
            // An unread header: a header entry, reason "E", shown as "E".
            EXPECT_EQ(One("select JobType from purgedata where JobParams=:K", "<old@x>"), kPurgeHeader);
            EXPECT_EQ(HowDeletedCode(One("select HowDeleted from wgheaders where MessageRef=:K", "<old@x>"), 0), "E");
            EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef=:K", "<old@x>"), "0");
        }
    }
    EXPECT_TRUE(Gone("<old@x>", 1));
    EXPECT_EQ(StoresOf("<new@x>", 1).parts, 2);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_P(DeletionWritersTest, TheAttachmentThreadDisposesOfASavedMessageAsAutoDeleteAsks) {
    for (const char* t : {"ppscripts", "ppsetprofiles", "attachexec"})
        Exec(std::string("delete from ") + t);
    Exec("delete from settings where SettingName like 'EXEC%'");
    const auto out = dir.Path() / "out";
    std::filesystem::create_directories(out);
    auto settings = std::make_shared<Settings>(DefaultSettings());
    settings->PicFolder = settings->AudFolder = settings->VidFolder = settings->GenFolder = out.string();
    settings->BodiesPath = bodies.string();
    settings->BodiesAsFiles = false;
    settings->LowDisk = 0;
    settings->MarkSavedRead = false;
    settings->DiskFullAutoStop = false;
    settings->AttachQueueEmptySound = "";
    auto threadConn = db->Open("attachsave");
    ThreadControl control;
    AutoSaveHooks hooks;
    hooks.CurrentSettings = [&settings] { return std::shared_ptr<const Settings>(settings); };
    hooks.PollMs = 10;

    // A retrieved message in workgroup 1: header, one part with its body row,
    // the attachment it names, and a job for the thread.
    auto saved = [&](const std::string& key, int autoDelete) {
        settings->AutoDelete = autoDelete;
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ThreadSubject,Sender,Subject,WorkgroupID,NewsgroupID,FolderID,");
        q.SQL.Add("Complete,MsgDate,TotalParts,AvailParts,Retrieved,HasAttachment,IsDeleted)");
        q.SQL.Add("values (:K,'s','a@b','s',1,1,0,1,:D,1,1,1,1,0)");
        q.ParamByName("K").SetString(key);
        q.ParamByName("D").SetDateTime(45000.5);
        q.ExecSQL();
        const std::string name = "f" + std::to_string(autoDelete) + ".bin";
        Query a(*conn);
        a.SQL.Add("insert into wgattach (HeaderID,FileName,Extension) values (:K,:F,'')");
        a.ParamByName("K").SetString(key);
        a.ParamByName("F").SetString(StoredAttachmentName(name));
        a.ExecSQL();
        Part(key, key, 1);
        Query b(*conn);
        b.SQL.Add("insert into wgbodies (PartID,Article,HeaderID) values (:P,:A,:K)");
        b.ParamByName("P").SetString(key);
        b.ParamByName("A").SetBlob(UuArticle(name, "data of " + key));
        b.ParamByName("K").SetString(key);
        b.ExecSQL();
        Run("insert into attachqueue (HeaderID,QueueID,SaveDir,Priority) values (:K,0,'',0)", key);
        TAutoSaveThread t(*threadConn, control, hooks);
        for (int i = 0; i < 5 && t.RunPass(false) != TAutoSaveThread::PassResult::Idle; ++i) {
        }
        EXPECT_EQ(Count("attachqueue"), 0);
    };

    struct Case {
        int autoDelete;
        const char* state;  // IsDeleted/PurgeOK after the save
        const char* gotPart;
        std::int64_t bodyRows;
    } cases[] = {
        {0, "0/-", "1", 1},  // kept as it is
        {1, "0/-", "0", 0},  // bodies dropped, parts marked missing: still live
        {2, "1/0", "1", 0},  // to the Trash, waiting
        {3, "-/-", "-", 0},  // gone at once, never in the Trash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("AutoDelete " + std::to_string(c.autoDelete));
        const std::string key = "<s" + std::to_string(c.autoDelete) + "@x>";
        saved(key, c.autoDelete);
        EXPECT_EQ(State(key), c.state);
        EXPECT_EQ(One("select GotPart from wgparts01 where HeaderID=:K", key), c.gotPart);
        EXPECT_EQ(CountKey("wgbodies", "HeaderID", key), c.bodyRows);
    }
    // The Trash's message: an article entry (it was retrieved), reason "D".
    const std::string trashed = "<s2@x>";
    EXPECT_EQ(One("select JobType from purgedata where JobParams=:K", trashed), kPurgeArticle);
    EXPECT_EQ(HowDeletedCode(One("select HowDeleted from wgheaders where MessageRef=:K", trashed), 0), "D");
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef=:K", trashed), "0");

    // Deleted by the user before a second save of it: still one entry.
    PurgeMessage(*conn, trashed, kPurgeArticle, false);
    Run("insert into attachqueue (HeaderID,QueueID,SaveDir,Priority) values (:K,0,'',0)", trashed);
    {
        settings->AutoDelete = 2;
        TAutoSaveThread t(*threadConn, control, hooks);
        for (int i = 0; i < 5 && t.RunPass(false) != TAutoSaveThread::PassResult::Idle; ++i) {
        }
    }
    EXPECT_EQ(CountKey("purgedata", "JobParams", trashed), 1);
    EXPECT_EQ(State(trashed), "1/0");

    ApprovePurge(*conn, 0);
    EXPECT_EQ(State(trashed), "1/1");
    PurgeApproved(trashed);
    EXPECT_TRUE(Gone(trashed, 1));
    // The others are untouched by the purge.
    EXPECT_EQ(State("<s0@x>"), "0/-");
    EXPECT_EQ(State("<s1@x>"), "0/-");
}

INSTANTIATE_TEST_SUITE_P(Engines, DeletionWritersTest, test::PurgeEngines(), test::PurgeEngineName);

}  // namespace
}  // namespace cvp
