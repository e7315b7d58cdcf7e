// A download request for a message whose parts were all fetched before, as
// an NZB import with "Queue and Hold" writes it, through the queue thread
// and the attachment thread: held, it waits in the queue as a held save
// until released; a message saved before is not queued again by a second
// import of its NZB, which says so, and is not saved a second time.
#include <algorithm>
#include <fstream>

#include "AttachSaveFixture.h"
#include "core/base/Event.h"
#include "queue/NzbImport.h"
#include "queue/QueueCommands.h"
#include "queue/QueueThread.h"
#include "queue/QueueViewBuilder.h"
#include "settings/Settings.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

class HeldSaveTest : public AttachSaveTest {
protected:
    void SetUp() override {
        AttachSaveTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from queue");
        Exec("delete from queuedata");
        Exec("delete from attachqueue");
        settings->AutoSave = true;
        PublishSettings(settings);
        queueConn = db->Open("t4");
    }
    void TearDown() override {
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
        AttachSaveTest::TearDown();
    }
    // The NZB of a message of one segment, imported and queued as the NZB
    // window does; the queue thread then takes the request.
    void ImportAndExpand(const std::string& segmentID, bool hold, bool savedBefore = false) {
        const fs::path nzb = dir.Path() / "again.nzb";
        std::ofstream(nzb) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
                              "<file poster=\"poster@example.com\" date=\"1700000000\" subject=\"odd &quot;x.bin&quot; "
                              "yEnc (1/1)\"><groups><group>alt.binaries.test</group></groups><segments>"
                              "<segment bytes=\"5000\" number=\"1\">"
                           << segmentID << "</segment></segments></file>\n</nzb>\n";
        NzbImportOptions o;
        o.Queue = true;
        o.OnHold = hold;
        o.SaveDir = out.string();
        const NzbImportReport r = ImportNzbFile(*conn, nzb.string(), o);
        if (savedBefore) {
            ASSERT_EQ(r.Queued, 0) << r.Summary();
            EXPECT_NE(r.Summary().find("1 saved before"), std::string::npos) << r.Summary();
            ASSERT_EQ(Count("queuedata"), 0);
            return;
        }
        ASSERT_EQ(r.Queued, 1) << r.Summary();
        ASSERT_EQ(Count("queuedata"), 1);

        QueueThreadOptions q;
        q.Conn = queueConn.get();
        q.Control = &control;
        q.AutoQuitWhenIdle = true;
        Event idle;
        q.QuitReady = [&idle] { idle.Set(); };
        q.PollMs = 20;
        TQueue thread(q);
        thread.Start();
        const bool expanded = idle.WaitFor(30000);
        thread.Terminate();
        thread.Join();
        ASSERT_TRUE(expanded);
        ASSERT_EQ(Count("queuedata"), 0);
    }
    std::vector<std::string> Saved() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            if (e.is_regular_file() && e.path().filename() != "descript.ion")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<Connection> queueConn;
};

TEST_P(HeldSaveTest, AHeldRequestOfAFetchedMessageWaitsForItsReleaseAndASavedOneIsNotSavedAgain) {
    fs::path fixtures;
    const FixtureCase& c = Fixtures(&fixtures).at("yodd");
    ASSERT_EQ(c.parts.size(), 1u);
    AddHeader(c.msgid, c.subject);
    for (const auto& a : c.attach)
        AddAttach(c.msgid, a);
    for (const auto& p : c.parts)
        AddPart(c.msgid, p.n, p.partid, ReadAll(fixtures / p.file), Storage::NewNames);
    const std::string id = c.msgid.substr(1, c.msgid.size() - 2);
    auto t = MakeThread();

    // Held: a held save job waits in the queue; the attachment thread passes it over.
    ASSERT_NO_FATAL_FAILURE(ImportAndExpand(id, true));
    ASSERT_EQ(Count("queue"), 1);
    EXPECT_EQ(One("select JobType from queue"), "SAVEATTACH");
    EXPECT_EQ(One("select OnHold from queue"), "1");
    EXPECT_EQ(One("select HoldReason from queue"), "Held by user");
    EXPECT_EQ(One("select HeaderID from queue"), c.msgid);
    EXPECT_EQ(Count("attachqueue"), 1);
    EXPECT_EQ(t->RunPass(false), TAutoSaveThread::PassResult::Idle);
    EXPECT_TRUE(Saved().empty());
    EXPECT_EQ(One("select IsSaved from wgheaders"), "0");

    // Released in the queue window: saved, once, and the queue is empty.
    auto store = BuildQueueRows(*conn, QueueViewFilter{}, CurrentQueueRowSettings());
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Rows().size(), 1u);
    QueueCommandContext ctx;
    ctx.Gui = conn.get();
    ctx.Store = store.get();
    ctx.Control = &control;
    control.AutoSaveEvent.Reset();
    ReleaseSelected(ctx, {store->Rows()[0].QueueRowTag});
    EXPECT_TRUE(control.AutoSaveEvent.IsSet());
    Drain(*t);
    ASSERT_FALSE(c.expect.empty());
    EXPECT_EQ(Saved(), std::vector<std::string>{c.expect[0].first});
    EXPECT_EQ(Count("queue"), 0);
    EXPECT_EQ(One("select IsSaved from wgheaders"), "1");

    // Its NZB imported again, held or not: the import says it was saved
    // before and queues nothing, so it is not saved a second time.
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        ASSERT_NO_FATAL_FAILURE(ImportAndExpand(id, hold, true));
        EXPECT_EQ(Count("attachqueue"), 0);
        EXPECT_EQ(Count("queue"), 0);
        Drain(*t);
        EXPECT_EQ(Saved(), std::vector<std::string>{c.expect[0].first});
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HeldSaveTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp::test
