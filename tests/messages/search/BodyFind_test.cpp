// The body search on both engines: the full-text index (FTS5 on SQLite, a
// FULLTEXT side table on MariaDB) finds the same messages as reading every
// text, for plain words in every scope, and stays in step with inserts,
// updates and deletes of the texts.
#include <algorithm>
#include <random>

#include "core/db/Query.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "schema/ModuleEngines.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

const char* const kVocabulary[] = {"zeppelin", "quartz",   "marmalade", "lighthouse", "saxophone",
                                   "glacier",  "turquoise", "bungalow", "hedgehog",  "volcano"};

struct Body {
    std::string ref;
    int wg = 1, ng = 10;
    std::string text;
};

// Words joined by spaces and line ends; every third text in capitals, some
// with CRLF, some with 8-bit bytes and a NUL between the words.
std::vector<Body> Fixture() {
    std::vector<Body> out;
    std::mt19937 rng(57);
    for (int i = 0; i < 240; ++i) {
        Body b;
        b.ref = "<b" + std::to_string(i) + "@x>";
        b.wg = 1 + i % 3;
        b.ng = 10 * b.wg + (i / 3) % 2;
        const int words = 3 + static_cast<int>(rng() % 6);
        for (int w = 0; w < words; ++w) {
            std::string word = kVocabulary[rng() % 10];
            if (i % 3 == 0)
                for (char& c : word)
                    c = static_cast<char>(c - 32);
            b.text += word;
            b.text += (w % 4 == 3) ? (i % 2 ? "\r\n" : "\n") : " ";
            if (i % 11 == 0 && w == 1)
                b.text += std::string("filler \xE4\xF6 \x01\x00\xFF end ", 18);
        }
        out.push_back(b);
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

class BodyFindTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        bodies_ = Fixture();
        // Half the texts are stored before the index exists (the index is
        // filled from them), half after (the triggers add them).
        conn->StartTransaction();
        for (std::size_t i = 0; i < bodies_.size() / 2; ++i)
            Add(bodies_[i]);
        conn->Commit();
        ConnectionSchemaDb sdb(*conn);
        std::string error;
        ASSERT_EQ(EnsureBodyFullText(sdb, &error), Indexed()) << error;
        ASSERT_EQ(BodyFullTextPresent(sdb), Indexed());
        conn->StartTransaction();
        for (std::size_t i = bodies_.size() / 2; i < bodies_.size(); ++i)
            Add(bodies_[i]);
        conn->Commit();
    }

    // SQL Server has no index: its body search reads the texts.
    bool Indexed() const { return GetParam() != Engine::MSSQL; }

    void Add(const Body& b) {
        Query h(*conn);
        h.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        h.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        h.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType, IsAvailable, IsQueued,");
        h.SQL.Add("IsSaved) values (:Ref, '1', 's', 0, :WG, :NG, 'a@b', 's', :Date, '', '100', 0, 0, 1, 0, 0, 0, 0,");
        h.SQL.Add("1, 1, 1, 0, '', 1, 0, 0)");
        h.ParamByName("Ref").SetString(b.ref);
        h.ParamByName("WG").SetInt(b.wg);
        h.ParamByName("Date").SetDateTime(45000);
        h.ParamByName("NG").SetInt(b.ng);
        h.ExecSQL();
        Query m(*conn);
        m.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:HeaderID,:HeaderText,:MessageTxt)");
        m.ParamByName("HeaderID").SetString(b.ref);
        m.ParamByName("HeaderText").SetBlob("Subject: s\r\n");
        m.ParamByName("MessageTxt").SetBlob(b.text);
        m.ExecSQL();
    }

    // The messages whose text holds `word` as a whole word, any ASCII case.
    std::vector<std::string> Expected(const std::string& phrase, int wg, int ng) const {
        std::vector<std::string> out;
        for (const Body& b : bodies_) {
            if ((ng > 0 && b.ng != ng) || (ng <= 0 && wg != 0 && b.wg != wg))
                continue;
            const std::string t = " " + Lower(b.text) + " ";
            std::string normal;
            for (char c : t) {
                if (c == '\r' || c == '\n' || c == '\0')
                    c = ' ';
                if (c != ' ' || normal.empty() || normal.back() != ' ')
                    normal += c;
            }
            if (normal.find(" " + Lower(phrase) + " ") != std::string::npos)
                out.push_back(b.ref);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<std::string> Find(const std::string& text, int wg, int ng, bool fullText, bool* usedIndex = nullptr) {
        BodyFindOutcome o = FindBodies(*conn, text, wg, ng, fullText);
        if (usedIndex)
            *usedIndex = o.FullTextUsed;
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        return o.HeaderIDs;
    }

    std::vector<Body> bodies_;
};

TEST_P(BodyFindTest, TheIndexAndTheScanFindTheSameMessagesForPlainWordsInEveryScope) {
    struct Scope {
        int wg, ng;
    };
    const Scope scopes[] = {{0, 0}, {2, 0}, {3, 31}};
    std::vector<std::string> texts(std::begin(kVocabulary), std::end(kVocabulary));
    texts.push_back("GLACIER");
    texts.push_back("Hedgehog");
    for (const std::string& text : texts) {
        for (const Scope& s : scopes) {
            SCOPED_TRACE(text + " in " + std::to_string(s.wg) + "/" + std::to_string(s.ng));
            bool used = false;
            const auto indexed = Find(text, s.wg, s.ng, true, &used);
            EXPECT_EQ(used, Indexed());
            const auto scanned = Find(text, s.wg, s.ng, false, &used);
            EXPECT_FALSE(used);
            EXPECT_EQ(indexed, scanned);
            // Small pages read the same texts.
            BodyFindOutcome paged = FindBodies(*conn, text, s.wg, s.ng, false, {}, 7);
            std::sort(paged.HeaderIDs.begin(), paged.HeaderIDs.end());
            EXPECT_EQ(paged.HeaderIDs, scanned);
            EXPECT_EQ(indexed, Expected(text, s.wg, s.ng));
            EXPECT_FALSE(indexed.empty());
        }
    }
    if (!Indexed())
        return;
    // Two words: the index takes them as a phrase, the scan as one text.
    bool used = false;
    for (const char* phrase : {"quartz glacier", "ZEPPELIN volcano"}) {
        SCOPED_TRACE(phrase);
        const auto indexed = Find(phrase, 0, 0, true, &used);
        EXPECT_TRUE(used);
        // Words split by a line end still follow each other for the index.
        const auto expected = Expected(phrase, 0, 0);
        EXPECT_EQ(indexed, expected);
        for (const auto& ref : Find(phrase, 0, 0, false))
            EXPECT_TRUE(std::binary_search(indexed.begin(), indexed.end(), ref)) << ref;
    }
    // A word no text holds.
    EXPECT_TRUE(Find("nonexistentword", 0, 0, true, &used).empty());
    EXPECT_TRUE(used);
}

TEST_P(BodyFindTest, InsertsUpdatesAndDeletesKeepTheIndexInStep) {
    const std::string victim = Expected("saxophone", 0, 0).front();
    Exec("delete from wgmessage where HeaderID='" + victim + "'");
    bodies_.erase(std::find_if(bodies_.begin(), bodies_.end(), [&](const Body& b) { return b.ref == victim; }));
    Query u(*conn);
    u.SQL.Add("update wgmessage set MessageTxt=:T where HeaderID=:H");
    u.ParamByName("T").SetBlob("now about a unicycle\r\n");
    u.ParamByName("H").SetString(bodies_[5].ref);
    u.ExecSQL();
    bodies_[5].text = "now about a unicycle\r\n";
    Body extra{"<new@x>", 2, 21, "a second unicycle here"};
    conn->StartTransaction();
    Add(extra);
    conn->Commit();
    bodies_.push_back(extra);
    for (const char* word : {"saxophone", "unicycle", kVocabulary[0]}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Find(word, 0, 0, true), Expected(word, 0, 0));
        EXPECT_EQ(Find(word, 0, 0, false), Expected(word, 0, 0));
    }
    Exec("delete from wgmessage");
    EXPECT_TRUE(Find("unicycle", 0, 0, true).empty());
    // The index survives a second set-up untouched.
    ConnectionSchemaDb sdb(*conn);
    EXPECT_EQ(EnsureBodyFullText(sdb), Indexed());
    EXPECT_TRUE(Find("unicycle", 0, 0, true).empty());
}

