// Header Search over three workgroups on both engines: every field alone,
// combinations, regular expressions, dates at the bounds, flag filters and
// scopes, compared with the rows an independent filter of the fixture picks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>

#include "core/db/Query.h"
#include "core/text/SearchExpression.h"
#include "messages/GroupLoader.h"
#include "messages/search/HeaderSearch.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

// One header as the test sees it, kept in memory beside the copy Add writes to the database.
// Expected picks from these copies, so a test that changes a stored row must change its Row too,
// or the two sides drift apart.
struct Row {
    std::string ref;
    int wg = 1, ng = 10;
    std::string subject, sender;
    double date = 0;
    // The position counts: Add binds element k to parameter Fk and withFlag in the first test maps
    // the same k to a search field, so a reordering here has to be made in both places.
    int flags[7] = {0, 0, 0, 0, 0, 0, 0};  // Complete, IsAvailable, IsRead, IsNew, Retrieved, IsQueued, IsSaved
    // Decides the side a row falls on in Expected: zero for the ordinary scopes, anything else for
    // the trash.
    int deleted = 0;
    int folder = 0;
};

// The mixed capitals are deliberate, as searches are typed in another case than the stored word.
// Fixture combines two of these per subject and the pairs repeat after 64 rows, so a pair turns up
// several times among the 300.
const char* const kWords[] = {"Linux", "kernel", "holiday", "photos", "Backup", "release", "notes", "music"};
// One name holds a letter beyond ASCII and two entries have no display name, which gives the
// sender searches both forms to read.
const char* const kSenders[] = {"Anna <anna@example.org>", "bob@example.net", "Carl Ärmel <carl@example.com>",
                                "dora@example.org"};

// Builds 300 regular rows whose properties follow from the index, then ten special ones with
// awkward subjects. Row i stands at position i of the result, which later tests use to reach a row
// such as <m1@x> as rows_[1]. Row 10, for example, becomes "holiday kernel part 10" in workgroup
// 2, newsgroup 21, dated 45010.375.
std::vector<Row> Fixture() {
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        Row r;
        r.ref = "<m" + std::to_string(i) + "@x>";
        r.wg = 1 + i % 3;
        // Dividing by 3 first lets the newsgroup alternate within a workgroup: rows 1, 4 and 7 are
        // all in workgroup 2 and go to 20, 21 and 20.
        r.ng = 10 * r.wg + (i / 3) % 2;
        r.subject = std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " part " + std::to_string(i);
        r.sender = kSenders[(i / 5) % 4];
        // Whole days run from 45000 to 45019, and the eighths add a time of day up to 0.75. Those
        // fractions are what shows whether a date bound takes in the whole day.
        r.date = 45000 + (i % 20) + (i % 7) / 8.0;
        // The flags are the low seven bits of the index, so neighbouring rows differ and both
        // values of a flag are common. Row 10 is binary 0001010, which sets elements 1 and 3,
        // IsAvailable and IsNew.
        for (int k = 0; k < 7; ++k)
            r.flags[k] = (i >> k) & 1;
        // Deletes nine rows: 0, 37, 74 and so on up to 296.
        r.deleted = i % 37 == 0 ? 1 : 0;
        // Puts a few rows, such as 5 and 46, into a folder. Expected pays no attention to the
        // folder, so a search has to return these rows like the others.
        r.folder = i % 41 == 5 ? 7 : 0;
        rows.push_back(r);
    }
    // Adds a row that differs from its siblings in little but the subject. The flags stay zero,
    // and the date 45030 is later than any regular row, so an upper date bound inside the regular
    // range leaves these out.
    auto special = [&](std::string ref, std::string subject, int wg = 1) {
        Row r;
        r.ref = std::move(ref);
        r.wg = wg;
        r.ng = 10 * wg;
        r.subject = std::move(subject);
        r.sender = "special@example.org";
        r.date = 45030;
        rows.push_back(r);
    };
    // With the next row this shows whether the percent sign is taken literally: as a LIKE
    // wildcard, "100%" would find "1000 free" as well.
    special("<s1@x>", "100% free");
    special("<s2@x>", "1000 free");
    special("<s3@x>", "file_name.rar");
    special("<s4@x>", "filename.rar");
    special("<s5@x>", "it's a 'quote'");
    // The partner of the row after it: if the backslash were swallowed as an escape character, a
    // search for "C:\path" would look for "C:path" and find that row instead.
    special("<s6@x>", "C:\\path\\to", 2);
    special("<s7@x>", "C:pathto", 2);
    special("<s8@x>", "ÄRGER mit Öl", 3);
    // Holds the exclamation mark, which LikeContains uses as its escape character. Left unescaped
    // in a pattern, "w!b" would look for "wb" and miss this row.
    special("<s9@x>", "Wow!Bang", 3);
    special("<s10@x>", "ПРИВЕТ мир", 3);
    return rows;
}

