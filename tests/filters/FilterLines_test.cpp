// The criterion lines of the filter list, word for word.
#include "filters/FilterLines.h"

#include <gtest/gtest.h>

namespace cvp {
namespace {

TEST(FilterLines, EveryFieldAndOperator) {
    struct Case {
        const char* join;
        const char* field;
        const char* op;
        const char* value;
        bool first;
        const char* line;
    } cases[] = {
        {"AND", "Subject", "=", "abc", true, "Subject contains \"abc\""},
        {"OR", "Subject", "#", "x", false, "OR Subject does not contain \"x\""},
        {"AND", "Subject", "RX", "^a", false, "AND Subject Regexp \"^a\""},
        {"AND", "Author", "=", "ann", true, "Author contains \"ann\""},
        {"AND", "MessageID", "#", "<m>", true, "Message-ID does not contain \"<m>\""},
        {"AND", "Date", "=", "41000.0000", true, "Date is on D41000"},
        {"AND", "Date", "<", "41000,0000", true, "Date is before D41000"},
        {"AND", "Date", ">", "41000", true, "Date is after D41000"},
        {"AND", "Date", "<=", "41000", true, "Date is on or before D41000"},
        {"AND", "Date", ">=", "41000", true, "Date is on or after D41000"},
        {"AND", "Date", "#", "41000", true, "Date is not on D41000"},
        {"AND", "Date", "?", "41000", true, "D41000"},
        {"AND", "Age", ">", "7", false, "AND Age is older than 7 days"},
        {"AND", "Age", "<", "1.50", true, "Age is newer than 1.50 days"},
        {"AND", "Age", "=", "2", true, "2 days"},
        {"AND", "Lines", ">", "10", true, "Lines are greater than 10"},
        {"AND", "Lines", "<", "10", true, "Lines are less than 10"},
        {"AND", "Lines", "=", "10", true, "Lines are equal to 10"},
        {"AND", "Parts", ">", "3", true, "Parts are greater than 3"},
        {"AND", "Size", "<", "3000000000", true, "Size is less than 3000000000"},
        {"AND", "Score", "=", "-5", true, "Score is equal to -5"},
        {"OR", "Score", "#", "5", false, "OR 5"},
        {"AND", "Binary", "=", ".rar,.par", true, "is a binary message of type: .rar,.par"},
        {"AND", "Complete", "=", "Yes", true, "is Complete"},
        {"AND", "Complete", "=", "yes", true, "is Incomplete"},
        {"AND", "Available", "=", "No", true, "is Expired"},
        {"AND", "Retrieved", "=", "Yes", true, "is Retrieved"},
        {"AND", "IsRead", "=", "No", true, "is not Read"},
        {"AND", "IsSaved", "=", "Yes", true, "contains saved attachments"},
        {"AND", "IsSaved", "=", "No", true, "contains unsaved attachments"},
        {"AND", "Grouped", "=", "Yes", true, "is grouped"},
        {"AND", "IsQueued", "=", "No", true, "is not in the queue"},
        {"AND", "IsTracked", "=", "Yes", true, "is a tracked message"},
        {"AND", "IsNew", "=", "No", true, "is not a new message"},
        {"AND", "Other", "=", "x", false, "AND "},
    };
    auto date = [](double d) { return "D" + std::to_string(static_cast<long long>(d)); };
    for (const auto& c : cases) {
        FilterCriterion fc;
        fc.FilterJoin = c.join;
        fc.FilterField = c.field;
        fc.FilterOp = c.op;
        fc.FilterValue = c.value;
        EXPECT_EQ(CriterionLineText(fc, c.first, date), c.line) << c.field << " " << c.op;
    }
}

}  // namespace
}  // namespace cvp