TEST_P(BodyFindTest, TextsTheIndexCannotAnswerAreScannedAndACancelStops) {
    const std::string hit = bodies_[11].ref;  // holds "filler \xE4\xF6 \x01\0\xFF end"
    struct Case {
        std::string text;
        bool indexed;
    };
    std::vector<Case> cases = {
        {"filler \xE4", false}, {"\x01", false}, {"e_x", false}, {"it's", false}, {"", false},
        {"end", true},        {"volcano", true},
        {"ab", GetParam() == Engine::ADS},
    };
    for (Case& c : cases)
        c.indexed = c.indexed && Indexed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool used = !c.indexed;
        const auto found = Find(c.text, 0, 0, true, &used);
        EXPECT_EQ(used, c.indexed);
        EXPECT_EQ(found, c.indexed ? Expected(c.text, 0, 0) : Find(c.text, 0, 0, false));
    }
    const auto eight = Find("ller \xE4\xF6", 0, 0, true);
    EXPECT_TRUE(std::binary_search(eight.begin(), eight.end(), hit));
    const auto nul = Find(std::string("\x01\0\xFF", 3), 0, 0, false);
    EXPECT_TRUE(std::binary_search(nul.begin(), nul.end(), hit));

    int calls = 0;
    BodyFindOutcome o = FindBodies(*conn, "quartz", 0, 0, false, [&] { return ++calls < 10; });
    EXPECT_TRUE(o.Cancelled);
    EXPECT_LE(o.HeaderIDs.size(), 9u);
    o = FindBodies(*conn, "quartz", 0, 0, true, [] { return false; });
    EXPECT_TRUE(o.Cancelled);
    EXPECT_TRUE(o.HeaderIDs.empty());
}

