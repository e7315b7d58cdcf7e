// The workgroup editor's left pane: listing with filter and options, the
// group-list jobs, hiding and adding groups by hand.
#include <gtest/gtest.h>

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "engine/JobParams.h"
#include "servers/ServerRecord.h"
#include "servers/ServersDb.h"
#include "servers/NewsgroupList.h"

namespace cvp {
namespace {

// Checks the newsgroup list of one server against a small seeded database: what is listed and
// counted, which jobs a refresh queues, and how groups are hidden or added by hand. Two servers
// share a group name, so a statement that forgets the server shows up in the other one's rows.
// Questions and messages go to a scripted prompter: a test pushes its answers before the call and
// reads what was shown after it. The tests run once for each engine.
class NewsgroupListTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        AddServer(1, "Alpha");
        AddServer(2, "Beta");
        AddGroup(1, 1, "alt.binaries.test", 1);
        AddGroup(2, 1, "Alt.Test_Two");
        AddGroup(3, 1, "comp.lang.c");
        AddGroup(4, 1, "alt.hidden");
        AddGroup(5, 2, "alt.binaries.test", 1);
        // Gives groups 1, 3 and 5 the counts 10, 30 and 50. Group 2 is left out, so its Available
        // stays null, the case the listing reports as Unavailable.
        Exec("update newsgroups set Available=1, MsgCount=NewsgroupID*10 where NewsgroupID in (1, 3, 5)");
        Exec("update newsgroups set Available=1 where NewsgroupID=4");
        // The hidden group gets the highest count, so it would come first in the list sorted by
        // count if it were not filtered out.
        Exec("update newsgroups set Hidden=1, MsgCount=999 where NewsgroupID=4");
    }
    void TearDown() override { SetPrompter(nullptr); }
    // Keeps the order of the listing, so a caller can check the sorting itself.
    std::vector<std::string> Names(const TNewsgroupListing& l) {
        std::vector<std::string> out;
        for (const auto& i : l.Items)
            out.push_back(i.GroupName);
        return out;
    }
    // The fixture keeps its own reference beside the one given to SetPrompter, to reach the
    // answers and the shown messages.
    std::shared_ptr<ScriptedPrompter> prompter;
};

// The filter is trimmed, ignores case and matches anywhere in the name, with % and _ as wildcards.
// For example, "t_st_" finds "Test_" in Alt.Test_Two, but not alt.binaries.test, where no
// character follows "test".
TEST_P(NewsgroupListTest, FilterOptionsCountsAndStates) {
    const struct {
        const char* filter;
        bool newOnly;
        std::vector<std::string> names;
        const char* caption;
    } cases[] = {
        {"", false, {"Alt.Test_Two", "alt.binaries.test", "comp.lang.c"}, "Available Newsgroups - 4 groups"},
        {"  ALT ", false, {"Alt.Test_Two", "alt.binaries.test"}, "Available Newsgroups - 4 groups (2 match filter)"},
        {"alt%test", false, {"Alt.Test_Two", "alt.binaries.test"}, "Available Newsgroups - 4 groups (2 match filter)"},
        {"t_st_", false, {"Alt.Test_Two"}, "Available Newsgroups - 4 groups (1 match filter)"},
        {"", true, {"alt.binaries.test"}, "Available Newsgroups - 4 groups"},
        {"comp", true, {}, "Available Newsgroups - 4 groups (0 match filter)"},
        {"hidden", false, {}, "Available Newsgroups - 4 groups (0 match filter)"},
    };
    // The caption says 4 groups in each case because the server's total includes the hidden one,
    // while a filter for "hidden" still matches 0.
    for (const auto& c : cases) {
        const TNewsgroupListing l = LoadNewsgroupList(*conn, "Alpha", c.filter, c.newOnly, false);
        EXPECT_EQ(l.ServerID, 1);
        auto names = Names(l);
        std::sort(names.begin(), names.end());  // engines order letter case differently
        EXPECT_EQ(names, c.names) << c.filter;
        // Without filter or option the count is the server's total, hidden
        // groups included, as the caption says.
        const std::int64_t want = (*c.filter == 0 && !c.newOnly) ? 4 : static_cast<std::int64_t>(c.names.size());
        EXPECT_EQ(l.Matched, want) << c.filter;
        EXPECT_EQ(NewsgroupListCaption(l), c.caption) << c.filter;
    }
    const TNewsgroupListing byCount = LoadNewsgroupList(*conn, "Alpha", "", false, true);
    // Sorted by count, highest first: 30, 10, then the group whose count was never set. No sort is
    // applied here, since the order is what is being checked.
    EXPECT_EQ(Names(byCount), (std::vector<std::string>{"comp.lang.c", "alt.binaries.test", "Alt.Test_Two"}));
    EXPECT_EQ(byCount.Items[0].State, TGroupState::Plain);
    EXPECT_EQ(byCount.Items[1].State, TGroupState::New);
    EXPECT_EQ(byCount.Items[2].State, TGroupState::Unavailable);  // Available null
    EXPECT_EQ(byCount.Items[0].MsgCount, 30);
    // An unknown server name is not an error and gives the id 0.
    EXPECT_EQ(LoadNewsgroupList(*conn, "Nobody", "", false, false).ServerID, 0);
}

