// The new-headers picker's rows, its preselection and the stored choice.
#include <gtest/gtest.h>

#include "servers/NewHeadersPicker.h"
#include "ServersDb.h"

namespace cvp {
namespace {

using test::EngineName;

class PickerTest : public test::ServersDbTest {
protected:
    void SetUp() override {
        ServersDbTest::SetUp();
        AddServer(1, "one");
        AddServer(2, "two", 1);  // disabled: listed all the same
        AddGroup(11, 1, "alt.b");
        AddGroup(21, 2, "alt.b");
        AddGroup(12, 1, "alt.a");
        AddWorkgroup(5, "Zeta");
        AddWorkgroup(6, "Alpha");
        AddWorkgroup(7, "Folder", 1);
        Subscribe(5, 11);
        Subscribe(5, 21);
        Subscribe(5, 12);
    }
    static std::vector<std::string> Selected(const std::vector<TPickerRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            if (r.Selected)
                out.push_back(r.Text + "#" + std::to_string(r.Tag));
        return out;
    }
};

TEST_P(PickerTest, WorkgroupsModePreselectsTheStoredChoiceElseTheFocusedNode) {
    auto rows = LoadPickerRows(*conn, 0, 5);
    ASSERT_EQ(rows.size(), 2u);  // folders are never listed
    EXPECT_EQ(rows[0].Text, "Alpha");
    EXPECT_EQ(Selected(rows), (std::vector<std::string>{"Zeta#5"}));
    // The Trash (or any node that is no workgroup) focused: nothing chosen.
    EXPECT_TRUE(Selected(LoadPickerRows(*conn, 0, -1)).empty());
    // No node focused: the first row.
    EXPECT_EQ(Selected(LoadPickerRows(*conn, 0, std::nullopt)), (std::vector<std::string>{"Alpha#6"}));

    StorePickerChoice(*conn, 0, {6, 5});
    EXPECT_EQ(Selected(LoadPickerRows(*conn, 0, std::nullopt)), (std::vector<std::string>{"Alpha#6", "Zeta#5"}));
    StorePickerChoice(*conn, 0, {});  // OK with nothing chosen clears the choice
    EXPECT_EQ(Count("workgroups", "GetNewAutoSelect=1"), 0);
}

TEST_P(PickerTest, SubscriptionsModeListsEachServersSubscription) {
    auto rows = LoadPickerRows(*conn, 5, std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Text, "alt.a");
    EXPECT_EQ(rows[1].Text, "alt.b");
    EXPECT_EQ(rows[2].Text, "alt.b");
    EXPECT_NE(rows[1].Tag, rows[2].Tag);
    EXPECT_EQ(Selected(rows), (std::vector<std::string>{"alt.a#12"}));  // no stored choice: the first row

    StorePickerChoice(*conn, 5, {21});
    EXPECT_EQ(Selected(LoadPickerRows(*conn, 5, std::nullopt)), (std::vector<std::string>{"alt.b#21"}));
    EXPECT_EQ(Count("workgrpdtl", "GetNewAutoSelect=1"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PickerTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
