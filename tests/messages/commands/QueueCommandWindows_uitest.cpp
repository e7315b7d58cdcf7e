// The windows of the queue commands, offscreen: the raw segment viewer, the
// server dialog of Add Segment to Queue, and "Incomplete Articles".
#include "messages/commands/ui/QueueCommandWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "CommandTest.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::Strings;

// Where the windows' pictures go for a look.
void Shot(QWidget& w, const char* name) {
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-reqdl-shots");
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name + ".png");
}

class QueueWindowsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("insert into servers (ServerID, ServerName, ServerAddr, Priority, Disabled) values "
             "(1, 'news.example.com', 'a', 1, 0), (2, 'backup.example.net', 'b', 2, 0), (3, 'off.example.org', 'c', 3, 1)");
        options->BodiesAsFiles = true;
        Build({{.ref = "<m@x>", .subject = "holiday.rar (1/2)"}});
        Exec("update wgheaders set TotalParts=2");
        AddPart("<m@x>", "<p1@x>", 1, 1);
        AddPart("<m@x>", "<p2@x>", 2, 0);
    }
};

TEST_P(QueueWindowsTest, TheRawSegmentUnderItsOlderName) {
    const std::string article = "Path: news\r\nSubject: holiday.rar (1/2)\r\n\r\n=ybegin part=1 name=holiday.rar\r\n";
    const auto old = OldBodyFilePath(bodies, 1, "<m@x>", "<p1@x>");
    std::filesystem::create_directories(old.parent_path());
    std::ofstream(old, std::ios::binary) << article;
    QString shown;
    ViewRawSegment(nullptr, *conn, *options, "<m@x>", "<p1@x>", [&](QDialog& d) {
        auto& v = static_cast<FrmBodyViewer&>(d);
        d.show();
        Shot(d, "raw-segment");
        shown = v.edtRawText->toPlainText();
        EXPECT_EQ(d.windowTitle(), "Raw Message ");
        EXPECT_TRUE(v.edtRawText->isReadOnly());
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(shown.contains("=ybegin part=1 name=holiday.rar"));

    // Nothing stored: the path that was tried.
    ViewRawSegment(nullptr, *conn, *options, "<m@x>", "<p2@x>", [&](QDialog& d) {
        shown = static_cast<FrmBodyViewer&>(d).edtRawText->toPlainText();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(shown.startsWith("Unable to load raw message:\n\n"));
    EXPECT_TRUE(shown.endsWith(".cvb"));
}

TEST_P(QueueWindowsTest, AddSegmentAsksForTheServerAndCancelChangesNothing) {
    Exec("update newsgroups set ServerID=2");
    StoreBody("<m@x>", "<p1@x>", "body");
    CommandEnv env = Env();
    // Cancel: no body dropped, no GotPart changed, no job, no QueueEvent.
    EXPECT_FALSE(AddSegmentToQueue(nullptr, env, "<m@x>", {"<p1@x>"}, [&](QDialog& d) {
        auto& s = static_cast<FrmQueueMessageSegment&>(d);
        d.show();
        Shot(d, "queue-segment");
        // Enabled servers by name; the header's server preset.
        EXPECT_EQ(s.cmbServers->count(), 2);
        EXPECT_EQ(s.cmbServers->itemText(0), "backup.example.net");
        EXPECT_EQ(s.cmbServers->currentText(), "backup.example.net");
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(One("select count(*) from queue"), "0");
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"), (Strings{"1", "0"}));
    EXPECT_TRUE(std::filesystem::exists(BodyFilePath(bodies, 1, "<m@x>", "<p1@x>")));
    EXPECT_FALSE(Control().QueueEvent.IsSet());

    // The header's server disabled: nothing chosen, OK asks for one.
    Exec("update newsgroups set ServerID=3");
    EXPECT_TRUE(AddSegmentToQueue(nullptr, env, "<m@x>", {"<p1@x>", "<p2@x>"}, [&](QDialog& d) {
        auto& s = static_cast<FrmQueueMessageSegment&>(d);
        EXPECT_EQ(s.cmbServers->currentIndex(), -1);
        s.btnOK->click();
        EXPECT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].instruction, "No server selected");
        EXPECT_EQ(d.result(), 0);
        s.cmbServers->setCurrentIndex(1);
        s.btnOK->click();
        return d.result();
    }));
    EXPECT_EQ(Column("select JobParams from queue order by JobParams"), (Strings{"<p1@x>", "<p2@x>"}));
    EXPECT_EQ(Row("select JobType, Description, ServerID, ArticleIndex, Priority, OnHold, InProcess, HeaderID from queue"
                  " where JobParams='<p1@x>'"),
              (Strings{"GETBODY", "Get part 1 of 2: holiday.rar (1/2)", "1", "0", "1", "0", "0", "<m@x>"}));
    EXPECT_EQ(Column("select GotPart from " + PartsTableName(1) + " order by Part"), (Strings{"0", "0"}));
    EXPECT_FALSE(std::filesystem::exists(BodyFilePath(bodies, 1, "<m@x>", "<p1@x>")));
    EXPECT_TRUE(Control().QueueEvent.IsSet());
}

TEST_P(QueueWindowsTest, IncompleteArticlesChoicesAndTheClipboard) {
    QtQueueCommandDialogs dialogs(*list);
    struct Case {
        const char* button;  // nullptr: Esc
        int choice;
    } cases[] = {{"btnForceComplete", 1}, {"btnQueueAvailable", 2}, {"Button2", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        dialogs.Exec = [&](QDialog& d) {
            auto& f = static_cast<FrmShowIncomplete&>(d);
            d.show();
            if (!c.button) {
                Shot(d, "incomplete-articles");
                f.Button1->click();
                EXPECT_EQ(QApplication::clipboard()->text(), "first (1/5)\nsecond (2/9)\n");
                EXPECT_TRUE(d.isVisible());
                d.reject();
            } else {
                d.findChild<QPushButton*>(c.button)->click();
            }
            return d.result();
        };
        EXPECT_EQ(dialogs.ShowIncomplete("first (1/5)\nsecond (2/9)\n"), c.choice);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, QueueWindowsTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
