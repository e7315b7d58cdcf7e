// The body search on both engines: the full-text index (FTS5 on SQLite, a
// FULLTEXT side table on MariaDB) finds the same messages as reading every
// text, for plain words in every scope, and stays in step with inserts,
// updates and deletes of the texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string_view>
#include <thread>

#include <sqlite3.h>

#include "core/base/Progress.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/Query.h"
#include "core/db/SqliteConnection.h"
#include "core/text/CodePages.h"
#include "messages/search/BodyFind.h"
#include "schema/BodyFullText.h"
#include "schema/BodyIndexer.h"
#include "schema/ModuleEngines.h"
#include "support/MimeTexts.h"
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
    std::string head = "Subject: s\r\n";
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
        m.ParamByName("HeaderText").SetBlob(b.head);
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
    // Punctuation between words goes to SQLite's index (MariaDB's holds
    // neither "e", "x", "it" nor "s").
    const bool sqlite = GetParam() == Engine::ADS;
    std::vector<Case> cases = {
        {"filler \xE4", false}, {"\x01", false},  {"e_x", sqlite}, {"it's", sqlite},  {"", false},
        {"\"\"", false},        {"\" \"", false}, {"end", true},   {"volcano", true}, {"ab", sqlite},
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

// Letters of every script the windows show match in either case, as
// Unicode folds them: a word typed in UTF-8 finds texts stored in UTF-8 and
// in legacy charsets (as the windows read them) whatever the case of
// either, with the index asked for or not, read by one session or by
// several. A word typed in ASCII finds the letters that fold to its own
// ("ß" to "ss", the Turkish İ and ı to "i") too, in UTF-8 and in Latin-1,
// with the index asked for or not; a text the index offers for a piece of
// such a spelling alone is not found.
TEST_P(BodyFindTest, WordsOfOtherScriptsAreFoundInEitherCase) {
    const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=";
    // KoiPrivet and Cp1251Privet: "Привет, мир! Ёжик в тумане." and
    // "Привет из Windows-1251, ёлка."; Latin1Creme: "Une crème brûlée, ...".
    const std::vector<Body> texts = {
        {"<koi8@x>", 4, 40, test::KoiPrivet, mime + "koi8-r\r\n"},
        {"<cp1251@x>", 4, 40, test::Cp1251Privet, mime + "windows-1251\r\n"},
        {"<utf8-upper@x>", 4, 41, "ПРИВЕТ UTF-8\r\n", mime + "utf-8\r\n"},
        {"<latin1@x>", 4, 41, test::Latin1Creme, mime + "iso-8859-1\r\n"},
        {"<utf8-creme@x>", 4, 41, "UNE CRÈME BRÛLÉE\r\n", mime + "utf-8\r\n"},
        {"<cp1252@x>", 4, 41, "la CR\xc8ME\r\n"},  // no charset: read as Windows-1252
        // UTF-8, but for a line of Windows-1252 bytes (read as such).
        {"<utf8-mixed@x>", 4, 40, "Grüße aus Köln\r\nla CR\xc8ME\r\n", mime + "utf-8\r\n"},
        {"<greek@x>", 4, 41, "ΚΑΛΗΜΕΡΑ\r\n", mime + "utf-8\r\n"},
        {"<sofos-upper@x>", 4, 41, "Ο ΣΟΦΟΣ ΛΈΕΙ: ΌΤΑΝ ΒΡΈΧΕΙ\r\n", mime + "utf-8\r\n"},
        {"<sofos-lower@x>", 4, 40, "ο σοφος λέει: όταν βρέχει\r\n", mime + "utf-8\r\n"},
        {"<ro@x>", 4, 41, "ȘTIRI DIN ȚARĂ\r\n", mime + "utf-8\r\n"},
        // "Știri din Țară" in ISO-8859-16, Romanian's own charset.
        {"<ro-latin10@x>", 4, 40,
         "\xAAtiri din \xDE"
         "ar\xE3\r\n",
         mime + "iso-8859-16\r\n"},
        {"<uk@x>", 4, 41, "ҐАНОК\r\n", mime + "utf-8\r\n"},
        {"<vi@x>", 4, 41, "TIẾNG VIỆT CÓ DẤU\r\n", mime + "utf-8\r\n"},
        {"<hy@x>", 4, 41, "ՀԱՅԱՍՏԱՆ\r\n", mime + "utf-8\r\n"},
        {"<tr@x>", 4, 41, "İSTANBUL'DA IŞIK\r\n", mime + "utf-8\r\n"},
        // "istanbul'da ışık" in ISO-8859-9, the Turkish Latin.
        {"<tr-latin5@x>", 4, 40, "istanbul'da \xFD\xFE\xFDk\r\n", mime + "iso-8859-9\r\n"},
        {"<strasse-upper@x>", 4, 41, "DIE STRASSE\r\n", mime + "utf-8\r\n"},
        {"<strasse-utf8@x>", 4, 41, "die Straße\r\n", mime + "utf-8\r\n"},
        {"<strasse-lines@x>", 4, 40, "a plain line\r\nGROẞE STRAẞE\nanother plain line\r\n", mime + "utf-8\r\n"},
        {"<strasse-latin1@x>", 4, 40, "die Stra\337e\r\n", mime + "iso-8859-1\r\n"},
        {"<tr-dotless@x>", 4, 41, "kırıkkale yolu\r\n", mime + "utf-8\r\n"},
        {"<tr-short@x>", 4, 40, "BİR KONTROL\r\n", mime + "utf-8\r\n"},
        {"<mississippi@x>", 4, 41, "MİSSİSSİPPİ\r\n", mime + "utf-8\r\n"},
        // Pieces of other spellings without them: the index may offer them.
        {"<stra-e@x>", 4, 41, "la stra e via, the stanbul road\r\n", mime + "utf-8\r\n"},
        // Letters that fold to ASCII ones: ligatures, the Kelvin sign, the long s.
        {"<lig-office@x>", 4, 41, "the o\uFB03ce is open\r\n", mime + "utf-8\r\n"},
        {"<lig-file@x>", 4, 40, "a \uFB01le here\r\n", mime + "utf-8\r\n"},
        {"<lig-star@x>", 4, 41, "the \uFB06ar\r\n", mime + "utf-8\r\n"},
        {"<lig-offer@x>", 4, 40, "an o\uFB00er\r\n", mime + "utf-8\r\n"},
        {"<kelvin@x>", 4, 41, "5 \u212Aelvin\r\n", mime + "utf-8\r\n"},
        {"<long-s@x>", 4, 40, "Stra\u017F\u017Fe old\r\n", mime + "utf-8\r\n"},
    };
    conn->StartTransaction();
    for (const Body& b : texts)
        Add(b);
    conn->Commit();
    struct Case {
        std::string word;
        std::vector<std::string> found;
    };
    const std::vector<std::string> privet = {"<cp1251@x>", "<koi8@x>", "<utf8-upper@x>"};
    const std::vector<std::string> creme = {"<cp1252@x>", "<latin1@x>", "<utf8-creme@x>", "<utf8-mixed@x>"};
    const std::vector<Case> cases = {
        {"привет", privet},
        {"ПРИВЕТ", privet},
        {"Привет", privet},
        {"ёжик", {"<koi8@x>"}},
        {"ЁЛКА", {"<cp1251@x>"}},
        {"CRÈME", creme},
        {"crème", creme},
        {"Brûlée", {"<latin1@x>", "<utf8-creme@x>"}},
        {"καλημερα", {"<greek@x>"}},
        {"мир! ёЖ", {"<koi8@x>"}},
        {"crÉme", {}},  // another letter
    };
    // Letters Unicode folds beyond the plain upper and lower case pairs.
    const std::vector<Case> folds = {
        {"σοφος λέει: όταν", {"<sofos-lower@x>", "<sofos-upper@x>"}},
        {"știri din țară", {"<ro-latin10@x>", "<ro@x>"}},
        {"ґанок", {"<uk@x>"}},
        {"GRÜSSE AUS KÖLN", {"<utf8-mixed@x>"}},
        {"tiếng việt", {"<vi@x>"}},
        {"հայաստան", {"<hy@x>"}},
        {"İstanbul'da ışık", {"<tr-latin5@x>", "<tr@x>"}},
        {"Straße", {"<long-s@x>", "<strasse-latin1@x>", "<strasse-lines@x>", "<strasse-upper@x>", "<strasse-utf8@x>"}},
    };
    // Typed in ASCII: the index answers them, and adds the texts of every
    // spelling it may hold of them (MariaDB's holds the words as shown).
    struct AsciiCase {
        std::string word;
        std::vector<std::string> found;
    };
    const std::vector<AsciiCase> asciiFolds = {
        {"STRASSE", {"<long-s@x>", "<strasse-latin1@x>", "<strasse-lines@x>", "<strasse-upper@x>", "<strasse-utf8@x>"}},
        {"die strasse", {"<strasse-latin1@x>", "<strasse-upper@x>", "<strasse-utf8@x>"}},
        {"istanbul", {"<tr-latin5@x>", "<tr@x>"}},
        {"Kirikkale", {"<tr-dotless@x>"}},
        {"bir", {"<tr-short@x>"}},
        {"mississippi", {"<mississippi@x>"}},
        {"OFFICE", {"<lig-office@x>"}},
        {"file here", {"<lig-file@x>"}},
        {"star", {"<lig-star@x>"}},
        {"offer", {"<lig-offer@x>"}},
        {"Kelvin", {"<kelvin@x>"}},
        {"strasse old", {"<long-s@x>"}},
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    auto inGroup41 = [&](const std::vector<std::string>& expected) {
        std::vector<std::string> in;
        for (const Body& b : texts)
            if (b.ng == 41 && std::binary_search(expected.begin(), expected.end(), b.ref))
                in.push_back(b.ref);
        return sorted(in);
    };
    for (const Case& c : cases) {
        const std::vector<std::string> expected = sorted(c.found);
        const std::vector<std::string> inGroup = inGroup41(expected);
        for (const bool fullText : {false, true}) {
            for (const std::size_t sessions : {std::size_t(1), std::size_t(3)}) {
                SCOPED_TRACE(c.word + (fullText ? " with the index" : " without the index") + ", " +
                             std::to_string(sessions) + " session(s)");
                BodyFindOutcome o = FindBodies(*conn, c.word, 0, 0, fullText, {}, 2, sessions);
                std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
                EXPECT_EQ(o.HeaderIDs, expected);
                EXPECT_FALSE(o.FullTextUsed);
            }
            // The workgroup's and a newsgroup's scope.
            EXPECT_EQ(Find(c.word, 4, 0, fullText), expected) << c.word;
            EXPECT_EQ(Find(c.word, 4, 41, fullText), inGroup) << c.word;
        }
    }
    for (const Case& c : folds) {
        SCOPED_TRACE(c.word);
        const std::vector<std::string> expected = sorted(c.found);
        BodyFindOutcome o = FindBodies(*conn, c.word, 0, 0, false, {}, 2, 3);
        EXPECT_EQ(sorted(o.HeaderIDs), expected);
        EXPECT_EQ(Find(c.word, 4, 41, false), inGroup41(expected));
        bool used = true;
        EXPECT_EQ(Find(c.word, 0, 0, true, &used), expected);
        EXPECT_FALSE(used);
    }
    for (const AsciiCase& c : asciiFolds) {
        for (const bool fullText : {false, true}) {
            SCOPED_TRACE(c.word + (fullText ? " with the index" : " without the index"));
            const std::vector<std::string> expected = sorted(c.found);
            BodyFindOutcome o = FindBodies(*conn, c.word, 0, 0, fullText, {}, 2, 3);
            EXPECT_EQ(sorted(o.HeaderIDs), expected);
            EXPECT_EQ(o.FullTextUsed, fullText && Indexed());
            EXPECT_TRUE(o.Unreached.empty());
            EXPECT_EQ(Find(c.word, 4, 41, fullText), inGroup41(expected));
        }
    }
}

// ASCII words holding letters that others fold to (i, ss, st, fi) are
// answered by the index at its speed, whatever its word rules make of their
// other spellings: it finds what the scan finds, a phrase across a line end
// too, and a phrase in quotes as one without; it reads no text but those
// another spelling may hold.
TEST_P(BodyFindTest, AsciiWordsWithLettersOthersFoldToAreAnsweredByTheIndex) {
    const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::vector<Body> texts = {
        {"<a-file@x>", 5, 50, "the FILE SIZE is large\r\n", mime},
        {"<a-wifi@x>", 5, 51, "Wifi with a zip and an iso\r\n", mime},
        {"<a-time@x>", 5, 50, "time to link the mini\nmississippi\r\n", mime},
        {"<a-linux@x>", 5, 51, "a Linux distribution for the windows installation disc\r\n", mime},
        {"<a-lines@x>", 5, 50, "lost the windows\r\ninstallation disc, a file\r\nsize and linux\ndistribution\r\n",
         mime},
        {"<a-quoted@x>", 5, 51, "he typed \"file size\" there\r\n", mime},
        // Other spellings: Turkish dotless and dotted i, a ligature.
        {"<o-file@x>", 5, 50, "bir f\u0131le size\r\n", mime},
        {"<o-wifi@x>", 5, 51, "W\u0130F\u0130 ZIP\r\n", mime},
        {"<o-disc@x>", 5, 50, "w\u0131ndows installation disc\r\n", mime},
        {"<o-fi@x>", 5, 51, "a \uFB01le size\r\n", mime},
    };
    conn->StartTransaction();
    for (const Body& b : texts)
        Add(b);
    conn->Commit();
    std::uint64_t otherBytes = 0;
    for (const Body& b : texts)
        if (b.ref.starts_with("<o-"))
            otherBytes += b.text.size();
    struct Case {
        std::string text;
        std::vector<std::string> scanned;       // found by reading the texts
        std::vector<std::string> lineEnd = {};  // found by the index alone, across a line end
    };
    const std::vector<Case> cases = {
        {"file", {"<a-file@x>", "<a-lines@x>", "<a-quoted@x>", "<o-fi@x>", "<o-file@x>"}},
        {"wifi", {"<a-wifi@x>", "<o-wifi@x>"}},
        {"zip", {"<a-wifi@x>", "<o-wifi@x>"}},
        {"iso", {"<a-wifi@x>"}},
        {"size", {"<a-file@x>", "<a-lines@x>", "<a-quoted@x>", "<o-fi@x>", "<o-file@x>"}},
        {"time", {"<a-time@x>"}},
        {"link", {"<a-time@x>"}},
        {"mini", {"<a-time@x>"}},
        {"Mississippi", {"<a-time@x>"}},
        {"installation", {"<a-lines@x>", "<a-linux@x>", "<o-disc@x>"}},
        {"file size", {"<a-file@x>", "<a-quoted@x>", "<o-fi@x>", "<o-file@x>"}, {"<a-lines@x>"}},
        {"linux distribution", {"<a-linux@x>"}, {"<a-lines@x>"}},
        {"windows installation disc", {"<a-linux@x>", "<o-disc@x>"}, {"<a-lines@x>"}},
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const Case& c : cases) {
        for (const std::string& text : {c.text, "\"" + c.text + "\""}) {
            SCOPED_TRACE(text);
            const bool quoted = text.front() == '"';
            BodyFindOutcome scan = FindBodies(*conn, text, 5, 0, false, {}, 2, 3);
            EXPECT_FALSE(scan.FullTextUsed);
            // Without the index the quotes are letters of the text.
            const std::vector<std::string> scanned = sorted(c.scanned);
            if (quoted)
                EXPECT_EQ(sorted(scan.HeaderIDs), c.text == "file size" ? std::vector<std::string>{"<a-quoted@x>"}
                                                                        : std::vector<std::string>{});
            else
                EXPECT_EQ(sorted(scan.HeaderIDs), scanned);
            if (!Indexed())
                continue;
            std::vector<std::string> expected = scanned;
            expected.insert(expected.end(), c.lineEnd.begin(), c.lineEnd.end());
            const BodyFindOutcome indexed = FindBodies(*conn, text, 5, 0, true);
            EXPECT_EQ(sorted(indexed.HeaderIDs), sorted(expected));
            EXPECT_TRUE(indexed.FullTextUsed);
            EXPECT_LE(indexed.BytesRead, otherBytes);
            EXPECT_EQ(Find(text, 5, 51, true), Find(c.text, 5, 51, true));
        }
    }

    // A spelling the index finds only by ASCII pieces of it (what a legacy
    // "ß" leaves of "mess" on SQLite, MariaDB's "phone" of "ıphone") points
    // at the texts holding those as words of their own: a few are read, a
    // common one's hundreds are not.
    const std::string common = "give me a phone call\r\n";
    conn->StartTransaction();
    for (int i = 0; i < 400; ++i)
        Add({"<c-" + std::to_string(i) + "@x>", 6, 60, common, mime});
    conn->Commit();
    for (const char* word : {"mess", "iphone"}) {
        SCOPED_TRACE(word);
        const BodyFindOutcome indexed = FindBodies(*conn, word, 6, 0, true);
        EXPECT_EQ(indexed.FullTextUsed, Indexed());
        if (Indexed()) {
            EXPECT_TRUE(indexed.HeaderIDs.empty());
            EXPECT_LE(indexed.BytesRead, 256 * common.size());
        }
    }
}

// Other spellings are found through the index however many texts hold
// them: several hundred ISO-8859-1 "Straße" texts and ISO-8859-9 and
// Windows-1254 "İstanbul", "ılık" and "Diyarbakır" texts (which SQLite's
// index keeps in pieces), and UTF-8 ones; the texts those pieces point at
// are checked by the index's word rule on the text as shown ("class" does
// not find "claßic", the same bytes under no charset are other letters),
// and only those holding a letter spelled otherwise are read. MariaDB's
// index holds the words as shown and needs no spellings.
TEST_P(BodyFindTest, EverySpellingIsFoundThroughTheIndexHoweverManyTextsHoldIt) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string latin1 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    constexpr int kMany = 300;
    std::map<std::string, std::vector<std::string>> expected;
    std::uint64_t spelledBytes = 0;
    conn->StartTransaction();
    auto add = [&](const std::string& ref, const std::string& text, const std::string& head,
                   std::initializer_list<const char*> words) {
        Add({ref, 7, 70, text, head});
        for (const char* w : words)
            expected[w].push_back(ref);
        if (!IsAsciiText(text))
            spelledBytes += text.size();
    };
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    const std::string cp1254 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1254\r\n";
    const std::string cp1252 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n";
    for (int i = 0; i < kMany; ++i) {
        const std::string n = std::to_string(i);
        add("<l1-strasse-" + n + "@x>", "Die Stra\337e ist lang\r\n", latin1, {"strasse"});
        add("<tr-istanbul-" + n + "@x>", "\xC4\xB0stanbul'da bir g\xC3\xBCn\r\n", utf8, {"istanbul"});
        add("<tr-ilik-" + n + "@x>", "bug\xC3\xBCn hava \xC4\xB1l\xC4\xB1k\r\n", utf8, {"ilik", "ILIK"});
        // The Turkish letters in their legacy single bytes (İ 0xDD, ı 0xFD).
        add("<l9-istanbul-" + n + "@x>", "\xDDstanbul'da Diyarbak\xFDr yolu\r\n", latin5, {"istanbul", "diyarbakir"});
        add("<w1254-ilik-" + n + "@x>", "bug\xFCn hava \xFDl\xFDk, D\xDDYARBAKIR\r\n", cp1254,
            {"ilik", "ILIK", "diyarbakir"});
        // Pieces of those spellings, as words of their own.
        add("<pieces-" + n + "@x>", "la stra e via, the stanbul road, l k, diyarbak r\r\n", utf8, {});
        // A legacy letter right before a byte that UTF-8 would continue
        // with (punctuation, a no-break space) and the word after it:
        // "weiß…", „weiß“, "weiß&nbsp;" and "Gruß–Karte", in Windows-1252
        // and ISO-8859-1 (whose C1 controls they are there); "é–", "ö…"
        // and the Turkish "ı…" before a word.
        for (const auto& [charset, head] : {std::pair<const char*, const std::string&>{"cp1252", cp1252},
                                            std::pair<const char*, const std::string&>{"l1", latin1}}) {
            const std::string at = std::string(charset) + "-" + n + "@x>";
            add("<ellipsis-" + at, "ich wei\xDF\x85 nicht\r\n", head, {"weiss"});
            add("<quotes-" + at, "er sagt \x84wei\xDF\x93 dazu\r\n", head, {"weiss"});
            add("<nbsp-" + at, "wei\xDF\xA0und rot\r\n", head, {"weiss"});
            add("<dash-" + at,
                "eine Gru\xDF\x96Karte und Caf\xE9\x96"
                "Bar, sch\xF6\x85Tag\r\n",
                head, {"gruss", "karte", "bar", "tag"});
        }
        add("<w1254-dots-" + n + "@x>",
            "Bal\xFD\x85"
            "Ankara\r\n",
            cp1254, {"bali", "ankara"});
    }
    add("<a-strasse@x>", "the Strasse here\r\n", utf8, {"strasse"});
    add("<a-istanbul@x>", "ISTANBUL trip\r\n", utf8, {"istanbul"});
    add("<a-ilik@x>", "ilik water\r\n", utf8, {"ilik", "ILIK"});
    add("<a-diyarbakir@x>", "Diyarbakir\r\n", utf8, {"diyarbakir"});
    // The same bytes under no charset are Windows-1252, as the windows show
    // them: "Ýstanbul", "ýlýk".
    add("<cp1252-istanbul@x>", "\xDDstanbul \xFDl\xFDk Diyarbak\xFDr\r\n", "Subject: s\r\n", {});
    add("<l1-class@x>", "die Cla\xDF ist hier\r\n", latin1, {"class"});
    for (int i = 0; i < 3; ++i)
        add("<l1-classic-" + std::to_string(i) + "@x>", "ein cla\xDFic Kla\xDFiker\r\n", latin1, {});
    // A letter of 0x80-0xBF inside a word, which SQLite's index reads as a
    // sign: "piątek", "żaba" (ISO-8859-2) and "košile", "żaba"
    // (Windows-1250) hold no "tek", "aba" or "ile" as shown.
    const std::string latin2 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-2\r\n";
    const std::string cp1250 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1250\r\n";
    add("<l2-piatek@x>",
        "w pi\xB1tek \xBF"
        "aba\r\n",
        latin2, {});
    add("<w1250-kosile@x>",
        "ko\x9Aile i \xBF"
        "aba\r\n",
        cp1250, {});
    add("<a-tek@x>", "tek aba ile\r\n", utf8, {"tek", "aba", "ile"});
    // Texts reading every text finds as well: the words within others.
    const std::map<std::string, std::size_t> within = {{"class", 3}, {"tek", 1}, {"aba", 2}, {"ile", 1}};
    conn->Commit();
    // More than the search answers for itself wait: the indexer takes them.
    while (IndexPendingBodies(*conn, 500) > 0) {
    }
    const bool mariadb = GetParam() == Engine::MySQL;
    for (auto& [word, refs] : expected) {
        SCOPED_TRACE(word);
        std::sort(refs.begin(), refs.end());
        const BodyFindOutcome indexed = FindBodies(*conn, word, 7, 0, true);
        EXPECT_TRUE(indexed.FullTextUsed);
        EXPECT_LE(indexed.BytesRead, spelledBytes);
        std::vector<std::string> found = indexed.HeaderIDs;
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, refs);
        EXPECT_TRUE(found.size() >= kMany || within.count(word)) << found.size();
        // Where a legacy letter splits the word (ISO-8859-3's "İ", the Mac's
        // "ß") into pieces more texts hold than are read for them (those of
        // "<pieces-...>"), the spelling is named.
        for (const std::string& name : indexed.Unreached)
            EXPECT_TRUE(!mariadb && (name.ends_with(" (iso-8859-3)") || name.ends_with(" (macintosh)"))) << name;
        if (mariadb) {
            EXPECT_EQ(indexed.BytesRead, 0u);  // its words are those shown: nothing to read
        }
        // Reading every text finds them too ("class" also in "claßic").
        std::vector<std::string> scanned = Find(word, 7, 0, false);
        if (const auto w = within.find(word); w != within.end())
            EXPECT_EQ(scanned.size(), refs.size() + w->second);
        else
            EXPECT_EQ(scanned, refs);
    }
}

