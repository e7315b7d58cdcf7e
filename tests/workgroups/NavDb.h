// The navigator tests' database: the schema on either engine, the row
// writers of the server tests and a fixture of three workgroups, one group
// name on three servers, an unavailable group, two folders and an imported
// message.
#pragma once
#include <string>

#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "servers/ServersDb.h"
#include "workgroups/Navigator.h"

namespace cvp::test {

struct HeaderRow {
    std::string Ref;
    int Workgroup = 0;
    int Newsgroup = 0;
    int Folder = 0;
    int IsRead = 0;
    int IsDeleted = 0;
    int Retrieved = 0;
    int Keep = 0;
    int IsNew = 0;
};

class NavDbTest : public ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        Control().WorkgroupTreeBusy.Clear();
        Control().TrashImageIndex = 2;
    }
    void Header(const HeaderRow& h) {
        Query q(*conn);
        q.SQL.Add("insert into wgheaders (MessageRef, ThreadSubject, Sender, Subject, WorkgroupID, NewsgroupID,");
        q.SQL.Add("FolderID, IsNew, IsRead, IsDeleted, Retrieved, Keep)");
        q.SQL.Add("values (:R, 's', 'x@y', 's', :W, :N, :F, :New, :Rd, :D, :Ret, :K)");
        q.ParamByName("R").SetString(h.Ref);
        q.ParamByName("W").SetInt(h.Workgroup);
        q.ParamByName("N").SetInt(h.Newsgroup);
        q.ParamByName("F").SetInt(h.Folder);
        q.ParamByName("New").SetInt(h.IsNew);
        q.ParamByName("Rd").SetInt(h.IsRead);
        q.ParamByName("D").SetInt(h.IsDeleted);
        q.ParamByName("Ret").SetInt(h.Retrieved);
        q.ParamByName("K").SetInt(h.Keep);
        q.ExecSQL();
    }
    void Available(int newsgroup, int available) {
        Exec("update newsgroups set Available=" + std::to_string(available) + " where NewsgroupID=" +
             std::to_string(newsgroup));
    }

    // Binaries (1): alt.binaries.test on Alpha (10), Beta (11) and Gamma (12,
    // unavailable), comp.lang.c (20). Discussions (2): gone.group (21,
    // unavailable), misc.test (30). Empty (3). Folders Keepers (4) and
    // Archive (5). One unread message of 10, an unread one filed in Keepers,
    // an imported one, read messages elsewhere.
    void Fixture() {
        AddServer(1, "Alpha");
        AddServer(2, "Beta");
        AddServer(3, "Gamma");
        AddGroup(10, 1, "alt.binaries.test");
        AddGroup(11, 2, "alt.binaries.test");
        AddGroup(12, 3, "alt.binaries.test");
        AddGroup(20, 1, "comp.lang.c");
        AddGroup(21, 1, "gone.group");
        AddGroup(30, 2, "misc.test");
        for (int g : {10, 11, 20, 30})
            Available(g, 1);
        Available(12, 0);
        AddWorkgroup(1, "Binaries");
        AddWorkgroup(2, "Discussions");
        AddWorkgroup(3, "Empty");
        AddWorkgroup(4, "Keepers", 1);
        AddWorkgroup(5, "Archive", 1);
        Subscribe(1, 10, 46000.5, "100", 0, "1", "100");
        Subscribe(1, 11);
        Subscribe(1, 12);
        Subscribe(1, 20);
        Subscribe(2, 21);
        Subscribe(2, 30);
        Exec("update workgrpdtl set Expiry=7, MessageCount=42 where NewsgroupID=10");
        Header({"<m1@x>", 1, 10});
        Header({"<m2@x>", 1, 20, 0, 1});
        Header({"<m3@x>", 2, 30, 0, 1});
        Header({"<m5@x>", 0, 0, 0, 1});
        Header({"<m6@x>", 1, 20, 4});
        Header({"<m7@x>", 1, 11, 0, 1});
    }

    TNavigatorCore Core() {
        TNavigatorCore core([this]() -> Connection& { return *conn; });
        return core;
    }
};

}  // namespace cvp::test
