// The saved filters on SQLite and MariaDB: storing, renaming, refusing,
// the date operand, the view's LastFilter, deleting and a failed store.
#include "filters/FilterStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/db/SqlText.h"
#include "filters/FilterEdit.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::EngineName;

class FilterStoreTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from filters");
        Exec("delete from filtersettings");
        Exec("delete from settings where SettingName='ShowKept'");
    }
    // The criteria rows as "seq join field op |value|".
    std::vector<std::string> Rows(int id) {
        std::vector<std::string> out;
        for (const auto& c : FilterStore(*conn).Criteria(id))
            out.push_back(std::to_string(c.Sequence) + " " + c.FilterJoin + " " + c.FilterField + " " + c.FilterOp +
                          " |" + c.FilterValue + "|");
        return out;
    }
    static FilterCriterion C(const char* join, const char* field, const char* op, const char* value) {
        FilterCriterion c;
        c.FilterJoin = join;
        c.FilterField = field;
        c.FilterOp = op;
        c.FilterValue = value;
        return c;
    }
    void DropTrigger() { Exec("drop trigger if exists boom_trigger"); }
};

TEST_P(FilterStoreTest, StoresTheEditorsRowsAndReadsThemBack) {
    FilterStore store(*conn);
    FilterDefinition d;
    d.FilterName = "  Pictures  ";
    d.HideGroups = 1;
    d.Criteria = {C("AND", "Subject", "=", "abc"), C("OR", "Subject", "#", "xyz"), C("AND", "Lines", ">", "100"),
                  C("AND", "IsRead", "=", "No")};
    ASSERT_EQ(store.Store(d).Outcome, FilterStoreOutcome::Stored);
    ASSERT_GT(d.FilterID, 0);
    EXPECT_EQ(Rows(d.FilterID), (std::vector<std::string>{"1 AND Subject = |abc|", "2 OR Subject # |xyz|",
                                                          "3 AND Lines > |100|", "4 AND IsRead = |No|"}));
    auto row = store.ByID(d.FilterID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->FilterName, "Pictures");
    EXPECT_EQ(row->HideGroups, 1);
    EXPECT_EQ(store.ByName("Pictures")->FilterID, d.FilterID);

    // Values are trimmed, backticks and backslashes stay on every engine.
    FilterDefinition rx;
    rx.FilterName = "Regex `quoted` \\d";
    rx.Criteria = {C("AND", "Subject", "RX", "  \\.r\\d\\d `x` ")};
    ASSERT_EQ(store.Store(rx).Outcome, FilterStoreOutcome::Stored);
    EXPECT_EQ(Rows(rx.FilterID), (std::vector<std::string>{"1 AND Subject RX |\\.r\\d\\d `x`|"}));
    EXPECT_EQ(store.ByID(rx.FilterID)->FilterName, "Regex `quoted` \\d");

    // The list is ordered by name; a filter without criteria has no rows.
    FilterDefinition empty;
    empty.FilterName = "Alpha";
    ASSERT_EQ(store.Store(empty).Outcome, FilterStoreOutcome::Stored);
    EXPECT_TRUE(Rows(empty.FilterID).empty());
    auto all = store.List();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].FilterName, "Alpha");
    EXPECT_EQ(all[1].FilterName, "Pictures");
}

TEST_P(FilterStoreTest, NamesRenamesAndRefusals) {
    FilterStore store(*conn);
    FilterDefinition a;
    a.FilterName = "";
    ASSERT_EQ(store.Store(a).Outcome, FilterStoreOutcome::Stored);
    EXPECT_EQ(store.ByID(a.FilterID)->FilterName, "My Filter");

    FilterDefinition b;
    b.FilterName = "   ";
    EXPECT_EQ(store.Store(b).Outcome, FilterStoreOutcome::Duplicate);
    EXPECT_EQ(b.FilterID, 0);

    // Renaming a filter to its own name is no duplicate; its criteria are replaced.
    a.FilterName = "My Filter";
    a.Criteria = {C("AND", "Complete", "=", "Yes")};
    const int id = a.FilterID;
    ASSERT_EQ(store.Store(a).Outcome, FilterStoreOutcome::Stored);
    EXPECT_EQ(a.FilterID, id);
    EXPECT_EQ(Rows(id), (std::vector<std::string>{"1 AND Complete = |Yes|"}));

    FilterDefinition c;
    c.FilterName = "Other";
    ASSERT_EQ(store.Store(c).Outcome, FilterStoreOutcome::Stored);
    c.FilterName = "My Filter";
    const int cid = c.FilterID;
    EXPECT_EQ(store.Store(c).Outcome, FilterStoreOutcome::Duplicate);
    EXPECT_EQ(c.FilterID, cid);
    EXPECT_EQ(store.ByID(cid)->FilterName, "Other");

    // The reserved name, also with blanks around it (it would be stored as a
    // second "All Messages" that the popup can never pick).
    for (const char* name : {"All Messages", " All Messages "}) {
        FilterDefinition r;
        r.FilterName = name;
        EXPECT_EQ(store.Store(r).Outcome, FilterStoreOutcome::ReservedName) << name;
    }
    FilterDefinition lower;
    lower.FilterName = "all messages";
    EXPECT_EQ(store.Store(lower).Outcome, FilterStoreOutcome::Stored);
}