// Lowers ASCII letters; under the default C locale the bytes of longer UTF-8 letters stay as they
// are. Predicates built on it must therefore spell such letters in the stored case, as the "Ärmel"
// one does.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives each test a database holding the rows of Fixture, on the engine named by GetParam. The
// usual pattern is to let Run fetch the references through the search and compare them with
// Expected, which filters rows_ in plain C++ without any SQL.
class HeaderSearchTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal failure in the base class returns from its SetUp alone, so without this check
        // the inserts below would go on against a database that may not be there.
        if (HasFatalFailure())
            return;
        Exec("delete from gsdata");
        // The scope test compares the complete list of workgroups, so any row already present
        // would show up in it.
        Exec("delete from workgroups");
        for (int wg = 1; wg <= 3; ++wg) {
            Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (" +
                 std::to_string(wg) + ", 'wg" + std::to_string(wg) + "', 0, '', 0)");
            // The same two newsgroup numbers Fixture hands out for this workgroup, 20 and 21 for
            // workgroup 2, so that the scopes searched really exist as subscriptions.
            for (int ng : {10 * wg, 10 * wg + 1}) {
                Query q(*conn);
                q.SQL.Add("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry, MessageLow, MessageHigh,");
                q.SQL.Add("LastHeader, LastMessageID, HideShow) values (:W, :N, 7, '0', '0', '0', '', '')");
                q.ParamByName("W").SetInt(wg);
                q.ParamByName("N").SetInt(ng);
                q.ExecSQL();
            }
        }
        rows_ = Fixture();
        // One transaction around the 310 inserts, which otherwise would be committed one by one, a
        // slow business on an engine that syncs at each commit.
        conn->StartTransaction();
        for (const Row& r : rows_)
            Add(r);
        conn->Commit();
    }

    // Stores one row. It neither starts a transaction nor touches rows_, so a test that adds rows
    // of its own lists the references it expects itself instead of calling Expected.
    void Add(const Row& r) {
        Query q(*conn);
        // The values F0 to F6 do not appear in numeric order, since the columns are in a different
        // order from Row::flags: IsRead takes F2, Retrieved F4, IsNew F3 and Complete F0. Subj is
        // used twice, for the thread subject and the subject.
        q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
        q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
        q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType, IsAvailable, IsQueued,");
        q.SQL.Add("IsSaved) values (:Ref, '1', :Subj, :F2, :WG, :NG, :Sender, :Subj, :Date, '', '100', :Folder, :Del,");
        q.SQL.Add(":F4, 0, 0, 0, :F3, 0, 0, :F0, 0, '', :F1, :F5, :F6)");
        q.ParamByName("Ref").SetString(r.ref);
        // Bound rather than pasted into the statement, so quotes, backslashes and percent signs
        // arrive in the table unchanged.
        q.ParamByName("Subj").SetString(r.subject);
        q.ParamByName("WG").SetInt(r.wg);
        q.ParamByName("NG").SetInt(r.ng);
        q.ParamByName("Sender").SetString(r.sender);
        q.ParamByName("Date").SetDateTime(r.date);
        q.ParamByName("Folder").SetInt(r.folder);
        q.ParamByName("Del").SetInt(r.deleted);
        for (int k = 0; k < 7; ++k)
            q.ParamByName("F" + std::to_string(k)).SetInt(r.flags[k]);
        q.ExecSQL();
    }

    // Picks references from the in-memory rows: pick decides about the search criteria, trash
    // about which side of the deleted flag is looked at. Predicates therefore need not mention
    // deletion. The list comes back sorted, ready to compare with what Run returns.
    std::vector<std::string> Expected(const std::function<bool(const Row&)>& pick, bool trash = false) const {
        std::vector<std::string> v;
        for (const Row& r : rows_)
            if ((r.deleted != 0) == trash && pick(r))
                v.push_back(r.ref);
        std::sort(v.begin(), v.end());
        return v;
    }

    // Checks that the search is accepted, runs it with default limits and returns the references
    // sorted. The sorting hides the order in which the search delivered them, so tests about order
    // call RunHeaderSearch directly.
    std::vector<std::string> Run(const GlobalSearch& s, SearchOutcome* outcome = nullptr) {
        EXPECT_EQ(CheckSearch(s), "");
        SearchOutcome o = RunHeaderSearch(*conn, s);
        std::sort(o.Refs.begin(), o.Refs.end());
        // The copy is taken after the sort, so the caller's outcome holds the references in sorted
        // order too, together with the counters.
        if (outcome)
            *outcome = o;
        return o.Refs;
    }

    std::vector<Row> rows_;
};

// Shorthand for a search by text alone; scope, flags and dates keep the defaults of GlobalSearch.
GlobalSearch Text(std::string text, int type = stSubject, bool regex = false) {
    GlobalSearch s;
    s.SearchText = std::move(text);
    s.SearchType = type;
    s.RegularExp = regex;
    return s;
}

bool Has(const std::string& hay, const std::string& needle) { return Lower(hay).find(Lower(needle)) != std::string::npos; }

