// The job model's texts, the view's rows and verbs, the reading of stored
// parts, and the server priority groups.
#include "engine/JobModel.h"

#include <gtest/gtest.h>

#include "core/text/LineSplit.h"
#include "core/text/TextUtils.h"
#include "engine/MessageParts.h"
#include "queue/QueueDb.h"
#include "services/ServerGroups.h"
#include "support/MimeTexts.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using Strings = std::vector<std::string>;

TEST(JobModel, PartDescriptionsPadThePartAndCutLongSubjects) {
    // The part number is padded with zeros to the width of the total: two digits for 12, three for
    // 120.
    EXPECT_EQ(PartDescription(3, 12, "Holiday"), "Get part 03 of 12: Holiday");
    EXPECT_EQ(PartDescription(7, 120, "x"), "Get part 007 of 120: x");
    EXPECT_EQ(PartDescription(1, 1, "{CVPSAVEDIR} a>b"), "Get part 1 of 1: {CVPSAVEDIR} a>b");
    // 254 characters stay; 255 become the first 250, trimmed, and "...".
    const std::string prefix = "Get part 1 of 1: ";
    // The prefix has 17 characters and counts towards the limit, so 237 of the subject make
    // exactly 254.
    const std::string fits(254 - prefix.size(), 'a');
    EXPECT_EQ(PartDescription(1, 1, fits), prefix + fits);
    std::string subject(300, 'b');
    // Puts a space at the 250th character of the whole text, the last one the cut keeps. Trimming
    // takes it away, which leaves 249 characters and the three dots.
    subject[250 - prefix.size() - 1] = ' ';
    const std::string cut = PartDescription(1, 1, subject);
    EXPECT_EQ(cut, Trim((prefix + subject).substr(0, 250)) + "...");
    EXPECT_EQ(cut.size(), 249u + 3);
}

TEST(JobModel, StatusTextsAndExpiresFollowTheirForms) {
    // A status packs hold flag, progress and text into one cell; kNoProgress is written as 999, so
    // 0 remains a real progress value.
    EXPECT_EQ(QueueStatusText(false, kNoProgress, "Active"), "H0:P999:TActive");
    EXPECT_EQ(QueueStatusText(true, 0, "Held by user"), "H1:P0:THeld by user");
    // The text comes last and may itself contain \":T\"; the reader must return all of it and not
    // stop at or start from the inner tag.
    EXPECT_EQ(GetQueueTagValue(QueueStatusText(true, 999, "x:Ty"), "T"), "x:Ty");
    // The second argument counts in days and the third in seconds, here 45 days and 3 seconds
    // after the given date.
    EXPECT_DOUBLE_EQ(PartExpires(45000.5, 45, 3), 45045.5 + 3.0 / 86400);
    // The number format is shared state that QueueExpiresText reads without being passed it. It is
    // set back below, or later tests in the same process would get a decimal comma.
    SetUserNumberFormat({',', '.'});
    EXPECT_EQ(QueueExpiresText(45001.25), "45001,2500");
    SetUserNumberFormat({});
    EXPECT_EQ(QueueExpiresText(45001.25), "45001.2500");
}

// Gives the error and size cells known values, \"0\" and \"100\", so the verb tests can tell a
// cell that was written from one left alone.
QueueRow MakeRow(std::int64_t tag, const std::string& header, const std::string& status = "H0:P999:T") {
    QueueRow r;
    r.QueueRowTag = tag;
    r.Cells[qcolStatus] = status;
    r.Cells[qcolErrors] = "0";
    r.Cells[qcolSize] = "100";
    r.Cells[qcolHeaderID] = header;
    return r;
}

// One verb applied to a fresh store, with what the row of <m@x> must look like afterwards and the
// two flags that Apply must return. The expectations describe that row even when the verb
// addresses another one, in which case it must be unchanged.
struct VerbCase {
    const char* name;
    QueueUpdateVerb verb;
    QueueViewFilter filter;
    std::string status, errors, size;  // of the row afterwards ("" status: the row went)
    bool wake, errorsFlag;
};

