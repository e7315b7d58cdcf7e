// Searches parted among several sessions and threads, run by two callers
// at once (each with its own connection, as two windows would): every
// caller gets what one session alone finds, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "messages/search/HeaderSearch.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

class PartedSearchTest : public SchemaDbTest {
protected:
    // Runs `call` on two threads at once, each with its own connection
    // (caller 0 and 1), and expects neither to have noted a failure.
    void TwoCallersAtOnce(const std::function<void(Connection&, int, std::vector<std::string>&)>& call) {
        std::vector<std::string> failures[2];
        std::vector<std::thread> callers;
        for (int t = 0; t < 2; ++t)
            callers.emplace_back([&, t] {
                try {
                    auto own = db->Open("caller" + std::to_string(t));
                    call(*own, t, failures[t]);
                } catch (const std::exception& e) {
                    failures[t].push_back(e.what());
                }
            });
        for (std::thread& c : callers)
            c.join();
        EXPECT_TRUE(failures[0].empty()) << failures[0].front();
        EXPECT_TRUE(failures[1].empty()) << failures[1].front();
    }

    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        static const char* const kWords[] = {"Linux", "kernel", "holiday", "photos", "Backup", "zeppelin", "notes"};
        conn->StartTransaction();
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        h.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        h.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:Ref, '1',");
        h.SQL.Add(":Subj, :Read, :WG, :NG, :Sender, :Subj, :Date, '', '100', 0, :Del, 0, 0, 0, 0, 1, 1, 1, 1, 0, '')");
        Query b(*conn);
        b.SQL.Add("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values (:H, '', :T)");
        for (int i = 0; i < 1500; ++i) {
            // Keys out of insertion order, so the key order and the rowid
            // order differ.
            const std::string ref = "<" + std::to_string((i * 7919) % 1500) + "." + std::to_string(i) + "@t>";
            const std::string subject = std::string(kWords[i % 7]) + " " + kWords[(i / 7) % 7] + " " + std::to_string(i);
            h.ParamByName("Ref").SetString(ref);
            h.ParamByName("Subj").SetString(subject);
            h.ParamByName("Read").SetInt(i % 3 == 0 ? 1 : 0);
            h.ParamByName("WG").SetInt(1 + i % 3);
            h.ParamByName("NG").SetInt(10 + i % 5);
            h.ParamByName("Sender").SetString("poster" + std::to_string(i % 11) + "@example.org");
            h.ParamByName("Date").SetDateTime(45000 + i % 30);
            h.ParamByName("Del").SetInt(i % 53 == 0 ? 1 : 0);
            h.ExecSQL();
            if (i % 5 == 0) {
                b.ParamByName("H").SetString(ref);
                b.ParamByName("T").SetBlob("Some text about " + subject + "\r\nand more words " + std::to_string(i));
                b.ExecSQL();
            }
        }
        conn->Commit();
    }
};

TEST_P(PartedSearchTest, TwoCallersAtOnceFindWhatOneSessionFinds) {
    GlobalSearch word;
    word.SearchText = "kernel";
    GlobalSearch phrase;
    phrase.SearchText = "\"zeppelin notes\"";
    GlobalSearch regex;
    regex.SearchText = "photos .*7$";
    regex.RegularExp = true;
    GlobalSearch unread;
    unread.IsRead = ffNo;
    unread.WorkgroupID = 2;
    const std::vector<GlobalSearch> searches = {word, phrase, regex, unread};
    std::vector<std::vector<std::string>> headers;
    for (const GlobalSearch& s : searches)
        headers.push_back(RunHeaderSearch(*conn, s, nullptr, 0, 0, 1).Refs);
    const std::vector<std::string> bodies = FindBodies(*conn, "zeppelin", 0, 0, false, {}, 0, 1).HeaderIDs;
    ASSERT_FALSE(bodies.empty());

    TwoCallersAtOnce([&](Connection& own, int t, std::vector<std::string>& failures) {
        SearchSessions keep;
        for (int round = 0; round < 3; ++round) {
            for (std::size_t k = 0; k < searches.size(); ++k)
                if (RunHeaderSearch(own, searches[k], nullptr, 0, 50, 3 + t, &keep).Refs != headers[k])
                    failures.push_back("header search " + std::to_string(k));
            if (FindBodies(own, "zeppelin", 0, 0, false, {}, 20, 2 + t).HeaderIDs != bodies)
                failures.push_back("body search");
        }
    });
}

// The index's candidates that must be checked (MariaDB leaves out the stop
// word "about", and the texts holding the other words are read) are read on
// several sessions at once when they are many: the same texts in the same
// order as one session finds them, by two callers at once, and a cancel
// keeps what was found.
TEST_P(PartedSearchTest, ManyCandidatesOfTheIndexAreCheckedOnSeveralSessionsInOrder) {
    ConnectionSchemaDb sdb(*conn);
    ASSERT_TRUE(EnsureBodyFullText(sdb));
    const std::string text = "some text about";
    const BodyFindOutcome one = FindBodies(*conn, text, 0, 0, true, {}, 0, 1);
    ASSERT_TRUE(one.FullTextUsed);
    ASSERT_EQ(one.HeaderIDs.size(), 300u);
    TwoCallersAtOnce([&](Connection& own, int t, std::vector<std::string>& failures) {
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> handed;
            const BodyFindOutcome o =
                FindBodies(own, text, 0, 0, true, {}, 0, 2 + t, [&](std::span<const std::string> ids) {
                    handed.insert(handed.end(), ids.begin(), ids.end());
                });
            if (o.HeaderIDs != one.HeaderIDs || handed != one.HeaderIDs)
                failures.push_back("round " + std::to_string(round));
        }
    });
    // Cancelled while the first candidates are read: what was found stays.
    int asked = 0;
    std::vector<std::string> handed;
    const BodyFindOutcome cut = FindBodies(
        *conn, text, 0, 0, true, [&] { return ++asked < 100; }, 0, 3,
        [&](std::span<const std::string> ids) { handed.insert(handed.end(), ids.begin(), ids.end()); });
    EXPECT_TRUE(cut.Cancelled);
    EXPECT_LT(cut.HeaderIDs.size(), one.HeaderIDs.size());
    EXPECT_EQ(handed, cut.HeaderIDs);
    EXPECT_TRUE(std::equal(cut.HeaderIDs.begin(), cut.HeaderIDs.end(), one.HeaderIDs.begin()));
}

INSTANTIATE_TEST_SUITE_P(Engines, PartedSearchTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