// Runs a table of searches, each paired with a predicate that states its meaning in C++. The last
// fourteen entries are generated, a yes and a no for each of the seven flags.
TEST_P(HeaderSearchTest, EachFieldAloneAndTogetherPicksTheRowsOfAnIndependentFilter) {
    struct Case {
        const char* name;
        GlobalSearch search;
        std::function<bool(const Row&)> pick;
    };
    auto withFlag = [](int k, int v) {
        GlobalSearch s;
        // Lists the search fields in the order of Row::flags, so one index k sets the field here
        // and reads the matching flag in the predicate.
        int* f[] = {&s.Complete, &s.Available, &s.IsRead, &s.IsNew, &s.Retrieved, &s.IsQueued, &s.IsSaved};
        *f[k] = v;
        return s;
    };
    // The option takes whole days, whatever time the given date carries. On or after 45015.9
    // expects rows from 45015 on, and on or before 45003.0 expects row 3, dated 45003.375.
    auto dated = [](int option, double date) {
        GlobalSearch s;
        s.DateOption = option;
        s.SearchDate = date;
        return s;
    };
    auto scoped = [](int wg, int ng) {
        GlobalSearch s;
        s.WorkgroupID = wg;
        s.NewsgroupID = ng;
        return s;
    };
    // Row 10 shows what the combination has to get right: it is "holiday kernel part 10" in
    // workgroup 2, unread, and dated 45010.375. That is earlier than the 45010.7 asked for but on
    // the same day, so it is expected.
    GlobalSearch combo = Text("KERNEL", stSubject);
    combo.WorkgroupID = 2;
    combo.IsRead = ffNo;
    combo.DateOption = doOnOrAfter;
    combo.SearchDate = 45010.7;
    // An expression together with a flag and an upper date. Row 24 passes: "Linux photos part 24"
    // starts with one of the words, bit 4 of 24 is set for Retrieved, and 45004.375 lies before
    // 45006.
    GlobalSearch comboRegex = Text("^(linux|music) ", stSubject, true);
    comboRegex.Retrieved = ffYes;
    comboRegex.DateOption = doOnOrBefore;
    comboRegex.SearchDate = 45005.2;

    // In plain text a space offers alternatives, a plus demands a word, a minus rules one out, and
    // quotes make one literal phrase. Matching is by substring, so the phrase "notes part 1" also
    // finds "notes part 112". The expression ending in a dollar sign is narrower: it takes parts
    // 10 to 29 and leaves out 100 and above.
    std::vector<Case> cases = {
        {"subject word any case", Text("HoLiDaY"), [](const Row& r) { return Has(r.subject, "holiday"); }},
        {"subject misses sender", Text("anna"), [](const Row&) { return false; }},
        {"sender", Text("ANNA", stSender), [](const Row& r) { return Has(r.sender, "anna"); }},
        {"subject or sender", Text("example.net", stSubjectOrSender),
         [](const Row& r) { return Has(r.subject, "example.net") || Has(r.sender, "example.net"); }},
        {"message-id", Text("<m12@", stMessageID), [](const Row& r) { return r.ref == "<m12@x>"; }},
        {"two alternatives", Text("photos music"),
         [](const Row& r) { return Has(r.subject, "photos") || Has(r.subject, "music"); }},
        {"must and must not", Text("linux+kernel-backup"),
         [](const Row& r) { return Has(r.subject, "linux") && Has(r.subject, "kernel") && !Has(r.subject, "backup"); }},
        {"phrase", Text("\"notes part 1\""), [](const Row& r) { return Has(r.subject, "notes part 1"); }},
        {"word then a missing word", Text("kernel-backup"),
         [](const Row& r) { return Has(r.subject, "kernel") && !Has(r.subject, "backup"); }},
        {"phrase holding + and -", Text("\"Linux+kernel-x\""), [](const Row&) { return false; }},
        {"utf-8 any case", Text("ärger"), [](const Row& r) { return r.ref == "<s8@x>"; }},
        {"cyrillic any case", Text("привет"), [](const Row& r) { return r.ref == "<s10@x>"; }},
        {"utf-8 sender", Text("ärmel", stSender), [](const Row& r) { return Has(r.sender, "Ärmel"); }},
        {"regex", Text("part (1|2)[0-9]$", stSubject, true),
         [](const Row& r) { return std::regex_search(r.subject, std::regex("part (1|2)[0-9]$")); }},
        {"regex caseless on sender", Text("^ANNA", stSender, true),
         [](const Row& r) { return r.sender.rfind("Anna", 0) == 0; }},
        {"on or after", dated(doOnOrAfter, 45015.9), [](const Row& r) { return r.date >= 45015; }},
        {"on or before", dated(doOnOrBefore, 45003.0), [](const Row& r) { return r.date < 45004; }},
        {"workgroup", scoped(2, 0), [](const Row& r) { return r.wg == 2; }},
        {"subscription", scoped(3, 31), [](const Row& r) { return r.wg == 3 && r.ng == 31; }},
        {"combined", combo,
         [](const Row& r) { return r.wg == 2 && Has(r.subject, "kernel") && !r.flags[2] && r.date >= 45010; }},
        {"combined regex", comboRegex,
         [](const Row& r) {
             return std::regex_search(r.subject, std::regex("^(linux|music) ", std::regex::icase)) && r.flags[4] &&
                    r.date < 45006;
         }},
    };
    for (int k = 0; k < 7; ++k) {
        // k is captured by value, because the predicate runs in the loop further down, when this
        // loop's variable is gone.
        cases.push_back({"flag yes", withFlag(k, ffYes), [k](const Row& r) { return r.flags[k] != 0; }});
        cases.push_back({"flag no", withFlag(k, ffNo), [k](const Row& r) { return r.flags[k] == 0; }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = Expected(c.pick);
        EXPECT_EQ(Run(c.search), expected);
        // A case that picks nothing (or everything) would prove little.
        if (std::string(c.name) != "subject misses sender" && std::string(c.name) != "phrase holding + and -") {
            // Counted against all rows, deleted ones included.
            EXPECT_TRUE(!expected.empty() && expected.size() < rows_.size());
        }
    }
}

// Pairs a text with the single row that holds it literally. A lone "%" or "_" is the sharpest
// case, since as a wildcard it would find nearly every row. The phrase ending in a backslash shows
// that a backslash does not escape the closing quote.
TEST_P(HeaderSearchTest, SqlWildcardsQuotesAndBackslashesMatchThemselves) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"100%", {"<s1@x>"}},          {"file_name", {"<s3@x>"}},   {"it's", {"<s5@x>"}},
        {"'quote'", {"<s5@x>"}},       {"C:\\path", {"<s6@x>"}},    {"\\", {"<s6@x>"}},
        {"w!b", {"<s9@x>"}},           {"%", {"<s1@x>"}},           {"_", {"<s3@x>"}},
        {"\"100% free\"", {"<s1@x>"}}, {"\"0 FREE\"", {"<s2@x>"}},  {"\"file_name.\"", {"<s3@x>"}},
        {"\"it's a 'q\"", {"<s5@x>"}}, {"\"c:\\path\\\"", {"<s6@x>"}}, {"\"w!bang\"", {"<s9@x>"}},
    };
    for (const auto& [text, refs] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Run(Text(text)), refs);
    }
}

// Every regular subject holds "part", so in the trash scope the text filters nothing and the nine
// deleted rows must come back. The second half searches without a scope and looks for those same
// rows, which must be absent.
TEST_P(HeaderSearchTest, TrashHoldsOnlyDeletedRowsAndOtherScopesNone) {
    GlobalSearch trash = Text("part");
    trash.NewsgroupID = kTrashScopeNewsgroup;
    EXPECT_EQ(Run(trash), Expected([](const Row&) { return true; }, true));
    const auto all = Run(Text("part"));
    for (const Row& r : rows_)
        if (r.deleted) {
            // A binary search is allowed here because Run returns its references sorted.
            EXPECT_FALSE(std::binary_search(all.begin(), all.end(), r.ref)) << r.ref;
        }
}

TEST_P(HeaderSearchTest, ARegexAtItsLimitCountsAsNoMatchAndIsCounted) {
    // Nested quantifiers on a subject that almost matches: exponential
    // work on that one row, which gives up; every other row is searched.
    SearchOutcome o;
    // Forty x and an exclamation mark can be split among the nested groups in about 2 to the 39th
    // ways, all of which fail at the dollar sign. The second alternative gives the other rows
    // something to match, so the test sees that the scan carried on.
    GlobalSearch heavy = Text("^(x+)+$|^linux kernel", stSubject, true);
    Exec("update wgheaders set Subject='" + std::string(40, 'x') + "!' where MessageRef='<m1@x>'");
    // Keeps the in-memory copy in step with the update above; rows_[1] is <m1@x>.
    rows_[1].subject = std::string(40, 'x') + "!";
    // The check for a leading L stands in for the anchor in the expression. It picks rows 8, 72,
    // 136, 200 and 264.
    EXPECT_EQ(Run(heavy, &o), Expected([](const Row& r) { return Has(r.subject, "linux kernel") && r.subject[0] == 'L'; }));
    EXPECT_EQ(o.LimitSkipped, 1u);
}