TEST_P(BodyFindTest, ScanPagesReadOnSeveralSessionsAtOnceGiveTheSameTextsInOrder) {
    struct Scope {
        int wg, ng;
    };
    const Scope scopes[] = {{0, 0}, {2, 0}, {3, 31}};
    for (const std::string text : {"quartz", "GLACIER", "e", "nothing-like-this"}) {
        for (const Scope& s : scopes) {
            SCOPED_TRACE(text + " in " + std::to_string(s.wg) + "/" + std::to_string(s.ng));
            const BodyFindOutcome one = FindBodies(*conn, text, s.wg, s.ng, false, {}, 0, 1);
            std::vector<std::string> sorted = one.HeaderIDs;
            std::sort(sorted.begin(), sorted.end());
            if (text != "e")  // a part of words, which the fixture's own finder does not look for
                EXPECT_EQ(sorted, Expected(text, s.wg, s.ng));
            else
                EXPECT_GT(one.HeaderIDs.size(), 5u);
            for (std::size_t sessions : {2u, 5u}) {
                for (std::size_t page : {3u, 1000u}) {
                    const BodyFindOutcome parted = FindBodies(*conn, text, s.wg, s.ng, false, {}, page, sessions);
                    EXPECT_EQ(parted.HeaderIDs, one.HeaderIDs) << sessions << " sessions, page " << page;
                    EXPECT_EQ(parted.BytesRead, one.BytesRead) << sessions << " sessions, page " << page;
                    EXPECT_FALSE(parted.Cancelled);
                }
            }
        }
    }
    int calls = 0;
    const BodyFindOutcome stopped = FindBodies(*conn, "e", 0, 0, false, [&] { return ++calls < 3; }, 2, 3);
    EXPECT_TRUE(stopped.Cancelled);
    EXPECT_LT(stopped.HeaderIDs.size(), FindBodies(*conn, "e", 0, 0, false).HeaderIDs.size());
}