TEST(JobModel, VerbsChangeTheRowTheyAddress) {
    // A hold sets H1 and P0, progress clears the hold, and an error leaves both hold and progress
    // alone. Start does not replace a text that is already there, so \"Waiting\" stays. Where a
    // row changes, WakeQueue is expected only in the two cases that set a filter flag; reload
    // expects it without one.
    const VerbCase cases[] = {
        {"error count keeps the hold", {7, "<m@x>", 0, kVerbError, "3"}, {}, "H1:P999:T(Double-click to view errors)",
         "3 errors", "100", false, true},
        {"error text wakes an error view", {7, "<m@x>", 0, kVerbErrorText, "430 no such article"}, {false, false, true},
         "H1:P999:T430 no such article", "1", "100", true, true},
        {"hold", {7, "<m@x>", 0, kVerbHold, "Server limit reached"}, {false, false, false, true},
         "H1:P0:TServer limit reached", "0", "100", true, false},
        {"progress and size", {7, "<m@x>", 0, kVerbInProgress, "Combining parts...", "", "0"}, {},
         "H0:P999:TCombining parts...", "0", "0", false, false},
        {"start on a row with a text", {7, "<m@x>", 0, kVerbStart, "Active"}, {}, "H1:P999:TWaiting", "0", "100",
         false, false},
        {"complete", {7, "<m@x>", 0, kVerbComplete}, {}, "", "", "", false, false},
        {"job row by tag", {9, "", 0, kVerbStart, "Active"}, {}, "H1:P999:TWaiting", "0", "100", false, false},
        {"no such row", {7, "<other@x>", 0, kVerbInProgress, "x"}, {}, "H1:P999:TWaiting", "0", "100", false, false},
        {"reload", {0, "", 0, kVerbReload}, {}, "H1:P999:TWaiting", "0", "100", true, false},
    };
    for (const VerbCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps one verb's changes out of the next. The second row is
        // the one addressed by tag, and it shows that completing a job removes no other row.
        QueueRowStore store;
        store.Append(MakeRow(7, "<m@x>", "H1:P999:TWaiting"));
        store.Append(MakeRow(9, "n/a", "H0:P999:T"));
        const auto effect = store.Apply(c.verb, c.filter);
        EXPECT_EQ(effect.WakeQueue, c.wake);
        EXPECT_EQ(effect.HasErrors, c.errorsFlag);
        // Looked up only after Apply, since completing removes the row and may shift the positions
        // of the others.
        auto row = store.FindByHeader("<m@x>");
        if (c.status.empty()) {
            EXPECT_FALSE(row);
            EXPECT_EQ(store.Size(), 1u);
            EXPECT_TRUE(store.FindByTag(9));
            continue;
        }
        ASSERT_TRUE(row);
        EXPECT_EQ(store.At(*row).Cells[qcolStatus], c.status);
        EXPECT_EQ(store.At(*row).Cells[qcolErrors], c.errors);
        EXPECT_EQ(store.At(*row).Cells[qcolSize], c.size);
    }
    // The counterpart of the start cases above: this row's text is empty, so start does fill in
    // \"Active\".
    QueueRowStore store;
    store.Append(MakeRow(9, "n/a"));
    store.Apply({9, "", 0, kVerbStart, "Active"}, {});
    EXPECT_EQ(store.At(0).Cells[qcolStatus], "H0:P999:TActive");
}