TEST_P(HeaderSearchTest, CancelAndResultCapStopTheScan) {
    // Set before the search begins, so the expected result is exact: cancelled, with no references
    // at all.
    std::atomic<bool> cancel{true};
    SearchOutcome o = RunHeaderSearch(*conn, Text("part"), &cancel);
    EXPECT_TRUE(o.Cancelled);
    EXPECT_TRUE(o.Refs.empty());
    // Far more than five rows hold "part", so the search has to stop at the cap and report that it
    // did.
    o = RunHeaderSearch(*conn, Text("part"), nullptr, 5);
    EXPECT_TRUE(o.Truncated);
    EXPECT_EQ(o.Refs.size(), 5u);
}

// Letters of every script match in either case, as Unicode folds them:
// final sigma, accented capitals, letters of three bytes, "ß" and "ss", the
// Turkish dotted and dotless i, whether the word is typed with letters
// beyond ASCII or in ASCII alone; a subject in Windows-1252 bytes is found
// by its ASCII letters as before. Read by one session in one page and by
// several in small pages.
TEST_P(HeaderSearchTest, LettersOfEveryScriptMatchInEitherCase) {
    struct Subject {
        const char* ref;
        std::string subject;
        std::string sender = "special@example.org";
    };
    // In the last subject the sharp s is written in octal because a hexadecimal escape would go on
    // and take the following "e" as another digit. That row must not turn up for "strasse": a lone
    // 0xDF byte is not the UTF-8 form of the letter.
    const std::vector<Subject> subjects = {
        {"<sofos-upper@x>", "Ο ΣΟΦΟΣ ΛΈΕΙ ΌΤΑΝ"},
        {"<sofos-lower@x>", "ο σοφος λέει όταν"},
        {"<ro@x>", "ȘTIRI DIN ȚARĂ"},
        {"<uk@x>", "ҐАНОК І ҐРАТИ"},
        {"<vi@x>", "TIẾNG VIỆT CÓ DẤU"},
        {"<hy@x>", "ՀԱՅԱՍՏԱՆ ԵՎ ԵՐԵՎԱՆ"},
        {"<tr@x>", "İSTANBUL'DA IŞIK"},
        {"<strasse-upper@x>", "DIE STRASSE"},
        {"<strasse-sharp@x>", "die Straße", "Łukasz Żółw <lz@example.org>"},
        {"<cp1252@x>", "CAF\xC9 im Stra\337e"},  // Windows-1252 bytes, not UTF-8
    };
    for (const Subject& sub : subjects) {
        Row r;
        r.ref = sub.ref;
        r.wg = 3;
        r.ng = 30;
        r.subject = sub.subject;
        r.sender = sub.sender;
        r.date = 45030;
        Add(r);
    }
    struct Case {
        GlobalSearch search;
        std::vector<std::string> found;
    };
    // Both spellings must be found whichever one is typed, so the cases below share one list for
    // the two rows.
    const std::vector<std::string> sofos = {"<sofos-lower@x>", "<sofos-upper@x>"};
    const std::vector<std::string> strasse = {"<strasse-sharp@x>", "<strasse-upper@x>"};
    // The excluding case finds nothing because its one candidate, the Ukrainian row, holds both
    // words. "café" misses the Windows-1252 row because the typed letter is the bytes C3 A9 while
    // the row stores C9.
    const std::vector<Case> cases = {
        {Text("σοφος"), sofos},
        {Text("ΣΟΦΟΣ"), sofos},
        {Text("ΌΤΑΝ"), sofos},
        {Text("\"σοφος λέει\""), sofos},
        {Text("știri+țară"), {"<ro@x>"}},
        {Text("ґанок-ґрати"), {}},
        {Text("ґрати"), {"<uk@x>"}},
        {Text("\"tiếng việt có dấu\""), {"<vi@x>"}},
        {Text("հայաստան+երեվան"), {"<hy@x>"}},
        {Text("istanbul"), {"<tr@x>"}},
        {Text("IŞIK"), {"<tr@x>"}},
        {Text("ışık"), {"<tr@x>"}},
        {Text("İstanbul'da"), {"<tr@x>"}},
        {Text("STRASSE"), strasse},
        {Text("straße"), strasse},
        {Text("STRAẞE"), strasse},
        {Text("\"die strasse\""), strasse},
        {Text("caf"), {"<cp1252@x>"}},
        {Text("café"), {}},  // the stored bytes are compared, as before
        {Text("ŻÓŁW", stSender), {"<strasse-sharp@x>"}},
        {Text("łukasz", stSubjectOrSender), {"<strasse-sharp@x>"}},
        {Text("STRASSE", stSubjectOrSender), strasse},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = c.found;
        std::sort(expected.begin(), expected.end());
        for (const std::size_t sessions : {std::size_t(1), std::size_t(3)}) {
            SCOPED_TRACE(c.search.SearchText + ", " + std::to_string(sessions) + " session(s)");
            ASSERT_EQ(CheckSearch(c.search), "");
            // One session runs with page size 0, three sessions with pages of 3 rows. The 0 after
            // the null cancel pointer is the result cap and here means no cap, as the full lists
            // are expected.
            SearchOutcome o = RunHeaderSearch(*conn, c.search, nullptr, 0, sessions == 1 ? 0 : 3, sessions);
            std::sort(o.Refs.begin(), o.Refs.end());
            EXPECT_EQ(o.Refs, expected);
        }
    }
}

