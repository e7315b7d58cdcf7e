/*
 * Checks the arithmetic and text rules behind the bandwidth limiter, the tray icon and the version
 * check by calling free functions with plain values, without a window. The limiter tests convert
 * limits between entry and storage and drain the meters by sampling. The tray tests go from state
 * to look to hint, then cover the lock password and its growing wait. The version tests parse a
 * two-line file, decide the colour for the running version and check the page built from them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/BandwidthLimiter.h"
#include "shell/TrayState.h"
#include "shell/VersionCheck.h"

namespace cvp {
namespace {

TEST(BandwidthLimiterTest, LimitArithmetic) {
    // Kilobytes: 1001 shows 125, applying it unchanged gives 1000.
    EXPECT_EQ(ShownLimit(1001, true), 125);
    // The division by 8 drops the remainder of 1001, so the stored limit moves by one here.
    EXPECT_EQ(LimitFromEntry(ShownLimit(1001, true), true), 1000);
    EXPECT_EQ(LimiterCaption(1000, true), "125KBs");
    EXPECT_EQ(LimitFromEntry(512, false), 512);
    EXPECT_EQ(LimiterCaption(512, false), "512Kbs");
    // Zero is a valid entry meaning no limit, so it comes back as a value that can be
    // dereferenced, unlike the nullopt for negative entries below.
    EXPECT_EQ(LimiterCaption(*LimitFromEntry(0, false), false), "Inf");
    EXPECT_EQ(LimiterCaption(0, true), "Inf");
    EXPECT_EQ(LimitFromEntry(-1, false), std::nullopt);
    EXPECT_EQ(LimitFromEntry(-1, true), std::nullopt);
    // 300000000 * 8 is 2400000000, above the 2147483647 a 32-bit int holds.
    EXPECT_EQ(LimitFromEntry(300000000, true), std::nullopt);  // does not fit
    EXPECT_EQ(LimiterUnitCaption(true), "KB/Second (0 for no limit)");
    EXPECT_EQ(LimiterUnitCaption(false), "Kb/Second (0 for no limit)");
}

TEST(BandwidthLimiterTest, SamplingSumsActiveMetersAndZeroesAll) {
    TBWMeters meters;
    CreateBWMonitor(meters, 1);
    CreateBWMonitor(meters, 2);
    CreateBWMonitor(meters, 2);  // once per id
    ASSERT_EQ(meters.Items.size(), 2u);
    meters.Items[0] = {1, 700, true};
    meters.Items[1] = {2, 300, false};
    // The inactive meter's 300 bytes are left out of the sum but still zeroed, so they cannot
    // surface in a later sample.
    EXPECT_EQ(SampleMeters(meters), 700);
    EXPECT_EQ(meters.ActiveConnections.load(), 1);
    EXPECT_EQ(meters.Items[1].Bytes, 0);
    EXPECT_EQ(SampleMeters(meters), 0);
}

TEST(TrayStateTest, StatePrecedenceAndLooks) {
    // Active connections outrank the pause flag, which counts once none are left.
    EXPECT_EQ(TrayStateOf(2, true), TrayState::Online);
    EXPECT_EQ(TrayStateOf(0, true), TrayState::Paused);
    EXPECT_EQ(TrayStateOf(0, false), TrayState::Offline);

    // Errors put a Z before the icon name. The text is the rate while connections are active,
    // otherwise the paused or offline label.
    struct Case {
        int active;
        bool paused, errors;
        TrayLook look;
    } cases[] = {
        {2, false, false, {"ONLINE", "12 KB/s"}},  {2, false, true, {"ZONLINE", "12 KB/s"}},
        {2, true, true, {"ZONLINE", "12 KB/s"}},   {0, true, false, {"OFFLINE", "(Paused)"}},
        {0, true, true, {"ZOFFLINE", "(Paused)"}}, {0, false, false, {"OFFLINE", "(Offline)"}},
        {0, false, true, {"ZOFFLINE", "(Offline)"}},
    };
    for (const auto& c : cases) {
        TrayTick tick{c.active, c.paused, c.errors, false, "12 KB/s"};
        EXPECT_EQ(TrayLookOnTick(tick), c.look) << c.active << c.paused << c.errors;
    }
    EXPECT_EQ(TrayLookOnTick({2, false, true, true, "x"}), std::nullopt);  // PowerPurge: unchanged
    // Going to the tray never shows the error icons or the rate.
    EXPECT_EQ(TrayLookOnMinimize(TrayState::Online), (TrayLook{"ONLINE", "(Online)"}));
    EXPECT_EQ(TrayHint("Corvane Pro", TrayLookOnMinimize(TrayState::Paused)), "Corvane Pro (Paused)");
}

TEST(TrayStateTest, LockPassword) {
    EXPECT_FALSE(TrayLocked(""));
    EXPECT_FALSE(TrayLocked("   \t"));
    EXPECT_TRUE(TrayLocked(" secret "));
    // Blanks around the second argument are ignored, but case and length must agree: a prefix or a
    // longer text fails.
    EXPECT_TRUE(TrayPasswordMatches("secret", " secret "));
    EXPECT_FALSE(TrayPasswordMatches("Secret", "secret"));
    EXPECT_FALSE(TrayPasswordMatches("secre", "secret"));
    EXPECT_FALSE(TrayPasswordMatches("secret1", "secret"));
    EXPECT_FALSE(TrayPasswordMatches("", "secret"));

    LockBackoff backoff;
    std::vector<long long> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(backoff.Failed().count());
    // The wait doubles from one second; after 16000 it would be 32000, so it is held at 30000 from
    // then on.
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    backoff.Succeeded();
    EXPECT_EQ(backoff.Failed().count(), 1000);
}

TEST(VersionCheckTest, ReadsTwoLinesWhateverTheLineEnds) {
    struct Case {
        const char* text;
        const char* final;
        const char* beta;
    } cases[] = {
        {"3.2\r\n3.3 beta 1\r\n", "3.2", "3.3 beta 1"},
        {"3.2\n3.3 beta 1", "3.2", "3.3 beta 1"},
        {"3.2\r3.3 beta 1\r", "3.2", "3.3 beta 1"},
        {"3.2\r\n\r\n\n\r3.3 beta 1\nignored\n", "3.2", "3.3 beta 1"},
        {"3.2", "3.2", ""},
        {"", "", ""},
        {"\r\n3.2\n", "", "3.2"},  // a leading break leaves the final line empty
    };
    // A run of mixed breaks separates the two lines just once, and anything after the second line
    // is dropped.
    for (const auto& c : cases) {
        const VersionFile v = ParseVersionFile(c.text);
        EXPECT_EQ(v.Final, c.final) << c.text;
        EXPECT_EQ(v.Beta, c.beta) << c.text;
    }
}

TEST(VersionCheckTest, ColourRule) {
    struct Case {
        const char *running, *final, *beta;
        bool green;
    } cases[] = {
        {"3.1", "3.1", "anything", true},
        {"3.0", "3.1", "3.2 beta", false},
        {"3.1 beta 2", "3.1", "3.1 beta 2", false},  // the beta contains the final
        {"3.2 beta 1", "3.1", "3.2 beta 1", true},
        {"3.0", "3.1", "", false},
    };
    // Matching the final is green. Matching the beta is green too, unless the beta's text contains
    // the final's, as "3.1 beta 2" contains "3.1".
    for (const auto& c : cases)
        EXPECT_EQ(RunningVersionIsCurrent(c.running, {c.final, c.beta}), c.green) << c.running;
    // Version texts must reach the page escaped, and 3.0 matches neither of them, so the red
    // colour appears.
    const std::string html = VersionCheckHtml("3.0", {"<b>3.1</b>", "x&y"}, "https://example.invalid/d");
    EXPECT_EQ(html.find("<b>3.1</b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;3.1&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html.find("x&amp;y"), std::string::npos);
    EXPECT_NE(html.find("#ff0000"), std::string::npos);
}

}  // namespace
}  // namespace cvp
