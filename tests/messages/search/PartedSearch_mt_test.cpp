// Searches parted among several sessions and threads, run by two callers
// at once (each with its own connection, as two windows would): every
// caller gets what one session alone finds, in the same order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "messages/search/HeaderSearch.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

class PartedSearchTest : public SchemaDbTest {
protected:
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

    std::vector<std::string> failures[2];
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            try {
                auto own = db->Open("caller" + std::to_string(t));
                SearchSessions keep;
                for (int round = 0; round < 3; ++round) {
                    for (std::size_t k = 0; k < searches.size(); ++k)
                        if (RunHeaderSearch(*own, searches[k], nullptr, 0, 50, 3 + t, &keep).Refs != headers[k])
                            failures[t].push_back("header search " + std::to_string(k));
                    if (FindBodies(*own, "zeppelin", 0, 0, false, {}, 20, 2 + t).HeaderIDs != bodies)
                        failures[t].push_back("body search");
                }
            } catch (const std::exception& e) {
                failures[t].push_back(e.what());
            }
        });
    for (std::thread& c : callers)
        c.join();
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
}

INSTANTIATE_TEST_SUITE_P(Engines, PartedSearchTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