// An ASCII text reaches a row through a letter beyond ASCII only where
// that letter folds to ASCII letters (Python's str.casefold names them, the
// Turkish rule adds the combining dot above after an "i"): each such row is
// found, and rows in other scripts, which LIKE rules out, are not read.
TEST_P(HeaderSearchTest, AnAsciiTextReadsOnlyTheRowsItsLettersCanFoldFrom) {
    // The script uses single quotes throughout because it is passed to the shell inside double
    // quotes. The backslashes are doubled for C++ so that Python receives its own escapes. The two
    // replacements apply the Turkish rule, so "İ", which folds to an "i" and a combining dot, ends
    // up as a plain "i".
    const char* script = "import sys\n"
                         "for cp in range(0x80, 0x20000):\n"
                         "    f = chr(cp).casefold()\n"
                         "    if any(c.isascii() and c.isalpha() for c in f):\n"
                         "        f = f.replace('\\u0131', 'i').replace('i\\u0307', 'i')\n"
                         "        sys.stdout.write('%x %s\\n' % (cp, f.encode('utf-8').hex()))\n";
    FILE* p = popen(("python3 -c \"" + std::string(script) + "\"").c_str(), "r");
    // Fails when no process or pipe could be made. A missing python3 still yields a pipe, as the
    // shell does start, and is noticed through the exit status from pclose.
    ASSERT_NE(p, nullptr);
    // Turns pairs of hexadecimal digits back into bytes; "7373" becomes "ss".
    auto unhex = [](const std::string& h) {
        std::string o;
        for (std::size_t i = 0; i + 1 < h.size(); i += 2)
            o += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return o;
    };
    // Encodes in two or three bytes, enough for code points below 0x10000, where the letters named
    // further down lie. "ß", 0xDF, becomes C3 9F, and the Kelvin sign, 0x212A, becomes E2 84 AA.
    auto utf8 = [](char32_t cp) {
        if (cp < 0x800)
            return std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        return std::string{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    };
    struct Folded {
        std::string ref, subject, fold;  // the subject as Python folds it
    };
    std::vector<Folded> folded;
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
        unsigned cp = 0;
        char hex[96] = {};
        // The width of 95 leaves room for the terminator in the 96 bytes of hex.
        ASSERT_EQ(std::sscanf(line, "%x %95s", &cp, hex), 2) << line;
        folded.push_back({"<fold-" + std::to_string(cp) + "@x>", "xq" + utf8(cp) + "qz", "xq" + unhex(hex) + "qz"});
    }
    // Zero means that the script ran to its end; otherwise the list could be cut short without a
    // sign.
    ASSERT_EQ(pclose(p), 0);
    // ß, İ, ŉ, ſ, ǰ, ẖ to ẚ, ẞ, the Kelvin sign and the ligatures ﬀ to ﬆ (Unicode 14).
    EXPECT_GE(folded.size(), 19u);
    // Added by hand because "ı" folds to itself in Python and so fails the script's test for an
    // ASCII letter. The next entry is an "i" followed by the combining dot, which is two
    // characters and so never seen by a loop over single ones.
    folded.push_back({"<fold-dotless@x>", "xq\xC4\xB1qz", "xqiqz"});
    folded.push_back({"<fold-dot-above@x>", "xqi\xCC\x87qz", "xqiqz"});
    // More than the 21 rows the list holds with the 19 letters named above, so a search that also
    // read these would break the bound on RowsRead.
    const std::size_t kOtherScripts = 40;
    conn->StartTransaction();
    for (const Folded& f : folded) {
        Row r;
        r.ref = f.ref;
        r.subject = f.subject;
        r.sender = "fold@example.org";
        r.date = 45030;
        Add(r);
    }
    // Cyrillic, an en dash, Latin letters with accents, curly quotes.
    for (std::size_t i = 0; i < kOtherScripts; ++i) {
        Row r;
        r.ref = "<other-" + std::to_string(i) + "@x>";
        r.subject = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8 \xE2\x80\x93 caf\xC3\xA9 \xE2\x80\x9C" +
                    std::to_string(i) + "\xE2\x80\x9D";
        r.sender = "other@example.org";
        r.date = 45030;
        Add(r);
    }
    conn->Commit();
    for (const Folded& f : folded) {
        // The ASCII letters the letter folds to, with the ASCII beside them.
        const std::string inner = f.fold.substr(2, f.fold.size() - 4);
        // Always found, as the script prints just the letters whose folding has an ASCII letter
        // and the two added entries fold to "i".
        const std::size_t lead = inner.find_first_of("abcdefghijklmnopqrstuvwxyz");
        const std::size_t run = inner.find_first_not_of("abcdefghijklmnopqrstuvwxyz", lead);
        const std::string letters = inner.substr(lead, run == std::string::npos ? std::string::npos : run - lead);
        // Neighbours are added only where they touch the letters, so that the text stays ASCII.
        // "ß" gives "XQssQZ". "ŉ" folds to an apostrophe letter and "n", so the front is dropped
        // and the text is "nQZ". "ẖ" folds to "h" and a combining mark, so the end is dropped and
        // it is "XQh".
        std::string text = lead == 0 ? "XQ" + letters : letters;
        if (run == std::string::npos)
            text += "QZ";
        std::vector<std::string> expected;
        // Other letters may share a folding, and their rows are expected as well: the text made
        // from "ß" must also find the row with "ẞ".
        for (const Folded& g : folded)
            if (g.fold.find(Lower(text)) != std::string::npos)
                expected.push_back(g.ref);
        std::sort(expected.begin(), expected.end());
        for (const std::size_t sessions : {std::size_t(1), std::size_t(3)}) {
            SCOPED_TRACE(f.subject + " by " + text + ", " + std::to_string(sessions) + " session(s)");
            ASSERT_EQ(CheckSearch(Text(text)), "");
            SearchOutcome o = RunHeaderSearch(*conn, Text(text), nullptr, 0, sessions == 1 ? 0 : 3, sessions);
            std::sort(o.Refs.begin(), o.Refs.end());
            EXPECT_EQ(o.Refs, expected);
            // SQL Server's collation leaves it no test for the letters: it
            // reads every row.
            if (GetParam() != Engine::MSSQL) {
                // Rows may be read without matching, but no more than the rows made for this test.
                EXPECT_LE(o.RowsRead, folded.size());
            }
        }
    }
}

// Compares one read with pages of 1, 7 and 100 rows. A page of one puts a page border between any
// two rows, where a wrong starting point for the next page would lose a row or return it twice.
TEST_P(HeaderSearchTest, SmallPagesFindWhatOneReadFinds) {
    // MariaDB reads in pages; the other engines ignore the page size.
    GlobalSearch trash = Text("part");
    trash.NewsgroupID = kTrashScopeNewsgroup;
    GlobalSearch scoped = Text("kernel");
    scoped.WorkgroupID = 2;
    for (const GlobalSearch& s : {Text("holiday"), Text("^Linux k", stSubject, true), Text("anna", stSender),
                                  GlobalSearch{}, trash, scoped}) {
        SCOPED_TRACE(s.SearchText);
        const auto whole = Run(s);
        for (std::size_t page : {1u, 7u, 100u}) {
            SearchOutcome o = RunHeaderSearch(*conn, s, nullptr, 0, page);
            std::sort(o.Refs.begin(), o.Refs.end());
            EXPECT_EQ(o.Refs, whole) << page;
        }
    }
    // 15 is not a multiple of 4, so the search cannot rely on a page ending just where the cap is
    // reached.
    SearchOutcome capped = RunHeaderSearch(*conn, Text("part"), nullptr, 15, 4);
    EXPECT_TRUE(capped.Truncated);
    EXPECT_EQ(capped.Refs.size(), 15u);
}