// A connection's searches keep what they learnt of the index's words
// only while the index is unchanged: spellings stored (and taken by the
// indexer) or removed between two searches are found, or no longer, by
// the next search on the same connection.
TEST_P(BodyFindTest, SpellingsStoredOrRemovedBetweenTwoSearchesAreFoundByTheNext) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    auto found = [&](const std::string& word) {
        std::vector<std::string> ids = FindBodies(*conn, word, 8, 0, true).HeaderIDs;
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto store = [&](const Body& b) {
        conn->StartTransaction();
        Add(b);
        conn->Commit();
        while (IndexPendingBodies(*conn, 500) > 0) {
        }
    };
    store({"<memo-ascii@x>", 8, 80, "to Diyarbakir by train\r\n", utf8});
    using Ids = std::vector<std::string>;
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(found("diyarbakir"), Ids{"<memo-ascii@x>"});
        EXPECT_EQ(found("ILIK"), Ids{});
    }
    store({"<memo-latin5@x>", 8, 80, "Diyarbak\xFDr'da hava \xFDl\xFDk\r\n", latin5});
    EXPECT_EQ(found("diyarbakir"), (Ids{"<memo-ascii@x>", "<memo-latin5@x>"}));
    EXPECT_EQ(found("ILIK"), Ids{"<memo-latin5@x>"});
    store({"<memo-utf8@x>", 8, 80, "D\xC4\xB0YARBAKIR \xC4\xB1l\xC4\xB1k\r\n", utf8});
    EXPECT_EQ(found("diyarbakir"), (Ids{"<memo-ascii@x>", "<memo-latin5@x>", "<memo-utf8@x>"}));
    EXPECT_EQ(found("ILIK"), (Ids{"<memo-latin5@x>", "<memo-utf8@x>"}));
    conn->ExecRaw("delete from wgmessage where HeaderID='<memo-latin5@x>'");
    EXPECT_EQ(found("diyarbakir"), (Ids{"<memo-ascii@x>", "<memo-utf8@x>"}));
    EXPECT_EQ(found("ILIK"), Ids{"<memo-utf8@x>"});
    // Another connection to the same store finds the same.
    auto other = db->Open("other");
    std::vector<std::string> ids = FindBodies(*other, "ilik", 8, 0, true).HeaderIDs;
    EXPECT_EQ(ids, Ids{"<memo-utf8@x>"});
}

