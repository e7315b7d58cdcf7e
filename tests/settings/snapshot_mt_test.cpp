/*
 * Checks that settings published by one thread reach others as whole snapshots. Generation builds
 * a Settings whose changed fields all derive from one number, and Whole works them out again from
 * LowDisk to spot a mix of two generations. The tests share the program-wide current settings, so
 * what one publishes is still in force when the next begins, and their order matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"

using namespace cvp;

namespace {

// A snapshot whose members all carry the generation number, so that a
// reader can tell a torn or half-built snapshot from a whole one.
std::shared_ptr<const Settings> Generation(int g) {
    auto s = std::make_shared<Settings>(DefaultSettings());
    s->LowDisk = g;
    s->SmallMsgSize = g;
    s->QDLOrder = g;
    s->ProxyHost = "host-" + std::to_string(g);
    // The length wraps at 97, so neighbouring generations differ in size while the strings stay
    // short: 3000 gives 90.
    s->Attribution = std::string(static_cast<std::size_t>(g % 97), 'x');
    s->SizeRange4 = g;
    return s;
}

bool Whole(const Settings& s) {
    const int g = s.LowDisk;
    return s.SmallMsgSize == g && s.QDLOrder == g && s.ProxyHost == "host-" + std::to_string(g) &&
           s.Attribution.size() == static_cast<std::size_t>(g % 97) && s.SizeRange4 == g;
}

// Declared first: it must run before anything in this program publishes.
TEST(SettingsSnapshot, BeforeAnyPublishTheCatalogueDefaultsAreInForce) {
    const auto s = CurrentSettings();
    ASSERT_NE(s, nullptr);
    const Settings defaults = DefaultSettings();
    for (const auto& def : SettingsCatalogue()) EXPECT_EQ(ValueText(def, *s), ValueText(def, defaults)) << def.Name;
    EXPECT_EQ(s->ProxyVersion, "SOCKS5");
}

TEST(SettingsSnapshot, ReadersSeeWholeSnapshotsInOrderWhileOneThreadPublishes) {
    constexpr int kGenerations = 3000;
    // Readers run Whole on their first load, so a numbered generation must be in force before they
    // start.
    PublishSettings(Generation(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0};
    std::atomic<long> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            int last = 0;
            while (!done.load(std::memory_order_acquire)) {
                const auto s = CurrentSettings();
                if (!Whole(*s)) ++torn;
                if (s->LowDisk < last) ++backwards;
                last = s->LowDisk;
                ++reads;
            }
        });

    std::thread writer([&] {
        for (int g = 1; g <= kGenerations; ++g) {
            PublishSettings(Generation(g));
            if (g % 256 == 0) std::this_thread::yield();
        }
    });
    // Joining the writer before setting done keeps the readers looping until the last publish;
    // they use locals by reference, so they must be joined before the test returns.
    writer.join();
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(CurrentSettings()->LowDisk, kGenerations);
    EXPECT_TRUE(Whole(*CurrentSettings()));
}

TEST(SettingsSnapshot, AReaderKeepsItsSnapshotAfterANewOneIsPublished) {
    PublishSettings(Generation(1));
    const auto held = CurrentSettings();
    std::thread([] { PublishSettings(Generation(2)); }).join();
    EXPECT_EQ(held->LowDisk, 1);
    EXPECT_EQ(CurrentSettings()->LowDisk, 2);
    // A null publish is expected to leave generation 2 in force.
    PublishSettings(nullptr);
    EXPECT_EQ(CurrentSettings()->LowDisk, 2);
}

}  // namespace