TEST_P(HeaderSearchTest, PartsSearchedBySeveralSessionsJoinInTheTablesOrder) {
    // The order a scan reads: the rowids on SQLite, the key on MariaDB.
    std::vector<std::string> tableOrder;
    {
        Query q(*conn);
        q.SQL.Add(GetParam() == Engine::MySQL ? "select MessageRef from wgheaders order by MessageRef"
                                              : "select MessageRef from wgheaders order by rowid");
        for (q.Open(); !q.Eof(); q.Next())
            tableOrder.push_back(q.Fields(0).AsString());
        q.Close();
    }
    // A mix of shapes: a date bound, flags, workgroup and subscription scopes, an expression, a
    // scope without text and no condition at all, so that the division into parts is tried with
    // different conditions.
    GlobalSearch dated = Text("free");
    dated.DateOption = doOnOrAfter;
    dated.SearchDate = 45010;
    GlobalSearch flagged = Text("part", stSubjectOrSender);
    flagged.IsRead = ffNo;
    flagged.Complete = ffYes;
    GlobalSearch group = Text("linux");
    group.WorkgroupID = 2;
    GlobalSearch subscription = Text("");
    subscription.WorkgroupID = 3;
    subscription.NewsgroupID = 31;
    const std::vector<GlobalSearch> searches = {Text("part"),          Text("\"kernel part\""), Text("anna", stSender),
                                                Text("kernel.*7$", stSubject, true), dated, flagged, group,
                                                subscription,         GlobalSearch{}};
    for (const GlobalSearch& s : searches) {
        SCOPED_TRACE(s.SearchText + " scope " + std::to_string(s.WorkgroupID) + "/" + std::to_string(s.NewsgroupID));
        const SearchOutcome one = RunHeaderSearch(*conn, s, nullptr, 0, 0, 1);
        // Equal empty lists would prove nothing about the order.
        ASSERT_FALSE(one.Refs.empty());
        std::vector<std::string> inOrder;
        // Walks the table order and keeps what the search found. The result is compared unsorted,
        // so the order of one.Refs itself is under test.
        for (const std::string& ref : tableOrder)
            if (std::find(one.Refs.begin(), one.Refs.end(), ref) != one.Refs.end())
                inOrder.push_back(ref);
        EXPECT_EQ(one.Refs, inOrder);
        for (std::size_t sessions : {2u, 3u, 5u}) {
            for (std::size_t page : {0u, 9u}) {
                // The parts must join to the same list in the same order. Equal RowsRead adds that
                // rows at the borders between parts are neither skipped nor read by two sessions.
                const SearchOutcome parted = RunHeaderSearch(*conn, s, nullptr, 0, page, sessions);
                EXPECT_EQ(parted.Refs, one.Refs) << sessions << " sessions, page " << page;
                EXPECT_EQ(parted.RowsRead, one.RowsRead) << sessions << " sessions, page " << page;
            }
        }
    }
    // Sessions kept from one search serve the next, also one that needs
    // fewer or more of them.
    SearchSessions keep;
    const std::vector<std::string> all = RunHeaderSearch(*conn, Text("part"), nullptr, 0, 0, 1).Refs;
    for (std::size_t sessions : {3u, 3u, 2u, 4u}) {
        EXPECT_EQ(RunHeaderSearch(*conn, Text("part"), nullptr, 0, 0, sessions, &keep).Refs, all) << sessions;
        // The connection passed in counts as one session, so three sessions keep two. The run with
        // two needs one yet leaves both in place, and the run with four raises the number to
        // three. The SQL Server case keeps none.
        EXPECT_EQ(keep.Sessions.size(), GetParam() == Engine::MSSQL ? 0u : std::max<std::size_t>(sessions - 1, 2u));
    }
    // Both lists are compared unsorted, so the kept sessions must preserve the order as well.
    EXPECT_EQ(RunHeaderSearch(*conn, Text("^linux", stSubject, true), nullptr, 0, 0, 0, &keep).Refs,
              RunHeaderSearch(*conn, Text("^linux", stSubject, true)).Refs);
    // Sessions kept for another database are not used: one whose headers
    // hold no "part" finds nothing, however many sessions read it.
    if (GetParam() != Engine::MSSQL) {
        test::TestDatabase other(GetParam(), "other");
        ASSERT_TRUE(other.Ok());
        auto otherConn = other.Open("other");
        ASSERT_TRUE(test::BuildSchema(*otherConn));
        for (int i = 0; i < 9; ++i)
            otherConn->ExecRaw(
                "insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID, "
                "Sender, Subject, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep, IsCorrupt, "
                "IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values ('<o" + std::to_string(i) +
                "@x>', '1', 'other', 0, 1, 10, 'other', 'other', '', '1', 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, '')");
        // Of now names the new connection while the kept sessions still come from the first
        // database, so a comparison of Of alone would let them through. A session used by mistake
        // would give itself away, because the first database has many subjects with "part".
        keep.Of = otherConn.get();
        EXPECT_TRUE(RunHeaderSearch(*otherConn, Text("part"), nullptr, 0, 0, 3, &keep).Refs.empty());
        // Two again, one fewer than the three sessions asked for.
        EXPECT_EQ(keep.Sessions.size(), 2u);
    }
    // The same check as for one session, now with the flag having to stop all three.
    std::atomic<bool> cancel{true};
    const SearchOutcome stopped = RunHeaderSearch(*conn, Text("part"), &cancel, 0, 0, 3);
    EXPECT_TRUE(stopped.Cancelled);
    EXPECT_TRUE(stopped.Refs.empty());
}