// The index made anew from the texts (as compacting the database does)
// leaves it as an earlier rebuild of as many texts and words did: a text
// changed between two rebuilds, its words as many, is found as it now
// reads by the next search on the same connection.
TEST_P(BodyFindTest, ATextChangedBetweenTwoRebuildsOfTheIndexIsFoundAsItNowReads) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    while (IndexPendingBodies(*conn, 500) > 0) {
    }
    conn->StartTransaction();
    Add({"<rebuilt@x>", 8, 80, "go to Ankara today\r\n", latin5});
    conn->Commit();
    ConnectionSchemaDb sdb(*conn);
    RebuildBodyFullText(sdb);
    using Ids = std::vector<std::string>;
    EXPECT_EQ(FindBodies(*conn, "istanbul", 8, 0, true).HeaderIDs, Ids{});
    Query change(*conn);
    change.SQL.Add("update wgmessage set MessageTxt=:T where HeaderID='<rebuilt@x>'");
    change.ParamByName("T").SetBlob(std::string("go to \xDDstanbul today\r\n"));
    change.ExecSQL();
    RebuildBodyFullText(sdb);
    EXPECT_EQ(FindBodies(*conn, "istanbul", 8, 0, true).HeaderIDs, Ids{"<rebuilt@x>"});
    EXPECT_EQ(FindBodies(*conn, "ankara", 8, 0, true).HeaderIDs, Ids{});
}

// SQLite: what a connection's searches keep of the index's words from one
// search to the next is bounded: a word searched again is answered from
// memory, but after searches of many other words it is looked up anew.
TEST_P(BodyFindTest, TheIndexsWordsKeptFromSearchToSearchAreBounded) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "only SQLite looks up the words of its index";
    // Many words of one beginning, in two spellings.
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    conn->StartTransaction();
    for (int k = 0; k < 1000; ++k)
        Add({"<kept-" + std::to_string(k) + "@x>", 8, 80,
             "kilis" + std::to_string(k) + " k\xFDl\xFDs" + std::to_string(k) + "\r\n", latin5});
    conn->Commit();
    while (IndexPendingBodies(*conn, 500) > 0) {
    }
    auto* sqlite = dynamic_cast<SqliteConnection*>(conn.get());
    ASSERT_NE(sqlite, nullptr);
    // The statements run that read the index's words.
    int lookups = 0;
    sqlite3_trace_v2(
        sqlite->Handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void* statement, void*) {
            if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
                    .find("from temp.wgmessage_fts_terms") != std::string_view::npos)
                ++*static_cast<int*>(counter);
            return 0;
        },
        &lookups);
    auto lookedUp = [&](const std::string& word) {
        lookups = 0;
        FindBodies(*conn, word, 0, 0, true);
        return lookups;
    };
    EXPECT_GT(lookedUp("diyarbakir"), 0);
    EXPECT_EQ(lookedUp("diyarbakir"), 0);
    for (int k = 0; k < 2100; ++k)
        lookedUp("kilis" + std::to_string(k));
    EXPECT_GT(lookedUp("diyarbakir"), 0);
    sqlite3_trace_v2(sqlite->Handle(), 0, nullptr, nullptr);
}

// More connections search the same store than the searches keep words
// for, in turns: each finds the same, the first again after the others.
TEST_P(BodyFindTest, SearchesOnMoreConnectionsThanKeptEachFindTheSame) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    conn->StartTransaction();
    Add({"<turns@x>", 8, 80, "Diyarbak\xFDr'da\r\n", latin5});
    conn->Commit();
    while (IndexPendingBodies(*conn, 500) > 0) {
    }
    std::vector<std::unique_ptr<Connection>> sessions;
    for (int k = 0; k < 12; ++k)
        sessions.push_back(db->Open("turn" + std::to_string(k)));
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < sessions.size(); ++k)
            EXPECT_EQ(FindBodies(*sessions[k], "diyarbakir", 8, 0, true).HeaderIDs,
                      std::vector<std::string>{"<turns@x>"})
                << "round " << round << ", connection " << k;
}