TEST(JobModel, RemovingRowsKeepsTheLookupsRight) {
    QueueRowStore store;
    for (int i = 1; i <= 6; ++i)
        store.Append(MakeRow(i * 10, i % 2 ? "<" + std::to_string(i) + "@x>" : "n/a"));
    // The positions refer to the store before the call, and may come unsorted and repeated. Here
    // they take out tags 50, 10 and 30 once each, leaving 20, 40 and 60 at positions 0, 1 and 2;
    // counting the repeated 4 twice would cost another row.
    store.Remove({4, 0, 4, 2});
    ASSERT_EQ(store.Size(), 3u);
    EXPECT_EQ(*store.FindByTag(20), 0u);
    EXPECT_EQ(*store.FindByTag(60), 2u);
    EXPECT_FALSE(store.FindByTag(50));
    EXPECT_FALSE(store.FindByHeader("<1@x>"));
    EXPECT_FALSE(store.FindByHeader("n/a"));  // job rows are found by tag only
}

// The header and body lines of one article, without line ends, and the attachment names expected
// from them in order.
struct ScanCase {
    const char* name;
    Strings header;
    Strings body;
    Strings names;
};

TEST(MessageParts, AttachmentNamesComeFromMimeUuencodeAndYencLines) {
    const Strings mime = {"MIME-Version: 1.0", "Content-Type: text/plain"};
    // The refused begin lines in the uuencode case are each followed by a data line like the good
    // one, so it is the begin line itself that disqualifies them. In the prose case the begin line
    // looks right but what follows is not data. A name given in both Content-Type and
    // Content-Disposition is listed once, and name= counts only when the article declares MIME.
    const ScanCase cases[] = {
        {"yEnc in any case",
         {},
         {"=ybegin part=1 line=128 size=9 name=a.part01.rar", "=YBEGIN name=b.rar"},
         {"a.part01.rar", "b.rar"}},
        {"yEnc without a name", {}, {"=ybegin part=1 size=9"}, {}},
        {"uuencode",
         {},
         {"begin 644 photo.jpg", "#86)C", "BEGIN --- cut ---", "#86)C", "begin 644 a", "#86)C", "begin abc 1234567",
          "#86)C"},
         {"photo.jpg"}},
        {"a begin line in prose", {}, {"begin 644 is how the mode is set,", "and so on."}, {}},
        {"MIME header and continuation",
         {"MIME-Version: 1.0", "Content-Type: image/jpeg;", "\tname=\"x y.jpg\"",
          "Content-Disposition: attachment; filename=\"x y.jpg\""},
         {"the name=here.txt in a text line"},
         {"x y.jpg"}},
        {"a long MIME extension",
         {"MIME-Version: 1.0", "Content-Type: video/mp4; name=\"clip.torrent\""},
         {},
         {"clip.torrent"}},
        {"MIME text with a uuencoded file", mime, {"begin 644 n.gif", "#86)C"}, {"n.gif"}},
        {"a quoted reply line", mime, {"<Content-Type: x; name=q.txt"}, {}},
        {"no MIME: name= lines give nothing", {"Content-Type: x; name=q.txt"}, {"Content-Type: x; name=q.txt"}, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The Subject line gives every article a header, even in cases with no header lines of
        // their own, and the empty line added below it separates header from body as in a stored
        // part.
        std::string part = "Subject: s\r\n";
        for (const std::string& l : c.header)
            part += l + "\r\n";
        part += "\r\n";
        for (const std::string& l : c.body)
            part += l + "\r\n";
        AttachmentLister lister;
        lister.Feed(part);
        EXPECT_EQ(lister.Names(), c.names);
    }
}

TEST(MessageParts, FileTypesAndCleanNames) {
    // The type is the extension in capitals, cut to three letters, so jpeg gives JPE. More than
    // one name gives \"***\" even when the extensions agree, as with a.Rar and b.rar.
    const std::pair<Strings, std::string> cases[] = {
        {{"a.part01.rar"}, "RAR"},
        {{"a.rar", "a.par2"}, "***"},
        {{"a.Rar", "b.rar"}, "***"},
        {{"movie.jpeg"}, "JPE"},
        {{"noext"}, ""},
        {{}, ""},
    };
    for (const auto& [names, type] : cases)
        EXPECT_EQ(MessageFileType(names), type);
    // Outer blanks and quotes go, even a quote without its partner, while the inner space stays. A
    // name made only of quotes becomes empty but keeps its place in the list.
    Strings names = {"  \"x y.jpg\" ", "b.txt\"", "\"\"", "plain"};
    CleanAttachmentNames(names);
    EXPECT_EQ(names, (Strings{"x y.jpg", "b.txt", "", "plain"}));
    // Upper and lower case sort together, so C.rar comes last; a plain byte comparison would put
    // it before a.rar.
    Strings sorted = {"b.rar", "A.rar", "a.rar", "C.rar"};
    SortAttachmentNames(sorted);
    EXPECT_EQ(sorted, (Strings{"A.rar", "a.rar", "b.rar", "C.rar"}));
}

TEST(MessageParts, HeaderBlockTextAndTheTextBound) {
    // The line holding a single space ends the header block just as an empty one would. Field
    // names and the encoding value are written in unusual case to show that case does not matter.
    const std::string part = "From: a\r\nMime-Version: 1.0\r\ncontent-transfer-encoding: BASE64\r\n \r\nSGk=\r\n";
    std::string headers;
    bool mime = false, base64 = false;
    // The count leaves out the separating line and is what ExtractMessageText needs to find the
    // body.
    EXPECT_EQ(ReadHeaderBlock(part, headers, mime, base64), 3u);
    EXPECT_EQ(headers, "From: a\r\nMime-Version: 1.0\r\ncontent-transfer-encoding: BASE64\r\n");
    EXPECT_TRUE(mime);
    EXPECT_TRUE(base64);
    std::string text;
    ExtractMessageText(part, 3, mime, 100, text);
    // Decodes in place; the line break after the encoded line belongs to the transport, so it does
    // not appear in the result.
    DecodeBase64Lines(text);
    EXPECT_EQ(text, "Hi");
    // Over the bound: an error, and the text as it was.
    EXPECT_THROW(ExtractMessageText(part, 3, mime, 3, text), MessageTextError);
    // The failed call must leave the caller's text untouched, so the \"Hi\" of the earlier
    // extraction is still there.
    EXPECT_EQ(text, "Hi");
}

// Articles whose text the email package encoded in Base64: the stored text is
// what the email package decodes, byte for byte (line breaks only where the
// text has them, CR LF or LF, none after a last line that had none).
TEST(MessageParts, Base64TextsAreDecodedAsTheEmailPackageDecodesThem) {
    test::TempDir dir("b64texts");
    int status = 0;
    // The script writes a list called names and, for each name in it, an .article file and the
    // .text file Python decoded from it.
    test::RunCommand(std::string(test::SystemPython()) + " " + CVP_ENGINE_TESTS + "/make_base64_texts.py " +
                         dir.Path().string(),
                     &status);
    ASSERT_EQ(status, 0);
    const Strings names = ArticleLinesOf(test::ReadFile(dir / "names"));
    // Without a minimum, an empty list would let the loop below run zero times and the test pass.
    ASSERT_GE(names.size(), 7u);
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        const std::string part = test::ReadFile(dir / (name + ".article"));
        std::string headers, text;
        bool mime = false, base64 = false;
        const std::size_t count = ReadHeaderBlock(part, headers, mime, base64);
        // Stops unless both flags are set, as the decoding below runs unconditionally and suits
        // only a Base64 body.
        ASSERT_TRUE(mime && base64);
        ExtractMessageText(part, count, mime, part.size() * 2, text);
        DecodeBase64Lines(text);
        EXPECT_EQ(text, test::ReadFile(dir / (name + ".text")));
    }
}