// Follows two searches through save, load, rename, change and delete. The list comes back ordered
// by description, which is why the positions 0 and 1 can be relied on below.
TEST_P(HeaderSearchTest, SavedSearchesRoundTripRenameDeleteAndRun) {
    GlobalSearch a = Text("kernel", stSubjectOrSender);
    // A quote, a backslash and a percent sign, which have to come back unchanged.
    a.Description = "Kernel 'posts' \\ 100%";
    a.IsRead = ffNo;
    a.Available = ffYes;
    a.DateOption = doOnOrAfter;
    a.SearchDate = 45010;
    a.WorkgroupID = 2;
    a.NewsgroupID = 21;
    // The SQL Server stand-in's driver writes a date-time into SQLite as
    // text and reads it back as a number: the date is left out there.
    const bool dates = GetParam() != Engine::MSSQL;
    if (!dates)
        a.DateOption = doAnyDate;
    // The new row's number is written into the object passed in, and the later calls on this
    // search need it.
    SaveSearch(*conn, a);
    ASSERT_GT(a.SearchID, 0);
    GlobalSearch b = Text("^Linux", stSubject, true);
    b.Description = "A regex";
    SaveSearch(*conn, b);
    ASSERT_NE(a.SearchID, b.SearchID);

    auto saved = LoadSavedSearches(*conn);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].Description, "A regex");
    EXPECT_TRUE(saved[0].RegularExp);
    // A reference into saved, valid until the list is loaded again below; it is not used after
    // that.
    const GlobalSearch& r = saved[1];
    EXPECT_EQ(r.SearchID, a.SearchID);
    EXPECT_EQ(r.Description, a.Description);
    EXPECT_EQ(r.SearchText, "kernel");
    EXPECT_EQ(r.SearchType, stSubjectOrSender);
    EXPECT_EQ(r.IsRead, ffNo);
    EXPECT_EQ(r.Available, ffYes);
    EXPECT_EQ(r.Complete, ffEither);
    if (dates) {
        EXPECT_EQ(r.DateOption, doOnOrAfter);
        EXPECT_NEAR(r.SearchDate, 45010, 1e-6);
    }
    EXPECT_EQ(r.WorkgroupID, 2);
    EXPECT_EQ(r.NewsgroupID, 21);
    EXPECT_EQ(Run(r), Run(a));
    // Guards against two empty lists comparing equal. Row 10 meets every condition: it holds
    // "kernel", is in newsgroup 21 of workgroup 2, is available and unread, and is dated
    // 45010.375.
    EXPECT_FALSE(Run(r).empty());

    RenameSearch(*conn, a.SearchID, "Zed");
    b.SearchText = "^Music";
    // b already carries a number from its first save, so this changes the stored search and the
    // count stays at two.
    SaveSearch(*conn, b);
    saved = LoadSavedSearches(*conn);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].Description, "Zed");
    EXPECT_EQ(saved[0].SearchText, "^Music");
    DeleteSearch(*conn, b.SearchID);
    saved = LoadSavedSearches(*conn);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].SearchID, a.SearchID);
}

// Newsgroup 31 exists, but under workgroup 3, so the pair 2/31 counts as gone; so does workgroup
// 9, which was never made. No scope and the trash scope exist without a row of their own.
TEST_P(HeaderSearchTest, AScopeThatIsGoneWidensToAll) {
    GlobalSearch s = Text("kernel");
    struct Case {
        int wg, ng;
        bool exists;
    };
    for (const Case& c : std::vector<Case>{{0, 0, true}, {2, 0, true}, {2, 21, true}, {2, 31, false}, {9, 0, false},
                                           {0, kTrashScopeNewsgroup, true}}) {
        s.WorkgroupID = c.wg;
        s.NewsgroupID = c.ng;
        EXPECT_EQ(SearchScopeExists(*conn, s), c.exists) << c.wg << "/" << c.ng;
    }
    s.WorkgroupID = 9;
    s.NewsgroupID = 0;
    // Workgroup 9 would find nothing, so the full set of "kernel" rows shows that the scope was
    // really cleared.
    ScopeToAll(s);
    EXPECT_EQ(Run(s), Expected([](const Row& r) { return Has(r.subject, "kernel"); }));
}

// The scope box: workgroups (not folders) with their subscriptions; a
// subscription whose row is gone shows its id.
TEST_P(HeaderSearchTest, ScopeRowsListWorkgroupsWithTheirSubscriptions) {
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values "
         "(4, 'folder', 1, '', 0), (5, 'empty', 0, '', 0), (6, 'imported', 0, '', 0)");
    Exec("update workgroups set WorkGroupID=0 where WorkGroupID=6");  // an insert of 0 numbers it on MariaDB
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'b.ten'), (1, 11, 'a.eleven'), "
         "(1, 21, 'c.twenty-one'), (1, 31, 'd.thirty-one')");
    std::vector<std::string> rows;
    for (const SearchScopeRow& r : SearchScopeRows(*conn))
        rows.push_back(std::to_string(r.WorkgroupID) + " " + r.Description +
                       (r.HasNewsgroup ? " " + std::to_string(r.NewsgroupID) + " " + r.GroupName : ""));
    // Workgroups are ordered by description, which puts "empty" before "wg1", and subscriptions by
    // name, which puts 11 before 10. Workgroup 5 has no subscriptions and still gets one row. The
    // folder and the workgroup numbered 0 are left out, and 20 and 30 have no newsgroup row, hence
    // "#20" and "#30".
    EXPECT_EQ(rows, (std::vector<std::string>{"5 empty", "1 wg1 11 a.eleven", "1 wg1 10 b.ten", "2 wg2 20 #20",
                                              "2 wg2 21 c.twenty-one", "3 wg3 30 #30", "3 wg3 31 d.thirty-one"}));
}

TEST_P(HeaderSearchTest, ResultsLoadAsAGlobalView) {
    if (GetParam() == Engine::MSSQL)
        GTEST_SKIP() << "the result table is a T-SQL temporary table; the SQL Server stand-in speaks SQLite";
    // Held through a shared pointer, so the list stays alive for the scope built from it and for
    // the loader's request.
    const auto refs = std::make_shared<const std::vector<std::string>>(Run(Text("holiday")));
    ASSERT_FALSE(refs->empty());
    const ListScope scope = SearchResultScope(refs);
    scope.Prepare(*conn);
    // A second fill replaces the first.
    scope.Prepare(*conn);
    EXPECT_EQ(CountHeaders(*conn, scope, {}), static_cast<std::int64_t>(refs->size()));

    // The loader's own connection fills its own table and reads the rows.
    auto loader = db->Open("listload");
    LoadRequest req;
    req.Scope = scope;
    req.SortKey = "DATE";
    req.HeaderCount = static_cast<std::int64_t>(refs->size());
    LoadResult result = RunGroupLoad(*loader, req);
    ASSERT_EQ(result.Error, "");
    std::vector<std::string> loaded;
    for (std::size_t i = 0; i < result.Rows.size(); ++i)
        loaded.emplace_back(result.Rows.MessageRef(i));
    // The rows arrive in date order, while refs was sorted by reference in Run.
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, *refs);

    // Trash results load too: the global view does not hide deleted rows.
    GlobalSearch trash;
    trash.NewsgroupID = kTrashScopeNewsgroup;
    const auto deleted = std::make_shared<const std::vector<std::string>>(Run(trash));
    ASSERT_FALSE(deleted->empty());
    // The same loader connection is used again, so this also loads a second result where its table
    // already held another.
    req.Scope = SearchResultScope(deleted);
    result = RunGroupLoad(*loader, req);
    EXPECT_EQ(result.Rows.size(), deleted->size());
}

