// Saving messages as text, saving and launching attachments, exploring the
// save folder and the size of the selection, on SQLite and MariaDB.
#include "messages/commands/SaveMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "CommandTest.h"
#include "MergeSaveFakes.h"
#include "core/base/ThreadControl.h"
#include "messages/commands/ReParse.h"
#include "messages/commands/SaveAttachments.h"
#include "messages/commands/TotalSize.h"
#include "support/FileSizeLimit.h"
#include "support/HeapWatch.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;
using test::CommandTest;
using test::EngineName;
using test::FixtureRow;
using test::Strings;

// Checks the commands that bring messages and attachments out of the store: saving as text,
// queueing attachments to be saved, launching, exploring and adding up sizes. A test builds list
// rows and stored bodies, scripts the dialog answers in a ScriptedMergeSave, runs one command and
// then looks at the files written, the queue tables or the messages shown. The scripted answers
// have to be set before the command runs, as it asks for them on the way. Files are read back in
// binary mode, so each line end can be compared byte for byte, and a file that cannot be opened
// reads as empty text.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Needs the bodies folder, so it has to follow the base SetUp.
        out = bodies / "out";
        fs::create_directories(out);
    }
    CommandEnv E() { return Env(); }
    // Sets the answer of the save dialog and then runs the command with a new environment, so
    // repeated calls do not share one. With firstPart the first part goes to the chosen name
    // itself, otherwise the parts of an attachment get numbered names beside it.
    void SaveMessages(const std::string& file, bool firstPart) {
        windows.saveMessages = MergeSaveDialogs::SaveMessagesChoice{file, firstPart};
        CommandEnv env = Env();
        SaveMessagesCommand(env, windows);
    }
    // A message with an attachment in three parts; part 2 is not stored.
    void ThreePartMessage() {
        Build({{.ref = "<m@x>", .subject = "pics (1/3)", .flags = "111110000", .selected = true}});
        AddPart("<m@x>", "<p1@x>", 1, 1);
        AddPart("<m@x>", "<p2@x>", 2, 0);
        AddPart("<m@x>", "<p3@x>", 3, 1);
        // The first part ends without a line end and mixes both kinds, while the last one already
        // ends in CR LF. The saved files must come out the same way for both, with one CR LF after
        // each line.
        StoreBody("<m@x>", "<p1@x>", "Subject: one\r\n\r\nline 1\nline 2");
        StoreBody("<m@x>", "<p3@x>", "Subject: three\r\n\r\nlast\r\n");
    }
    fs::path out;
    test::ScriptedMergeSave windows;
};

TEST_P(SaveTest, TextMessageIsHeaderEmptyLineAndBodyInCrLf) {
    Build({{.ref = "<t@x>", .flags = "111000000"}});
    // Holds LF, CR LF and a lone CR, each of which has to end a line in the saved file. The header
    // has no final line end, so the empty line after it must come from the command.
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<t@x>', "
         "'From: a@b\nSubject: hi', 'line 1\r\nline 2\rline 3\n')");
    const fs::path file = out / "msg.txt";
    // Longer than the new text, so a write that did not replace the whole file would leave a tail
    // behind.
    std::ofstream(file) << "older and longer content that must go";
    SaveMessages(file.string(), false);
    EXPECT_EQ(Slurp(file), "From: a@b\r\nSubject: hi\r\n\r\nline 1\r\nline 2\r\nline 3\r\n");
    // Exactly one entry shows that saving leaves no helper file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_P(SaveTest, APartOfMillionsOfEmptyLinesIsSavedAndReParsedWithoutAListOfItsLines) {
    // 6 Mi empty lines: a list of them would take hundreds of MiB; read as
    // they are written, the part costs about its text.
    constexpr std::size_t kLines = std::size_t(6) << 20;
    constexpr std::size_t kBound = std::size_t(64) << 20;
    options->BodiesAsFiles = true;
    Build({{.ref = "<e@x>", .subject = "empty (1/1)", .flags = "111110000", .selected = true}});
    AddPart("<e@x>", "<e1@x>", 1, 1);
    StoreBody("<e@x>", "<e1@x>", "Subject: empty\r\n\r\n" + std::string(kLines, '\n'));
    Exec("update wgheaders set HasAttachment=1");
    // Taken after the body was built and stored, so the memory used for the test data itself does
    // not count against the bound.
    std::size_t base = test::ResetHeapPeak();
    SaveMessages((out / "e.txt").string(), true);
    EXPECT_LT(test::HeapPeakAbove(base), kBound);
    const std::string saved = Slurp(out / "e.txt");
    EXPECT_EQ(saved.size(), 18 + 2 * kLines);
    EXPECT_EQ(saved.substr(0, 20), "Subject: empty\r\n\r\n\r\n");
    // From offset 16, just after the header line, there may be nothing but line ends.
    EXPECT_EQ(saved.find_first_not_of("\r\n", 16), std::string::npos);

    // The re-parse stores the lines after the header block as the text.
    CommandEnv env = Env();
    // Measured anew, because the saved text read above is still in memory and would otherwise be
    // added to the peak.
    base = test::ResetHeapPeak();
    EXPECT_EQ(ReParse(env, "<e@x>"), ReParseResult::Done);
    EXPECT_LT(test::HeapPeakAbove(base), kBound);
    EXPECT_EQ(One("select HeaderText from wgmessage"), "Subject: empty\r\n");
    // The empty line that ends the header block belongs to neither column, so the text holds
    // exactly two bytes for each of the kLines lines.
    EXPECT_EQ(One("select length(MessageTxt) from wgmessage"), std::to_string(2 * kLines));
}