// The stored text of every article of the table, as the scheduler, the
// queue's Finalize and Re-parse make it (header block, text extraction, the
// Base64 stream), read as the windows read it, line for line what Python's
// email package reads: the header fields are read alike by the extraction
// and by this code.
TEST(MessageParts, TextIsReadAsMimeSaysLikePython) {
    const auto& cases = test::MimeTextCases();
    std::vector<std::string> articles;
    for (const auto& c : cases)
        articles.push_back(test::MimeTextArticle(c));
    // All articles go to Python in one call and the answers are matched by position, so the sizes
    // must agree before python[i] is read.
    const std::vector<Strings> python = test::PythonTextLines(articles);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        std::string headers, text;
        bool mime = false, base64 = false;
        const std::size_t count = ReadHeaderBlock(articles[i], headers, mime, base64);
        ASSERT_TRUE(mime);
        ExtractMessageText(articles[i], count, mime, articles[i].size() * 2, text);
        // Decoding depends on the flag from the header block; running it on a plain text would
        // damage it.
        if (base64)
            DecodeBase64Lines(text);
        EXPECT_EQ(test::StoredTextAsShown(headers, text), python[i]) << text;
    }
}

TEST(MessageParts, ErrorCopiesNeverOverwriteAFile) {
    test::TempDir dir("msgerr");
    EXPECT_EQ(SaveMessageError(dir.Path(), "one"), "MSGERR.TXT");
    // Takes the next free name in advance, so the second save must step over it to MSGERR-2.TXT.
    test::WriteFile(dir / "MSGERR-1.TXT", "someone else's");
    EXPECT_EQ(SaveMessageError(dir.Path(), "two\nlines"), "MSGERR-2.TXT");
    EXPECT_EQ(test::ReadFile(dir / "MSGERR-1.TXT"), "someone else's");
    // The saved copy has CR LF line ends, also after the last line, which had none.
    EXPECT_EQ(test::ReadFile(dir / "MSGERR-2.TXT"), "two\r\nlines\r\n");
    // A stored part larger than the bound is refused.
    test::WriteFile(dir / "big.cvb", std::string(2048, 'x'));
    std::string bytes;
    EXPECT_FALSE(LoadPartFile(dir / "big.cvb", 1024, bytes));
    EXPECT_TRUE(LoadPartFile(dir / "big.cvb", 4096, bytes));
    EXPECT_EQ(bytes, std::string(2048, 'x'));
    // A missing file is reported by the return value, like one that is too large, and not by an
    // exception.
    EXPECT_FALSE(LoadPartFile(dir / "missing.cvb", 4096, bytes));
}

