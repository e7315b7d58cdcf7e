// A list core over a real database with the scope rows of kill filters
// (a server, two workgroups, subscriptions), for the editor's window tests.
#pragma once
#include <QDialog>
#include <QPushButton>

#include "filters/ui/FilterEdit.h"
#include "messages/commands/CommandTest.h"

namespace cvp::test {

class KillFilterTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from killfilter");
        Exec("insert into servers (ServerID, ServerName, ServerAddr) values (1, 'news.example.com', 'a')");
        Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 11, 'alt.binaries.pictures')");
        Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'Binaries', 0), "
             "(2, 'Empty', 0)");
        Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, LastHeader) values (1, 11, '0'), (1, 10, '0')");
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
    // Presses OK; true when the editor closed with OK.
    static bool PressOK(TFrmFilterEdit& d) {
        d.setResult(QDialog::Rejected);
        d.btnOK->click();
        return d.result() == QDialog::Accepted;
    }
};

}  // namespace cvp::test