TEST_P(FilterStoreTest, DateOperandReadsBackUnderEitherSeparator) {
    // 1 April 2012 is day 41000.
    EXPECT_DOUBLE_EQ(EncodeDateTime(DateParts{2012, 4, 1}), 41000.0);
    for (char sep : {'.', ','}) {
        const std::string text = DateOperandText(41000, sep);
        EXPECT_EQ(text, std::string("41000") + sep + "0000");
        FilterStore store(*conn);
        FilterDefinition d;
        d.FilterName = std::string("Date ") + sep;
        d.Criteria = {C("AND", "Date", ">=", text.c_str())};
        ASSERT_EQ(store.Store(d).Outcome, FilterStoreOutcome::Stored);
        auto rows = store.Criteria(d.FilterID);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].FilterValue, text);
        EXPECT_DOUBLE_EQ(StrToFloatSafe(rows[0].FilterValue), 41000.0);
    }
}

TEST_P(FilterStoreTest, LastFilterIsKeptPerSubscriptionByBothIds) {
    Exec("insert into workgroups (WorkgroupID, Description) values (1, 'one'), (2, 'two')");
    Exec("insert into workgrpdtl (WorkgroupID, NewsgroupID, Expiry, LastHeader) values (1, 7, 0, '0'), (2, 7, 0, '0')");
    FilterStore store(*conn);
    store.SaveLastFilter(1, 7, 5);
    EXPECT_EQ(Column("select LastFilter from workgrpdtl order by WorkgroupID"), (std::vector<std::string>{"5", "0"}));
    store.SaveLastFilter(2, -1, -1);
    EXPECT_EQ(Column("select LastFilter from workgroups order by WorkgroupID"), (std::vector<std::string>{"0", "-1"}));
    store.WriteYesNoSetting("ShowKept", true);  // no row: nothing is written
    Exec("insert into settings (SettingName, SettingValue) values ('ShowKept', 'No')");
    store.WriteYesNoSetting("ShowKept", true);
    EXPECT_EQ(One("select SettingValue from settings where SettingName='ShowKept'"), "Yes");
}

TEST_P(FilterStoreTest, DeleteLeavesNoCriteriaAndAFailedStoreLeavesNothing) {
    FilterStore store(*conn);
    FilterDefinition d;
    d.FilterName = "Keep";
    d.Criteria = {C("AND", "Subject", "=", "a"), C("AND", "Size", ">", "3000000000")};
    ASSERT_EQ(store.Store(d).Outcome, FilterStoreOutcome::Stored);
    FilterDefinition gone;
    gone.FilterName = "Gone";
    gone.Criteria = {C("AND", "Subject", "=", "b")};
    ASSERT_EQ(store.Store(gone).Outcome, FilterStoreOutcome::Stored);
    store.Delete(gone.FilterID);
    EXPECT_FALSE(store.ByID(gone.FilterID));
    EXPECT_EQ(Count("filtersettings", "FilterID=" + std::to_string(gone.FilterID)), 0);
    EXPECT_EQ(Rows(d.FilterID).size(), 2u);

    // A criterion insert that fails half-way rolls the whole store back.
    DropTrigger();
    if (GetParam() == Engine::ADS)
        Exec("create trigger boom_trigger before insert on filtersettings when NEW.FilterValue='boom' "
             "begin select raise(abort, 'boom'); end");
    else
        Exec("create trigger boom_trigger before insert on filtersettings for each row begin "
             "if NEW.FilterValue='boom' then signal sqlstate '45000' set message_text='boom'; end if; end");
    FilterDefinition fresh;
    fresh.FilterName = "Fresh";
    fresh.Criteria = {C("AND", "Subject", "=", "ok"), C("AND", "Author", "=", "boom")};
    auto r = store.Store(fresh);
    EXPECT_EQ(r.Outcome, FilterStoreOutcome::NotStored);
    EXPECT_EQ(fresh.FilterID, 0);
    EXPECT_FALSE(store.ByName("Fresh"));

    FilterDefinition edit = d;
    edit.FilterName = "Renamed";
    edit.Criteria = {C("AND", "Lines", ">", "1"), C("AND", "Author", "=", "boom")};
    EXPECT_EQ(store.Store(edit).Outcome, FilterStoreOutcome::NotStored);
    EXPECT_EQ(store.ByID(d.FilterID)->FilterName, "Keep");
    EXPECT_EQ(Rows(d.FilterID),
              (std::vector<std::string>{"1 AND Subject = |a|", "2 AND Size > |3000000000|"}));
    DropTrigger();
    // The same definition stores once the fault is gone.
    fresh.Criteria[1].FilterValue = "fine";
    EXPECT_EQ(store.Store(fresh).Outcome, FilterStoreOutcome::Stored);
    EXPECT_EQ(Rows(fresh.FilterID).size(), 2u);
}

