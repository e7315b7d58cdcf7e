// The filter pass split over threads marks exactly the rows the one-thread
// pass marks (and, under ThreadSanitizer, touches no row of another thread).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/CriteriaSet.h"
#include "filters/FilterPass.h"
#include "messages/MessageList.h"

namespace cvp {
namespace {

MessageList Threads(std::size_t count) {
    MessageList list;
    for (std::size_t t = 0; t < count; ++t) {
        MessageList::RowData d;
        const std::string subject = "post " + std::to_string(t) + (t % 3 ? " holiday" : " garden") +
                                    (t % 7 ? ".zip" : ".r01");
        const std::string ref = "<" + std::to_string(t) + "@x>";
        d.Subject = subject;
        d.Sender = t % 2 ? "ann" : "bob";
        d.MessageRef = ref;
        d.Flags = {'1', '1', '0', static_cast<char>('0' + t % 4), '0', '0', '0', '0', 'Z'};
        d.Size = static_cast<std::int64_t>(t % 100);
        const auto root = static_cast<std::int64_t>(list.Append(d));
        const std::string reply = "Re: " + subject;
        d.Subject = reply;
        list.Append(d, root);
    }
    list.Finish();
    list.ExpandAll(true);
    return list;
}

std::vector<bool> Marks(const MessageList& l) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < l.size(); ++i)
        out.push_back(l.Hidden(i));
    return out;
}

TEST(FilterPassThreads, SameMarksAsOneThread) {
    CriteriaSet set({{1, "AND", "Subject", "=", "holiday"},
                     {2, "OR", "Subject", "RX", "r0\\d"},
                     {3, "AND", "Size", ">", "20"},
                     {4, "AND", "IsRead", "=", "No"}});
    set.Prepare(true);
    for (int quickStyle : {-1, 0, 1, 2}) {
        FilterPassOptions o;
        o.SavedFilter = quickStyle != 0;
        o.Criteria = &set;
        o.HideGroups = 1;
        o.QuickText = quickStyle < 0 ? "" : quickStyle == 2 ? "^post \\d*5" : "5";
        o.QuickStyle = quickStyle;
        MessageList one = Threads(60'000), many = Threads(60'000);
        o.Threads = 1;
        RunFilterPass(one, o);
        o.Threads = 4;
        RunFilterPass(many, o);
        EXPECT_EQ(Marks(one), Marks(many)) << quickStyle;
        std::size_t hidden = 0;
        for (bool h : Marks(one))
            hidden += h;
        EXPECT_GT(hidden, 0u);
        EXPECT_LT(hidden, one.size());
    }
}

}  // namespace
}  // namespace cvp
