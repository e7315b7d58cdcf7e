// The NZB and mbox export dialogs and the mbox import dialog offscreen on an
// embedded database: the refusals of OK in their order, the files OK
// writes, and the boxes that close them. Pictures go to CVP_SHOTS (else
// next to the program).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "backup/ui/FrmMessageExports.h"
#include "core/base/Prompter.h"
#include "core/ui/EllipseEdit.h"
#include "messages/MessageListController.h"
#include "engine/StatusFlags.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

namespace fs = std::filesystem;

// Showing comes before grabbing, and the 50 ms wait lets the event loop lay out and paint the
// dialog first. The NZB test also sets LastFolder before this call and reads the file name after
// it, so the call has to stay between the two.
void Shot(QWidget& w, const char* name) {
    QByteArray folder = qgetenv("CVP_SHOTS");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath().toUtf8() + "/artefacts";
    QDir().mkpath(QString::fromUtf8(folder));
    w.show();
    QTest::qWait(50);
    w.grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A scripted reply for the prompter's answers list. Only the result is set, and the other fields
// keep their defaults.
TaskAnswer Answer(int result) {
    TaskAnswer a;
    a.result = result;
    return a;
}

// Each test starts with two selected messages, of which only the first has a header, a part and
// stored text in the database. An export of the selection therefore yields one success and one
// failure, and the boxes can be checked for exact counts.
class MessageExportDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok());
        conn = db.Open("gui");
        ASSERT_TRUE(test::BuildSchema(*conn));
        prompter = std::make_shared<ScriptedPrompter>();
        // The dialogs find their prompter through this global setting. The fixture keeps its own
        // pointer to script the answers and to read back the boxes shown.
        SetPrompter(prompter);
        conn->ExecRaw("insert into newsgroups (ServerID,NewsgroupID,GroupName) values (1,70,'alt.test')");
        conn->ExecRaw("insert into wgheaders (MessageRef,ArticleIndex,ThreadSubject,WorkgroupID,NewsgroupID,Sender,"
                      "Subject,MsgDate,TotalParts) values ('<a@x>',1,'a',0,0,'Ann <a@x>','a',45000,1)");
        // The header's NewsgroupID 0 matches no row in newsgroups, so the NZB export has only
        // Reference to take a group from. Without a group the message would be left out of the
        // file.
        conn->ExecRaw("update wgheaders set Reference='alt.test' where MessageRef='<a@x>'");
        conn->ExecRaw("insert into wgparts00 (HeaderID,MessageID,MessageRef,ByteCount,Part) values "
                      "('<a@x>',1,'<pa@x>',10,1)");
        // The body starts with "From " on purpose: in an mbox file such a line would pass for the
        // start of a new message, so the export has to quote it.
        conn->ExecRaw("insert into wgmessage (HeaderID,HeaderText,MessageTxt) values "
                      "('<a@x>','Subject: a\r\n','From here\r\nbody\r\n')");
        ListEnvironment env;
        Connection* c = conn.get();
        // The lambda holds a plain pointer, so the connection must outlive the controller.
        env.Gui = [c]() -> Connection& { return *c; };
        list = std::make_unique<MessageListController>(env);
        MessageList rows;
        for (const char* ref : {"<a@x>", "<b@x>"}) {  // <b@x> has no stored text
            MessageList::RowData d;
            d.MessageRef = ref;
            d.Sender = "Ann <a@x>";
            ParseFlags("111000000", d.Flags);
            d.Date = 45000;
            rows.Append(d);
        }
        rows.Finish();
        // Indexes follow the order of appending: row 0 is <a@x>, which can be exported, and row 1
        // is <b@x>, which cannot.
        rows.SetSelected(0, true);
        rows.SetSelected(1, true);
        list->Rows() = std::move(rows);
    }
    // The prompter outlives a single test, so a non-interactive one replaces the scripted one, and
    // code run later does not add to this test's record.
    void TearDown() override { SetPrompter(std::make_shared<NonInteractivePrompter>()); }
    // The headlines of the boxes in the order shown. The tests clear prompter->shown between
    // steps, so a comparison of the whole list also proves that no other box came up.
    std::vector<std::string> Instructions() {
        std::vector<std::string> v;
        for (const TaskDialog& d : prompter->shown)
            v.push_back(d.instruction);
        return v;
    }

    // Members are destroyed from the last to the first: the controller goes before the connection
    // it points to, and the connection before its database.
    test::TestDatabase db{Engine::ADS};
    std::unique_ptr<Connection> conn;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::unique_ptr<MessageListController> list;
    test::TempDir dir{"msgexpui"};
};