// An expression that starts with fixed text can be answered from a range of the subject index, but
// an index sorts capitals apart from small letters. The two rows changed first spell "Linux" in
// other cases, and a range built for one spelling alone would miss them.
TEST_P(HeaderSearchTest, AnAnchoredSubjectExpressionReadsTheSubjectIndexAndFindsTheSame) {
    Exec("update wgheaders set Subject='LINUX KERNEL upper' where MessageRef='<m2@x>'");
    rows_[2].subject = "LINUX KERNEL upper";
    Exec("update wgheaders set Subject='lInUx mixed' where MessageRef='<m3@x>'");
    rows_[3].subject = "lInUx mixed";
    // Includes cases where the fixed text ends early, as in "^linu?x", where it holds LIKE
    // wildcards, and one whose second alternative is not anchored, so that no range may be used.
    const char* const patterns[] = {"^linux kernel",  "^LINUX",       "^Linux\\s+k",      "^linu?x",
                                    "^100% free",     "^file_name",   "^C:\\\\path",    "^it's a 'quote'",
                                    "^Lin+ux",        "^photos [a-m]", "^holiday photos part [0-9]+$",
                                    "^music|photos"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        // std::regex serves as the independent judge, so the patterns keep to syntax that it reads
        // the same way as the search does.
        const std::regex re(p, std::regex::icase);
        const auto expected = Expected([&](const Row& r) { return std::regex_search(r.subject, re); });
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Run(Text(p, stSubject, true)), expected);
    }
    if (GetParam() == Engine::ADS) {
        // The plan reads ranges of the Subject index, not every row.
        Query q(*conn);
        GlobalSearch s = Text("^linux kernel", stSubject, true);
        s.WorkgroupID = 2;
        s.IsRead = ffNo;
        s.DateOption = doOnOrAfter;
        q.SQL.Add("explain query plan " + HeaderSearchStatement(Engine::ADS, s));
        std::string all;
        // The fourth column of SQLite's query plan is its readable text, which names the index in
        // use.
        for (q.Open(); !q.Eof(); q.Next())
            all += q.Fields(3).AsString() + "\n";
        EXPECT_NE(all.find("Subject"), std::string::npos) << all;
    }
}

// Too short a prefix just means that more rows are read, while too long a one would lose matches,
// so in doubt it ends early. An optional or starred letter is dropped, as it may be missing, but
// "^ab+c" keeps the "b", which must occur once. An escaped sign counts as itself, and a letter
// beyond ASCII ends the prefix.
TEST(HeaderSearchCheck, TheLiteralPrefixOfAnExpression) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"^Linux kernel", "Linux kernel"}, {"Linux", ""},          {"^Linux\\d", "Linux"}, {"^ab?c", "a"},
        {"^ab*", "a"},                     {"^ab{2}", "a"},        {"^ab+c", "ab"},        {"^a.b", "a"},
        {"^a|b", ""},                      {"^(ab)", ""},          {"^a\\.b", "a.b"},      {"^a\\|b", "a|b"},
        {"^100% free_x", "100% free_x"},   {"^[ab]c", ""},         {"^\\Qab", ""},         {"^ab$", "ab"},
        {"^\xC3\x84rger", ""},           {"^", ""},
    };
    for (const auto& [pattern, prefix] : cases)
        EXPECT_EQ(RegexLiteralPrefix(pattern), prefix) << pattern;
}

TEST(HeaderSearchCheck, BadInputIsRefusedWithAReason) {
    GlobalSearch s;
    // A search without conditions is reported as unbounded, yet CheckSearch accepts it, so a
    // warning about it is up to the caller. One flag is enough to make it bounded.
    EXPECT_TRUE(SearchIsUnbounded(s));
    EXPECT_EQ(CheckSearch(s), "");
    s.IsNew = ffYes;
    EXPECT_FALSE(SearchIsUnbounded(s));
    s = Text(std::string(101, 'a'));
    EXPECT_NE(CheckSearch(s), "");
    s = Text("(unclosed", stSubject, true);
    EXPECT_NE(CheckSearch(s).find("not valid"), std::string::npos);
    // Empty text is fine for a plain search, as above, but is refused as an expression.
    s = Text("", stSubject, true);
    EXPECT_NE(CheckSearch(s), "");
    s = Text("x");
    s.SearchType = 7;
    EXPECT_NE(CheckSearch(s), "");
}

TEST(HeaderSearchCheck, FoldingAndLikePatterns) {
    // Folding can change the length, as "ß" becomes "ss". "×" lies among the capitals of Latin-1
    // without being a letter, and adding 0x20 to it would give "÷". A lone lead byte of a broken
    // UTF-8 sequence is passed on as it is.
    const std::vector<std::pair<std::string, std::string>> folds = {
        {"ABC xyz", "abc xyz"}, {"ÄÖÜß", "äöüss"}, {"ĀĄĆŁŽŸ", "āąćłžÿ"}, {"ΑΒΓΩ", "αβγω"},
        {"ЁЖЯ", "ёжя"},         {"\xC3", "\xC3"},  {"×", "×"},
    };
    for (const auto& [in, out] : folds)
        EXPECT_EQ(FoldSearchText(in), out) << in;
    // The exclamation mark is put before "%", "_" and itself. The quote and the backslash are left
    // alone, so a caller that pastes the pattern into a statement still has to quote it for the
    // engine.
    EXPECT_EQ(LikeContains("a%b_c!d'e\\"), "%a!%b!_c!!d'e\\%");
}

// MSSQL: the ODBC data layer (SQL Server's connection code) on the SQLite
// ODBC driver, the closest to SQL Server this machine has.
INSTANTIATE_TEST_SUITE_P(Engines, HeaderSearchTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