// Punctuation between words ("e-mail", "v1.2"), words MariaDB's index
// leaves out ("out of memory") and a ligature are answered through the
// index by its word rule: the words whole, one after the other across line
// ends, the punctuation as typed. Only the texts holding the words the
// index holds are read, and each text found is handed over as it is found.
TEST_P(BodyFindTest, PunctuationStopWordsAndLineEndsAreAnsweredByTheIndexByItsWordRule) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::string latin1 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n";
    const std::vector<Body> texts = {
        {"<p-email@x>", 8, 80, "send an e-mail to me\r\n", utf8},
        {"<p-email-upper@x>", 8, 80, "E-Mail: x\r\n", utf8},
        {"<p-emails@x>", 8, 80, "two e-mails\r\n", utf8},
        {"<p-v12@x>", 8, 80, "version v1.2 is out\r\n", utf8},
        {"<p-v123@x>", 8, 80, "v1.23\r\n", utf8},
        {"<p-ip@x>", 8, 80, "host 192.168.1.1:8080\r\n", utf8},
        {"<p-ip10@x>", 8, 80, "192.168.1.10\r\n", utf8},
        {"<p-h264@x>", 8, 80, "video H.264 codec\r\n", utf8},
        {"<p-cpp@x>", 8, 80, "I like C++ a lot\r\n", utf8},
        {"<p-abcpp@x>", 8, 80, "abc++\r\n", utf8},
        {"<p-mail@x>", 8, 80, "mail user@example.com now\r\n", utf8},
        {"<p-oom@x>", 8, 80, "fatal: out of\r\nmemory\r\n", utf8},
        {"<p-oom2@x>", 8, 80, "Out of memory.\r\n", utf8},
        {"<p-qbf@x>", 8, 80, "the quick\r\nbrown fox\r\n", utf8},
        {"<p-sotf@x>", 8, 80, "the size of the\r\nfile is large\r\n", utf8},
        {"<p-sotf-no@x>", 8, 80, "the size of a file, out of the memory\r\n", utf8},
        {"<p-lig@x>", 8, 80, "my \uFB01rst\r\nchristmas\r\n", utf8},
        {"<p-first@x>", 8, 80, "first christmas\r\n", utf8},
        // Under no charset, Windows-1252: "size ý" at its end.
        {"<p-legacy-end@x>", 8, 80, "size of the file and the size \xFD", "Subject: s\r\n"},
        // After a NUL (the word rule reads on), beside a no-break space of Latin-1.
        {"<p-nul@x>", 8, 80, std::string("a NUL\0 then\xA0H.264\r\n", 19),
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"},
        // A match that takes in a line beyond ASCII (a Latin-1 no-break
        // space) goes on over lines of no letter, either way; a line of a
        // letter ends it.
        {"<p-qbf-on@x>", 8, 80, "caf\xE9\r\nthe quick\xA0\r\n--\r\n\r\n...\r\nbrown\r\n\r\n  fox jumps\r\n", latin1},
        {"<p-qbf-back@x>", 8, 80, "the\r\n\r\n;;\r\n\r\nquick brown\r\n\r\n\r\nfox\xA0jumps\r\n", latin1},
        {"<p-qbf-cut@x>", 8, 80, "the quick\xA0\r\nbrown\r\nand\r\nfox\r\n", latin1},
    };
    std::uint64_t scopeBytes = 0;
    conn->StartTransaction();
    for (const Body& b : texts) {
        Add(b);
        scopeBytes += b.text.size();
    }
    // Texts holding none of the words, which the index never offers.
    const std::string other = "nothing to see here, move along\r\n";
    for (int i = 0; i < 50; ++i) {
        Add({"<p-other-" + std::to_string(i) + "@x>", 8, 80, other, utf8});
        scopeBytes += other.size();
    }
    conn->Commit();
    const bool mariadb = GetParam() == Engine::MySQL;
    struct Case {
        std::string text;
        std::vector<std::string> found;
        bool byMariaDbIndex = true;  // a word the index holds
    };
    const std::vector<Case> cases = {
        {"e-mail", {"<p-email-upper@x>", "<p-email@x>"}},
        {"v1.2", {"<p-v12@x>"}, false},
        {"192.168.1.1", {"<p-ip@x>"}},
        {"h.264", {"<p-h264@x>", "<p-nul@x>"}},
        {"c++", {"<p-cpp@x>"}, false},
        {"user@example.com", {"<p-mail@x>"}},
        {"out of memory", {"<p-oom2@x>", "<p-oom@x>"}},
        {"the quick brown fox", {"<p-qbf-back@x>", "<p-qbf-on@x>", "<p-qbf@x>"}},
        {"size of the file", {"<p-legacy-end@x>", "<p-sotf@x>"}},
        {"\"size of the file\"", {"<p-legacy-end@x>", "<p-sotf@x>"}},
        {"first christmas", {"<p-first@x>", "<p-lig@x>"}},
        {"size of the file,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> handed;
        const BodyFindOutcome o =
            FindBodies(*conn, c.text, 8, 0, true, {}, 0, 0,
                       [&](std::span<const std::string> ids) { handed.insert(handed.end(), ids.begin(), ids.end()); });
        EXPECT_EQ(handed, o.HeaderIDs);
        std::vector<std::string> found = o.HeaderIDs;
        std::sort(found.begin(), found.end());
        if (mariadb && !c.byMariaDbIndex) {
            // No word MariaDB's index holds: every text is read.
            EXPECT_FALSE(o.FullTextUsed);
            EXPECT_EQ(found, Find(c.text, 8, 0, false));
            continue;
        }
        EXPECT_TRUE(o.FullTextUsed);
        EXPECT_EQ(found, c.found);
        EXPECT_LT(o.BytesRead, scopeBytes / 2);
    }
}

// Words beside UTF-8 typographic punctuation (’ “ ” — … and no-break
// spaces, as web gateways, phones and Macs write them) are words of the
// text as shown: the index finds them as reading every text does.
TEST_P(BodyFindTest, WordsBesideTypographicPunctuationAreFoundByTheIndex) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::vector<Body> texts = {
        {"<t-quotes@x>", 9, 90, "the \xE2\x80\x9Czeppelin\xE2\x80\x9D flew\r\n", utf8},
        {"<t-apos@x>", 9, 90, "the zeppelin\xE2\x80\x99s crew\r\n", utf8},
        {"<t-ellipsis@x>", 9, 90, "I run linux\xE2\x80\xA6 and more\r\n", utf8},
        {"<t-dash@x>", 9, 90, "a size\xE2\x80\x94or two\r\n", utf8},
        {"<t-nbsp@x>", 9, 90, "the\xC2\xA0quick brown\xC2\xA0\x66ox\r\n", utf8},
        {"<t-nbsp-file@x>", 9, 90, "the size\xC2\xA0of the\xC2\xA0\x66ile\r\n", utf8},
        // Letters beyond ASCII make other words.
        {"<t-other@x>", 9, 90, "zeppelin\xC3\xA9 linux\xC3\xB1o\r\n", utf8},
    };
    conn->StartTransaction();
    for (const Body& b : texts)
        Add(b);
    conn->Commit();
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"zeppelin", {"<t-apos@x>", "<t-quotes@x>"}}, {"linux", {"<t-ellipsis@x>"}},
        {"size", {"<t-dash@x>", "<t-nbsp-file@x>"}},  {"the quick brown fox", {"<t-nbsp@x>"}},
        {"size of the file", {"<t-nbsp-file@x>"}},
    };
    for (const auto& [text, refs] : cases) {
        SCOPED_TRACE(text);
        bool used = false;
        EXPECT_EQ(Find(text, 9, 0, true, &used), refs);
        EXPECT_TRUE(used);
    }
}

// Words the index finds in a large share of the texts, with punctuation or
// a word the index leaves out, are checked by reading every text in order
// by the word rule: the same texts as a few candidates checked one by one,
// legacy charsets and other spellings among them, handed over in order.
TEST_P(BodyFindTest, DenseCandidatesAreCheckedByReadingEveryTextInOrder) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    // The dense texts come first in key order; the first 300 of them hold
    // "alpha-omega" too, a few candidates in all.
    std::vector<std::string> dash, sotf, few;
    conn->StartTransaction();
    for (int i = 0; i < 1200; ++i) {
        const std::string ref = "<0dense-" + std::to_string(1000 + i) + "@x>";
        const std::string extra = i < 300 ? "an alpha-omega\r\n" : "";
        if (i < 300)
            few.push_back(ref);
        switch (i % 4) {
            case 0:
                Add({ref, 11, 110, "the file-size here\r\n" + extra, utf8});
                dash.push_back(ref);
                break;
            case 1:
                Add({ref, 11, 110, "the file size of the\r\nfile\xE2\x80\xA6\r\n" + extra, utf8});
                sotf.push_back(ref);
                break;
            case 2:
                Add({ref, 11, 110, "\xDDstanbul'da \xFDl\xFDk \xEF\xAC\x81le-size \xFD\r\n" + extra, latin5});
                break;
            default: Add({ref, 11, 110, "file-sizes and the file-size\xE9 size of a file\r\n" + extra, utf8}); break;
        }
    }
    conn->Commit();
    while (IndexPendingBodies(*conn, 500) > 0) {
    }
    for (const auto& [text, refs] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"file-size", dash}, {"size of the file", sotf}, {"alpha-omega", few}}) {
        SCOPED_TRACE(text);
        std::vector<std::string> handed;
        const BodyFindOutcome o = FindBodies(*conn, text, 11, 0, true, {}, 0, 0, [&](std::span<const std::string> ids) {
            handed.insert(handed.end(), ids.begin(), ids.end());
        });
        EXPECT_TRUE(o.FullTextUsed);
        EXPECT_EQ(o.HeaderIDs, refs);
        EXPECT_EQ(handed, refs);
        EXPECT_TRUE(o.Unreached.empty());
        // Over the whole store, where MariaDB reads every text while its
        // index lists the candidates: the same texts in the same order on
        // one session and on several, and what a stopped search keeps is
        // the first of them.
        const BodyFindOutcome one = FindBodies(*conn, text, 0, 0, true, {}, 0, 1);
        EXPECT_EQ(one.HeaderIDs, refs);
        for (const std::size_t sessions : {0, 3}) {
            std::vector<std::string> all;
            const BodyFindOutcome o2 =
                FindBodies(*conn, text, 0, 0, true, {}, 0, sessions,
                           [&](std::span<const std::string> ids) { all.insert(all.end(), ids.begin(), ids.end()); });
            EXPECT_TRUE(o2.FullTextUsed);
            EXPECT_EQ(o2.HeaderIDs, refs) << sessions << " sessions";
            EXPECT_EQ(all, refs) << sessions << " sessions";
        }
        int asked = 0;
        std::vector<std::string> kept;
        const BodyFindOutcome cut = FindBodies(
            *conn, text, 0, 0, true, [&] { return ++asked < 150; }, 0, 3,
            [&](std::span<const std::string> ids) { kept.insert(kept.end(), ids.begin(), ids.end()); });
        EXPECT_TRUE(cut.Cancelled);
        EXPECT_EQ(kept, cut.HeaderIDs);
        ASSERT_LE(cut.HeaderIDs.size(), refs.size());
        EXPECT_TRUE(std::equal(cut.HeaderIDs.begin(), cut.HeaderIDs.end(), refs.begin()));
        // The next search is whole again.
        EXPECT_EQ(FindBodies(*conn, text, 0, 0, true).HeaderIDs, refs);
    }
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

// A long text typed or pasted (a paragraph, a line repeated) is asked of
// the index by a few of its words, each once, and the texts found are
// checked by the word rule: the index is never asked for a hundred words.
TEST_P(BodyFindTest, ALongTextIsAskedOfTheIndexByAFewOfItsWords) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    auto repeated = [](const std::string& piece, std::size_t length) {
        std::string t;
        while (t.size() + piece.size() <= length)
            t += piece;
        return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    const std::string spam = repeated("lorem ipsum dolor ", 499);
    const std::string fox = repeated("the quick brown fox jumps over the lazy dog ", 499);
    const std::string paragraph =
        "Usenet is a worldwide distributed discussion system available on computers. It was developed from the "
        "general-purpose Unix-to-Unix Copy dial-up network architecture. Users read and post messages, called "
        "articles or posts, to one or more topic categories, known as newsgroups. Usenet resembles a bulletin "
        "board system in many respects and is the precursor to Internet forums that have become widely used. "
        "Discussions are threaded, as with web forums and bulletin boards, though posts are stored on servers.";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::vector<Body> texts = {
        {"<long-spam@x>", 8, 80, "x " + spam + " y\r\n", utf8},
        {"<long-spam-short@x>", 8, 80, spam.substr(0, 200) + "\r\n", utf8},
        {"<long-fox@x>", 8, 80, fox + "\r\n", utf8},
        // Its words across line ends: the word rule finds them.
        {"<long-fox-lines@x>", 8, 80, repeated("the quick brown fox jumps over the lazy dog\r\n", 520), utf8},
        {"<long-fox-dog@x>", 8, 80, repeated("the quick brown fox jumps over the lazy cat ", 520), utf8},
        {"<long-paragraph@x>", 8, 80, paragraph + "\r\n", utf8},
        {"<long-paragraph-cut@x>", 8, 80, paragraph.substr(0, 300) + "\r\n", utf8},
    };
    conn->StartTransaction();
    for (const Body& b : texts)
        Add(b);
    // Many texts holding some of the words.
    for (int i = 0; i < 300; ++i)
        Add({"<long-some-" + std::to_string(i) + "@x>", 8, 80, "lorem ipsum, the quick brown fox, usenet\r\n", utf8});
    conn->Commit();
    for (const std::string& text : {spam, fox, paragraph, "\"" + paragraph + "\""}) {
        SCOPED_TRACE(text.substr(0, 40));
        std::vector<std::string> expected;
        for (const Body& b : texts)
            if (BodyHoldsWords(Lower(b.text), BodyFullTextPhrase(text)))
                expected.push_back(b.ref);
        std::sort(expected.begin(), expected.end());
        const auto start = std::chrono::steady_clock::now();
        BodyFindOutcome o;
        ASSERT_NO_THROW(o = FindBodies(*conn, text, 8, 0, true));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(o.FullTextUsed);
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        EXPECT_EQ(o.HeaderIDs, expected);
        EXPECT_FALSE(expected.empty());
        // The texts holding the few words asked for are read, not the many holding some of them.
        EXPECT_LT(o.BytesRead, 300u * 40u) << ms << " ms";
        // Reading every text finds the text as typed, within the lines.
        for (const std::string& ref : Find(std::string(BodyFullTextPhrase(text)), 8, 0, false))
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), ref)) << ref;
        // The index's query: a few words, each once.
        const BodyIndexQuery q = BodyFullTextQueries(GetParam(), text);
        EXPECT_TRUE(q.OwnChecked);
        std::istringstream asked(q.Own);
        std::vector<std::string> words;
        for (std::string w; asked >> w;)
            words.push_back(w);
        EXPECT_LE(words.size(), 8u) << q.Own;
        std::sort(words.begin(), words.end());
        EXPECT_EQ(std::unique(words.begin(), words.end()), words.end()) << q.Own;
    }
}

