/*
 * Puts TThreadStringList under load from several threads: parallel adds must lose or mix nothing,
 * and readers must cope with lines vanishing between two calls. Single calls lock for themselves,
 * while a Locked object holds the lock over a whole pass through the lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/ThreadStringList.h"

using namespace cvp;

TEST(TThreadStringListMt, ConcurrentAddsLoseNothing) {
    TThreadStringList l;
    constexpr int kThreads = 4, kLines = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&l, t] {
            // The tail of 0 to 63 dots varies the length, so that a cut or mixed line shows up in
            // the size check below.
            for (int i = 0; i < kLines; ++i)
                l.Add("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 64), '.'));
        });
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(l.Count(), kThreads * kLines);
    // Each thread's lines arrive whole and in its own order.
    std::vector<int> next(kThreads, 0);
    TThreadStringList::Locked locked(l);
    for (const auto& line : locked.Lines()) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Threads may interleave, but each thread's own numbers must come as 0, 1, 2 and so on.
        ASSERT_EQ(i, next[static_cast<std::size_t>(t)]++);
        ASSERT_EQ(line.size(), ("thread " + std::to_string(t) + " line " + std::to_string(i)).size() + static_cast<std::size_t>(i % 64));
    }
}

TEST(TThreadStringListMt, ReadersWritersAndClearsTogether) {
    TThreadStringList l;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            l.Add("line " + std::to_string(i));
            // The list is emptied after every 1000 adds and replaced by three lines at every
            // 5000th, so its size keeps shrinking under the readers.
            if (i % 1000 == 999)
                l.Clear();
            if (i % 5000 == 0)
                l.SetText("a\r\nb\r\nc");
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            // This count is stale as soon as it returns; out_of_range from Get is therefore
            // expected and only ends this pass.
            int n = l.Count();
            for (int i = 0; i < n; ++i) {
                try {
                    std::string s = l.Get(i);  // may have been cleared meanwhile
                    ASSERT_FALSE(s.empty());
                } catch (const std::out_of_range&) {
                    break;
                }
                ++reads;
            }
        }
    });
    std::thread locker([&] {
        while (!stop) {
            TThreadStringList::Locked locked(l);
            for (const auto& s : locked.Lines())
                ASSERT_FALSE(s.empty());
            // The writer cannot get in while locked lives, so both counts must agree.
            ASSERT_EQ(l.Count(), static_cast<int>(locked.Lines().size()));  // re-entrant
        }
    });
    writer.join();
    reader.join();
    locker.join();
    EXPECT_GE(l.Count(), 0);
}

TEST(TThreadStringListMt, ErrorLeavesTheLockFree) {
    TThreadStringList l;
    EXPECT_THROW(l.Get(5), std::out_of_range);
    // This needs a second thread: the lock is re-entrant, so the first one would get through even
    // if Get had kept it. A kept lock would make the join hang.
    std::thread other([&] { EXPECT_EQ(l.Add("x"), 0); });
    other.join();
    EXPECT_EQ(l.Count(), 1);
}
