// The SQL Server browser: the SQL Server Browser question answered by a
// fake responder on loopback, and its window under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/base/Prompter.h"
#include "schema/MsSqlBrowser.h"
#include "schema/ui/FrmMSSQLServerBrowse.h"
#include "support/FakeSqlBrowser.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Aims the question at the fake's own port on this machine and gathers replies for 300 ms, so a
// test neither needs a real server nor waits long.
SqlBrowseOptions Loopback(const test::FakeSqlBrowser& fake) {
    SqlBrowseOptions o;
    o.address = "127.0.0.1";
    o.port = fake.Port();
    o.collectMilliseconds = 300;
    return o;
}

TEST(SqlBrowser, RepliesGiveHostsAndInstances) {
    // Four records, two results. The default instance MSSQLSERVER is listed by its host alone,
    // SQLEXPRESS as host, backslash and instance. The record without a server name and the one
    // whose instance contains a brace are dropped.
    test::FakeSqlBrowser fake(
        "ServerName;DBHOST;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
        "ServerName;DBHOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;np;\\\\DBHOST\\pipe;;"
        "ServerName;;InstanceName;X;;"
        "ServerName;EVIL;InstanceName;a}b;;");
    const auto servers = ListAvailableSQLServers(Loopback(fake));
    EXPECT_EQ(servers, (std::vector<std::string>{"DBHOST", "DBHOST\\SQLEXPRESS"}));
    EXPECT_EQ(fake.Questions(), 1);
    // Malformed and short replies give nothing.
    EXPECT_TRUE(ParseSqlBrowserReply("").empty());
    // The length is passed explicitly because the zero byte would otherwise end the string. The
    // literal is split so that "ab" is not read as part of the hex escape.
    EXPECT_TRUE(ParseSqlBrowserReply(std::string("\x04\x03\x00" "ab;", 6)).empty());
    // The two bytes after the first give the text's length, low byte first: 0x1d is 29, and with
    // the three leading bytes the reply is 32 long.
    EXPECT_EQ(ParseSqlBrowserReply(std::string("\x05\x1d\x00" "ServerName;H;InstanceName;I;;", 32)),
              std::vector<std::string>{"H\\I"});
}

TEST(FrmMSSQLServerBrowse, ListsTheAnsweringInstancesAndDoubleClickIsOK) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    // The prompter is shared by the whole program. This one collects messages in shown instead of
    // opening dialogs, and it is taken out again at the end of the test.
    SetPrompter(prompter);
    test::FakeSqlBrowser fake("ServerName;NEWS1;InstanceName;MSSQLSERVER;;ServerName;NEWS2;InstanceName;CORVANE;;");
    const SqlBrowseOptions o = Loopback(fake);
    TFrmMSSQLServerBrowse browse(nullptr, [o] { return ListAvailableSQLServers(o); });
    browse.show();
    QApplication::processEvents();
    ASSERT_EQ(browse.lbServers->count(), 2);
    // The first row is selected without a click, which is why the later case has to clear the
    // selection itself.
    EXPECT_EQ(browse.lbServers->currentRow(), 0);
    EXPECT_TRUE(browse.btnOK->isEnabled());
    EXPECT_EQ(browse.windowTitle(), "Available MS-SQL Servers");
    test::TempDir dir("browse");
    browse.grab().save(QString::fromStdString((dir / "browse.png").string()));
    // CVP_KEEP_PNG names a folder that gets its own copy of the picture, apart from the temporary
    // one.
    if (const char* keep = std::getenv("CVP_KEEP_PNG")) browse.grab().save(QString(keep) + "/browse.png");

    browse.lbServers->setCurrentRow(1);
    // The slot is called directly, so the row set just before decides what is taken.
    browse.lbServersDblClick();
    EXPECT_EQ(browse.result(), QDialog::Accepted);
    EXPECT_EQ(browse.Selected(), "NEWS2\\CORVANE");
    EXPECT_TRUE(prompter->shown.empty());

    // Nothing selected: a message, and the window stays.
    TFrmMSSQLServerBrowse none(nullptr, [] { return std::vector<std::string>{"A"}; });
    none.show();
    QApplication::processEvents();
    none.lbServers->setCurrentRow(-1);
    // A click on a disabled button does nothing, so the message below also shows that OK stayed
    // enabled with no row selected.
    none.btnOK->click();
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "No SQL Server has been selected");
    EXPECT_NE(none.result(), QDialog::Accepted);
    SetPrompter(nullptr);
}

TEST(FrmMSSQLServerBrowse, NoAnswerTellsAndDisablesOK) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    test::FakeSqlBrowser fake("");  // answers with no instance
    const SqlBrowseOptions o = Loopback(fake);
    TFrmMSSQLServerBrowse browse(nullptr, [o] { return ListAvailableSQLServers(o); });
    browse.show();
    QApplication::processEvents();
    EXPECT_EQ(browse.lbServers->count(), 0);
    // With nothing to choose, OK is blocked while Cancel remains as the way out.
    EXPECT_FALSE(browse.btnOK->isEnabled());
    EXPECT_TRUE(browse.btnCancel->isEnabled());
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "No SQL Servers were found");

    // An error while listing is swallowed.
    prompter->shown.clear();
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // exception must not escape from show() or the event loop; the window ends up with OK
    // disabled, as for an empty list.
    TFrmMSSQLServerBrowse failing(nullptr, []() -> std::vector<std::string> { throw std::runtime_error("no net"); });
    failing.show();
    QApplication::processEvents();
    EXPECT_FALSE(failing.btnOK->isEnabled());
    SetPrompter(nullptr);
}

}  // namespace
}  // namespace cvp
