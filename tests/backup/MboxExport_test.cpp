// The mbox export of a message list selection on both engines: widening
// through collapsed parents, retrieved messages only, failures deselected
// and counted; the file read back by Python's mailbox.
#include <gtest/gtest.h>

#include <sstream>

#include "backup/Mbox.h"
#include "backup/MboxExport.h"
#include "messages/MessageList.h"
#include "engine/StatusFlags.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

#ifndef CVP_MBOX_READER
// A relative fallback: without a definition from the build, the tests find the script only when
// they run from the directory that holds tests/.
#define CVP_MBOX_READER "tests/backup/mbox_reader.py"
#endif

namespace cvp {
namespace {

namespace fs = std::filesystem;

struct Row {
    const char* ref;
    const char* flags;  // nine characters or "DUMMY"
    int level;
    bool selected, expanded, hidden;
    const char* sender = "Ann <ann@example.org>";
};

// Rows are given in tree order and linked by level. `parents[n]` holds the list index of the
// latest row at level n, so levels 0, 1, 2, 1 give the last row parent 0. A row may be at most one
// level deeper than the row before it; a bigger jump would fill the gap with zeros and hang the
// row under row 0.
MessageList Build(const std::vector<Row>& rows) {
    MessageList l;
    std::vector<std::int64_t> parents;
    for (const Row& r : rows) {
        MessageList::RowData d;
        d.MessageRef = r.ref;
        d.Subject = "s";
        d.Sender = r.sender;
        d.Dummy = std::string_view(r.flags) == "DUMMY";
        if (!d.Dummy)
            ParseFlags(r.flags, d.Flags);
        d.Date = 45000.50001;
        // Cutting to the row's level forgets deeper rows of the branch just left, so the push
        // below lands at index `level`.
        parents.resize(static_cast<std::size_t>(r.level));
        const std::int64_t parent = r.level == 0 ? -1 : parents[static_cast<std::size_t>(r.level - 1)];
        parents.push_back(static_cast<std::int64_t>(l.Append(d, parent)));
    }
    l.Finish();
    // Selection, expansion and hiding are set in a second pass, by row index, once the tree is
    // complete.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        l.SetSelected(i, rows[i].selected);
        l.SetExpanded(i, rows[i].expanded);
        l.SetHidden(i, rows[i].hidden);
    }
    return l;
}

TEST(MboxExportSelection, WideningFollowsCollapsedParentsOnly) {
    //                 ref      flags   lvl sel    exp    hidden
    MessageList l = Build({{"t", "DUMMY", 0, true, false, false},      // 0 collapsed thread
                           {"<a>", "111000000", 1, false, false, false},  // 1 its child, itself collapsed
                           {"<a1>", "111000000", 2, false, false, false}, // 2 grandchild
                           {"<h>", "111000000", 1, false, false, true},   // 3 hidden child
                           {"<b>", "111000000", 0, true, true, false},    // 4 expanded parent
                           {"<b1>", "111000000", 1, false, false, false}, // 5 stays as it was
                           {"<c>", "111000000", 0, false, false, false},  // 6 not selected
                           {"<c1>", "111000000", 1, false, false, false}});
    MessageList shown = Build({{"t", "DUMMY", 0, true, false, false}, {"<h>", "111000000", 1, false, false, true}});
    // Row 2 is reached through row 1, which was not selected at the start: widening has to carry
    // on from rows it has just selected. With true, the hidden row 3 stays out.
    WidenCollapsedSelection(l, true);
    std::vector<bool> sel;
    for (std::size_t i = 0; i < l.size(); ++i)
        sel.push_back(l.Selected(i));
    EXPECT_EQ(sel, (std::vector<bool>{true, true, true, false, true, false, false, false}));
    WidenCollapsedSelection(shown, false);  // hidden rows in view
    EXPECT_TRUE(shown.Selected(1));
}

TEST(MboxExportSelection, FailureText) {
    EXPECT_EQ(MboxExportFailureText(1), "1 message could not be saved to the file...");
    EXPECT_EQ(MboxExportFailureText(2), "2 messages could not be saved to the file...");
}

class MboxExportDb : public test::SchemaDbTest {
protected:
    // Writes the text table alone, without a header row: the export takes sender, date and flags
    // from the list rows. Both texts are bound as blobs, so the tests can look for the exact CR LF
    // bytes.
    void Store(const std::string& id, const std::string& header, const std::string& body) {
        Query q(*conn);
        q.SQL.Add("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values (:H,:T,:M)");
        q.ParamByName("H").SetString(id);
        q.ParamByName("T").SetBlob(header);
        q.ParamByName("M").SetBlob(body);
        q.ExecSQL();
    }
};

TEST_P(MboxExportDb, SelectedRetrievedMessagesAreAppendedAndFailuresDeselected) {
    Store("<a@x>", "From a@x Mon Jun  2 10:00:00 2025\r\nFrom: Ann <a@x>\r\nMessage-ID: <a@x>\r\n",
          "From the top\r\nbody a\r\n");
    Store("<d@x>", "Message-ID: <d@x>\r\n\r\nSubject: d\r\n", "body d");
    Store("<c@x>", "Message-ID: <c@x>\r\n", "never written: not retrieved");
    MessageList l = Build({{"t", "DUMMY", 0, true, false, false},
                           {"<a@x>", "111000000", 1, false, false, false},
                           {"<b@x>", "111000000", 1, false, false, false},   // no stored text
                           {"<z@x>", "111000000", 1, false, false, false},   // no stored text
                           {"<c@x>", "110000000", 0, true, false, false},    // not retrieved
                           {"<d@x>", "111000000", 0, true, true, false, "d@x"},
                           {"<e@x>", "111000000", 0, true, false, true}});   // hidden from view
    // The collapsed dummy passes its selection to rows 1 to 3, so the selection then covers <a@x>,
    // the two rows without text, <c@x>, <d@x> and the hidden <e@x>.
    WidenCollapsedSelection(l, true);
    test::TempDir dir("mboxexp");
    const fs::path file = dir / "out.mbox";
    MboxAppender out;
    out.Open(file);
    std::vector<int> steps;
    auto r = ExportMboxRows(
        l, [&l](std::size_t i) { return l.Selected(i) && !l.Hidden(i); }, *conn, out,
        [&steps](int p) {
            steps.push_back(p);
            return true;
        });
    out.Close();
    // Written are <a@x> and <d@x>, failed are <b@x> and <z@x>. The dummy and the row that was not
    // retrieved count as neither.
    EXPECT_EQ(r.written, 2u);
    EXPECT_EQ(r.failed, 2u);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(l.Selected(2));
    EXPECT_FALSE(l.Selected(3));
    EXPECT_TRUE(l.Selected(1));
    // Seven rows make seven steps, skipped and failed ones included, with the percentage cut down:
    // the third gives 300 / 7 = 42.
    EXPECT_EQ(steps, (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));

    int status = 0;
    std::istringstream lines(
        test::RunCommand(std::string(test::SystemPython()) + " " + CVP_MBOX_READER + " read '" + file.string() + "'",
                         &status));
    ASSERT_EQ(status, 0);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 2u);
    // 45000.50001 days is shown to a ten-thousandth of a day: 12:00:00.
    auto hex = [](std::string_view s) {
        std::string h;
        char b[3];
        // Unsigned, because a negative char would be widened to an int that prints as eight digits
        // instead of two.
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x", c);
            h += b;
        }
        return h;
    };
    // The address is that of the list row, not the From field of the stored header, and the body's
    // "From " line comes back without its escape.
    EXPECT_EQ(got[0], "<ann@example.org> Wed Mar 15 12:00:00 2023\t<a@x>\t" + hex("From the top\r\nbody a\r\n"));
    // The stored text had no final line break; the composed message supplies one.
    EXPECT_EQ(got[1], "d@x Wed Mar 15 12:00:00 2023\t<d@x>\t" + hex("body d\r\n"));
    const std::string text = test::ReadFile(file);
    EXPECT_EQ(text.find("From a@x Mon Jun"), std::string::npos);  // the stored separator is not written
    EXPECT_NE(text.find("Message-ID: <d@x>\r\nSubject: d\r\n\r\n"), std::string::npos);  // no empty header line

    // Cancelled at once: nothing more is written.
    const auto size = fs::file_size(file);
    MboxAppender again;
    again.Open(file);
    // The first row is a dummy, so a callback that refuses the first step ends the run before any
    // message with a text is reached. Opening and closing the appender must leave the file's
    // length alone too.
    auto c = ExportMboxRows(
        l, [&l](std::size_t i) { return l.Selected(i); }, *conn, again, [](int) { return false; });
    again.Close();
    EXPECT_TRUE(c.cancelled);
    EXPECT_EQ(c.written, 0u);
    EXPECT_EQ(fs::file_size(file), size);
}

// Runs the database test once per engine; the selection tests above need no database and run once.
INSTANTIATE_TEST_SUITE_P(Engines, MboxExportDb, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