TEST_F(MessageExportDialogs, NzbRefusalsInOrderThenTheFile) {
    FrmExportNZB d(*list, *conn);
    EXPECT_EQ(d.windowTitle(), "Save to NZB File");
    EXPECT_EQ(d.Label1->text(), "Save As:");
    d.LastFolder = (dir / "nzb").string();
    Shot(d, "FrmExportNZB");
    EXPECT_EQ(d.edtNZBFile->text().toStdString(), (dir / "nzb").string() + "/");

    // A name made only of blanks is refused like an empty one.
    d.edtNZBFile->setText("   ");
    d.btnOK->click();
    d.edtNZBFile->setText("x.nzb");  // no folder
    d.btnOK->click();
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"No filename entered...", "Unable to create folder"}));
    EXPECT_EQ(prompter->shown[0].content, "You have not entered a filename to save the NZB data to.");
    // Both refusals leave the dialog unaccepted, so the same dialog can go on with a corrected
    // name.
    EXPECT_EQ(d.result(), 0);

    const fs::path target = dir / "nzb" / "deep" / "Backup.nzb";
    fs::create_directories(target.parent_path());
    test::WriteFile(target, "old");
    prompter->shown.clear();
    // The answer No must be in place before the click, because the box is answered while click()
    // runs.
    prompter->answers = {Answer(kResultNo)};
    d.edtNZBFile->setText(QString::fromStdString((dir / "nzb" / "deep" / "Backup").string()));
    d.btnOK->click();
    // The suffix has to be added before the check for an existing file. Otherwise "Backup" would
    // be looked up, not found, and "Backup.nzb" overwritten without a question.
    EXPECT_EQ(d.edtNZBFile->text().toStdString(), target.string());  // ".nzb" appended
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Overwrite existing file?"});
    EXPECT_EQ(test::ReadFile(target), "old");
    // The folder is remembered although the overwrite was declined.
    EXPECT_EQ(d.LastFolder, target.parent_path().string());

    prompter->shown.clear();
    prompter->answers = {Answer(kResultYes)};
    d.btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::string text = test::ReadFile(target);
    // The stored reference <pa@x> goes into the segment without its angle brackets.
    EXPECT_NE(text.find("<segment bytes=\"10\" number=\"1\">pa@x</segment>"), std::string::npos) << text;
    // <b@x> has neither header nor parts: named in the closing box.
    ASSERT_EQ(Instructions().size(), 2u);
    // rfind with position 0 tests for a prefix. Box 0 is the overwrite question and box 1 the
    // closing one.
    EXPECT_EQ(prompter->shown[1].content.rfind("1 selected message was left out", 0), 0u) << prompter->shown[1].content;
}

TEST_F(MessageExportDialogs, MboxExportCountsFailuresAndAppends) {
    const fs::path target = dir / "mail" / "Backup.mbox";
    // The second round meets the file of the first. It has to append to it, where the NZB dialog
    // would ask about overwriting.
    for (int round = 0; round < 2; ++round) {
        // A round leaves row 1 unselected, so both rows are selected again before the next dialog.
        list->Rows().SetSelected(0, true);
        list->Rows().SetSelected(1, true);
        FrmExportMBox d(*list, *conn);
        EXPECT_EQ(d.windowTitle(), "Save to MBox File");
        if (round == 0)
            Shot(d, "FrmExportMBox");
        prompter->shown.clear();
        d.edtMBoxFile->setText(QString::fromStdString((dir / "mail" / "Backup").string()));
        d.btnOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // The exact list also shows that round two asks nothing about the existing file.
        ASSERT_EQ(Instructions(), std::vector<std::string>{"Error while writing messages to file"});
        EXPECT_EQ(prompter->shown[0].content, "1 message could not be saved to the file...");
        // The message that failed loses its selection, while the one written keeps it.
        EXPECT_FALSE(list->Rows().Selected(1));
        EXPECT_TRUE(list->Rows().Selected(0));
    }
    const std::string text = test::ReadFile(target);
    std::size_t messages = 0;
    // Counts the separator lines. The stored header has no sender line, so the pattern can match
    // only what the export wrote: one match a round, two in all.
    for (std::size_t at = text.find("From <a@x> "); at != std::string::npos; at = text.find("From <a@x> ", at + 1))
        ++messages;
    EXPECT_EQ(messages, 2u);
    EXPECT_NE(text.find("\r\n>From here\r\n"), std::string::npos);
}

TEST_F(MessageExportDialogs, MboxImportDialogAndImport) {
    FrmImportMBox d;
    EXPECT_EQ(d.windowTitle(), "Import MBox File");
    EXPECT_EQ(d.CheckBox1->text(), "Add messages to subscriptions, if possible");
    EXPECT_FALSE(d.CheckBox1->isChecked());
    Shot(d, "FrmImportMBox");

    d.btnOK->click();  // empty: OK returns to the dialog
    d.edtImport->setText(QString::fromStdString((dir / "missing.mbox").string()));
    d.btnOK->click();
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"No MBox file selected...", "MBox file does not exist..."}));
    EXPECT_EQ(d.result(), 0);

    const fs::path file = dir / "in.mbox";
    // Two messages: the first has a Message-Id and can be stored, the second has none and is only
    // counted.
    test::WriteFile(file, "From a\nFrom: B <b@x>\nMessage-Id: <new@x>\n\nhello\n\nFrom b\nFrom: C <c@x>\n\nno id\n");
    d.edtImport->setText(QString::fromStdString(file.string()));
    d.btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);

    prompter->shown.clear();
    // The test runs the import itself with the accepted path. It returns true even though one of
    // the two messages was skipped; false is for a file that cannot be opened.
    EXPECT_TRUE(RunMboxImport(*conn, file.string(), false));
    ASSERT_EQ(Instructions(), std::vector<std::string>{"MBox import finished"});
    EXPECT_NE(prompter->shown[0].content.find("1 message imported."), std::string::npos);
    EXPECT_NE(prompter->shown[0].content.find("1 without a Message-ID"), std::string::npos);

    prompter->shown.clear();
    EXPECT_FALSE(RunMboxImport(*conn, (dir / "gone.mbox").string(), false));
    EXPECT_EQ(Instructions(), std::vector<std::string>{"Unable to open specified file"});

    // Cancel on the first box ends the dialog.
    FrmImportMBox e;
    prompter->answers = {Answer(kResultCancel)};
    // The file name is still empty, so OK raises the "no file" box. Cancel there rejects the
    // dialog, whereas the unscripted answer above returned to it.
    e.btnOK->click();
    EXPECT_EQ(e.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace cvp