// A message listed before 8-bit names were read as the windows show them,
// its row holding the name in its bytes, re-parsed: that row stays the
// file's only one; a file new to it is listed as the windows show it.
TEST_P(SaveTest, AReParseKeepsTheRowOfAnEightBitNameStoredInItsBytes) {
    // The body holds two files whose names carry the byte 0xE9. One is already listed under its
    // raw bytes, the other is unknown, and the re-parse must treat them differently.
    Build({{.ref = "<r8@x>", .subject = "menu (1/1)", .flags = "111110000"}});
    AddPart("<r8@x>", "<r8p@x>", 1, 1);
    StoreBody("<r8@x>", "<r8p@x>",
              "Subject: menu\r\n\r\nbegin 644 caf\xe9.txt\r\n#86)C\r\n`\r\nend\r\n"
              "begin 644 new \xe9t\xe9.txt\r\n#86)C\r\n`\r\nend\r\n");
    Query q(*conn);
    q.SQL.Add("insert into wgattach (HeaderID,FileName,Extension) values ('<r8@x>',:N,'.txt')");
    // Bound as a parameter, so the raw byte does not have to pass through the SQL text.
    q.ParamByName("N").SetString("caf\xe9.txt");
    q.ExecSQL();
    CommandEnv env = Env();
    EXPECT_EQ(ReParse(env, "<r8@x>"), ReParseResult::Done);
    Strings rows = Column("select FileName from wgattach");
    // The query has no order of its own, so the names are sorted before comparing.
    std::sort(rows.begin(), rows.end());
    // Two rows mean that the known file was not listed a second time under its converted name. In
    // the new name each 0xE9 has become the two UTF-8 bytes C3 A9.
    EXPECT_EQ(rows, (Strings{"caf\xe9.txt", "new \xc3\xa9t\xc3\xa9.txt"}));
}

// Saving over a file replaces it whole or not at all: a write failing in the
// middle (a file size limit) leaves the old file, never part of the new one.
TEST(SaveMessagesFile, AFailedWriteLeavesTheOldFile) {
    test::TempDir dir("save");
    const fs::path file = dir / "msg.txt";
    test::WriteFile(file, "old\r\n");
    // The header fits under the limit of 300 bytes and the body of 5000 does not, so the write
    // breaks off in the middle and not at the start.
    const std::string body(5000, 'x');
    auto save = [&] { return WriteCrlfLines(file, {"Subject: s", "\r\n", body}) ? 1 : 0; };
    EXPECT_EQ(test::RunWithFileSizeLimit(300, save), 0);
    EXPECT_EQ(test::ReadFile(file), "old\r\n");
    // Also no partly written file may stay beside the old one.
    EXPECT_EQ(test::EntriesIn(dir.Path()), 1u);
}