TEST(FilterStoreMessages, PerEngineTexts) {
    auto dupAds = StoreMessage(FilterStoreOutcome::Duplicate, Engine::ADS, "X", true);
    EXPECT_EQ(dupAds.Text,
              "A filter with the name \"X\" already exists in the database. Filters must have unique names.");
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::Duplicate, Engine::ADS, "X", false).Text,
              "A filter with the name \"X\" already exists in the database. Filter names must be unique.");
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::Duplicate, Engine::MySQL, "X", true).Text,
              "A filter with the name \"X\" already exists in the database. Filter names must be unique.");
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::NotStored, Engine::ADS, "", false).Heading,
              "Unable to add filter to database");
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::NotStored, Engine::MySQL, "", false).Heading,
              "Unable to save filter to database");
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::NotStored, Engine::MSSQL, "", false).Heading, "Unable to save filter");
    EXPECT_TRUE(StoreMessage(FilterStoreOutcome::NotStored, Engine::MSSQL, "", false).Error);
    EXPECT_EQ(StoreMessage(FilterStoreOutcome::ReservedName, Engine::ADS, "", false).Text,
              "The name \"All Messages\" is reserved for a system filter...");
}

// The kill-filter window's grid: each filter with its scope's names, in
// the order of each column, and a deletion.
TEST_P(FilterStoreTest, KillFilterGridJoinsScopesAndSortsByEachColumn) {
    Exec("delete from killfilter");
    Exec("insert into workgroups (WorkgroupID, Description, IsFolder) values (1, 'binaries  ', 0), (2, 'alpha', 0)");
    Exec("insert into newsgroups (ServerID, NewsgroupID, GroupName) values (1, 10, 'alt.zebra'), (1, 11, 'alt.ant')");
    Exec("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values "
         "(1, 0, 0, 'carl', 'cheap'), (2, 1, 0, 'bob  ', 'ads'), (3, 2, 11, 'ann', 'zzz'), (4, 9, 10, 'dan', 'buy')");
    auto ids = [&](const char* field, bool descending) {
        std::string out;
        for (const KillFilterGridRow& r : KillFilterGridRows(*conn, KillFilterOrderBy(field, descending)))
            out += std::to_string(r.FilterID);
        return out;
    };
    // Where null names take part (no group, no workgroup), the engines put
    // them first or last: only the named rows' order is compared.
    const struct {
        const char* field;
        bool descending;
        const char* ids;
        const char* named;  // the rows compared; nullptr: all
    } cases[] = {
        {"AUTHOR", false, "3214", nullptr},         {"AUTHOR", true, "4123", nullptr},
        {"SUBJECT", false, "2413", nullptr},        {"SUBJECT", true, "3142", nullptr},
        {"GROUPNAME", false, "34", "34"},           {"GROUPNAME", true, "43", "34"},
        {"DESCRIPTION", false, "32", "23"},         {"DESCRIPTION", true, "23", "23"},
        {"FILTERID; drop", false, "3214", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.descending ? " desc" : ""));
        std::string got = ids(c.field, c.descending);
        if (c.named)
            std::erase_if(got, [&](char id) { return !std::strchr(c.named, id); });
        EXPECT_EQ(got, c.ids);
    }
    std::map<std::int64_t, KillFilterGridRow> by;
    for (KillFilterGridRow& r : KillFilterGridRows(*conn, KillFilterOrderBy("AUTHOR", false)))
        by[r.FilterID] = std::move(r);
    ASSERT_EQ(by.size(), 4u);
    EXPECT_EQ(by[2].Author, "bob");  // trailing blanks dropped
    EXPECT_EQ(by[2].Description, "binaries");
    EXPECT_EQ(by[2].GroupName, "");
    EXPECT_EQ(by[2].WorkgroupID, 1);
    EXPECT_EQ(by[3].Description, "alpha");
    EXPECT_EQ(by[3].GroupName, "alt.ant");
    EXPECT_EQ(by[3].NewsgroupID, 11);
    EXPECT_EQ(by[4].Description, "");  // its workgroup is gone
    EXPECT_EQ(by[4].GroupName, "alt.zebra");
    EXPECT_EQ(by[1].Subject, "cheap");

    DeleteKillFilter(*conn, 2);
    DeleteKillFilter(*conn, 99);
    EXPECT_EQ(ids("AUTHOR", false), "314");
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterStoreTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
