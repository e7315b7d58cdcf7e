// The transfer display's arithmetic and texts, its panel state from one
// second to the next, and the release of a user's Stop with its event
// order (the display thread's cycles run directly).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/base/UiBridge.h"
#include "engine/BWUpdate.h"
#include "engine/QueueView.h"
#include "settings/SettingsCatalogue.h"

#include "engine/DisplayedRate.h"

namespace cvp {
namespace {

// The queue view's Stop items, as the display thread switches them.
class StopItemsView : public QueueView {
public:
    std::vector<bool> states;
    void SetStopItemsEnabled(bool enabled) override { states.push_back(enabled); }
};

TEST(BandwidthTexts, RatesTimesAndSizes) {
    struct Rate {
        double Average;
        bool KBs;
        const char* Text;
    };
    for (const Rate& r : {Rate{1024.0, true, "1024.0KBs"}, Rate{1024.5, true, "1.0MBs"}, Rate{0, true, "0.0KBs"},
                          Rate{0, false, "0.0Kbs"}, Rate{100, false, "800.0Kbs"}, Rate{128, false, "1024.0Kbs"},
                          Rate{150, false, "1.2Mbs"}})
        EXPECT_EQ(RateText(r.Average, r.KBs), r.Text) << r.Average;
    EXPECT_EQ(RateText(512.25, true, ','), "512,2KBs");

    struct Left {
        double Average;
        std::int64_t Bytes;
        const char* Text;
    };
    for (const Left& l : {Left{1, 60 * 60000, ", 60 min"}, Left{1, 61 * 60000, ", 1:01 hrs"},
                          Left{1, 125 * 60000, ", 2:05 hrs"}, Left{1, 59000, ", 59 sec"}, Left{1, 500, ""},
                          Left{0, 1000000, ""}, Left{1, 0, ""}})
        EXPECT_EQ(TimeLeftText(l.Average, l.Bytes), l.Text) << l.Bytes;

    struct Size {
        std::int64_t Bytes;
        const char* Text;
    };
    for (const Size& s : {Size{1073741824, ", 1024.0M)"}, Size{1073741825, ", 1.0G)"}, Size{1024, ", 1024B)"},
                          Size{1025, ", 1.0K)"}, Size{0, ")"}, Size{1, ", 1B)"}})
        EXPECT_EQ(SizeText(s.Bytes), s.Text) << s.Bytes;

    EXPECT_EQ(ConnectedText("512.3KBs", 3, ", 1:05 hrs", 12, 1503238554), "512.3KBs on 3 Conn., 1:05 hrs (12 jobs, 1.4G)");
    EXPECT_EQ(ConnectedText("0.0Kbs", 1, "", 1, 2048), "0.0Kbs on 1 Conn. (1 job, 2.0K)");
    EXPECT_EQ(ConnectedText("0.0Kbs", 2, "", 0, 0), "0.0Kbs on 2 Conn. (0 jobs)");
    EXPECT_EQ(OfflineText(0, 0), "Offline (0 jobs)");
    EXPECT_EQ(OfflineText(1, 1048577), "Offline (1 job, 1.0M)");
}

TEST(BandwidthHistory, TheMeanLeavesZerosOutAndTheGraphReadsTheNewestLast) {
    TRateHistory h;
    EXPECT_EQ(h.AddSample(800), 800);
    EXPECT_DOUBLE_EQ(h.AverageRate, 100.0);  // 800 kilobits: 100 kilobytes a second
    for (int i = 0; i < 98; ++i)
        h.AddSample(0);
    EXPECT_DOUBLE_EQ(h.AverageRate, 100.0);
    EXPECT_EQ(h.RateHistory.front(), 0);
    h.AddSample(0);
    EXPECT_EQ(h.RateHistory.front(), 800);
    h.AddSample(0);  // the sample leaves the history
    EXPECT_DOUBLE_EQ(h.AverageRate, 0.0);
    EXPECT_EQ(h.PeakSample, 0);
    h.AddSample(400);
    h.AddSample(200);
    EXPECT_DOUBLE_EQ(h.AverageRate, 37.5);
    EXPECT_EQ(h.RateHistory.back(), 200);

    EXPECT_EQ(RateSample(125000, 1000), 1000);
    EXPECT_EQ(RateSample(62, 1000), 0);    // 0.496
    EXPECT_EQ(RateSample(312, 1000), 2);   // 2.496
    EXPECT_EQ(RateSample(313, 1000), 3);   // 2.504
    EXPECT_EQ(RateSample(1000, 0), 0);
    // Every column inside the history; the last shows the newest entry.
    EXPECT_EQ(GraphEntryIndex(100, 100), 99);
    EXPECT_EQ(GraphEntryIndex(1, 100), 1);
    EXPECT_EQ(GraphEntryIndex(150, 150), 99);
    EXPECT_EQ(GraphEntryIndex(75, 150), 50);
}

// The display thread over one connection's meter, its cycles run directly.
struct OneConnectionDisplay {
    ThreadControl Ctl;
    TBWMeters Meters;
    EngineCounters Counters;
    std::shared_ptr<Settings> Cfg = std::make_shared<Settings>(DefaultSettings());
    TBWUpdate Bw{Options()};
    OneConnectionDisplay() { Meters.Items = {{1, 0, true}}; }
    TBWUpdateOptions Options() {
        TBWUpdateOptions o;
        o.Control = &Ctl;
        o.Meters = &Meters;
        o.Counters = &Counters;
        o.SettingsSource = [cfg = Cfg] { return std::shared_ptr<const Settings>(cfg); };
        return o;
    }
};

// The mean through the display thread: with a limit the reads come in
// bursts a few seconds apart, and the seconds between them are time of the
// transfer; without one, or before the first and after the last sample,
// zeros are left out as ever, and so are seconds paused or stopped between
// two reads (no time of the transfer).
TEST(BandwidthHistory, WithTheLimiterOnTheSecondsBetweenReadsCountInTheMean) {
    struct Row {
        const char* Case;
        bool LimiterOn;
        int Limit;           // kilobits per second
        std::int64_t Bytes;  // read once every `Every` seconds ...
        int Every;
        int Reads;         // ... this many times
        int SilenceAfter;  // then seconds with nothing
        double Rate;       // kilobytes per second
        double Within;     // relative
        // Seconds halfway with every job held (Pause), or with `Stopped` no connection open.
        int HeldBetween = 0;
        bool Stopped = false;
    };
    constexpr double kLimitedRate = 32768.0 / 4 / 1000;  // 8.192 KB/s
    const Row rows[] = {
        {"on, 32 KB every 4th second, full history", true, 64, 32768, 4, 40, 0, kLimitedRate, 0.05},
        {"on, 32 KB every 4th second, leading and trailing silence", true, 64, 32768, 4, 10, 15, kLimitedRate, 0.10},
        {"on, one burst then silence", true, 64, 100000, 1, 1, 98, 100.0, 0},
        {"on, no gaps", true, 8000, 100000, 1, 100, 0, 100.0, 0},
        {"switch on, no limit set, same gaps", true, 0, 32768, 4, 40, 0, 32.75, 0},
        {"off, same gaps", false, 64, 32768, 4, 40, 0, 32.75, 0},
        {"off, one burst then silence", false, 64, 100000, 1, 1, 98, 100.0, 0},
        {"off, no gaps", false, 64, 100000, 1, 100, 0, 100.0, 0},
        {"on, 32 KB every 4th second, paused for 30 s between", true, 64, 32768, 4, 16, 0, kLimitedRate, 0.10, 30},
        {"on, 32 KB every 4th second, stopped for 30 s between", true, 64, 32768, 4, 16, 0, kLimitedRate, 0.10, 30,
         true},
        {"off, same gaps, paused for 30 s between", false, 64, 32768, 4, 16, 0, 32.75, 0, 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        OneConnectionDisplay d;
        d.Meters.LimiterOn = r.LimiterOn;
        d.Meters.BandwidthLimit = r.Limit;
        for (int read = 0; read < r.Reads; ++read) {
            if (read == r.Reads / 2)
                for (int second = 0; second < r.HeldBetween; ++second) {
                    d.Counters.JobsRemaining = r.Stopped ? 12 : 0;
                    d.Meters.Items[0].Active = !r.Stopped;
                    d.Bw.Cycle(1000);
                }
            d.Counters.JobsRemaining = 12;
            d.Meters.Items[0].Active = true;
            for (int second = 0; second < r.Every; ++second) {
                d.Meters.Items[0].Bytes = second == 0 ? r.Bytes : 0;
                d.Bw.Cycle(1000);
            }
        }
        for (int second = 0; second < r.SilenceAfter; ++second)
            d.Bw.Cycle(1000);
        EXPECT_NEAR(d.Bw.History().AverageRate, r.Rate, r.Rate * r.Within);
        // The queue window's time estimate reads the same mean.
        EXPECT_DOUBLE_EQ(DisplayedRate(), d.Bw.History().AverageRate);
    }
    SetBandwidthSinks({});
}

TEST(BandwidthPanelState, PicturesSoundsAndRecounts) {
    Settings s = DefaultSettings();
    s.QIdleNoErrorSound = "idle.wav";
    s.QIdleWithErrorSound = "idle-errors.wav";
    TConnState6 st;
    // First connection: recount, picture 8.
    TPanelChange c = NextPanelState(st, 2, false, s);
    EXPECT_TRUE(c.Recount);
    EXPECT_EQ(c.Picture, kPictureConnected);
    // Same count, errors appear: picture 9, no recount.
    c = NextPanelState(st, 2, true, s);
    EXPECT_FALSE(c.Recount);
    EXPECT_TRUE(c.SetPicture);
    EXPECT_EQ(c.Picture, kPictureConnectedErrors);
    // Nothing changed: nothing to do.
    c = NextPanelState(st, 2, true, s);
    EXPECT_FALSE(c.SetPicture);
    // The last connection closes with errors: picture 10, the error sound.
    c = NextPanelState(st, 0, true, s);
    EXPECT_TRUE(c.Recount);
    EXPECT_EQ(c.Picture, kPictureErrors);
    EXPECT_EQ(c.Sound, "idle-errors.wav");
    // ... and without: no picture, the other sound.
    NextPanelState(st, 1, false, s);
    c = NextPanelState(st, 0, false, s);
    EXPECT_EQ(c.Picture, kPictureNone);
    EXPECT_EQ(c.Sound, "idle.wav");

    TErrorHint hint;
    EXPECT_EQ(hint.Next("1.0KBs", false, true), std::make_pair(std::string("Check Error Log"), true));
    EXPECT_EQ(hint.Next("1.0KBs", false, true), std::make_pair(std::string("1.0KBs"), false));
    EXPECT_EQ(hint.Next("1.0KBs", false, true).second, true);
    EXPECT_EQ(hint.Next("1.0KBs", true, true).second, false);
    EXPECT_EQ(hint.Next("1.0KBs", false, false).second, false);
    EXPECT_EQ(hint.Next("1.0KBs", false, false).second, false);
}

TEST(BandwidthStop, TheLastConnectionClosingReleasesAStopInOrder) {
    ThreadControl c;
    c.StopRequested = true;
    c.PauseAllThreads = true;
    std::vector<std::string> order;
    ReleaseStop(c, [&](const char* name) { order.push_back(name); });
    EXPECT_EQ(order, (std::vector<std::string>{"ResumeEvent", "DeleteEvent", "HeaderParserEvent", "ThreadManagerEvent",
                                               "QueueEvent", "CleanupEvent", "AutoSaveEvent"}));
    EXPECT_FALSE(c.StopRequested);
    EXPECT_FALSE(c.PauseAllThreads);
    EXPECT_TRUE(c.AutoSaveEvent.IsSet());

    // The thread's cycles: meters summed and zeroed, Stop held while a
    // connection is active, released by the first cycle without one.
    ThreadControl ctl;
    TBWMeters meters;
    EngineCounters counters;
    counters.JobsRemaining = 3;
    counters.BytesRemaining = 3 * 1048576 + 1;
    counters.JobsQueued = 5;
    counters.BytesQueued = 2048;
    counters.QueuedKnown = true;
    meters.Items = {{1, 50000, true}, {2, 75000, true}, {3, 999, false}};
    auto cfg = std::make_shared<Settings>(DefaultSettings());
    cfg->DisplayRateAsKBS = true;
    auto stopItems = std::make_shared<StopItemsView>();
    SetQueueView(stopItems);
    TBWUpdateOptions o;
    o.Control = &ctl;
    o.Meters = &meters;
    o.Counters = &counters;
    o.SettingsSource = [cfg] { return std::shared_ptr<const Settings>(cfg); };
    TBWUpdate bw(o);
    TBandwidthFrame f = bw.Cycle(1000);
    EXPECT_EQ(f.RateText, "125.0KBs on 2 Conn., 25 sec (3 jobs, 3.0M)");
    EXPECT_EQ(ctl.ActiveConnections, 2);
    EXPECT_TRUE(ctl.RecountRemaining);
    for (const auto& m : meters.Items)
        EXPECT_EQ(m.Bytes, 0);
    ctl.StopRequested = true;
    ctl.PauseAllThreads = true;
    meters.Items[0].Bytes = 1000;
    bw.Cycle(1000);
    EXPECT_TRUE(ctl.StopRequested);  // a connection is still active
    for (auto& m : meters.Items)
        m.Active = false;
    f = bw.Cycle(1000);
    EXPECT_EQ(f.RateText, "Offline (5 jobs, 2.0K)");
    // No count could be read: no number is said.
    counters.QueuedKnown = false;
    EXPECT_EQ(bw.Cycle(1000).RateText, "Offline");
    counters.QueuedKnown = true;
    EXPECT_FALSE(ctl.StopRequested);
    EXPECT_FALSE(ctl.PauseAllThreads);
    EXPECT_TRUE(ctl.ResumeEvent.IsSet());
    EXPECT_EQ(stopItems->states, (std::vector<bool>{true, false}));
    SetQueueView(nullptr);
}

// Connections held open with nothing arriving: the queue waits, or has
// nothing left. The status bar says so at once, instead of a rate and a
// time left that drift as the older samples leave the history.
TEST(BandwidthIdle, AConnectionWithNothingArrivingShowsNoRateAndNoTimeLeft) {
    OneConnectionDisplay d;
    TBWMeters& meters = d.Meters;
    EngineCounters& counters = d.Counters;
    TBWUpdate& bw = d.Bw;
    counters.JobsRemaining = 8;
    counters.BytesRemaining = 2306867;
    for (const std::int64_t bytes : {800000, 400000, 1200000, 100000}) {
        meters.Items[0].Bytes = bytes;
        bw.Cycle(1000);
    }
    TBandwidthFrame f = bw.Cycle(1000);  // a second without data: still transferring
    EXPECT_EQ(f.RateText, "4.9Mbs on 1 Conn., 3 sec (8 jobs, 2.2M)");
    for (int second = 2; second <= 120; ++second) {
        f = bw.Cycle(1000);
        if (second >= kIdleSamples) {
            ASSERT_EQ(f.RateText, "0.0Kbs on 1 Conn. (8 jobs, 2.2M)") << second;
        }
    }
    // Data again: the rate is back.
    meters.Items[0].Bytes = 125000;
    f = bw.Cycle(1000);
    EXPECT_EQ(f.RateText, "1000.0Kbs on 1 Conn., 18 sec (8 jobs, 2.2M)");
    counters.JobsRemaining = 0;
    counters.BytesRemaining = 0;
    for (int second = 1; second <= kIdleSamples; ++second)
        f = bw.Cycle(1000);
    EXPECT_EQ(f.RateText, "0.0Kbs on 1 Conn. (0 jobs)");
    SetBandwidthSinks({});
}

}  // namespace
}  // namespace cvp