TEST_P(SaveTest, AttachmentPartsGoBesideTheChosenNameNumberedAndNeverOverwritten) {
    // The same expectations hold whether bodies lie in files or in the wgbodies table. Folder and
    // tables are emptied in between, because leftovers would shift the numbering and the final
    // count.
    for (bool asFiles : {true, false}) {
        SCOPED_TRACE(asFiles ? "body files" : "wgbodies");
        options->BodiesAsFiles = asFiles;
        fs::remove_all(out);
        fs::create_directories(out);
        Exec("delete from wgheaders");
        Exec("delete from wgbodies");
        Exec("delete from " + PartsTableName(1));
        ThreePartMessage();
        SaveMessages((out / "post.txt").string(), false);
        // The second save meets the names of the first and has to move aside, so part 1 goes to
        // post-1-1.txt while post-1.txt stays.
        SaveMessages((out / "post.txt").string(), false);
        EXPECT_FALSE(fs::exists(out / "post.txt"));
        EXPECT_EQ(Slurp(out / "post-1.txt"), "Subject: one\r\n\r\nline 1\r\nline 2\r\n");
        EXPECT_EQ(Slurp(out / "post-3.txt"), "Subject: three\r\n\r\nlast\r\n");
        EXPECT_EQ(Slurp(out / "post-1-1.txt"), Slurp(out / "post-1.txt"));
        EXPECT_TRUE(fs::exists(out / "post-3-1.txt"));
        const std::string placeholder = Slurp(out / "post-2.txt");
        // The two complete lines take 14 and 18 characters and "Date" 4 more, which makes 36. The
        // comparison stops there, so the date itself is left open.
        EXPECT_EQ(placeholder.substr(0, 36), "From: poster\r\nMessageID: <m@x>\r\nDate");
        // Part 2 has no body, so its file carries the subject of the message and a note in place
        // of the text. The gap is visible that way and the numbers still match the parts.
        EXPECT_NE(placeholder.find("\r\nSubject: pics (1/3)\r\n\r\n[Message has not been retrieved]\r\n"),
                  std::string::npos);
        // Three parts saved twice, the placeholder for part 2 included.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 6);
    }
}

TEST_P(SaveTest, FirstPartGoesToTheChosenNameAndNamesWithoutExtensionStayBare) {
    options->BodiesAsFiles = true;
    ThreePartMessage();
    SaveMessages((out / "first.txt").string(), true);
    EXPECT_EQ(Slurp(out / "first.txt"), "Subject: one\r\n\r\nline 1\r\nline 2\r\n");
    // With no extension to keep, the number simply ends the name and no dot is added.
    SaveMessages((out / "name").string(), false);
    EXPECT_TRUE(fs::exists(out / "name-1"));
    EXPECT_TRUE(fs::exists(out / "name-3"));
}

TEST_P(SaveTest, APartUnderItsOlderFileNameIsFound) {
    options->BodiesAsFiles = true;
    Build({{.ref = "<m@x>", .flags = "111110000"}});
    AddPart("<m@x>", "<p1@x>", 1, 1);
    // Only the file under the older name exists, so the text can be found in no other way than by
    // falling back to that name. No file is stored under the current one.
    const fs::path old = OldBodyFilePath(bodies, 1, "<m@x>", "<p1@x>");
    fs::create_directories(old.parent_path());
    std::ofstream(old, std::ios::binary) << "old name";
    SaveMessages((out / "o.txt").string(), true);
    // The stored text has no line end, and saving adds the final CR LF as it does for any other
    // body.
    EXPECT_EQ(Slurp(out / "o.txt"), "old name\r\n");
}

// Each refusal must show exactly one message and leave no file behind. The cases differ in the
// state of the row, apart from the second, which has workgroup -1.
TEST_P(SaveTest, RefusalsAndFailuresAreTold) {
    struct Case {
        const char* name;
        FixtureRow row;
        int workgroup;
        std::string file;
        const char* instruction;
    } cases[] = {
        {"body deleted", {.ref = "<d@x>", .flags = "111112000"}, 1, "x.txt", "The message body has been deleted"},
        {"kept after the subscription went", {.ref = "<k@x>", .flags = "111110000"}, -1, "x.txt",
         "The message body is not available"},
        {"no text stored", {.ref = "<n@x>", .flags = "111000000"}, 1, "x.txt", "Unable to save message"},
        {"container", {.ref = "<~c@x>", .dummy = true}, 1, "x.txt", "Unable to save message"},
    };
    for (const Case& c : cases) {
        Exec("delete from wgheaders");
        Build({c.row});
        // Done after Build, which has no say in the workgroup here, so that the case's value is
        // the one the command finds.
        Exec("update wgheaders set WorkgroupID=" + std::to_string(c.workgroup));
        prompter->shown.clear();
        SaveMessages((out / c.file).string(), false);
        // Ends the test on a missing or second message, since the next line reads the first entry.
        ASSERT_EQ(prompter->shown.size(), 1u) << c.name;
        EXPECT_EQ(prompter->shown[0].instruction, c.instruction) << c.name;
        EXPECT_FALSE(fs::exists(out / c.file)) << c.name;
    }
    // A folder that does not exist: the file cannot be written.
    Exec("delete from wgheaders");
    Build({{.ref = "<t@x>", .flags = "111000000"}});
    Exec("insert into wgmessage (HeaderID, HeaderText, MessageTxt) values ('<t@x>', 'h', 'b')");
    prompter->shown.clear();
    SaveMessages((out / "missing" / "x.txt").string(), false);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Unable to save attachment");
    // The message has to name the file that could not be written.
    EXPECT_NE(prompter->shown[0].content.find("missing/x.txt"), std::string::npos);
}