// The embedded database's texts wait for the background indexer; these
// helpers drive it and check its index against the stored texts.
class BodyIndexWaitTest : public BodyFindTest {
protected:
    bool Sqlite() const { return GetParam() == Engine::ADS; }
    std::unique_ptr<BodyIndexer> NewIndexer() const {
        if (Sqlite())
            return std::make_unique<BodyIndexer>(static_cast<SqliteConnection&>(*conn).Path());
        test::TestDatabase* d = db;
        return std::make_unique<BodyIndexer>([d]() -> std::unique_ptr<Connection> { return d->Open("indexer"); });
    }
    std::size_t Waiting() { return PendingBodyCount(*conn); }
    void IndexAll() {
        while (IndexPendingBodies(*conn, 37) > 0) {
        }
    }
    // FTS5's own check of the index against the texts (every text indexed).
    // MariaDB: the side table holds the words of every text as shown, and nothing else.
    void ExpectIndexMatchesTexts() {
        if (!Indexed())
            return;
        ASSERT_EQ(Waiting(), 0u);
        if (Sqlite()) {
            EXPECT_NO_THROW(Exec("INSERT INTO wgmessage_fts (wgmessage_fts, rank) VALUES ('integrity-check', 1)"));
            // The words as shown of those texts the index reads otherwise, and no others.
            EXPECT_NO_THROW(Exec("INSERT INTO wgmessage_fts_shown_index (wgmessage_fts_shown_index, rank) "
                                 "VALUES ('integrity-check', 1)"));
            Query q(*conn);
            q.SQL.Add("select m.HeaderID, m.HeaderText, m.MessageTxt, s.Words from wgmessage m "
                      "left join wgmessage_fts_shown s on s.HeaderID=m.HeaderID");
            for (q.Open(); !q.Eof(); q.Next())
                EXPECT_EQ(q.Fields(3).AsString(), SqliteShownWords(q.Fields(1).AsView(), q.Fields(2).AsView()))
                    << q.Fields(0).AsString();
            q.Close();
            EXPECT_EQ(Count("wgmessage_fts_shown", "HeaderID not in (select HeaderID from wgmessage)"), 0);
            return;
        }
        EXPECT_EQ(Count("wgmessagewords"), Count("wgmessage"));
        Query q(*conn);
        q.SQL.Add("select m.HeaderID, m.HeaderText, m.MessageTxt, w.Words from wgmessage m "
                  "left join wgmessagewords w on w.HeaderID=m.HeaderID");
        for (q.Open(); !q.Eof(); q.Next())
            EXPECT_EQ(q.Fields(3).AsString(), MySqlBodyIndexText(q.Fields(1).AsView(), q.Fields(2).AsView()))
                << q.Fields(0).AsString();
        q.Close();
    }
    void ExpectSearchesRight(const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::string> words(std::begin(kVocabulary), std::end(kVocabulary));
        words.push_back("unicycle");
        if (Indexed())
            words.push_back("quartz glacier");  // the index's words follow each other across a line end
        for (const std::string& w : words) {
            bool used = false;
            EXPECT_EQ(Find(w, 0, 0, true, &used), Expected(w, 0, 0)) << w;
            EXPECT_EQ(used, Indexed()) << w;
        }
        EXPECT_EQ(Find("volcano", 2, 0, true), Expected("volcano", 2, 0));
        EXPECT_EQ(Find("volcano", 3, 31, true), Expected("volcano", 3, 31));
    }
    // Waits for the indexer thread to empty the list.
    bool Drained(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Waiting() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Waiting() == 0;
    }
    // What an earlier version's start makes of the embedded database: its
    // index and triggers where missing, the index filled from the texts.
    void EarlierSqliteIndex() {
        Exec("CREATE VIRTUAL TABLE IF NOT EXISTS wgmessage_fts USING fts5(MessageTxt, content='wgmessage', "
             "tokenize='unicode61 remove_diacritics 0')");
        Exec("CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ai AFTER INSERT ON wgmessage BEGIN "
             "INSERT INTO wgmessage_fts (rowid, MessageTxt) VALUES (new.rowid, replace(new.MessageTxt, char(0), ' ')); END");
        Exec("CREATE TRIGGER IF NOT EXISTS wgmessage_fts_ad AFTER DELETE ON wgmessage BEGIN "
             "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) VALUES ('delete', old.rowid, "
             "replace(old.MessageTxt, char(0), ' ')); END");
        Exec("CREATE TRIGGER IF NOT EXISTS wgmessage_fts_au AFTER UPDATE ON wgmessage BEGIN "
             "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) VALUES ('delete', old.rowid, "
             "replace(old.MessageTxt, char(0), ' ')); "
             "INSERT INTO wgmessage_fts (rowid, MessageTxt) VALUES (new.rowid, replace(new.MessageTxt, char(0), ' ')); END");
        Exec("INSERT INTO wgmessage_fts (wgmessage_fts) VALUES ('delete-all')");
        Exec("INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, replace(MessageTxt, char(0), ' ') FROM wgmessage");
    }
    // Python's own SQLite (another build of the library) reads the index
    // of the file: its integrity check against the texts, then per word the
    // messages it matches. "integrity" or the error comes first.
    std::map<std::string, std::vector<std::string>> PythonIndexHits(const std::vector<std::string>& words,
                                                                    std::string& integrity) {
        const std::filesystem::path script = static_cast<SqliteConnection&>(*conn).Path().parent_path() / "fts.py";
        {
            std::ofstream out(script);
            out << "import sqlite3, sys\n"
                   "c = sqlite3.connect(sys.argv[1])\n"
                   "try:\n"
                   "    c.execute(\"insert into wgmessage_fts (wgmessage_fts, rank) values ('integrity-check', 1)\")\n"
                   "    c.rollback()\n"
                   "    print('integrity')\n"
                   "except Exception as e:\n"
                   "    print(e)\n"
                   "for w in sys.argv[2:]:\n"
                   "    q = 'select HeaderID from wgmessage where rowid in '\\\n"
                   "        '(select rowid from wgmessage_fts where wgmessage_fts match ?) order by HeaderID'\n"
                   "    print(w + '\\t' + ' '.join(r[0] for r in c.execute(q, ('\"' + w + '\"',))))\n";
        }
        std::string cmd = "python3 '" + script.string() + "' '" + static_cast<SqliteConnection&>(*conn).Path().string() + "'";
        for (const std::string& w : words)
            cmd += " '" + w + "'";
        std::map<std::string, std::vector<std::string>> hits;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return hits;
        char line[65536];
        bool first = true;
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n')
                l.pop_back();
            if (first) {
                integrity = l;
                first = false;
                continue;
            }
            const auto tab = l.find('\t');
            std::vector<std::string>& refs = hits[l.substr(0, tab)];
            std::istringstream in(l.substr(tab + 1));
            for (std::string r; in >> r;)
                refs.push_back(r);
            std::sort(refs.begin(), refs.end());
        }
        pclose(p);
        return hits;
    }
    void SetText(const std::string& ref, const std::string& text) {
        Query u(*conn);
        u.SQL.Add("update wgmessage set MessageTxt=:T where HeaderID=:H");
        u.ParamByName("T").SetBlob(text);
        u.ParamByName("H").SetString(ref);
        u.ExecSQL();
        for (Body& b : bodies_)
            if (b.ref == ref)
                b.text = text;
    }
};

TEST_P(BodyIndexWaitTest, ATextIsFoundRightAfterItIsStoredAndAfterTheIndexerTookIt) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    // The fixture stored half the texts after the index existed: they wait
    // (on MariaDB all of them: its words are made by the indexer).
    EXPECT_EQ(Waiting(), Sqlite() ? bodies_.size() / 2 : bodies_.size());
    Body fresh{"<fresh@x>", 2, 21, "a quartz\r\nglacier on a UNICYCLE"};
    conn->StartTransaction();
    Add(fresh);
    conn->Commit();
    bodies_.push_back(fresh);
    ExpectSearchesRight("waiting");
    EXPECT_EQ(Find("unicycle", 0, 0, true), std::vector<std::string>{"<fresh@x>"});
    // MariaDB's search indexed the few waiting texts itself.
    if (!Sqlite()) {
        EXPECT_EQ(Waiting(), 0u);
    }
    // The real indexer on its own connection takes them all.
    BodyIndexer::SetIdlePoll(std::chrono::milliseconds(20));
    const std::size_t waiting = Waiting();
    {
        auto owned = NewIndexer();
        BodyIndexer& indexer = *owned;
        indexer.Start();
        ASSERT_TRUE(Drained());
        EXPECT_EQ(indexer.Indexed(), waiting);
        ExpectSearchesRight("indexed");
        // A text stored while it runs is found at once and taken soon.
        Body late{"<late@x>", 1, 10, "unicycle"};
        conn->StartTransaction();
        Add(late);
        conn->Commit();
        bodies_.push_back(late);
        ExpectSearchesRight("one more waiting");
        indexer.Wake();
        ASSERT_TRUE(Drained());
    }
    ExpectSearchesRight("all indexed");
    ExpectIndexMatchesTexts();
    if (!Sqlite())
        return;
    std::vector<std::string> words(std::begin(kVocabulary), std::end(kVocabulary));
    words.push_back("unicycle");
    words.push_back("quartz glacier");
    std::string integrity;
    const auto hits = PythonIndexHits(words, integrity);
    EXPECT_EQ(integrity, "integrity");
    for (const std::string& w : words) {
        ASSERT_TRUE(hits.count(w)) << w;
        EXPECT_EQ(hits.at(w), Expected(w, 0, 0)) << w;
    }
}

TEST_P(BodyIndexWaitTest, RandomEditsOfWaitingAndIndexedTextsKeepTheIndexRight) {
    std::mt19937 rng(56);
    auto randomText = [&] {
        std::string t;
        for (int w = 1 + static_cast<int>(rng() % 6); w > 0; --w) {
            std::string word = rng() % 7 == 0 ? "unicycle" : kVocabulary[rng() % 10];
            if (rng() % 3 == 0)
                for (char& c : word)
                    c = static_cast<char>(c - 32);
            t += word;
            // The fifth gap is a NUL byte.
            static const char* const kGaps[] = {" ", "\r\n", "  ", "\n"};
            const int gap = static_cast<int>(rng() % 5);
            t += gap == 4 ? std::string(1, '\0') : std::string(kGaps[gap]);
        }
        return t;
    };
    int next = 0;
    for (int step = 0; step < 240; ++step) {
        const unsigned op = rng() % 10;
        Body& some = bodies_[rng() % bodies_.size()];
        if (op < 2) {
            Body b{"<r" + std::to_string(next++) + "@x>", 1 + static_cast<int>(rng() % 3), 0, randomText()};
            b.ng = 10 * b.wg + static_cast<int>(rng() % 2);
            conn->StartTransaction();
            Add(b);
            conn->Commit();
            bodies_.push_back(b);
        } else if (op < 4) {
            SetText(some.ref, randomText());
        } else if (op < 5) {
            // A change of another column keeps the text as it is.
            Exec("update wgmessage set HeaderText='Subject: t\r\n' where HeaderID='" + some.ref + "'");
        } else if (op < 7 && bodies_.size() > 20) {
            const std::string ref = some.ref;
            Exec("delete from wgmessage where HeaderID='" + ref + "'");
            bodies_.erase(std::find_if(bodies_.begin(), bodies_.end(), [&](const Body& b) { return b.ref == ref; }));
        } else {
            (void)IndexPendingBodies(*conn, 1 + rng() % 40);
        }
        if (step % 30 == 29) {
            ExpectSearchesRight(("step " + std::to_string(step)).c_str());
            for (const char* w : {"quartz", "unicycle"})
                EXPECT_EQ(Find(w, 0, 0, true), Find(w, 0, 0, false)) << w << " at step " << step;
        }
        if (HasFailure())
            return;
    }
    // A text changed inside a transaction that is rolled back stays as it was.
    conn->StartTransaction();
    Exec("update wgmessage set MessageTxt='rolled back zeppelin'");
    conn->Rollback();
    IndexAll();
    ExpectSearchesRight("after the indexer");
    ExpectIndexMatchesTexts();
}

