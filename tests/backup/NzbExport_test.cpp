// The NZB export: the value encoding and the date, the walk over the
// message list, and files written from both engines, each validated by
// xmllint against the NZB 1.1 DTD and read back by Python's xml.etree and by
// the program's own NZB reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include <unistd.h>

#include "backup/CvpFormat.h"
#include "backup/NzbExport.h"
#include "messages/MessageList.h"
#include "engine/StatusFlags.h"
#include "schema/Schema108.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

#ifndef CVP_NZB_ETREE
// The default path is relative, so it holds only when the tests run from the top of the source
// tree. A build can define its own.
#define CVP_NZB_ETREE "tests/backup/nzb_etree.py"
#endif
#ifndef CVP_NZB_DTD
#define CVP_NZB_DTD "tests/backup/data/nzb-1.1.dtd"
#endif

namespace cvp {
namespace {

namespace fs = std::filesystem;

// The process time zone for the length of a test.
class ZoneScope {
public:
    // The old value is copied into a string, because setenv may invalidate the pointer getenv
    // returned. tzset then makes the C library take up the new zone.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // A variable that was not set is removed again rather than set to an empty text, which the C
    // library would treat as a zone setting of its own.
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// The input is plain text, not markup, so "&amp;" is escaped once more. Text that is not valid
// UTF-8 is read as Windows-1252: byte FC becomes C3 BC and byte 80 becomes E2 82 AC. Tab, CR and
// LF become character references, since an XML parser turns the bare characters into blanks inside
// an attribute. The literals around \x01 and \x1F are split because a hex escape would swallow the
// letters b and c.
TEST(NzbExportText, Encode) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"<a> & \"b\" 'c'", "&lt;a&gt; &amp; &#34;b&#34; &#39;c&#39;"},
        {"&amp;", "&amp;amp;"},
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},          // UTF-8 kept
        {"J\xFCrgen \x80", "J\xC3\xBCrgen \xE2\x82\xAC"},  // Windows-1252 read
        {"a\x01" "b\x1F" "c\x7F", "abc\x7F"},        // control bytes XML forbids dropped (DEL is allowed)
        {"a\tb\r\nc", "a&#9;b&#13;&#10;c"},
        {"\xEF\xBF\xBE", ""},                         // U+FFFE is no XML character
    };
    for (const Case& c : cases)
        EXPECT_EQ(NzbEncode(c.in), c.out) << c.in;
}

// The zone is fixed so that the result does not depend on the machine. Berlin is one hour ahead of
// UTC in winter and two in summer: 01:00 on 1 January 1970 gives 0, and 13:00 the next day is
// 12:00 UTC, 36 hours or 129600 seconds later.
TEST(NzbExportText, DateIsUtcOfTheStoredLocalTime) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        DateParts local;
        std::int64_t unix;
    } cases[] = {
        {{1970, 1, 1, 1, 0, 0}, 0},
        {{1970, 1, 2, 13, 0, 0}, 129600},
        {{2024, 7, 1, 14, 0, 0}, 1719835200},  // summer time: 12:00 UTC
        {{2024, 1, 15, 9, 30, 15}, 1705307415},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NzbDateTime(EncodeDateTime(c.local)), c.unix) << c.local.year << "-" << c.local.month;
}

// One row of a test tree, listed with parents before their children. Level is the depth, 0 for a
// root, and the flags text "DUMMY" marks a row that carries no message flags.
struct Row {
    const char* ref;
    const char* flags;
    int level;
    bool selected, expanded, hidden;
};

// Builds the tree from the levels alone. A row may be at most one level deeper than the row before
// it, or its parent comes out wrong.
MessageList Build(const std::vector<Row>& rows) {
    MessageList l;
    std::vector<std::int64_t> parents;
    for (const Row& r : rows) {
        MessageList::RowData d;
        d.MessageRef = r.ref;
        d.Subject = "s";
        d.Sender = "x";
        d.Dummy = std::string_view(r.flags) == "DUMMY";
        if (!d.Dummy)
            ParseFlags(r.flags, d.Flags);
        // parents[n] holds the last row seen at level n, and the resize drops what is as deep as
        // the new row or deeper. For levels 0, 1, 2, 1 the fourth row cuts the list to one entry
        // and so gets row 0 as its parent, not row 2.
        parents.resize(static_cast<std::size_t>(r.level));
        const std::int64_t parent = r.level == 0 ? -1 : parents[static_cast<std::size_t>(r.level - 1)];
        parents.push_back(static_cast<std::int64_t>(l.Append(d, parent)));
    }
    l.Finish();
    // The states are set after Finish, once the whole tree stands, by the same index as in the
    // input.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        l.SetSelected(i, rows[i].selected);
        l.SetExpanded(i, rows[i].expanded);
        l.SetHidden(i, rows[i].hidden);
    }
    return l;
}