// --- Total Size -------------------------------------------------------------

TEST(TotalSizeText, ThresholdsAreStrictlyAbove) {
    // A value equal to the limit keeps the smaller unit: 1024 is still shown in bytes and 1025
    // becomes 1.0K, just as 1048576 stays 1024.0K. There is no larger unit in play even at
    // 5,000,000,000 bytes, which divided by 1048576 gives 4768.4M.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Bytes"},        {1024, "1024 Bytes"},  {1025, "1.0K"},
        {1048576, "1024.0K"},  {1048577, "1.0M"},     {5'000'000'000LL, "4768.4M"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SelectionSizeText(bytes), text) << bytes;
}

TEST_P(SaveTest, TotalSizeFollowsTheAnchorRule) {
    // A thread: root, reply, reply of the reply; then a single message.
    std::vector<FixtureRow> rows = {
        {.ref = "<r@x>", .flags = "110000000", .expanded = false, .selected = true},
        {.ref = "<c1@x>", .flags = "110000000", .parent = 0},
        {.ref = "<c2@x>", .flags = "110000000", .parent = 1, .expanded = false},
        {.ref = "<s@x>", .flags = "110000000"},
    };
    // The four messages get 1000, 2000, 4000 and 8000 bytes, so every sum tells which of them were
    // counted. The result reads "bytes/messages". The headers are deleted again so that the next
    // call can build its rows from scratch.
    auto total = [&](bool r = false, bool q = false) {
        Build(rows);
        int k = 0;
        for (const char* ref : {"<r@x>", "<c1@x>", "<c2@x>", "<s@x>"})
            Exec(std::string("update wgheaders set TotalBytes='") + std::to_string(1000 << k++) +
                 "' where MessageRef='" + ref + "'");
        CommandEnv env = Env();
        const SizeTotal t = SelectionSize(env, r, q);
        Exec("delete from wgheaders");
        return std::to_string(t.Bytes) + "/" + std::to_string(t.Messages);
    };
    // The selected root is collapsed and stands for its whole thread: 1000 + 2000 + 4000 in three
    // messages. The unselected single message stays out.
    EXPECT_EQ(total(), "7000/3") << "collapsed selected thread";
    rows[0].expanded = true;
    EXPECT_EQ(total(), "1000/1") << "expanded, root alone";
    rows[1].expanded = false;
    rows[1].selected = true;
    // The root counts for itself, and the collapsed reply brings the one hidden below it, so the
    // sum is 7000 again by another way.
    EXPECT_EQ(total(), "7000/3") << "expanded root, collapsed selected reply brings its reply";
    rows = {{.ref = "<r@x>", .flags = "100000000", .selected = true},   // incomplete
            {.ref = "<c1@x>", .flags = "010000000", .selected = true},  // expired
            {.ref = "<c2@x>", .flags = "111000000", .selected = true},  // retrieved
            {.ref = "<s@x>", .flags = "110000100", .selected = true}};  // queued
    // None of the four states counts by default. The first switch adds the retrieved message with
    // 4000, the second the queued one with 8000, while the incomplete and the expired one stay out
    // in all three calls.
    EXPECT_EQ(total(), "0/0");
    EXPECT_EQ(total(true, false), "4000/1");
    EXPECT_EQ(total(true, true), "12000/2");
    // The flag must be down again once the counting is over.
    EXPECT_FALSE(Control().MessageListSorting);
}

TEST_P(SaveTest, TotalSizeDialogReportsEachPress) {
    Build({{.ref = "<a@x>", .selected = true}, {.ref = "<b@x>", .selected = true}});
    Exec("update wgheaders set TotalBytes='1048577' where MessageRef='<a@x>'");
    // A size that is not a number adds nothing to the sum, but its message is still counted. Hence
    // 1.0M in 2 messages.
    Exec("update wgheaders set TotalBytes='x' where MessageRef='<b@x>'");
    // Two presses give two separate reports, and the second must not have added to the first.
    windows.sizePresses = {{false, false}, {false, false}};
    CommandEnv env = Env();
    TotalSizeCommand(env, windows);
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[1].instruction, "Total size of selected messages...");
    EXPECT_EQ(prompter->shown[1].content, "The size of your current selection is:\r\r1.0M\rin 2 messages");
}