// The index of earlier versions split its words at every byte beyond UTF-8
// (SQLite) or held the stored bytes read as latin1 (MariaDB): it is made
// anew at the start.
TEST_P(BodyIndexWaitTest, TheTriggersOfEarlierVersionsAreReplacedAndTheirIndexKept) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    // The index as earlier versions kept it: every text tokenised by the
    // triggers as it was stored.
    for (const std::string& t : BodyFullTextTriggers(GetParam()))
        Exec("drop trigger " + t);
    std::string beyond;
    if (Sqlite()) {
        Exec("drop table wgmessage_fts_pending");
        Exec("drop table wgmessage_fts");
        EarlierSqliteIndex();
        Exec("INSERT INTO wgmessage_fts (wgmessage_fts, rank) VALUES ('integrity-check', 1)");
        // Marks the index so that a refill would show: an entry for a row
        // that no text has (the search joins it away; a refill drops it).
        beyond = One("select max(rowid) + 1000 from wgmessage");
        Exec("INSERT INTO wgmessage_fts (rowid, MessageTxt) VALUES (" + beyond + ", 'marker')");
    } else {
        Exec("drop table wgmessagewords_pending");
        Exec("CREATE TRIGGER wgmessage_words_ai AFTER INSERT ON wgmessage FOR EACH ROW "
             "REPLACE INTO wgmessagewords (HeaderID, Words) VALUES (NEW.HeaderID, "
             "CONVERT(REPLACE(NEW.MessageTxt, CHAR(0), ' ') USING latin1))");
        Exec("CREATE TRIGGER wgmessage_words_ad AFTER DELETE ON wgmessage FOR EACH ROW "
             "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID");
        Exec("CREATE TRIGGER wgmessage_words_au AFTER UPDATE ON wgmessage FOR EACH ROW BEGIN "
             "DELETE FROM wgmessagewords WHERE HeaderID=OLD.HeaderID; "
             "REPLACE INTO wgmessagewords (HeaderID, Words) VALUES (NEW.HeaderID, "
             "CONVERT(REPLACE(NEW.MessageTxt, CHAR(0), ' ') USING latin1)); END");
        Exec("DELETE FROM wgmessagewords");
        Exec("INSERT INTO wgmessagewords (HeaderID, Words) SELECT HeaderID, "
             "CONVERT(REPLACE(MessageTxt, CHAR(0), ' ') USING latin1) FROM wgmessage");
        Exec("INSERT INTO wgmessagewords (HeaderID, Words) VALUES ('<marker@x>', 'marker')");
        Exec("ALTER TABLE wgmessagewords COMMENT='Words of the message texts for the body search'");
    }
    ConnectionSchemaDb sdb(*conn);
    EXPECT_FALSE(BodyFullTextPresent(sdb));

    std::string version = "108.0";
    ASSERT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
    EXPECT_TRUE(BodyFullTextPresent(sdb));
    EXPECT_EQ(Waiting(), 0u);
    if (Sqlite()) {
        // The earlier triggers' names stay (an earlier version opening the
        // file leaves them be), their work is new.
        EXPECT_EQ(Count("sqlite_master", "type='trigger' and name like 'wgmessage_fts_a_' and "
                                         "sql like '%wgmessage_fts_pending%'"),
                  3);
        // Its words were split at every byte beyond UTF-8: the index is made
        // anew, at the start.
        EXPECT_EQ(One("select count(*) from wgmessage_fts where wgmessage_fts match 'marker'"), "0");
    } else {
        EXPECT_EQ(Count("information_schema.triggers",
                        "trigger_schema=database() and trigger_name like 'wgmessage\\_words\\_a_' and "
                        "action_statement like '%wgmessagewords_pending%'"),
                  3);
        // Its words, of the stored bytes read as latin1, are made anew from
        // the texts as shown, at the start.
        EXPECT_EQ(Count("wgmessagewords", "HeaderID='<marker@x>'"), 0);
    }
    ExpectIndexMatchesTexts();
    ExpectSearchesRight("upgraded");
    // Deleting and changing texts the old triggers indexed, and new ones.
    SetText(bodies_[3].ref, "unicycle");
    Exec("delete from wgmessage where HeaderID='" + bodies_[4].ref + "'");
    bodies_.erase(bodies_.begin() + 4);
    Body fresh{"<fresh@x>", 1, 10, "volcano unicycle"};
    conn->StartTransaction();
    Add(fresh);
    conn->Commit();
    bodies_.push_back(fresh);
    EXPECT_EQ(Waiting(), 2u);
    ExpectSearchesRight("edited");
    IndexAll();
    ExpectIndexMatchesTexts();
    ExpectSearchesRight("indexed");
}

// Steps the progress window and presses Cancel at the step given (0: never).
class CountingProgress final : public ProgressSink {
public:
    explicit CountingProgress(int cancelAt) : cancelAt_(cancelAt) {}
    void Show(const std::string& header, const std::string&, bool allowCancel) override {
        header_ = header;
        cancellable_ = allowCancel;
    }
    bool Step(const std::string&, const std::string& message, int percent) override {
        last_ = message;
        percents_.push_back(percent);
        return cancelAt_ == 0 || static_cast<int>(percents_.size()) < cancelAt_;
    }
    void Close() override { closed_ = true; }
    std::string header_, last_;
    bool cancellable_ = false, closed_ = false;
    std::vector<int> percents_;

private:
    int cancelAt_;
};

// A store whose index an earlier version made (MariaDB: words of the stored
// bytes read as latin1; SQLite: words split at every byte beyond UTF-8):
// the first start of this version notes every text and makes the index
// anew in the progress window; cancelled there, the next start goes on with
// the rest (and notes none again), and the index answers as the texts are
// shown (typographic punctuation and ISO-8859-9 found, "linuxé" not).
TEST_P(BodyIndexWaitTest, WordsOfAnEarlierVersionAreMadeAnewAtTheStartAndACancelledRebuildGoesOn) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    const std::string utf8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
    const std::string latin1 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n";
    const std::string latin5 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-9\r\n";
    std::vector<std::string> typographic, turkish;
    conn->StartTransaction();
    for (int i = 0; i < 700; ++i) {
        const std::string n = std::to_string(i);
        Add({"<typo-" + n + "@x>", 1, 10, "\xE2\x80\x9Czeppelin\xE2\x80\x9D linux\xE2\x80\xA6\r\n", utf8});
        typographic.push_back("<typo-" + n + "@x>");
        if (i % 7 == 0) {
            Add({"<tr-" + n + "@x>", 1, 10, "\xDDstanbul'da hava \xFDl\xFDk\r\n", latin5});
            turkish.push_back("<tr-" + n + "@x>");
            Add({"<l1-" + n + "@x>", 1, 10, "Linux\xE9 ist kein Wort\r\n", latin1});
        }
    }
    conn->Commit();
    std::sort(typographic.begin(), typographic.end());
    std::sort(turkish.begin(), turkish.end());
    // The earlier version's index (and on MariaDB its table's comment).
    IndexAll();
    if (Sqlite()) {
        Exec("DROP TABLE wgmessage_fts");
        Exec("CREATE VIRTUAL TABLE wgmessage_fts USING fts5(MessageTxt, content='wgmessage', "
             "tokenize='unicode61 remove_diacritics 0')");
        Exec("INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, replace(MessageTxt, char(0), ' ') "
             "FROM wgmessage");
    } else {
        Exec("DELETE FROM wgmessagewords");
        Exec("INSERT INTO wgmessagewords (HeaderID, Words) SELECT HeaderID, "
             "CONVERT(REPLACE(MessageTxt, CHAR(0), ' ') USING latin1) FROM wgmessage");
        Exec("ALTER TABLE wgmessagewords COMMENT='Words of the message texts for the body search'");
    }
    auto linux = [&](Connection& c) {
        BodyFindOutcome o = FindBodies(c, "linux", 1, 0, true);
        EXPECT_TRUE(o.FullTextUsed);
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        return o.HeaderIDs;
    };
    // MariaDB's old words hold "linuxâ", SQLite's "linux" of "linuxé".
    EXPECT_NE(linux(*conn), typographic);
    const std::size_t texts = static_cast<std::size_t>(Count("wgmessage"));

    auto progress = std::make_shared<CountingProgress>(1);
    SetProgressSink(progress);
    {
        // The first start of this version: cancelled after its first step.
        std::unique_ptr<Connection> run = db->Open("start1");
        ConnectionSchemaDb sdb(*run);
        std::string version = "108.0";
        EXPECT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
        EXPECT_TRUE(progress->cancellable_);
        EXPECT_FALSE(progress->header_.empty());
        EXPECT_EQ(progress->percents_.size(), 1u);
        EXPECT_TRUE(progress->closed_);
    }
    const std::size_t left = Waiting();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, texts);
    // A text stored meanwhile waits as any does.
    conn->StartTransaction();
    Add({"<late@x>", 1, 10, "late linux\xE2\x80\xA6\r\n", utf8});
    conn->Commit();
    typographic.push_back("<late@x>");
    std::sort(typographic.begin(), typographic.end());

    progress = std::make_shared<CountingProgress>(0);
    SetProgressSink(progress);
    {
        // The next start takes up the rest, and nothing more.
        std::unique_ptr<Connection> run = db->Open("start2");
        ConnectionSchemaDb sdb(*run);
        std::string version = "108.0";
        EXPECT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
        EXPECT_EQ(progress->last_, std::to_string(left + 1) + " of " + std::to_string(left + 1) + " texts");
        EXPECT_TRUE(std::is_sorted(progress->percents_.begin(), progress->percents_.end()));
        EXPECT_EQ(Waiting(), 0u);
        EXPECT_EQ(linux(*run), typographic);
        BodyFindOutcome o = FindBodies(*run, "ISTANBUL", 1, 0, true);
        EXPECT_TRUE(o.FullTextUsed);
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        EXPECT_EQ(o.HeaderIDs, turkish);
    }
    SetProgressSink(nullptr);
    ExpectIndexMatchesTexts();
    // Complete: a third start has nothing to do.
    progress = std::make_shared<CountingProgress>(0);
    SetProgressSink(progress);
    {
        std::unique_ptr<Connection> run = db->Open("start3");
        ConnectionSchemaDb sdb(*run);
        std::string version = "108.0";
        EXPECT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
    }
    SetProgressSink(nullptr);
    EXPECT_TRUE(progress->header_.empty());
    if (Sqlite())
        EXPECT_EQ(Count("sqlite_master", "name='wgmessage_fts_rebuilding'"), 0);
    else
        EXPECT_EQ(One("select table_comment from information_schema.tables where table_schema=database() and "
                      "table_name='wgmessagewords'"),
                  "Words of the message texts as shown, for the body search");
}