// The server the workgroup editor opens on for a new workgroup: the first
// by name that has newsgroups listed.
TEST_P(NewsgroupListTest, TheFirstServerWithNewsgroups) {
    // Comes first by name but has no groups, so it has to be passed over.
    AddServer(3, "Aaa without groups");
    EXPECT_EQ(FirstServerWithNewsgroups(*conn), "Alpha");
    Exec("delete from newsgroups where ServerID=1");
    EXPECT_EQ(FirstServerWithNewsgroups(*conn), "Beta");
    Exec("delete from newsgroups");
    EXPECT_EQ(FirstServerWithNewsgroups(*conn), "");
}

// Get All (QueueGroupListJob) and Get New against a group-list job of the
// server already in the queue, waiting or in error.
TEST_P(NewsgroupListTest, GroupListJobDedupe) {
    // A waiting job blocks both requests. A job in error blocks only Get New, so Get All can be
    // asked again after a failure.
    const struct {
        int existingError;  // -1: none
        bool getAll;
        bool queued;
    } cases[] = {
        {-1, true, true}, {0, true, false}, {1, true, true},
        {-1, false, true}, {0, false, false}, {1, false, false},
    };
    for (const auto& c : cases) {
        Exec("delete from queue");
        // Marks all four groups of the server again, the hidden one included, because an earlier
        // pass may have cleared them. This is where the expected 4 comes from.
        Exec("update newsgroups set IsNew=1 where ServerID=1");
        if (c.existingError >= 0)
            Exec("insert into queue (JobType, Description, ServerID, WorkgroupID, NewsgroupID, JobParams, Priority, "
                 "InProcess, Error, OnHold) values ('GETGROUPS', 'x', 1, 0, 0, 'ALL', 1, 0, " +
                 std::to_string(c.existingError) + ", 0)");
        Control().QueueEvent.Reset();
        const bool queued = c.getAll ? QueueGroupListJob(*conn, 1, "Alpha", 46000)
                                     : QueueNewGroupsJob(*conn, 1, "Alpha", 46000);
        const std::string tag = std::to_string(c.existingError) + (c.getAll ? " all" : " new");
        EXPECT_EQ(queued, c.queued) << tag;
        // The existing job is left in place: Get All beside a job in error ends with two rows.
        EXPECT_EQ(Count("queue"), (c.existingError >= 0 ? 1 : 0) + (c.queued ? 1 : 0)) << tag;
        // New marks go only with a queued job.
        EXPECT_EQ(Count("newsgroups", "ServerID=1 and IsNew=1"), c.queued ? 0 : 4) << tag;
        EXPECT_EQ(Count("newsgroups", "ServerID=2 and IsNew=1"), 1) << tag;
        // The scheduler's event is set only when a row was written, so a refused request does not
        // signal it.
        EXPECT_EQ(Control().QueueEvent.IsSet(), c.queued) << tag;
    }
}

TEST_P(NewsgroupListTest, NewGroupsJobRowAndDayNumber) {
    ASSERT_TRUE(QueueNewGroupsJob(*conn, 1, "Alpha", 46001.25));
    // The parameter is the day of the last check, and 0 stands for none.
    EXPECT_EQ(One("select JobParams from queue"), "0");  // never checked
    EXPECT_EQ(One("select Description from queue"), "Get new groups for Alpha");
    EXPECT_EQ(DateOf("select Expires from queue"), 46001.25);
    Exec("delete from queue");
    Query u(*conn);
    // Uses server 2, whose last check was not touched before. The half day shows that the time of
    // day is stored as well.
    u.SQL.Add("update servers set LastGroupCheck=:T where ServerID=2");
    u.ParamByName("T").SetDateTime(45123.5);
    u.ExecSQL();
    ASSERT_TRUE(QueueNewGroupsJob(*conn, 2, "Beta", 46001));
    const std::string params = One("select JobParams from queue");
    EXPECT_EQ(params, "45123.5");
    const TGroupListRequest r = ParseGroupListJobParams(params);
    EXPECT_EQ(r.Kind, TJobKind::jkNewGroups);
    EXPECT_EQ(One("select Priority from queue"), "1");
    // The job belongs to a server and not to a workgroup, so the id is 0.
    EXPECT_EQ(One("select WorkgroupID from queue"), "0");
}