// --- Save Attachments --------------------------------------------------------

class SaveAttachmentsTest : public SaveTest {
protected:
    void Run() {
        CommandEnv env = Env();
        SaveAttachmentsCommand(env, windows);
    }
    // Joins the two queue tables on the message, so a job shows up only when both of its rows were
    // written. A line reads "message [folder] priority description".
    Strings Jobs() {
        Strings out;
        Query q(*conn);
        q.SQL.Add("select a.HeaderID, a.SaveDir, a.Priority, q.Description from attachqueue a, queue q");
        q.SQL.Add("where q.HeaderID=a.HeaderID and q.JobType='SAVEATTACH' order by a.HeaderID");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + " [" + q.Fields(1).AsString() + "] " + q.Fields(2).AsString() +
                          " " + q.Fields(3).AsString());
        q.Close();
        return out;
    }
};

TEST_P(SaveAttachmentsTest, SkippedDialogQueuesEverySelectedMessageAtOnce) {
    // The container is selected but holds nothing to save itself, and the message below it is
    // selected in its own right. The last message is not selected and must not appear in the
    // queue.
    Build({{.ref = "<a@x>", .subject = "A", .flags = "111110000", .selected = true},
           {.ref = "<~g@x>", .dummy = true, .selected = true},
           {.ref = "<b@x>", .subject = "B", .flags = "111110000", .parent = 1, .selected = true},
           {.ref = "<c@x>", .subject = "C", .flags = "111110000"}});
    list->SkipSaveDialog = true;
    // Lowered first, so the check after the run sees a signal given by the command.
    Control().AutoSaveEvent.Reset();
    Run();
    // With the dialog skipped there is no chosen folder and no priority, so the jobs carry an
    // empty folder and 0.
    EXPECT_EQ(Jobs(), (Strings{"<a@x> [] 0 Save: A", "<b@x> [] 0 Save: B"}));
    // A wait of 0 only polls, so the events must already be set when the command returns.
    EXPECT_TRUE(Control().AutoSaveEvent.WaitFor(0));
    EXPECT_TRUE(Control().QueueEvent.WaitFor(0));

    // Again: nothing new, and the user is told once.
    prompter->shown.clear();
    // Both messages are already queued. The number of jobs stays at 2, and a single message covers
    // both instead of one for each.
    Run();
    EXPECT_EQ(Jobs().size(), 2u);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Some attachments were not processed");
}

TEST_P(SaveAttachmentsTest, FolderViewFallsBackToItsFolderAndPriorityComesFromTheDialog) {
    Build({{.ref = "<a@x>", .subject = "A", .flags = "111110000", .selected = true}});
    list->FolderViewActive = true;
    // The blanks around the folder must be trimmed before it is stored. It is used only because
    // the dialog's answer names no folder.
    list->SaveFolder = "  /data/folder ";
    windows.destination = MergeSaveDialogs::SaveDestination{.SaveDir = "", .Priority = true};
    Run();
    EXPECT_EQ(Jobs(), (Strings{"<a@x> [/data/folder] 1 Save: A"}));
}

