// The readable lines of the copy dialog's tree, and its sources read from
// both engines.
#include <gtest/gtest.h>

#include "RuleDb.h"
#include "automation/CopySources.h"

namespace cvp {
namespace {

// Checks the wording of single filter criteria and the loading of the filters and rules they
// belong to. The wording test feeds a table of cases through CriterionLine and needs no database.
// The database test runs once per engine, writes its own rows, loads them with LoadCopySources by
// kind, and passes a loaded row back through CriterionLine, so both halves are checked together.
TEST(CopySourcesTest, ReadableLines) {
    struct C {
        const char* join;
        const char* field;
        const char* op;
        const char* value;
        bool first;
        const char* line;
    };
    // The first flag drops the join: "AND" before Lines > 10 gives "Lines are greater than 10". A
    // refused field such as Age replaces the whole line, join included. An operator without
    // wording leaves only the value ("10" for <=), and a field without wording leaves only the
    // join.
    const std::vector<C> cases = {
        {"AND", "Subject", "#", "sample", false, "AND Subject does not contain \"sample\""},
        {"AND", "Subject", "=", "a b", true, "Subject contains \"a b\""},
        {"OR", "Author", "RX", "^x", false, "OR Author Regexp \"^x\""},
        {"AND", "MessageID", "=", "@host", true, "Message-ID contains \"@host\""},
        {"AND", "Lines", ">", "10", true, "Lines are greater than 10"},
        {"AND", "Lines", "<=", "10", true, "10"},
        {"OR", "Score", "<", "-5", false, "OR Score is less than -5"},
        {"AND", "Size", "=", "99", false, "AND Size is equal to 99"},
        {"AND", "Binary", "=", ".rar,.par", false, "AND is a binary message of type: .rar,.par"},
        {"AND", "Age", ">", "2.5", false, "(\"Age\" filter is not allowed for automation rules)"},
        {"OR", "IsRead", "=", "No", false, "(\"Read\" filter is not allowed for automation rules)"},
        {"AND", "Date", ">", "x", true, "(\"Date\" filter is not allowed for automation rules)"},
        {"AND", "IsSaved", "=", "Yes", false, "(\"Saved\" filter is not allowed for automation rules)"},
        {"AND", "IsNew", "=", "Yes", false, "(\"New\" filter is not allowed for automation rules)"},
        {"AND", "Parts", ">", "3", false, "AND "},
        {"OR", "Grouped", "=", "Yes", false, "OR "},
        {"AND", "Grouped", "=", "Yes", true, ""},
        {"AND", "Expired", "=", "1", false, "AND is Expired"},
        {"AND", "Read", "=", "1", true, "is Read"},
    };
    for (const C& c : cases) {
        RuleCriterion r;
        r.FilterJoin = c.join;
        r.FilterField = c.field;
        r.FilterOp = c.op;
        r.FilterValue = c.value;
        EXPECT_EQ(CriterionLine(r, c.first), c.line) << c.field << " " << c.op;
    }
}

class CopySourcesDbTest : public test::RuleDbTest {};

TEST_P(CopySourcesDbTest, SourcesByNameWithTheirRows) {
    Exec("delete from filters");
    Exec("delete from filtersettings");
    // Name order runs against ID order, so a result sorted by FilterID would fail.
    Exec("insert into filters (FilterID, FilterName) values (5, 'Zulu'), (6, 'Alpha')");
    // Sequence 2 goes in before 1; reading in insertion order would put "b" first.
    Exec("insert into filtersettings (FilterID, Sequence, FilterJoin, FilterField, FilterOp, FilterValue) values "
         "(6, 2, 'OR', 'Subject', '#', 'b'), (6, 1, 'AND', 'Subject', '=', 'a')");
    const auto filters = LoadCopySources(*conn, kCopyMessageFilters);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].Name, "Alpha");
    ASSERT_EQ(filters[0].Rows.size(), 2u);
    EXPECT_EQ(filters[0].Rows[0].FilterValue, "a");
    // A filter without settings is still listed, with no rows.
    EXPECT_EQ(filters[1].Rows.size(), 0u);
    Rule r = Saved(test::SubjectRule("Rule one", "x"));
    const auto rules = LoadCopySources(*conn, kCopyRules);
    // The two filters above must not show up among the rules.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].FilterID, r.FilterID);
    EXPECT_EQ(CriterionLine(rules[0].Rows.at(0), true), "Subject contains \"x\"");
}

INSTANTIATE_TEST_SUITE_P(Engines, CopySourcesDbTest, ::testing::Values(Engine::ADS, Engine::MySQL), test::EngineName);

}  // namespace
}  // namespace cvp