TEST_P(NewsgroupListTest, HideRefusesSubscribedAndStopsAtAMissingRow) {
    AddWorkgroup(1, "W");
    Subscribe(1, 3);
    // The subscribed group in the middle is reported and skipped, and the loop goes on to the
    // third name. The result lists only what was really hidden.
    EXPECT_EQ(HideNewsgroups(*conn, 1, {"alt.binaries.test", "comp.lang.c", "Alt.Test_Two"}),
              (std::vector<std::string>{"alt.binaries.test", "Alt.Test_Two"}));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "Unable to hide newsgroup");
    // The two groups hidden just now and alt.hidden from the setup.
    EXPECT_EQ(Count("newsgroups", "Hidden=1"), 3);
    EXPECT_EQ(Count("newsgroups", "NewsgroupID=5 and Hidden=0"), 1);  // the other server's row
    // Also clears the mark from the setup, so the count at the end starts from 0.
    Exec("update newsgroups set Hidden=0");
    // A name that is not found ends the loop. The group before it stays hidden, and Alt.Test_Two
    // after it is never reached.
    EXPECT_EQ(HideNewsgroups(*conn, 1, {"alt.binaries.test", "no.such", "Alt.Test_Two"}),
              std::vector<std::string>{"alt.binaries.test"});
    EXPECT_EQ(prompter->shown.back().instruction, "Unable to retrieve newsgroup ID numbers");
    EXPECT_EQ(Count("newsgroups", "Hidden=1"), 1);
}

// Goes through the outcomes in turn: blank, duplicate, hidden and declined, hidden and accepted,
// new. The order matters, because the accepted answer unhides the group that the declined one
// needed hidden.
TEST_P(NewsgroupListTest, CustomGroupAddUnhideDuplicateBlank) {
    EXPECT_FALSE(AddCustomNewsgroup(*conn, 1, "   "));
    EXPECT_EQ(prompter->shown.back().instruction, "Newsgroup cannot be blank");
    EXPECT_FALSE(AddCustomNewsgroup(*conn, 1, "comp.lang.c"));
    EXPECT_EQ(prompter->shown.back().instruction, "Duplicate newsgroup");
    // The answer has to be queued before the call that asks for it.
    prompter->answers.push_back({kResultNo, 0, false});
    EXPECT_FALSE(AddCustomNewsgroup(*conn, 1, "alt.hidden"));
    EXPECT_EQ(prompter->shown.back().instruction, "Unhide newsgroup?");
    EXPECT_EQ(Count("newsgroups", "Hidden=1"), 1);
    prompter->answers.push_back({kResultYes, 0, false});
    EXPECT_EQ(AddCustomNewsgroup(*conn, 1, "alt.hidden"), "alt.hidden");
    EXPECT_EQ(Count("newsgroups", "Hidden=1"), 0);
    // Remembers the number of messages, to show that adding a new name asks nothing.
    const std::size_t shown = prompter->shown.size();
    EXPECT_EQ(AddCustomNewsgroup(*conn, 2, " my.own.group "), "my.own.group");
    EXPECT_EQ(prompter->shown.size(), shown);
    EXPECT_EQ(One("select IsNew from newsgroups where GroupName='my.own.group' and ServerID=2"), "1");
    EXPECT_EQ(One("select MsgCount from newsgroups where GroupName='my.own.group'"), "0");
    const TNewsgroupListing l = LoadNewsgroupList(*conn, "Beta", "own", false, false);
    ASSERT_EQ(l.Items.size(), 1u);
    // The row has IsNew set to 1 and is still shown as Unavailable, so a missing availability
    // outranks the new mark.
    EXPECT_EQ(l.Items[0].State, TGroupState::Unavailable);
}

// Names the runs after the database in use, so Engine::ADS appears as SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, NewsgroupListTest, ::testing::Values(Engine::ADS, Engine::MySQL),
                         [](const auto& info) { return info.param == Engine::ADS ? "SQLite" : "MariaDB"; });

}  // namespace
}  // namespace cvp
