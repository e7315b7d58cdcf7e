// The body indexer on its own thread and connection while other connections
// store, change, delete and search texts: nothing is lost or indexed wrongly,
// and the index agrees with the texts once the list is empty.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "schema/BodyIndexer.h"
#include "schema/ModuleEngines.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

const char* const kWords[] = {"zeppelin", "quartz", "marmalade", "lighthouse", "saxophone", "glacier"};

void Store(Connection& c, const std::string& ref, const std::string& text) {
    Query m(c);
    m.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,'',:T)");
    m.ParamByName("H").SetString(ref);
    m.ParamByName("T").SetBlob(text);
    m.ExecSQL();
}

// Retries a write that met the indexer's or the other writer's lock.
template <class F>
void Retrying(F&& f) {
    for (int i = 0;; ++i) {
        try {
            f();
            return;
        } catch (const DatabaseError& e) {
            if (e.Kind() != DbErrorKind::Busy || i > 50)
                throw;
        }
    }
}

class BodyIndexerMt : public ::testing::TestWithParam<Engine> {};

TEST_P(BodyIndexerMt, WritersSearchesAndTheIndexerTogether) {
    test::TestDatabase db(GetParam(), "indexermt");
    if (!db.Ok())
        FAIL() << "no MariaDB test server";
    auto conn = db.Open("setup");
    ASSERT_TRUE(test::BuildSchema(*conn));
    {
        ConnectionSchemaDb sdb(*conn);
        ASSERT_TRUE(EnsureBodyFullText(sdb));
    }
    BodyIndexer::SetIdlePoll(std::chrono::milliseconds(5));
    std::unique_ptr<BodyIndexer> indexer;
    if (GetParam() == Engine::ADS)
        indexer = std::make_unique<BodyIndexer>(static_cast<SqliteConnection&>(*conn).Path());
    else
        indexer = std::make_unique<BodyIndexer>([&db]() -> std::unique_ptr<Connection> { return db.Open("indexer"); });
    indexer->Start();

    // The writer's final texts, by message.
    std::map<std::string, std::string> texts;
    std::atomic<bool> done{false};
    std::thread searcher([&] {
        auto c = db.Open("search");
        while (!done.load()) {
            // Every hit holds the word (a text of this run holds it or held it
            // a moment ago); the searcher only must not fail.
            const BodyFindOutcome o = FindBodies(*c, "quartz", 0, 0, true);
            (void)o;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        auto w = db.Open("writer");
        std::mt19937 rng(7);
        for (int i = 0; i < 600; ++i) {
            const std::string ref = "<m" + std::to_string(rng() % 200) + "@x>";
            std::string text;
            for (int k = 0; k < 40; ++k)
                text += std::string(kWords[rng() % 6]) + (k % 7 == 6 ? "\r\n" : " ");
            const unsigned op = rng() % 4;
            Retrying([&] {
                w->StartTransaction();
                try {
                    Query d(*w);
                    d.SQL.Add("delete from wgmessage where HeaderID=:H");
                    d.ParamByName("H").SetString(ref);
                    d.ExecSQL();
                    if (op != 0)
                        Store(*w, ref, text);
                    w->Commit();
                } catch (...) {
                    w->Rollback();
                    throw;
                }
            });
            if (op != 0)
                texts[ref] = text;
            else
                texts.erase(ref);
        }
    }
    done.store(true);
    searcher.join();
    indexer->Wake();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PendingBodyCount(*conn) > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    indexer.reset();
    ASSERT_EQ(PendingBodyCount(*conn), 0u);
    if (GetParam() == Engine::ADS) {
        EXPECT_NO_THROW(conn->ExecRaw("INSERT INTO wgmessage_fts (wgmessage_fts, rank) VALUES ('integrity-check', 1)"));
    }
    for (const char* word : kWords) {
        std::vector<std::string> want;
        for (const auto& [ref, text] : texts)
            if (text.find(word) != std::string::npos)
                want.push_back(ref);
        BodyFindOutcome o = FindBodies(*conn, word, 0, 0, true);
        EXPECT_TRUE(o.FullTextUsed);
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        EXPECT_EQ(o.HeaderIDs, want) << word;
    }
}

// Texts stored one at a time while the indexer takes the list, on the
// tables the program makes (MyISAM on MariaDB, whose texts a statement
// reads as they were when it took its lock, before it read the list): each
// is indexed, none taken off the list as gone.
TEST_P(BodyIndexerMt, TextsStoredWhileTheIndexerTakesTheListAreEachIndexed) {
    test::TestDatabase db(GetParam(), "indexerstore");
    if (!db.Ok())
        FAIL() << "no MariaDB test server";
    auto conn = db.Open("setup");
    ASSERT_TRUE(test::BuildSchema(*conn, test::kMyIsamTables));
    {
        ConnectionSchemaDb sdb(*conn);
        ASSERT_TRUE(EnsureBodyFullText(sdb));
    }
    BodyIndexer::SetIdlePoll(std::chrono::milliseconds(1));
    std::unique_ptr<BodyIndexer> indexer;
    if (GetParam() == Engine::ADS)
        indexer = std::make_unique<BodyIndexer>(static_cast<SqliteConnection&>(*conn).Path());
    else
        indexer = std::make_unique<BodyIndexer>([&db]() -> std::unique_ptr<Connection> { return db.Open("indexer"); });
    indexer->Start();
    constexpr int kTexts = 4000;
    {
        auto w = db.Open("writer");
        for (int i = 0; i < kTexts; ++i)
            Retrying([&] {
                w->StartTransaction();
                try {
                    Store(*w, "<s" + std::to_string(i) + "@x>", "quartz\r\n");
                    w->Commit();
                } catch (...) {
                    w->Rollback();
                    throw;
                }
            });
    }
    indexer->Wake();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PendingBodyCount(*conn) > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    indexer.reset();
    ASSERT_EQ(PendingBodyCount(*conn), 0u);
    const BodyFindOutcome o = FindBodies(*conn, "quartz", 0, 0, true);
    EXPECT_TRUE(o.FullTextUsed);
    EXPECT_EQ(o.HeaderIDs.size(), static_cast<std::size_t>(kTexts));
}

INSTANTIATE_TEST_SUITE_P(Engines, BodyIndexerMt, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
