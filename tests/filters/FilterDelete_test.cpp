// The unattended delete by a saved filter, on SQLite and MariaDB: only the
// filter's matches in the task's workgroup go to the Trash, as the list's
// delete sends them; and the scheduled task reaches it.
#include "filters/FilterDelete.h"

#include <gtest/gtest.h>

#include "automation/ScheduleRunner.h"
#include "automation/ScheduledTask.h"
#include "filters/FilterStore.h"
#include "messages/HeaderRows.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;
using test::TestHeader;

// All tests here start from the same seven headers, and their expected lists and counts are worked
// out from the rows added in SetUp. A row added there can change the numbers in several tests.
class FilterDeleteTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the connection is used.
        if (HasFatalFailure())
            return;
        for (const char* t : {"filters", "filtersettings", "schedule"})
            Exec(std::string("delete from ") + t);
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'one', 0, '', 0)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (2, 'two', 0, '', 0)");
        // Both workgroups subscribe to the same newsgroup 10, so nothing but the workgroup keeps
        // <o1@x> apart from the matches in workgroup 1.
        test::AddSubscription(*conn, 1, 10, 0);
        test::AddSubscription(*conn, 2, 10, 0);
        // Workgroup 1: matches (one retrieved, one kept, one queued) and
        // rows the filter passes over; workgroup 2: a match that must stay.
        Add("<m1@x>", 1, "SPAM offer");
        Add("<m2@x>", 1, "more spam", 1);
        Add("<m3@x>", 1, "spam to keep");
        Add("<m4@x>", 1, "queued spam");
        Add("<k1@x>", 1, "holiday pictures");
        Add("<k2@x>", 1, "sp am split");
        Add("<o1@x>", 2, "spam elsewhere");
        // Keep and IsQueued are set by SQL after the insert, because Add takes no argument for
        // them. The kept row still matches the filter but is not moved.
        Exec("update wgheaders set Keep=1 where MessageRef='<m3@x>'");
        Exec("update wgheaders set IsQueued=1 where MessageRef='<m4@x>'");
    }
    void Add(const std::string& ref, int wg, const std::string& subject, int retrieved = 0) {
        // The count grows with each row added, so successive headers get rising numbers. The few
        // rows added here stay well below the 46100 given to the deletes.
        TestHeader h = test::Header(ref, wg, 10, 46000 + Count("wgheaders"));
        h.subject = subject;
        h.retrieved = retrieved;
        test::AddHeader(*conn, h);
    }
    // The name is built from the number of filters stored so far, which keeps the names apart when
    // one test stores several. Store fills in FilterID, so the id may be read only afterwards. The
    // outcome is checked with EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    int Filter(std::vector<FilterCriterion> criteria) {
        FilterDefinition d;
        d.FilterName = "Spam " + std::to_string(Count("filters"));
        d.Criteria = std::move(criteria);
        EXPECT_EQ(FilterStore(*conn).Store(d).Outcome, FilterStoreOutcome::Stored);
        return d.FilterID;
    }
    static FilterCriterion C(const char* field, const char* op, const char* value) {
        FilterCriterion c;
        c.FilterField = field;
        c.FilterOp = op;
        c.FilterValue = value;
        return c;
    }
    // Reads all workgroups, so a row wrongly deleted in workgroup 2 would show up as well. The
    // sort makes the result independent of the order of deletion.
    std::vector<std::string> Deleted() {
        return Column("select MessageRef from wgheaders where IsDeleted<>0 order by MessageRef");
    }
};