// Collapsed row 0 stands for <a> and <a1>, and hidden <h> is left out. Article group 4 stands for
// <g1> and <g2> although it is expanded. Expanded message 7 stands for itself only, so <m1> stays
// out, and expanded container 9 adds nothing.
TEST(NzbExportWalk, CollapsedRowsAndArticleGroupsStandForTheirDescendants) {
    MessageList l = Build({{"thread", "DUMMY", 0, true, false, false},      // 0 collapsed thread
                           {"<a>", "110000000", 1, false, false, false},    // 1
                           {"<a1>", "110000000", 2, true, false, false},    // 2 selected too: once only
                           {"<h>", "110000000", 1, false, false, true},     // 3 hidden from view
                           {"<~grp>", "DUMMY", 0, true, true, false},       // 4 expanded article group
                           {"<g1>", "110000000", 1, false, false, false},   // 5
                           {"<g2>", "110000000", 1, false, false, false},   // 6
                           {"<m>", "110000000", 0, true, true, false},      // 7 expanded message
                           {"<m1>", "110000000", 1, false, false, false},   // 8 not selected
                           {"box", "DUMMY", 0, true, true, false},          // 9 expanded container
                           {"<b1>", "110000000", 1, false, false, false},   // 10
                           {"<n>", "110000000", 0, false, false, false}});  // 11
    // The caller decides what counts as selected. The walk asks this function, so hidden rows are
    // kept out here.
    auto selectable = [&l](std::size_t i) { return l.Selected(i) && !l.Hidden(i); };
    auto ids = CollectNzbExportList(l, selectable, true);
    EXPECT_EQ(ids, (std::vector<std::string>{"<a>", "<a1>", "<g1>", "<g2>", "<m>"}));
    // Rows taken through their parent end up unselected. Row 2 was selected at the start, so for
    // it this proves a change, and it appears in the list only once.
    for (std::size_t i : {1u, 2u, 5u, 6u})
        EXPECT_FALSE(l.Selected(i)) << i;
    EXPECT_TRUE(l.Selected(7));

    MessageList none = Build({{"<a>", "110000000", 0, false, false, false}});
    EXPECT_TRUE(CollectNzbExportList(none, [&none](std::size_t i) { return none.Selected(i); }, true).empty());
}