TEST_P(SaveAttachmentsTest, SubfolderModeQueuesMatchesAndOffersTheRestAgain) {
    Build({{.ref = "<a@x>", .subject = "Show [ep1] a.rar", .flags = "111110000", .selected = true},
           {.ref = "<b@x>", .subject = "other b.rar", .flags = "111110000", .selected = true},
           {.ref = "<c@x>", .subject = "Show [ep2] c.rar", .flags = "111110000", .selected = true}});
    // The capture fills the template, so "Show [ep1] a.rar" gives S/ep1 below /save. The subject
    // without brackets does not match and is left for another round.
    windows.destination = MergeSaveDialogs::SaveDestination{"/save", false, true, "\\[(ep\\d)\\]", "S/$1"};
    // The second pattern takes the rest.
    dialogs.patterns = {{"(other)", "$1"}};
    // Yes agrees to try another pattern for the rest. That pattern turns "other b.rar" into the
    // folder /save/other.
    prompter->answers = {{kResultYes}};
    Run();
    EXPECT_EQ(Jobs(), (Strings{"<a@x> [/save/S/ep1] 0 Save: Show [ep1] a.rar", "<b@x> [/save/other] 0 Save: other b.rar",
                               "<c@x> [/save/S/ep2] 0 Save: Show [ep2] c.rar"}));
    // The sample offered for the next pattern is the subject that is still without a match.
    ASSERT_EQ(dialogs.samples, Strings{"other b.rar"});
    // The question opens with the number of messages left over, here 1.
    EXPECT_EQ(prompter->shown.at(0).content.substr(0, 2), "1 ");
}

TEST_P(SaveAttachmentsTest, ABrokenPatternWritesNothing) {
    Build({{.ref = "<a@x>", .subject = "A", .flags = "111110000", .selected = true}});
    // The bracket is never closed, so the pattern does not compile. The command has to find that
    // out before it queues anything, even for a message that could be saved.
    windows.destination = MergeSaveDialogs::SaveDestination{"/save", false, true, "([", "$1"};
    Run();
    EXPECT_TRUE(Jobs().empty());
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Invalid regular expression search pattern");
}

// --- Launch and Explore -------------------------------------------------------