// Ignoring case, "spam" is found in <m1@x> to <m4@x>, which makes 4 matched. <m3@x> is kept, which
// leaves 3 moved. "sp am split" does not contain the word, and <o1@x> lies in the other workgroup.
TEST_P(FilterDeleteTest, OnlyTheMatchesOfTheWorkgroupGoToTheTrash) {
    const int spam = Filter({C("Subject", "RX", "spam")});
    const FilterDeleteResult r = DeleteWithFilter(*conn, 1, spam, true, 46100);
    EXPECT_TRUE(r.FilterFound);
    EXPECT_EQ(r.Matched, 4u);
    EXPECT_EQ(r.Moved, 3u);
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"<m1@x>", "<m2@x>", "<m4@x>"}));
    // This query and the next sort by JobParams, so their rows line up: the PURGEARTICLE job in
    // second place belongs to <m2@x>, the one message added as retrieved.
    EXPECT_EQ(Column("select JobType from purgedata order by JobParams"),
              (std::vector<std::string>{"PURGEHEADER", "PURGEARTICLE", "PURGEHEADER"}));
    EXPECT_EQ(Column("select JobParams from purgedata order by JobParams"),
              (std::vector<std::string>{"<m1@x>", "<m2@x>", "<m4@x>"}));
    // Restorable, as the list's delete leaves them; the queued one dequeued.
    EXPECT_EQ(Count("purgedata", "PurgeOK<>0"), 0);
    EXPECT_EQ(One("select HowDeleted from wgheaders where MessageRef='<m1@x>'"), "M");
    EXPECT_EQ(One("select IsQueued from wgheaders where MessageRef='<m4@x>'"), "0");

    // A second run finds the deleted rows gone from the list: nothing more.
    const FilterDeleteResult again = DeleteWithFilter(*conn, 1, spam, true, 46100);
    EXPECT_EQ(again.Moved, 0u);
    // Still the three jobs of the first run, so repeating the delete queues no duplicates.
    EXPECT_EQ(Count("purgedata"), 3);
}

TEST_P(FilterDeleteTest, CaseAndCriteriaDecideAndAFilterWithoutCriteriaDeletesNothing) {
    struct Case {
        const char* what;
        std::vector<FilterCriterion> criteria;
        bool caseless;
        std::vector<std::string> deleted;
    };
    // Without caseless, "SPAM offer" drops out and <m2@x> and <m4@x> remain. In the second case a
    // row has to meet both criteria, and only <m2@x> is retrieved. The kept <m3@x> appears in no
    // list, although its subject matches.
    const std::vector<Case> cases = {
        {"case-sensitive pattern", {C("Subject", "RX", "spam")}, false, {"<m2@x>", "<m4@x>"}},
        {"pattern and retrieved", {C("Subject", "RX", "spam"), C("Retrieved", "=", "Yes")}, true, {"<m2@x>"}},
        {"no criteria", {}, true, {}},
    };
    for (const Case& c : cases) {
        // Undoes the deletions of the case before, so that each case meets all its rows again.
        // Keep is left alone, which is why <m3@x> stays protected throughout.
        Exec("delete from purgedata");
        Exec("update wgheaders set IsDeleted=0, HowDeleted=''");
        const int id = Filter(c.criteria);
        DeleteWithFilter(*conn, 1, id, c.caseless, 46100);
        EXPECT_EQ(Deleted(), c.deleted) << c.what;
        EXPECT_EQ(Count("purgedata"), static_cast<std::int64_t>(c.deleted.size())) << c.what;
    }
    EXPECT_FALSE(DeleteWithFilter(*conn, 1, 9999, true, 46100).FilterFound);
    // Zero holds here because the last case emptied purgedata and then deleted nothing. A case
    // added at the end of the table that does delete would break this check.
    EXPECT_EQ(Count("purgedata"), 0);
}

TEST_P(FilterDeleteTest, TheScheduledTaskMovesTheMatchesToTheTrash) {
    const int spam = Filter({C("Subject", "RX", "spam")});
    ScheduledTask t;
    t.EventType = kTaskDeleteWithFilters;
    t.Days.fill(true);
    t.StartTime = 6;
    t.WorkgroupID = 1;
    t.FilterID = spam;
    const std::int64_t id = ScheduleStore(*conn).Insert(t);

    SchedulerActions a;
    // The runner hands over only the workgroup and the filter id taken from the task. The id is 64
    // bits wide there and an int in the filter store, hence the cast. Case handling and the number
    // 46100 are chosen by the callback.
    a.DeleteWithFilters = [this](int wg, std::int64_t f) {
        DeleteWithFilter(*conn, wg, static_cast<int>(f), true, 46100);
    };
    ScheduleRunner runner(*conn, SystemClockNow, a);
    ASSERT_TRUE(runner.RunNow(id));
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"<m1@x>", "<m2@x>", "<m4@x>"}));
    // The other four of the seven rows: the kept one, the two that do not match and the one in
    // workgroup 2.
    EXPECT_EQ(Count("wgheaders", "IsDeleted=0 and MessageRef in ('<m3@x>','<k1@x>','<k2@x>','<o1@x>')"), 4);
}

