// "Create Kill Filter" of the message list, offscreen, on SQLite and
// MariaDB: the editor preset from the focused message's header.
#include "filters/ui/CreateKillFilter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "messages/commands/CommandTest.h"

namespace cvp {
namespace {

using test::CommandTest;
using test::EngineName;
using test::Strings;

class CreateKillFilterTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from killfilter");
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'news.example.com', 'a')");
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 11, 'alt.binaries.pictures')");
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'Binaries', 0)");
    }
    // "WorkgroupID NewsgroupID |Author| |Subject|" of every filter.
    Strings Filters() {
        Strings out;
        Query q(*conn);
        q.SQL.Add("select WorkgroupID, NewsgroupID, Author, Subject from killfilter order by FilterID");
        for (q.Open(); !q.Eof(); q.Next())
            out.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " |" + q.Fields(2).AsString() +
                          "| |" + q.Fields(3).AsString() + "|");
        q.Close();
        return out;
    }
    static bool PressOK(TFrmFilterEdit& d) {
        d.setResult(QDialog::Rejected);
        d.btnOK->click();
        return d.result() == QDialog::Accepted;
    }
};

TEST_P(CreateKillFilterTest, CreateKillFilterPresetsFromTheMessage) {
    prompter->shown.clear();
    EXPECT_FALSE(CreateKillFilterFor(*conn, "<t@x>", true, "", "", nullptr, [](QDialog&) { return 1; }));
    // A message whose header is gone has no scope either.
    EXPECT_FALSE(CreateKillFilterFor(*conn, "<gone@x>", false, "a", "b", nullptr, [](QDialog&) { return 1; }));
    ASSERT_EQ(prompter->shown.size(), 2u);
    EXPECT_EQ(prompter->shown[0].instruction, "Unable to create Kill Filter");
    EXPECT_TRUE(Filters().empty());

    test::TestHeader h = test::Header("<k@x>", 1, 11, 46000);
    test::AddHeader(*conn, h);
    const bool ok = CreateKillFilterFor(*conn, "<k@x>", false, "Spammer <s@example.com>", "*", nullptr,
                                        [&](QDialog& dialog) {
                                            auto& d = static_cast<TFrmFilterEdit&>(dialog);
                                            d.show();
                                            d.grab().save(QDir::tempPath() + "/cvp-cmdmisc-shots/create-kill-filter.png");
                                            EXPECT_EQ(d.elledtWorkgroup->text(), "Binaries");
                                            EXPECT_EQ(d.elledtNewsgroup->text(), "alt.binaries.pictures");
                                            EXPECT_EQ(d.cmbSubject->currentText(), "*");
                                            return PressOK(d) ? 1 : 0;
                                        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(Filters(), Strings{"1 11 |Spammer <s@example.com>| |*|"});
}

INSTANTIATE_TEST_SUITE_P(Engines, CreateKillFilterTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
