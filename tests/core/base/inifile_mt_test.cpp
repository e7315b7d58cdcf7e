/*
 * Threads write one INI file through separate objects, each reading back its own writes, and a
 * final count shows that no key was lost to another thread's rewrite.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/IniFile.h"
#include "support/TempDir.h"

using namespace cvp;

TEST(IniFileMt, WritersOfOneFileLoseNoKey) {
    test::TempDir dir;
    constexpr int kThreads = 3, kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&dir, t] {
            IniFile ini(dir / "cvp.ini");  // one object per user, as the program does
            for (int k = 0; k < kKeys; ++k) {
                // The thread number is part of the key name, so 3 threads times 40 keys make 120
                // distinct keys, which k % 2 spreads over two sections.
                ini.WriteString("Section" + std::to_string(k % 2), "T" + std::to_string(t) + "K" + std::to_string(k), std::to_string(k));
                EXPECT_EQ(ini.ReadString("Section" + std::to_string(k % 2), "T" + std::to_string(t) + "K" + std::to_string(k), ""),
                          std::to_string(k));
            }
        });
    for (auto& th : threads)
        th.join();
    IniFile ini(dir / "cvp.ini");
    EXPECT_EQ(ini.ReadSection("Section0").size() + ini.ReadSection("Section1").size(), std::size_t{kThreads * kKeys});
}