// MariaDB across a slow line, or a busy server: a batch of the start's
// rebuild gets its texts later than the time a batch may take (here another
// session's lock on the texts holds its read back): it still indexes what it
// read, and the rebuild goes on; the index is marked complete only once no
// text waits.
TEST_P(BodyIndexWaitTest, AStartsRebuildWhoseTextsComeLateGoesOnToTheEnd) {
    if (Sqlite() || !Indexed())
        GTEST_SKIP() << "only MariaDB's batches end by their time";
    conn->StartTransaction();
    for (int i = 0; i < 300; ++i)
        Add({"<late-" + std::to_string(i) + "@x>", 1, 10, "volcano zeppelin " + std::to_string(i) + "\r\n"});
    conn->Commit();
    IndexAll();
    Exec("ALTER TABLE wgmessagewords COMMENT='Words of the message texts for the body search'");
    const std::size_t texts = static_cast<std::size_t>(Count("wgmessage"));
    // The first start notes every text and is cancelled after one batch.
    auto progress = std::make_shared<CountingProgress>(1);
    SetProgressSink(progress);
    {
        std::unique_ptr<Connection> run = db->Open("start1");
        ConnectionSchemaDb sdb(*run);
        std::string version = "108.0";
        EXPECT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
    }
    ASSERT_GT(Waiting(), 0u);
    ASSERT_LT(Waiting(), texts);

    // The next start's rebuild, its first read held back well past a batch's time.
    progress = std::make_shared<CountingProgress>(0);
    SetProgressSink(progress);
    std::unique_ptr<Connection> locker = db->Open("locker");
    locker->ExecRaw("LOCK TABLES wgmessage WRITE");
    std::unique_ptr<Connection> run = db->Open("start2");
    const std::string session = std::to_string(static_cast<MariaDbConnection&>(*run).ServerThreadId());
    bool complete = false;
    std::thread rebuild([&] { complete = RebuildBodyIndex(*run); });
    const auto held = [&] {
        return One("select count(*) from information_schema.PROCESSLIST where ID=" + session +
                   " and STATE like 'Waiting for table%'") == "1";
    };
    while (!held())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    locker->ExecRaw("UNLOCK TABLES");
    rebuild.join();
    SetProgressSink(nullptr);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Waiting(), 0u);
    ExpectIndexMatchesTexts();
    EXPECT_EQ(One("select table_comment from information_schema.tables where table_schema=database() and "
                  "table_name='wgmessagewords'"),
              "Words of the message texts as shown, for the body search");
}