// A filter that would let rows through untested deletes nothing: a number
// past its column's range, only criteria that test nothing, or a negated
// pattern that runs out of its limits (which decides nothing, as in rules);
// the scheduled task reports the refusal.
TEST_P(FilterDeleteTest, AFilterThatCannotTestItsRowsDeletesNothing) {
    Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) "
         "values (3, 'three', 0, '', 0)");
    test::AddSubscription(*conn, 3, 10, 0);
    // The pattern (a+)+$ can divide sixty a's in a vast number of ways, and the closing b makes
    // each of them fail, so the search runs into its limit. The leading ! negates the pattern: if
    // giving up counted as "not found", this row would be deleted. Workgroup 3 holds this row
    // alone, so the other cases never meet it.
    Add("<long@x>", 3, std::string(60, 'a') + "b");
    struct Case {
        const char* what;
        int workgroup;
        std::vector<FilterCriterion> criteria;
        const char* refusal;  // "" runs
    };
    // A signed 32-bit number runs from -2147483648 to 2147483647, so 3000000000 is too large and
    // -2147483649 is too small by one. In the second case the subject alone would match four rows.
    // One untestable number refuses the whole filter, since dropping just that criterion would
    // widen what gets deleted.
    const std::vector<Case> cases = {
        {"lines past 32 bits", 1, {C("Lines", ">", "3000000000")}, "Lines value cannot be tested"},
        {"beside a subject that tests",
         1,
         {C("Subject", "RX", "spam"), C("Score", "<", "-2147483649")},
         "Score value cannot be tested"},
        {"no number at all", 1, {C("Parts", "=", "many")}, "Parts value cannot be tested"},
        {"operators the fields do not know",
         1,
         {C("Subject", "<", "spam"), C("Date", "~", "46000")},
         "none of its criteria tests anything"},
        {"no criteria", 1, {}, "none of its criteria tests anything"},
        {"negated pattern past its limits", 3, {C("Subject", "RX", "!(a+)+$")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = Filter(c.criteria);
        const FilterDeleteResult r = DeleteWithFilter(*conn, c.workgroup, id, true, 46100);
        EXPECT_TRUE(r.FilterFound);
        EXPECT_EQ(r.Moved, 0u);
        if (*c.refusal) {
            EXPECT_NE(r.Refused.find(c.refusal), std::string::npos) << r.Refused;
        } else {
            EXPECT_EQ(r.Refused, "");
        }
        // No case may delete anything, so unlike the table in the test above this loop needs no
        // reset between cases.
        EXPECT_EQ(Deleted(), std::vector<std::string>{});
        EXPECT_EQ(Count("purgedata"), 0);
    }

    // Scheduled, the refusal is the task's failure in the error log.
    ScheduledTask t;
    t.EventType = kTaskDeleteWithFilters;
    t.Days.fill(true);
    t.StartTime = 6;
    t.WorkgroupID = 1;
    t.FilterID = Filter({C("Lines", ">", "3000000000")});
    const std::int64_t task = ScheduleStore(*conn).Insert(t);
    std::vector<std::string> errors;
    SchedulerActions a;
    // DeleteWithFilter reports a refusal only in its result, which this callback would discard.
    // ScheduledDeleteWithFilter turns the refusal into a failure that the runner passes to
    // LogError.
    a.DeleteWithFilters = [this](int wg, std::int64_t f) {
        ScheduledDeleteWithFilter(*conn, wg, static_cast<int>(f), true, 46100);
    };
    a.LogError = [&](const std::string&, const std::string&, const std::string& description, const std::string& text) {
        errors.push_back(description + ": " + text);
    };
    ScheduleRunner runner(*conn, SystemClockNow, a);
    // True even though the task fails: the return value says that the task was run, and the
    // failure is seen only through LogError.
    ASSERT_TRUE(runner.RunNow(task));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Lines value cannot be tested"), std::string::npos) << errors[0];
    EXPECT_EQ(Deleted(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterDeleteTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