TEST_P(BodyFindTest, TheStartMakesAMissingIndexAndACompactedFileKeepsItRight) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    ConnectionSchemaDb sdb(*conn);
    for (const std::string& t : BodyFullTextTriggers(GetParam()))
        Exec("drop trigger " + t);
    EXPECT_FALSE(BodyFullTextPresent(sdb));
    bool used = true;
    EXPECT_EQ(Find("volcano", 0, 0, true, &used), Find("volcano", 0, 0, false));
    EXPECT_FALSE(used);
    // A text stored while the triggers were gone is found once the start
    // has made the index again.
    Body late{"<late@x>", 1, 10, "a late volcano"};
    conn->StartTransaction();
    Add(late);
    conn->Commit();
    bodies_.push_back(late);
    std::string version = "108.0";
    ASSERT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
    EXPECT_TRUE(BodyFullTextPresent(sdb));
    EXPECT_EQ(Find("volcano", 0, 0, true, &used), Expected("volcano", 0, 0));
    EXPECT_TRUE(used);
    if (GetParam() == Engine::ADS) {
        // Rows deleted before a VACUUM leave gaps in the row numbers that
        // the compacted file may close.
        Exec("delete from wgmessage where HeaderID in ('<b1@x>', '<b2@x>', '<b3@x>')");
        bodies_.erase(bodies_.begin() + 1, bodies_.begin() + 4);
        Exec("VACUUM");
        RebuildBodyFullText(sdb);
        for (const char* word : {"volcano", "quartz"})
            EXPECT_EQ(Find(word, 0, 0, true), Expected(word, 0, 0)) << word;
    }
}

TEST(BodyFindText, QueriesForTheIndexAndTheFoldedScan) {
    struct Case {
        const char* text;
        const char* sqlite;
        const char* mariadb;
    };
    const Case cases[] = {
        {"word", "\"word\"", "\"word\""},           {"  two  words ", "\"two words\"", "\"two words\""},
        {"the", "\"the\"", ""},                     {"ab", "\"ab\"", ""},
        {"a_b", "", ""},                            {"it's", "", ""},
        {"x\"y", "", ""},                           {"\xC3\xA4rger", "\"\xC3\xA4rger\"", ""},
        {"", "", ""},                               {"   ", "", ""},
        {"AND OR NOT", "\"AND OR NOT\"", ""},       {"+must -not", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BodyFullTextQuery(Engine::ADS, c.text), c.sqlite) << c.text;
        EXPECT_EQ(BodyFullTextQuery(Engine::MySQL, c.text, 3), c.mariadb) << c.text;
        EXPECT_EQ(BodyFullTextQuery(Engine::MSSQL, c.text), "") << c.text;
    }
    EXPECT_EQ(BodyFullTextQuery(Engine::MySQL, "word", 5), "");

    // The scan's matcher against a plain fold-and-find on random texts.
    std::mt19937 rng(5);
    const std::string alphabet = "aAbB\x01\xC3\xA4 ";
    for (int i = 0; i < 20000; ++i) {
        std::string text, needle;
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            text += alphabet[rng() % alphabet.size()];
        for (int k = static_cast<int>(rng() % 4); k > 0; --k)
            needle += alphabet[rng() % alphabet.size()];
        EXPECT_EQ(HoldsAsciiFolded(text, needle), Lower(text).find(Lower(needle)) != std::string::npos)
            << "[" << text << "] [" << needle << "]";
    }
}

// MSSQL: SQL Server's ODBC data layer on the SQLite ODBC driver.
INSTANTIATE_TEST_SUITE_P(Engines, BodyFindTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