class NzbExportDb : public test::SchemaDbTest {
protected:
    void SetUp() override {
        test::SchemaDbTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before conn is used.
        if (HasFatalFailure())
            return;
        // A table left from an earlier run would make the create below fail.
        conn->ExecRaw("drop table if exists " + PartsTableName(7));
        if (conn->EngineKind() == Engine::MySQL)
            conn->ExecRaw(MySqlCreatePartsTable(7, true));
        else
            for (const auto& sql : SqliteCreatePartsTable(7))
                conn->ExecRaw(sql);
    }
    // Adds one header row. The subject parameter :S is used twice, for Subject and ThreadSubject.
    // The group comes from ng, or with ng 0 from the names in reference.
    void Header(const std::string& id, int wg, int ng, const std::string& sender, const std::string& subject,
                TDateTime date, int totalParts, const std::string& reference = "") {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,");
        q.SQL.Add("Subject,MsgDate,Reference,TotalParts) values (:R,1,:S,:W,:N,:F,:S,:D,:Ref,:T)");
        q.ParamByName("R").SetString(id);
        q.ParamByName("S").SetString(subject);
        q.ParamByName("W").SetInt(wg);
        q.ParamByName("N").SetInt(ng);
        q.ParamByName("F").SetString(sender);
        q.ParamByName("D").SetDateTime(date);
        q.ParamByName("Ref").SetString(reference);
        q.ParamByName("T").SetInt(totalParts);
        q.ExecSQL();
    }
    // Adds one part to the table belonging to the workgroup. The caller picks wg, which can differ
    // from the header's own workgroup.
    void Part(int wg, const std::string& header, const std::string& ref, int part, int bytes) {
        Query q(*conn);
        q.SQL.Add("insert into " + PartsTableName(wg) + " (HeaderID,MessageRef,ByteCount,Part) values (:H,:R,:B,:P)");
        q.ParamByName("H").SetString(header);
        q.ParamByName("R").SetString(ref);
        q.ParamByName("B").SetInt(bytes);
        q.ParamByName("P").SetInt(part);
        q.ExecSQL();
    }
    // xmllint's verdict and Python's reading.
    std::vector<std::string> Check(const fs::path& file) {
        int status = 0;
        // The DTD is given as a local file and --nonet keeps xmllint off the network. Its error
        // output is merged in, so a failed check prints the reason together with the file.
        const std::string lint = test::RunCommand("xmllint --noout --nonet --dtdvalid '" +
                                                      std::string(CVP_NZB_DTD) + "' '" + file.string() + "' 2>&1",
                                                  &status);
        EXPECT_EQ(status, 0) << lint << test::ReadFile(file);
        std::istringstream lines(test::RunCommand(
            std::string(test::SystemPython()) + " " + CVP_NZB_ETREE + " '" + file.string() + "'", &status));
        EXPECT_EQ(status, 0);
        std::vector<std::string> out;
        // The script prints a line for each file element: poster, date, subject, groups and
        // segments, separated by tabs.
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        return out;
    }
};

TEST_P(NzbExportDb, FilesValidateAndReadBackAsStored) {
    ZoneScope zone("Europe/Berlin");
    Exec("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,70,'alt.bin&test')");
    const TDateTime june = EncodeDateTime(DateParts{2025, 6, 2, 12, 0, 0});  // 10:00 UTC
    // The subject holds all five characters with a special meaning in XML, and the expected output
    // further down has them back unchanged.
    Header("<m1@x>", 7, 70, "Ann <ann@example.org>", "<>&\"' file.rar", june, 3);
    Part(7, "<m1@x>", "<p3@x>", 3, 300);  // stored out of order
    Part(7, "<m1@x>", "<p1@x>", 1, 100);
    Part(7, "<m1@x>", "p2@x", 2, 200);    // no brackets: kept whole
    // The poster mixes a Windows-1252 byte with a control byte: the first is converted, the second
    // dropped. The blank and empty entries of the group list are skipped, which leaves alt.a and
    // alt.b.
    Header("<m2@x>", 0, 0, "J\xFCrgen \x01<j@x>", "single", june, 1, "alt.a, ,alt.b,");
    Part(0, "<m2@x>", "<s1@x>", 1, 10);
    // Has a part but neither a newsgroup nor a Reference, so it is counted under withoutGroup.
    Header("<m3@x>", 0, 0, "J\xC3\xBCrgen <j@x>", "no group", june, 1, "");
    Part(0, "<m3@x>", "<s3@x>", 1, 10);
    // Has a group and a part, yet workgroup -1 alone puts it under keptAfterRemoval.
    Header("<m4@x>", -1, 70, "K <k@x>", "kept", june, 1);
    Part(0, "<m4@x>", "<s4@x>", 1, 10);  // parts of workgroup -1 live in wgparts00
    Header("<m5@x>", 7, 70, "L <l@x>", "no parts", june, 2);

    test::TempDir dir("nzbexp");
    const fs::path file = dir / "out.nzb";
    std::vector<int> steps;
    // Six ids go in: two are written and four are left out for three different reasons.
    auto r = ExportNzbFile(*conn, {"<m1@x>", "<m2@x>", "<m3@x>", "<m4@x>", "<m5@x>", "<unknown@x>"}, file,
                           [&steps](int p) {
                               steps.push_back(p);
                               return true;
                           });
    EXPECT_EQ(r.written, 2u);
    EXPECT_EQ(r.withoutGroup, 1u);
    EXPECT_EQ(r.keptAfterRemoval, 1u);
    EXPECT_EQ(r.withoutParts, 2u);  // m5 and the unknown id
    // The progress is called once an id, also for those left out, with a whole percentage rounded
    // down: 1 of 6 is 16, 4 of 6 is 66.
    EXPECT_EQ(steps, (std::vector<int>{16, 33, 50, 66, 83, 100}));
    EXPECT_NE(NzbLeftOutText(r).find("4 selected messages were left out"), std::string::npos);

    const auto files = Check(file);
    ASSERT_EQ(files.size(), 2u);
    // The segments come out sorted by part number although part 3 was stored first, and the
    // subject gains "(1/3)" from TotalParts.
    EXPECT_EQ(files[0], "Ann <ann@example.org>\t1748858400\t<>&\"' file.rar (1/3)\talt.bin&test\t"
                        "1:100:p1@x|2:200:p2@x|3:300:p3@x");
    EXPECT_EQ(files[1], "J\xC3\xBCrgen <j@x>\t1748858400\tsingle (1/1)\talt.a|alt.b\t1:10:s1@x");

    // The program's own reader agrees.
    NzbDocument doc = NzbReader().LoadFile(file.string());
    ASSERT_EQ(doc.Files.size(), 2u);
    EXPECT_EQ(doc.Files[0].Poster, "Ann <ann@example.org>");
    EXPECT_EQ(doc.Files[0].Date, 1748858400);
    EXPECT_EQ(doc.Files[0].Groups, std::vector<std::string>{"alt.bin&test"});
    ASSERT_EQ(doc.Files[0].Segments.size(), 3u);
    EXPECT_EQ(doc.Files[0].Segments[1].MessageID, "p2@x");
    EXPECT_EQ(doc.Files[1].Subject, "single (1/1)");

    const std::string text = test::ReadFile(file);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n  <file poster=\"Ann &lt;ann@example.org&gt;\" date=\"1748858400\" "), std::string::npos);
    EXPECT_NE(text.find("\r\n      <segment bytes=\"100\" number=\"1\">p1@x</segment>\r\n"), std::string::npos);
    // "</nzb>" and its line end are 8 characters, so nothing may follow the closing tag.
    EXPECT_EQ(text.substr(text.size() - 8), "</nzb>\r\n");
}