// Adds nothing to the base fixture; the separate class gives these tests a suite name of their
// own, which the instantiation below refers to.
class ServerGroupsTest : public test::QueueDbTest {};

TEST_P(ServerGroupsTest, GroupsAreTakenInOrderOfPriorityOverEnabledServers) {
    // Seed: alpha alone in group 1, beta and gamma in group 2, delta in none.
    auto first = FirstServerGroup(*conn);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Priority, 1);
    EXPECT_EQ(first->ServerList, "[1]");
    // A group with a single server names that server directly and shows its name. A group of
    // several, as below, has NextServerID 0 and a general title instead.
    EXPECT_EQ(first->NextServerID, 1);
    EXPECT_EQ(first->DisplayText, "alpha");
    auto next = NextServerGroup(*conn, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ServerList, "[2][3]");
    EXPECT_EQ(next->NextServerID, 0);
    EXPECT_EQ(next->DisplayText, "Priority Group 2");
    // Group 2 is the last one: delta belongs to no group, so it does not form another after it.
    EXPECT_FALSE(NextServerGroup(*conn, 2));

    // Alpha was the only server of group 1, so disabling it makes the whole group disappear and
    // the first priority becomes 2.
    Exec("update servers set Disabled=1 where ServerID=1");
    Exec("update servers set Disabled=NULL where ServerID=3");
    EXPECT_EQ(FirstGroupPriority(*conn), 2);
    Exec("update servers set Disabled=1");
    EXPECT_FALSE(FirstServerGroup(*conn));
    // Loading a group with no enabled server still returns a group, with a count of 0, whereas the
    // search for the first group returns nothing.
    EXPECT_EQ(LoadServerGroup(*conn, 2).Count, 0);
}

// Runs the suite once per engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ServerGroupsTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         test::EngineName);

}  // namespace
}  // namespace cvp