TEST_P(SaveTest, LaunchOneMessageListsSeveralNamesAndLaunchesOneDirectly) {
    Build({{.ref = "<a@x>", .flags = "111110000", .selected = true}, {.ref = "<b@x>", .flags = "111110000"}});
    // Inserted out of order, so the sorted list in the dialog has to come from the command.
    for (const char* f : {"c.jpg", "a.jpg", "b.jpg"})
        Exec(std::string("insert into wgattach (HeaderID, FileName, SavePath) values ('<a@x>', '") + f + "', '')");
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<b@x>', 'only.avi', '')");
    // The choice is an index from 0 into the sorted names, so 1 picks b.jpg.
    windows.choose = 1;
    CommandEnv env = Env();
    LaunchCommand(env, windows);
    EXPECT_EQ(windows.chooseShown, (Strings{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(windows.launched, Strings{"b.jpg|<a@x>|1|shown"});

    // With nothing selected the focused row is used. Its message has one attachment, so there is
    // nothing to choose and the dialog must not appear.
    list->Rows().SetSelected(0, false);
    list->SetFocusedRow(1);
    windows.chooseShown.clear();
    LaunchCommand(env, windows);
    EXPECT_TRUE(windows.chooseShown.empty());
    EXPECT_EQ(windows.launched.back(), "only.avi|<b@x>|1|shown");

    Exec("delete from wgattach");
    LaunchCommand(env, windows);
    EXPECT_EQ(prompter->shown.back().instruction, "Unable to launch attachment");
    // Still the two launches from before, so the failed attempt started nothing.
    EXPECT_EQ(windows.launched.size(), 2u);
}

TEST_P(SaveTest, LaunchSeveralPassesOverRowsWithoutSavedAttachments) {
    // Only the first and the last row qualify. Each of the four real messages gets an attachment
    // row below, so the two in between are passed over because of their state and not for want of
    // a file name.
    Build({{.ref = "<a@x>", .flags = "111110000", .selected = true},
           {.ref = "<n@x>", .flags = "110010000", .selected = true},   // not retrieved
           {.ref = "<t@x>", .flags = "111000000", .selected = true},   // no attachment
           {.ref = "<~g@x>", .dummy = true, .selected = true},
           {.ref = "<m@x>", .flags = "111110000", .parent = 3, .selected = true}});
    for (const char* ref : {"<a@x>", "<n@x>", "<t@x>", "<m@x>"})
        Exec(std::string("insert into wgattach (HeaderID, FileName, SavePath) values ('") + ref + "', 'f.jpg', '')");
    CommandEnv env = Env();
    // With several rows selected the command asks first, and No must launch nothing at all.
    prompter->answers = {{kResultNo}};
    LaunchCommand(env, windows);
    EXPECT_TRUE(windows.launched.empty());
    prompter->answers = {{kResultYes}};
    LaunchCommand(env, windows);
    // Launches from a selection of several are marked "quiet", unlike the single ones, which are
    // marked "shown".
    EXPECT_EQ(windows.launched, (Strings{"f.jpg|<a@x>|1|quiet", "f.jpg|<m@x>|1|quiet"}));
}

TEST_P(SaveTest, ExploreOpensTheFolderOfTheFirstSaveOrSaysWhyNot) {
    // A path that ends in a slash is already a folder, so only the slash is dropped and not the
    // last name.
    EXPECT_EQ(SavedFolderOf("/data/pics/a.jpg"), "/data/pics");
    EXPECT_EQ(SavedFolderOf("/data/pics/"), "/data/pics");
    struct Case {
        const char* name;
        FixtureRow row;
        const char* instruction;  // nullptr: explored
    } cases[] = {
        {"container", {.ref = "<~g@x>", .dummy = true}, "Message does not contain an attachment"},
        {"not downloaded", {.ref = "<a@x>", .flags = "110011000"}, "Message does not contain an attachment"},
        {"not saved", {.ref = "<a@x>", .flags = "111010000"}, "Attachment(s) have not yet been saved"},
        {"no attachment row", {.ref = "<b@x>", .flags = "111011000"}, "Unable to determine attachment save location"},
        {"saved", {.ref = "<a@x>", .flags = "111011000"}, nullptr},
    };
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a@x>', 'b.jpg', '/data/pics/b.jpg')");
    // The second file of the same message lies elsewhere. Only the folder of the first one may be
    // opened.
    Exec("insert into wgattach (HeaderID, FileName, SavePath) values ('<a@x>', 'c.jpg', '/other/c.jpg')");
    for (const Case& c : cases) {
        Build({c.row}, 0, false);
        // Both records grow with each command, so they are emptied before every case.
        prompter->shown.clear();
        windows.explored.clear();
        CommandEnv env = Env();
        ExploreCommand(env, windows);
        if (c.instruction) {
            ASSERT_EQ(prompter->shown.size(), 1u) << c.name;
            EXPECT_EQ(prompter->shown[0].instruction, c.instruction) << c.name;
            EXPECT_TRUE(windows.explored.empty()) << c.name;
        } else {
            EXPECT_TRUE(prompter->shown.empty()) << c.name;
            EXPECT_EQ(windows.explored, Strings{"/data/pics"}) << c.name;
        }
    }
}

TEST_P(SaveTest, LaunchAsksBeforeAnythingExecutableWhateverItsMark) {
    const XdgDirs none;
    const fs::path pic = out / "a.jpg";
    std::ofstream(pic) << "jpeg";
    const fs::path script = out / "run.sh";
    std::ofstream(script) << "#!/bin/sh";
    EXPECT_TRUE(LaunchMustAsk(*conn, "a.jpg", pic.string(), none)) << "no mark yet";
    // From here all four names carry the mark, so whatever still asks does so in spite of it.
    WriteExecSettingYes(*conn, "a.jpg");
    WriteExecSettingYes(*conn, "run.sh");
    WriteExecSettingYes(*conn, "setup.exe");
    WriteExecSettingYes(*conn, "app.desktop");
    EXPECT_FALSE(LaunchMustAsk(*conn, "a.jpg", pic.string(), none)) << "marked picture";
    EXPECT_TRUE(LaunchMustAsk(*conn, "run.sh", script.string(), none)) << "script";
    // No path is given here, so the file name alone has to be enough to ask.
    EXPECT_TRUE(LaunchMustAsk(*conn, "setup.exe", "", none)) << "class E";
    EXPECT_TRUE(LaunchMustAsk(*conn, "app.desktop", "", none)) << "desktop entry";
    // The same marked picture went through without a question a moment ago. The execute bit alone
    // turns the answer round, whatever the extension says.
    fs::permissions(pic, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(LaunchMustAsk(*conn, "a.jpg", pic.string(), none)) << "execute bit";
}

INSTANTIATE_TEST_SUITE_P(Engines, SaveTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);
// A parameterised suite runs only for the values given to it by name, so the derived fixture needs
// a line of its own.
INSTANTIATE_TEST_SUITE_P(Engines, SaveAttachmentsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