TEST_P(NzbExportDb, NothingSelectedAndCancelGiveValidFilesAndAFailedWriteKeepsTheOldFile) {
    Exec("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,70,'alt.test')");
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "<c" + std::to_string(i) + "@x>";
        Header(id, 7, 70, "A <a@x>", "s", 45000, 1);
        Part(7, id, "<cp" + std::to_string(i) + "@x>", 1, 5);
    }
    test::TempDir dir("nzbcancel");
    const fs::path empty = dir / "empty.nzb";
    // An empty id list still writes a complete document, and the progress function may be left
    // empty.
    EXPECT_EQ(ExportNzbFile(*conn, {}, empty, {}).written, 0u);
    EXPECT_TRUE(Check(empty).empty());

    const fs::path part = dir / "part.nzb";
    int calls = 0;
    // The callback returns true on its first call and false on its second. The second message is
    // then not written, so the count is 1, but the file is still closed properly and validates.
    auto r = ExportNzbFile(*conn, {"<c1@x>", "<c2@x>", "<c3@x>"}, part, [&calls](int) { return ++calls < 2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(Check(part).size(), 1u);

    // A folder that cannot be written: the export throws and the old file
    // stays as it was.
    const std::string before = test::ReadFile(part);
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Some accounts, such as root, can write in spite of the permission bits. The export would
    // succeed there, so the check is made only if the folder really refuses writing.
    if (::access(dir.Path().c_str(), W_OK) != 0) {
        // Only the folder is locked, not the old file. The throw therefore shows that the export
        // creates a file in the folder instead of writing into the old one.
        EXPECT_THROW(ExportNzbFile(*conn, {"<c1@x>"}, part, {}), CvpWriteError);
        EXPECT_EQ(test::ReadFile(part), before);
    }
    // The write permission has to come back before dir goes out of scope, or the folder's content
    // could not be deleted.
    fs::permissions(dir.Path(), fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Engines, NzbExportDb, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
