// The kill filters and the tracking table of one load are shared by the
// loader's reader threads: the same answers from every thread at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filters/KillFilters.h"
#include "filters/Tracking.h"

namespace cvp {
namespace {

KillFilterRow F(std::int64_t id, std::int64_t ng, std::string author, std::string subject) {
    KillFilterRow r;
    r.FilterID = id;
    r.NewsgroupID = ng;
    r.Author = std::move(author);
    r.Subject = std::move(subject);
    return r;
}

TEST(ScreeningMtTest, ManyThreadsShareOneFilterSetAndOneTable) {
    // KillFilter gives the FilterID of the first row that matches, or 0. Both objects are filled
    // before a thread starts and only asked afterwards.
    const KillFilters k({F(1, 0, "/R^bot\\d+", "*"), F(2, 0, "*", "spam -ham"), F(3, 7, "*", "*")});
    Tracking t({100, 50, -10});
    for (int i = 0; i < 1000; i += 10)
        t.Add("<m" + std::to_string(i) + "@x>", 1 + (i / 10) % 3);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th)
        threads.emplace_back([&, th] {
            for (int i = 0; i < 20000; ++i) {
                const std::string author = (i % 3 == 0) ? "Bot" + std::to_string(i) : "user" + std::to_string(th);
                const std::string subject = (i % 5 == 0) ? "SPAM =?UTF-8?Q?=C3=A9?= " + std::to_string(i) : "news";
                // Traced: 15 gives the author "Bot15" and filter 1 wins although the subject holds
                // spam too; 5 gives 2; 7 is asked for newsgroup 7 and gives 3; 1 matches nothing.
                const long long expected = i % 3 == 0 ? 1 : i % 5 == 0 ? 2 : (i % 7 == 0 ? 3 : 0);
                if (k.KillFilter(i % 7 == 0 ? 7 : 1, author, subject) != expected)
                    ++wrong;
                const int j = i % 1000;
                int state = 0;
                long long score = 0;
                // j = 25 asks for <m20@x>, stored with state 1 + 2 % 3 = 3; <q@x> was never added.
                t.TrackedMessage("<r@x>", "<m" + std::to_string(j - j % 10) + "@x> <q@x>", state, score);
                if (state != 1 + (j / 10) % 3)
                    ++wrong;
            }
        });
    // Joined before the count is read, so every mismatch is in it.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace cvp