TEST_P(BodyIndexWaitTest, TheIndexerStepsAsideForABulkWriterAndStopsPromptly) {
    if (!Indexed())
        GTEST_SKIP() << "no index on SQL Server";
    // Enough waiting texts that the indexer is still busy when asked to stop.
    std::string big;
    for (int i = 0; big.size() < 6000; ++i)
        big += std::string(kVocabulary[i % 10]) + (i % 9 == 8 ? "\r\n" : " ");
    conn->StartTransaction();
    for (int i = 0; i < 6000; ++i)
        Add(Body{"<bulk" + std::to_string(i) + "@x>", 1, 10, big + std::to_string(i)});
    conn->Commit();
    const std::size_t waiting = Waiting();
    ASSERT_GE(waiting, 6000u);
    BodyIndexer::SetIdlePoll(std::chrono::milliseconds(20));
    auto indexer = NewIndexer();
    {
        const BodyIndexHold hold;
        indexer->Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(indexer->Indexed(), 0u);
        EXPECT_EQ(Waiting(), waiting);
        // So many waiting texts are read rather than split into words by
        // the search: the index is not used until the indexer caught up.
        bool used = true;
        EXPECT_EQ(Find("glacier", 0, 0, true, &used), Find("glacier", 0, 0, false));
        EXPECT_FALSE(used);
        EXPECT_EQ(Waiting(), waiting);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (indexer->Indexed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(indexer->Indexed(), 0u);
    const auto asked = std::chrono::steady_clock::now();
    indexer.reset();
    const auto took = std::chrono::steady_clock::now() - asked;
    // The batch under way is cut short, not the backlog run through (that
    // takes seconds); the bound leaves room for a loaded or instrumented run.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // What it had not taken still waits, and is found meanwhile.
    EXPECT_GT(Waiting(), 0u);
    EXPECT_EQ(Find("5999", 0, 0, true), std::vector<std::string>{"<bulk5999@x>"});
    IndexAll();
    ExpectIndexMatchesTexts();
    EXPECT_EQ(Find("5999", 0, 0, true), std::vector<std::string>{"<bulk5999@x>"});
}

TEST_P(BodyIndexWaitTest, ACompactionWithTextsWaitingLeavesNoneWaitingAndTheIndexRight) {
    if (!Sqlite())
        GTEST_SKIP() << "VACUUM renumbers the rows of the embedded database only";
    ASSERT_GT(Waiting(), 0u);
    // Gaps among the first rows: the compacted file may number the waiting
    // rows anew, so the list no longer names them.
    Exec("delete from wgmessage where HeaderID in ('<b0@x>', '<b1@x>', '<b2@x>', '<b5@x>')");
    bodies_.erase(std::remove_if(bodies_.begin(), bodies_.end(),
                                 [](const Body& b) {
                                     return b.ref == "<b0@x>" || b.ref == "<b1@x>" || b.ref == "<b2@x>" ||
                                            b.ref == "<b5@x>";
                                 }),
                  bodies_.end());
    Exec("VACUUM");
    ConnectionSchemaDb sdb(*conn);
    RebuildBodyFullText(sdb);
    EXPECT_EQ(Waiting(), 0u);
    ExpectIndexMatchesTexts();
    ExpectSearchesRight("compacted");
}

// SQLite's index reads the stored bytes: a legacy letter right before a
// byte that UTF-8 continues with, or a sign it reads as a letter, hides
// words the windows show ("Gruß–Karte" and "weiß&nbsp;" in Windows-1252
// and Latin-1, "5×Kiosk"). Those texts' words as shown are kept beside the
// index, in step with every change (stored and waiting, indexed, changed
// in text or in charset, deleted, compacted with texts waiting), and a
// store whose index was made before they were kept has them made by the
// indexer, its texts found as shown meanwhile.
TEST_P(BodyIndexWaitTest, WordsTheIndexReadsOtherwiseThanShownAreFoundThroughEveryChange) {
    if (!Sqlite())
        GTEST_SKIP() << "MariaDB's index holds the words of the texts as shown";
    const std::string cp1252 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n";
    const std::string latin1 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n";
    const std::string koi8 = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r\r\n";
    using Ids = std::vector<std::string>;
    auto found = [&](const std::string& word) {
        BodyFindOutcome o = FindBodies(*conn, word, 9, 0, true);
        EXPECT_TRUE(o.FullTextUsed) << word;
        std::sort(o.HeaderIDs.begin(), o.HeaderIDs.end());
        Ids scanned = Find(word, 9, 0, false);
        EXPECT_EQ(o.HeaderIDs, scanned) << word;
        return o.HeaderIDs;
    };
    auto store = [&](const Body& b) {
        conn->StartTransaction();
        Add(b);
        conn->Commit();
    };
    auto expectAll = [&](const char* when, const Ids& karte, const Ids& weiss, const Ids& kiosk) {
        SCOPED_TRACE(when);
        EXPECT_EQ(found("karte"), karte);
        EXPECT_EQ(found("gruss"), (Ids{"<g@x>"}));
        EXPECT_EQ(found("weiss"), weiss);
        EXPECT_EQ(found("kiosk"), kiosk);
    };
    store({"<g@x>", 9, 90, "eine Gru\xDF\x96Karte\r\n", cp1252});
    store({"<w@x>", 9, 90, "wei\xDF\xA0und rot\r\n", latin1});
    store({"<k@x>", 9, 90, "5\xD7Kiosk\r\n", latin1});
    store({"<p@x>", 9, 90,
           "plain karte, stra\xDF"
           "e\r\n",
           latin1});
    const Ids all = {"<g@x>", "<p@x>"}, white = {"<w@x>"}, kiosk = {"<k@x>"};
    expectAll("waiting", all, white, kiosk);
    IndexAll();
    EXPECT_EQ(Count("wgmessage_fts_shown"), 3);
    expectAll("indexed", all, white, kiosk);
    ExpectIndexMatchesTexts();

    // A blank after the letter: the index reads it so itself.
    SetText("<g@x>", "eine Gru\xDF Karte\r\n");
    expectAll("changed, waiting", all, white, kiosk);
    IndexAll();
    EXPECT_EQ(Count("wgmessage_fts_shown"), 2);
    expectAll("changed", all, white, kiosk);
    // In KOI8-R the same bytes show "weiЪ═und".
    Exec("update wgmessage set HeaderText='" + koi8 + "' where HeaderID='<w@x>'");
    expectAll("another charset, waiting", all, {}, kiosk);
    IndexAll();
    expectAll("another charset", all, {}, kiosk);
    Exec("delete from wgmessage where HeaderID='<k@x>'");
    EXPECT_EQ(Count("wgmessage_fts_shown", "HeaderID='<k@x>'"), 0);
    expectAll("deleted", all, {}, {});
    ExpectIndexMatchesTexts();

    // Compacted while a text waits: the rows are numbered anew.
    SetText("<g@x>", "eine Gru\xDF\x96Karte\r\n");
    store({"<k2@x>", 9, 90, "5\xD7Kiosk\r\n", latin1});
    Exec("VACUUM");
    ConnectionSchemaDb sdb(*conn);
    RebuildBodyFullText(sdb);
    EXPECT_EQ(Waiting(), 0u);
    expectAll("compacted", all, {}, {"<k2@x>"});
    ExpectIndexMatchesTexts();

    // The index and triggers of the version before the words as shown.
    for (const char* t : {"wgmessage_fts_ad", "wgmessage_fts_au", "wgmessage_fts_shown_ai", "wgmessage_fts_shown_ad"})
        Exec(std::string("drop trigger ") + t);
    for (const char* t : {"wgmessage_fts_shown_index", "wgmessage_fts_shown", "wgmessage_fts_shown_unread"})
        Exec(std::string("drop table ") + t);
    const std::string unindex =
        "INSERT INTO wgmessage_fts (wgmessage_fts, rowid, MessageTxt) SELECT 'delete', old.rowid, "
        "replace(old.MessageTxt, char(0), ' ') WHERE NOT EXISTS (SELECT 1 FROM wgmessage_fts_pending WHERE "
        "MessageRow=old.rowid); DELETE FROM wgmessage_fts_pending WHERE MessageRow=old.rowid; ";
    Exec("CREATE TRIGGER wgmessage_fts_ad AFTER DELETE ON wgmessage BEGIN " + unindex + "END");
    Exec("CREATE TRIGGER wgmessage_fts_au AFTER UPDATE ON wgmessage BEGIN " + unindex +
         "INSERT OR IGNORE INTO wgmessage_fts_pending (MessageRow) VALUES (new.rowid); END");
    EXPECT_FALSE(BodyFullTextPresent(sdb));
    std::string version = "108.0";
    ASSERT_TRUE(UpdDatabase(sdb, version, UpgradeOptions{}));
    EXPECT_TRUE(BodyFullTextPresent(sdb));
    // Every indexed text is looked at by the indexer, the index kept.
    EXPECT_EQ(Waiting(), static_cast<std::size_t>(Count("wgmessage")));
    EXPECT_EQ(Count("wgmessage_fts_shown"), 0);
    expectAll("upgraded", all, {}, {"<k2@x>"});
    IndexAll();
    EXPECT_EQ(Count("wgmessage_fts_shown"), 3);
    expectAll("looked at", all, {}, {"<k2@x>"});
    ExpectIndexMatchesTexts();
    ExpectSearchesRight("looked at");

    // That version again, on this store: its indexer takes a text stored
    // and one changed off the list, without their words as shown; this one
    // looks at them, and they are found meanwhile.
    store({"<g2@x>", 9, 90, "zwei Gru\xDF\x96Karten, eine Gru\xDF\x96Karte\r\n", cp1252});
    Exec("update wgmessage set HeaderText=HeaderText where HeaderID='<g@x>'");
    Exec("INSERT INTO wgmessage_fts (rowid, MessageTxt) SELECT rowid, replace(MessageTxt, char(0), ' ') FROM "
         "wgmessage WHERE rowid IN (SELECT MessageRow FROM wgmessage_fts_pending)");
    Exec("DELETE FROM wgmessage_fts_pending");
    const Ids both = {"<g2@x>", "<g@x>"};
    for (const char* when : {"indexed by the earlier version", "looked at again"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(found("gruss"), both);
        EXPECT_EQ(found("karte"), (Ids{"<g2@x>", "<g@x>", "<p@x>"}));
        IndexAll();
    }
    EXPECT_EQ(Count("wgmessage_fts_shown"), 4);
    ExpectIndexMatchesTexts();
}

INSTANTIATE_TEST_SUITE_P(Engines, BodyIndexWaitTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         test::EngineName);

TEST(BodyFindText, QueriesForTheIndexAndTheFoldedScan) {
    // The index's query for the text's own words, and whether the texts it
    // finds are checked ("" when the index cannot answer the text).
    struct Case {
        const char* text;
        const char* sqlite;
        bool sqliteChecked;
        const char* mariadb;
        bool mariadbChecked;
    };
    const Case cases[] = {
        {"word", "\"word\"", false, "\"word\"", false},
        {"  two  words ", "\"two words\"", false, "\"two words\"", false},
        {"the", "\"the\"", false, "", false},
        {"ab", "\"ab\"", false, "", false},
        // Punctuation: the words the index splits the text into, checked.
        {"a_b", "\"a b\"", true, "", false},  // a letter of MariaDB's words
        {"it's", "\"it s\"", true, "", false},
        {"x\"y", "\"x y\"", true, "", false},
        {"e-mail", "\"e mail\"", true, "+mail", true},
        {"v1.2", "\"v1 2\"", true, "", false},
        {"192.168.1.1", "\"192 168 1 1\"", true, "+192 +168", true},
        {"C++", "\"c\"", true, "", false},
        {"user@example.com", "\"user example com\"", true, "+user +example", true},
        {"\xC3\xA4rger", "", false, "", false},
        {"", "", false, "", false},
        {"   ", "", false, "", false},
        {"a\001b", "", false, "", false},
        // Words MariaDB's index leaves out: the others, checked.
        {"AND OR NOT", "\"and or not\"", false, "+and +not", true},
        {"out of memory", "\"out of memory\"", false, "+out +memory", true},
        {"+must -not", "\"must not\"", true, "+must +not", true},
        // A phrase in quotes: its words.
        {"\"two words\"", "\"two words\"", false, "\"two words\"", false},
        {" \"word\"\t", "\"word\"", false, "\"word\"", false},
        {"\"the word\"", "\"the word\"", false, "+word", true},
        {"\"x\"y\"", "\"x y\"", true, "", false},
        {"\"word", "\"word\"", true, "+word", true},
        {"\"\"", "", false, "", false},
        {"\"", "", false, "", false},
    };
    for (const Case& c : cases) {
        const BodyIndexQuery sqlite = BodyFullTextQueries(Engine::ADS, c.text);
        EXPECT_EQ(sqlite.Own, c.sqlite) << c.text;
        EXPECT_EQ(sqlite.OwnChecked, c.sqliteChecked) << c.text;
        const BodyIndexQuery mariadb = BodyFullTextQueries(Engine::MySQL, c.text, 3);
        EXPECT_EQ(mariadb.Own, c.mariadb) << c.text;
        EXPECT_EQ(mariadb.OwnChecked, c.mariadbChecked) << c.text;
        EXPECT_EQ(BodyFullTextQuery(Engine::MSSQL, c.text), "") << c.text;
    }
    EXPECT_EQ(BodyFullTextQuery(Engine::MySQL, "word", 5), "");
    EXPECT_EQ(BodyFullTextQuery(Engine::MySQL, std::string(85, 'w') + " word", 3), "+word");
    // Words without a letter another spelling may stand for need no second
    // query; nor does a text with more places for one than are tried (one
    // pasted, say): the index answers it in its own letters.
    for (const Engine e : {Engine::ADS, Engine::MySQL}) {
        for (const std::string& text : {std::string("quartz word"), std::string(200'000, 'i') + " word"}) {
            const BodyIndexQuery q = BodyFullTextQueries(e, text);
            EXPECT_EQ(q.Spelled, "") << text.substr(0, 20);
            EXPECT_TRUE(q.Unreached.empty()) << text.substr(0, 20);
        }
    }
    // SQLite: every spelling of a phrase with many i's is asked for, each
    // from one charset's letters: 3^5 - 1 in UTF-8 (ı, İ; ﬅ, ﬆ), 3^4 - 1 in
    // ISO-8859-3 (whose ı is read as "¹", a letter of the word, and whose
    // İ splits it), 2^4 - 1 in the charsets whose ı or İ is a byte of no
    // UTF-8 (read as U+FFFD, a letter of the word).
    auto phrases = [](const std::string& q) { return std::count(q.begin(), q.end(), '"') / 2; };
    EXPECT_EQ(phrases(BodyFullTextQueries(Engine::ADS, "windows installation disc").Spelled),
              (3 * 3 * 3 * 3 * 3 - 1) + (3 * 3 * 3 * 3 - 1) + (2 * 2 * 2 * 2 - 1));
    // A legacy "ß" is one letter of the word with the rest ("me\xEF\xBF\xBD"),
    // but the Mac's (0xA7) splits it, leaving "me", a word of every other
    // text: that spelling is named instead.
    const BodyIndexQuery mess = BodyFullTextQueries(Engine::ADS, "mess");
    EXPECT_EQ(mess.Spelled, "\"me\xC3\x9F\" OR \"me\xEF\xBF\xBD\"");
    EXPECT_EQ(mess.Unreached, (std::vector<std::string>{"me\xC3\x9F (macintosh)"}));
    // The texts found are read where they hold one of the letters' bytes:
    // UTF-8, Latin-1's "ß"; the Turkish letters of ISO-8859-9 and
    // Windows-1254, of ISO-8859-3 and of the Mac.
    EXPECT_EQ(mess.Markers, (std::vector<std::string>{"\xC3\x9F", "\xE1\xBA\x9E", "\xDF"}));
    EXPECT_EQ(BodyFullTextQueries(Engine::ADS, "ilik").Markers,
              (std::vector<std::string>{"\xC4\xB1", "\xC4\xB0", "\xA9", "\xB9", "\xDD", "\xFD", "\xF5"}));
    EXPECT_TRUE(BodyFullTextQueries(Engine::ADS, "ILIK").Unreached.empty());
    // A spelling of which the index holds no piece is named: ISO-8859-3's
    // "İ" alone.
    EXPECT_EQ(BodyFullTextQueries(Engine::ADS, "i").Unreached, (std::vector<std::string>{"\xC4\xB0 (iso-8859-3)"}));
    // MariaDB's words are those shown, folded: no other spelling to ask for.
    for (const char* text : {"file", "file size", "wiki", "istanbul", "ILIK", "mess"}) {
        const BodyIndexQuery q = BodyFullTextQueries(Engine::MySQL, text);
        EXPECT_EQ(q.Spelled, "") << text;
        EXPECT_TRUE(q.Markers.empty()) << text;
        EXPECT_TRUE(q.Unreached.empty()) << text;
    }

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
    // Texts long enough to be compared many places at once, with bytes 0x20
    // from letters that are none ('@' and '`', '[' and '{') and bytes 0x20
    // apart beyond ASCII; the needle often a piece of the text, its letters'
    // case changed.
    const std::string bytes = "aAzZ@`[{\xDA\xFA\x01 \xC3";
    for (int i = 0; i < 20000; ++i) {
        std::string text, needle;
        for (int k = static_cast<int>(rng() % 100); k > 0; --k)
            text += bytes[rng() % bytes.size()];
        if (!text.empty() && rng() % 2) {
            const std::size_t at = rng() % text.size();
            needle = text.substr(at, 1 + rng() % 24);
            for (char& c : needle)
                if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    c = static_cast<char>(c ^ 0x20);
            if (rng() % 3 == 0)
                needle[rng() % needle.size()] = bytes[rng() % bytes.size()];
        } else {
            for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k)
                needle += bytes[rng() % bytes.size()];
        }
        EXPECT_EQ(HoldsAsciiFolded(text, needle), Lower(text).find(Lower(needle)) != std::string::npos)
            << "[" << text << "] [" << needle << "]";
        if (HasFailure())
            break;
    }
}

// The word rule of the index's answers, on texts folded as the scan folds
// them.
TEST(BodyFindText, TheIndexWordRule) {
    struct Case {
        const char* text;
        const char* words;
        bool holds;
    };
    const Case cases[] = {
        {"my first\r\nchristmas", "first christmas", true},
        {"my first christmas", "First  Christmas", true},
        {"classic rock", "class", false},
        {"a class act", "class", true},
        {"(class).", "class", true},
        {"subclass", "class", false},
        {"send an e-mail", "e-mail", true},
        {"two e-mails", "e-mail", false},
        {"the-mail", "e-mail", false},
        {"e - mail", "e-mail", false},
        {"size of the\r\nfile", "size of the file", true},
        {"size, of the -- file", "size of the file", true},
        {"size of file", "size of the file", false},
        {"sizeof the file", "size of the file", false},
        {"v1.2.3", "v1.2", true},
        {"v1.23", "v1.2", false},
        {"ip 192.168.1.1:80", "192.168.1.1", true},
        {"192.168.1.10", "192.168.1.1", false},
        {"c++ and", "c++", true},
        {"abc++", "c++", false},
        {"c+++", "c++", true},
        {"mail user@example.com.", "user@example.com", true},
        {"hello,\r\nworld", "hello, world", true},
        {"hello world", "hello, world", false},
        {"asp.net", ".net", true},
        {"éfile", "file", false},  // é is a letter
        {"—file—", "file", true},  // an em dash is none
        {"été file", "file", true},
        {"x\u00A0file", "x file", true},  // a no-break space
        {"", "file", false},
        {"file", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyHoldsWords(c.text, c.words), c.holds) << c.text << " / " << c.words;
}

// MSSQL: SQL Server's ODBC data layer on the SQLite ODBC driver.
INSTANTIATE_TEST_SUITE_P(Engines, BodyFindTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
