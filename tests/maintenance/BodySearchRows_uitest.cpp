// A body-search result becomes a top-level row of the message list with the
// columns the search filled in.
#include "maintenance/BodySearch.h"
#include "maintenance/ui/FrmPauseThreads.h"
#include "messages/MessageList.h"

namespace cvp {
namespace {

TEST(BodySearchRows, AFoundRowKeepsItsColumnsInTheList) {
    FoundRow found;
    found.Subject = "subject <a@x>";
    found.Bold = true;
    found.Flags = "11120201P";
    found.Parts = "1/2";
    found.Lines = "40";
    found.Size = "1234";
    found.Date = "46000.5000";
    found.Sender = "someone";
    found.MessageRef = "<a@x>";
    MessageList list;
    const std::size_t i = list.Append(FoundRowData(found), -1);
    list.Finish();
    EXPECT_EQ(list.Level(i), 0u);
    EXPECT_EQ(list.Tag(i), 2);
    EXPECT_TRUE(list.Bold(i));
    EXPECT_EQ(list.FlagsText(i), "11120201P");
    EXPECT_EQ(list.Subject(i), "subject <a@x>");
    EXPECT_EQ(list.MessageRef(i), "<a@x>");
    EXPECT_EQ(list.AvailParts(i), 1);
    EXPECT_EQ(list.TotalParts(i), 2);
    EXPECT_EQ(list.Lines(i), 40);
    EXPECT_EQ(list.Size(i), 1234);
    EXPECT_DOUBLE_EQ(list.Date(i), 46000.5);
}

}  // namespace
}  // namespace cvp
