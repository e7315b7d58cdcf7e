/*
 * Saves single attachments straight from stored messages with SaveArticleAttachment, with no save
 * thread between, and checks the path it returns, the bytes on disk and the database rows. The
 * saving tests first store a header, the attachment names and the article bodies, because the call
 * looks the file up by message reference and name. Its bool argument decides about the record:
 * with true wgattach keeps no path, with false the letter-case test reads the path back. The last
 * test covers queueing a save job and deleting a message with its rows and body files.
 */
#include "AttachSaveFixture.h"
#include "attachments/Launch.h"
#include "attachments/SaveJobs.h"
#include "core/base/Ascii.h"
#include "core/base/Progress.h"
#include "engine/DirectDelete.h"

namespace cvp::test {
namespace {

namespace fs = std::filesystem;

// Lets the first cancelAt - 1 steps go on and answers false from then on: with 3, steps 1 and 2
// return true and the third returns false, which ends the save partway.
struct CancelAt : ProgressSink {
    int steps = 0, cancelAt;
    explicit CancelAt(int n) : cancelAt(n) {}
    void Show(const std::string&, const std::string&, bool) override {}
    bool Step(const std::string&, const std::string&, int) override { return ++steps < cancelAt; }
    void Close() override {}
};

class OnDemandTest : public AttachSaveTest {
protected:
    // Stores a 36-byte file as three yEnc parts of 12 bytes; for p = 2 the =ypart line reads
    // begin=13 end=24, counted from 1. Without the middle part its row is still added and only its
    // body file removed, so the database lists three parts while the disk holds two.
    void AddThreeParts(const std::string& ref, bool withMiddle) {
        AddHeader(ref, "three");
        AddAttach(ref, "m.bin");
        std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (int p = 1; p <= 3; ++p) {
            std::string piece = data.substr(static_cast<std::size_t>((p - 1) * 12), 12);
            std::string art = "Subject: s\r\n\r\n=ybegin part=" + std::to_string(p) +
                              " total=3 line=128 size=36 name=m.bin\r\n=ypart begin=" + std::to_string((p - 1) * 12 + 1) +
                              " end=" + std::to_string(p * 12) + "\r\n" + YencEncode(piece) + "=yend size=12\r\n";
            if (p != 2 || withMiddle)
                AddPart(ref, p, ref + std::to_string(p), art, Storage::NewNames);
            else
                AddPart(ref, p, ref + std::to_string(p), art, Storage::NewNames),
                    fs::remove(BodyFilePath(bodies, 0, ref, ref + std::to_string(p)));
        }
    }
};

TEST_P(OnDemandTest, ExtractsNumbersAndLeavesNoRecord) {
    AddThreeParts("<o@x>", true);
    std::string saved;
    fs::path temp = dir.Path() / "tmp";
    SaveArticleAttachment(*conn, S(), "m.bin", temp.string(), "<o@x>", 0, true, "", saved);
    EXPECT_EQ(saved, (temp / "m.bin").string());
    EXPECT_EQ(ReadAll(saved), "0123456789abcdefghijklmnopqrstuvwxyz");
    // The same save again finds m.bin in the folder, so the copy gets a number instead of
    // overwriting it.
    SaveArticleAttachment(*conn, S(), "m.bin", temp.string(), "<o@x>", 0, true, "", saved);
    EXPECT_EQ(saved, (temp / "m-1.bin").string());
    EXPECT_EQ(One("select SavePath from wgattach"), "~");
    EXPECT_FALSE(fs::exists(temp / "descript.ion"));
}

TEST_P(OnDemandTest, MissingSegmentOrCancelLeavesNoFile) {
    AddThreeParts("<o@x>", false);
    // Starts out non-empty, so the check below proves that a failed save clears it.
    std::string saved = "x";
    fs::path temp = dir.Path() / "tmp";
    SaveArticleAttachment(*conn, S(), "m.bin", temp.string(), "<o@x>", 0, true, "", saved);
    EXPECT_EQ(saved, "");
    // is_empty throws for a path that does not exist, so the folder must be there even though the
    // save failed.
    EXPECT_TRUE(fs::is_empty(temp));
    Exec("delete from wgheaders");
    Exec("delete from wgparts00");
    Exec("delete from wgattach");
    AddThreeParts("<c@x>", true);
    SetProgressSink(std::make_shared<CancelAt>(3));
    SaveArticleAttachment(*conn, S(), "m.bin", temp.string(), "<c@x>", 0, false, "", saved);
    // The sink stays set after the call; left in place it would cancel saves in later tests too.
    SetProgressSink(nullptr);
    EXPECT_EQ(saved, "");
    EXPECT_TRUE(fs::is_empty(temp));
}

// A message forced complete with parts missing, its rows numbered anew:
// what arrived lies where its =ypart line places it, the gap zeros; a part
// placed further than the missing parts can reach, or beyond the file's
// size, or short of the length that its place was allowed for, gives no file.
TEST_P(OnDemandTest, AForcedPartLiesAtItsOffsetWithinTheMissingPartsRoom) {
    struct Piece {
        int part;
        int begin, end;    // as its =ypart line says
        std::string data;  // what it holds
    };
    // An empty `expected` means that the save must throw. The gaps are built with the count
    // constructor because a literal would end at its first zero byte: in the first case begin=25
    // puts the last piece at offset 24, after 12 bytes of data and 12 zeros.
    struct Case {
        const char* name;
        int total, size;
        std::vector<Piece> pieces;
        std::string expected;  // "" when no file is given
    } cases[] = {
        {"the middle part missing",
         3,
         36,
         {{1, 1, 12, "0123456789ab"}, {3, 25, 36, "opqrstuvwxyz"}},
         "0123456789ab" + std::string(12, '\0') + "opqrstuvwxyz"},
        {"the first and last parts missing",
         3,
         36,
         {{2, 13, 24, "cdefghijklmn"}},
         std::string(12, '\0') + "cdefghijklmn" + std::string(12, '\0')},
        {"placed beyond the file's size",
         3,
         36,
         {{1, 1, 12, "0123456789ab"}, {3, 1000001, 1000012, "opqrstuvwxyz"}},
         ""},
        {"placed beyond the missing part's room",
         3,
         2000000,
         {{1, 1, 12, "0123456789ab"}, {3, 1000001, 1000012, "opqrstuvwxyz"}},
         ""},
        {"longer than what it holds", 3, 3000, {{2, 1001, 2000, "cdefghijklmn"}}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ref = "<f" + std::to_string(++n) + "@x>";
        AddHeader(ref, "forced");
        AddAttach(ref, "f.bin");
        std::int64_t row = 0;
        for (const Piece& p : c.pieces) {
            const std::string art = "Subject: s\r\n\r\n=ybegin part=" + std::to_string(p.part) +
                                    " total=" + std::to_string(c.total) + " line=128 size=" + std::to_string(c.size) +
                                    " name=f.bin\r\n=ypart begin=" + std::to_string(p.begin) +
                                    " end=" + std::to_string(p.end) + "\r\n" + YencEncode(p.data) +
                                    "=yend size=" + std::to_string(p.data.size()) + "\r\n";
            // Rows count up from 1 whatever the yEnc part number is: part 3 of the first case is
            // stored as row 2, so only its =ypart line tells where it belongs.
            ++row;
            AddPart(ref, row, ref + std::to_string(row), art, Storage::NewNames);
        }
        // A folder for each case, so the emptiness check sees only what this case left.
        const fs::path temp = dir.Path() / "forced" / std::to_string(n);
        std::string saved;
        if (c.expected.empty()) {
            // A misplaced part throws, whereas a missing body file or a cancel returns normally
            // with an empty path.
            EXPECT_THROW(SaveArticleAttachment(*conn, S(), "f.bin", temp.string(), ref, 0, true, "", saved),
                         std::runtime_error);
            EXPECT_EQ(saved, "");
            EXPECT_TRUE(fs::is_empty(temp));
            continue;
        }
        SaveArticleAttachment(*conn, S(), "f.bin", temp.string(), ref, 0, true, "", saved);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(ReadAll(saved), c.expected);
    }
}

// The viewer's and launching's save of the fixture messages of one file,
// compared with what Python's email, binascii and sabyenc decode of them.
TEST_P(OnDemandTest, FixturesMatchIndependentDecoders) {
    fs::path fixtures;
    const auto& cases = Fixtures(&fixtures);
    for (const char* name : {"b64single", "apple", "partheaders", "raw", "uumulti", "b64subject", "b64note",
                             "uusubject", "ysubject", "multiodd", "rawnoblank"}) {
        SCOPED_TRACE(name);
        const FixtureCase& c = cases.at(name);
        ASSERT_EQ(c.expect.size(), 1u);
        AddHeader(c.msgid, c.subject, 1, 0, 0, c.total);
        for (const auto& a : c.attach)
            AddAttach(c.msgid, a);
        for (const auto& p : c.parts)
            AddPart(c.msgid, p.n, p.partid, ReadAll(fixtures / p.file), Storage::NewNames);
        std::string saved;
        SaveArticleAttachment(*conn, S(), c.attach.front(), (dir.Path() / "tmp" / name).string(), c.msgid, 0, true, "",
                              saved);
        ASSERT_FALSE(saved.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the whole binary
        // contents.
        EXPECT_TRUE(ReadAll(saved) == ReadAll(fixtures / c.expect.front().second)) << saved << " differs";
    }
}

// A file is recorded and found again under its own name, byte for byte: a
// name that differs only in letter case is another file, which MariaDB's
// collation would take for the same.
TEST_P(OnDemandTest, NamesDifferingInLetterCaseAreTwoFiles) {
    AddThreeParts("<o@x>", true);
    AddAttach("<o@x>", "M.BIN");
    std::string saved;
    SaveArticleAttachment(*conn, S(), "m.bin", out.string(), "<o@x>", 0, false, "", saved);
    ASSERT_EQ(saved, (out / "m.bin").string());
    std::map<std::string, std::string> paths;
    Query q(*conn);
    q.SQL.Add("select FileName, SavePath from wgattach");
    // Null and blank paths both become "", so a file that was never saved compares alike on each
    // engine.
    for (q.Open(); !q.Eof(); q.Next())
        paths[q.Fields(0).AsString()] = q.Fields(1).IsNull() ? std::string() : Trim(q.Fields(1).AsString());
    q.Close();
    EXPECT_EQ(paths, (std::map<std::string, std::string>{{"M.BIN", ""}, {"m.bin", saved}}));
    // Launching finds each by its own name: the other one is not saved.
    EXPECT_EQ(SavedAttachmentPath(*conn, "m.bin", "<o@x>"), saved);
    EXPECT_EQ(SavedAttachmentPath(*conn, "M.BIN", "<o@x>"), "");
}

TEST_P(OnDemandTest, SaveJobsAndDirectDelete) {
    AddHeader("<q@x>", "queued");
    EXPECT_TRUE(QueueSaveAttachJob(*conn, "<q@x>", std::string(300, 's'), "/tmp/f", 1, 9));
    EXPECT_FALSE(QueueSaveAttachJob(*conn, "<q@x>", "again", "", 0, 0));
    EXPECT_EQ(Count("queue", "JobType='SAVEATTACH'"), 1);
    // 300 characters are cut to 244 and "..." is added. This and the next queries have no where
    // clause, so they must run while the queue holds a single job.
    EXPECT_EQ(One("select Description from queue"), "Save: " + std::string(244, 's') + "...");
    EXPECT_EQ(One("select SetID from ppsetitems"), "9");
    EXPECT_EQ(One("select QueueID from ppsetitems"), One("select QueueID from queue"));
    EXPECT_EQ(One("select Priority from attachqueue"), "1");
    EXPECT_EQ(One("select QueueID from attachqueue"), "0");
    // A long subject of two-byte characters is cut between characters.
    AddHeader("<u8@x>", "u8");
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9";
    // The leading "a" makes the cut fall inside a character: 244 bytes would be "a", 121 whole
    // two-byte characters and half of another, so the text stops at 1 + 242 bytes.
    EXPECT_TRUE(QueueSaveAttachJob(*conn, "<u8@x>", "a" + accents, "", 0, 0));
    EXPECT_EQ(One("select Description from queue where HeaderID='<u8@x>'"),
              "Save: a" + accents.substr(0, 242) + "...");

    AddThreeParts("<del@x>", true);
    Exec("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values ('<del@x>','h','b')");
    DirectDelete(*conn, "<del@x>", true, bodies);
    EXPECT_EQ(Count("wgheaders", "MessageRef='<del@x>'"), 0);
    // Counted without a filter, since the deleted message is the only one here with parts,
    // attachments or a message text; wgheaders still holds the two queued messages.
    EXPECT_EQ(Count("wgparts00"), 0);
    EXPECT_EQ(Count("wgattach"), 0);
    EXPECT_EQ(Count("wgmessage"), 0);
    EXPECT_FALSE(fs::exists(BodyFolder(bodies, 0, "<del@x>")));
    DirectDelete(*conn, "<del@x>", true, bodies);  // gone: nothing, no error
}

// A derived fixture is a suite of its own and does not take over the base's instantiation, so
// without this line none of these tests would run.
INSTANTIATE_TEST_SUITE_P(Engines, OnDemandTest, ::testing::Values(Engine::ADS, Engine::MySQL, Engine::MSSQL), EngineName);

}  // namespace
}  // namespace cvp::test
