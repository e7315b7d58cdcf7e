/*
 * Measures the download rate at intervals and turns it into the status text, rate graph and panel
 * changes. Execute calls Cycle in a loop; Cycle drains the byte meters, pushes one sample into the
 * rate history, builds the text, works out what changed since the last cycle and posts a frame to
 * the UI through the registered sinks. It also finishes a user's Stop once the connections have
 * closed. Rates are kept as samples in kilobits per second and averaged in units of 1000 bytes per
 * second. The text and state helpers take their input as arguments, so they can be used without
 * the thread.
 */
#include "engine/BWUpdate.h"

#include "engine/DisplayedRate.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/base/UiBridge.h"
#include "core/text/TextUtils.h"
#include "engine/QueueView.h"
#include "services/ShellServices.h"

namespace cvp {

namespace {

std::mutex g_sinkMutex;
std::shared_ptr<BandwidthSinks> g_sinks;

// Returns a counted copy so the caller can use the sinks without holding the mutex, even if
// SetBandwidthSinks replaces them meanwhile.
std::shared_ptr<BandwidthSinks> Sinks() {
    std::lock_guard lock(g_sinkMutex);
    return g_sinks;
}

// snprintf may itself follow the C locale; the replacement below looks only for a point.
std::string OneDecimal(double v, char decimal) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s(buf);
    if (decimal != '.')
        for (char& c : s)
            if (c == '.')
                c = decimal;
    return s;
}

// Rounded half to even, as the display always rounded.
std::int64_t RoundEven(double v) {
    // nearbyint follows the current rounding mode, so the mode is set for this one call and then
    // put back for the rest of the thread. 2.5 gives 2 and 3.5 gives 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(mode);
    return static_cast<std::int64_t>(r);
}

}  // namespace

// Adds the newest sample and recomputes mean and peak in one pass. Unlimited, the mean skips every
// zero sample; limited, zeros between the first and last non-zero samples count too, except held
// ones, as a limiter's gaps are part of its rate. With 800, 0, 0, 800 the mean is 1600 / 2 / 8 =
// 100 unlimited and 1600 / 4 / 8 = 50 limited; if one of the zeros is held, it is 1600 / 3 / 8,
// about 66.7.
std::int32_t TRateHistory::AddSample(std::int32_t sample, bool limited, bool held) {
    std::int64_t sum = 0;
    int zeros = 0;
    std::int32_t peak = 0;
    int first = -1;  // the oldest and the newest non-zero sample
    int last = -1;
    std::int32_t carry = sample;
    // Only a zero sample can be marked held, so the subtraction below never removes a sample that
    // carries bytes, and the divisor stays at least 1 when there is one.
    bool carryHeld = held && sample == 0;
    for (int i = kRateHistorySize - 1; i >= 0; --i) {
        // Walking from the newest slot down, each swap puts the newer value in place and carries
        // the older one on; the oldest falls out at the end. Held shifts in step, so both arrays
        // keep the same index for the same sample.
        std::swap(carry, RateHistory[static_cast<std::size_t>(i)]);
        std::swap(carryHeld, Held[static_cast<std::size_t>(i)]);
        const std::int32_t v = RateHistory[static_cast<std::size_t>(i)];
        sum += v;
        if (v == 0) {
            ++zeros;
        } else {
            first = i;
            if (last < 0)
                last = i;
        }
        peak = std::max(peak, v);
    }
    // Silence before the first and after the last sample stays out: a burst
    // followed by silence keeps its rate either way.
    int counted = limited ? last - first + 1 : kRateHistorySize - zeros;
    if (limited)
        for (int i = first; i >= 0 && i <= last; ++i)
            counted -= Held[static_cast<std::size_t>(i)] ? 1 : 0;
    AverageRate = zeros == kRateHistorySize ? 0.0 : static_cast<double>(sum) / counted / 8.0;
    PeakSample = peak;
    return peak;
}

// Gives zero once the newest kIdleSamples samples are all zero, although AverageRate still holds
// the mean of the older ones.
double TRateHistory::RateNow() const {
    for (int i = kRateHistorySize - kIdleSamples; i < kRateHistorySize; ++i)
        if (RateHistory[static_cast<std::size_t>(i)] != 0)
            return AverageRate;
    return 0.0;
}

// Reads and resets the meters under one hold of the lock. Bytes are cleared on inactive meters
// too, but not added to the sum, so a later user of the slot starts from zero. As each call
// empties the meters, the result covers the time since the previous call.
std::int64_t CollectMeterBytes(TBWMeters& meters, int& active) {
    std::int64_t bytes = 0;
    active = 0;
    std::lock_guard lock(meters.Lock);
    for (auto& m : meters.Items) {
        if (m.Active) {
            bytes += m.Bytes;
            ++active;
        }
        m.Bytes = 0;
    }
    return bytes;
}

// Converts bytes over a time span to whole kilobits per second: 250000 bytes in 1000 ms give 2000.
// An elapsed time of zero gives 0 instead of a division by zero.
std::int32_t RateSample(std::int64_t bytes, std::uint32_t elapsedMs) {
    const double rate = bytes > 0 && elapsedMs > 0 ? static_cast<double>(bytes) / elapsedMs * 1000.0 : 0.0;
    return static_cast<std::int32_t>(RoundEven(rate * 8.0 / 1000.0));
}

// The unit changes only above 1024: 1024 reads "1024.0KBs" and 2048 reads "2.0MBs". In bits, 200
// is 1600 and reads "1.6Mbs".
std::string RateText(double averageRate, bool asKBs, char decimal) {
    if (asKBs)
        return averageRate > 1024 ? OneDecimal(averageRate / 1024, decimal) + "MBs" : OneDecimal(averageRate, decimal) + "KBs";
    const double k = averageRate * 8;
    return k > 1024 ? OneDecimal(k / 1024, decimal) + "Mbs" : OneDecimal(k, decimal) + "Kbs";
}

// Takes the rate in thousands of bytes per second. At 500, a minute moves 30,000,000 bytes, so
// 2,250,000,000 bytes take 75 minutes and read ", 1:15 hrs"; exactly 60 minutes still reads ", 60
// min". Under a minute it falls back to seconds, and it returns an empty string when nothing can
// be estimated or less than a second is left.
std::string TimeLeftText(double averageRate, std::int64_t bytesRemaining) {
    const std::int64_t perMinute = RoundEven(averageRate) * 1000 * 60;
    const std::int64_t minutes = perMinute > 0 ? bytesRemaining / perMinute : 0;
    if (minutes > 60) {
        const std::int64_t mm = minutes % 60;
        return ", " + std::to_string(minutes / 60) + ":" + (mm < 10 ? "0" : "") + std::to_string(mm) + " hrs";
    }
    if (minutes >= 1)
        return ", " + std::to_string(minutes) + " min";
    if (averageRate > 0 && bytesRemaining > 0) {
        const std::int64_t perSecond = RoundEven(averageRate * 1000);
        const std::int64_t seconds = perSecond > 0 ? bytesRemaining / perSecond : 0;
        if (seconds != 0)
            return ", " + std::to_string(seconds) + " sec";
    }
    return {};
}

// Supplies the closing bracket that ConnectedText and OfflineText leave open, even when there is
// no size to show. 1536 gives ", 1.5K)" and exactly 1024 gives ", 1024B)".
std::string SizeText(std::int64_t b, char decimal) {
    if (b > 1073741824)
        return ", " + OneDecimal(static_cast<double>(b) / 1073741824, decimal) + "G)";
    if (b > 1048576)
        return ", " + OneDecimal(static_cast<double>(b) / 1048576, decimal) + "M)";
    if (b > 1024)
        return ", " + OneDecimal(static_cast<double>(b) / 1024, decimal) + "K)";
    if (b > 0)
        return ", " + std::to_string(b) + "B)";
    return ")";
}

// Joins the parts into a line such as "2.0MBs on 4 Conn., 12 min (3 jobs, 1.5G)". timeLeft brings
// its own leading comma, so an empty one leaves no trace.
std::string ConnectedText(const std::string& rateText, int connections, const std::string& timeLeft,
                          std::int64_t jobsRemaining, std::int64_t bytesRemaining, char decimal) {
    std::string t = rateText + (connections == 1 ? std::string(" on 1 Conn.") : " on " + std::to_string(connections) + " Conn.");
    t += timeLeft;
    t += " (" + std::to_string(jobsRemaining) + (jobsRemaining == 1 ? " job" : " jobs");
    t += jobsRemaining < 1 ? std::string(")") : SizeText(bytesRemaining, decimal);
    return t;
}

std::string OfflineText(std::int64_t jobsQueued, std::int64_t bytesQueued, char decimal) {
    if (jobsQueued == 0)
        return "Offline (0 jobs)";
    return "Offline (" + std::to_string(jobsQueued) + (jobsQueued == 1 ? " job" : " jobs") +
           SizeText(bytesQueued, decimal);
}

int GraphEntryIndex(int x, int width) {
    // Without a width there is nothing to divide by, so the newest entry is used.
    if (width <= 0)
        return kRateHistorySize - 1;
    // x * 100 / width names entry 100 for the last column: one past the
    // newest; it shows the newest instead.
    return std::min(x * kRateHistorySize / width, kRateHistorySize - 1);
}

// Compares this cycle with the state in s, updates s and returns only what has to change. With the
// connection count unchanged, just a flip of the error flag gives a new picture. Going from 0 to
// some connections, or back to 0, asks for a recount; only the drop to 0 picks a sound. A step
// from 2 to 3 refreshes the picture and overlay alone.
TPanelChange NextPanelState(TConnState6& s, int connections, bool queueErrors, const Settings& settings) {
    TPanelChange c;
    auto picture = [&] {
        if (connections == 0)
            return queueErrors ? kPictureErrors : kPictureNone;
        return queueErrors ? kPictureConnectedErrors : kPictureConnected;
    };
    if (connections == s.LastConnections) {
        if (queueErrors != s.LastQueueErrors) {
            s.LastQueueErrors = queueErrors;
            c.SetPicture = true;
            c.Picture = picture();
            c.SetOverlay = true;
        }
        return c;
    }
    // Must be tested before LastConnections is overwritten below.
    if (s.LastConnections == 0)
        c.Recount = true;
    s.LastConnections = connections;
    c.SetPicture = true;
    c.Picture = picture();
    if (connections == 0) {
        c.Recount = true;
        c.Sound = queueErrors ? settings.QIdleWithErrorSound : settings.QIdleNoErrorSound;
    }
    c.SetOverlay = true;
    s.LastQueueErrors = queueErrors;
    return c;
}

// While there are unseen errors and the option is on, calls alternate between the hint and the
// rate text, with Showing remembering the last turn. The bool tells the caller whether the hint
// was returned.
std::pair<std::string, bool> TErrorHint::Next(const std::string& rateText, bool errorsSeen, bool statusBarErrors) {
    if (Showing || errorsSeen || !statusBarErrors) {
        Showing = false;
        return {rateText, false};
    }
    Showing = true;
    return {"Check Error Log", true};
}

// Returns the new bold state, or nullopt when the node should be left alone. Unseen errors flip
// the state at each call, which makes the flashing.
std::optional<bool> TErrorNodeFlash::Next(bool bold, bool errorsSeen, bool flashErrorLog) {
    if (ErrorNodeCleared && errorsSeen)
        return std::nullopt;
    // Seen errors, or flashing switched off meanwhile: the node ends plain.
    if (errorsSeen || !flashErrorLog) {
        ErrorNodeCleared = true;
        return bold ? std::optional<bool>(false) : std::nullopt;
    }
    ErrorNodeCleared = false;
    return !bold;
}

void ReleaseStop(ThreadControl& c, const std::function<void(const char*)>& trace) {
    // Cleared before any event is set, so a thread woken below does not find the stop still
    // requested.
    c.StopRequested = false;
    // Ends the user's pause only: a maintenance run or a repair still held
    // keeps the threads paused.
    if (!c.ClearPause(PauseHold::UserStop))
        return;
    const std::pair<Event*, const char*> order[] = {
        {&c.ResumeEvent, "ResumeEvent"},       {&c.DeleteEvent, "DeleteEvent"},
        {&c.HeaderParserEvent, "HeaderParserEvent"}, {&c.ThreadManagerEvent, "ThreadManagerEvent"},
        {&c.QueueEvent, "QueueEvent"},         {&c.CleanupEvent, "CleanupEvent"},
        {&c.AutoSaveEvent, "AutoSaveEvent"}};
    for (const auto& [event, name] : order) {
        event->Set();
        if (trace)
            trace(name);
    }
}

void SetBandwidthSinks(BandwidthSinks sinks) {
    std::lock_guard lock(g_sinkMutex);
    // Builds a new object instead of changing the old one, as a running cycle may still be using
    // its copy of the pointer.
    g_sinks = std::make_shared<BandwidthSinks>(std::move(sinks));
}


// The meters and counters are chosen from o_, not from options, which has been moved from by then.
// This relies on o_ being declared before them in the class.
TBWUpdate::TBWUpdate(TBWUpdateOptions options)
    : Thread("TBWUpdate"),
      o_(std::move(options)),
      meters_(o_.Meters ? *o_.Meters : TheBWMeters()),
      counters_(o_.Counters ? *o_.Counters : TheEngineCounters()) {}

// One sampling step. The caller passes the time since the last one, as the meters are drained here
// and the rate is bytes over that time.
TBandwidthFrame TBWUpdate::Cycle(std::uint32_t elapsedMs) {
    ThreadControl& c = *o_.Control;
    // One snapshot of the settings serves the whole cycle, so the text and the sound choice agree.
    const std::shared_ptr<const Settings> s = o_.SettingsSource ? o_.SettingsSource() : CurrentSettings();
    const char decimal = UserNumberFormat().decimalSeparator;
    int active = 0;
    const std::int64_t bytes = CollectMeterBytes(meters_, active);
    c.ActiveConnections = active;
    meters_.ActiveConnections = active;
    const bool limited =
        meters_.LimiterOn.load(std::memory_order_relaxed) && meters_.BandwidthLimit.load(std::memory_order_relaxed) > 0;
    // Nothing can arrive while no connection is open (Stop), no job waits
    // (Pause holds them all) or the threads are paused: those seconds are
    // no time of the transfer.
    const bool held = active == 0 || counters_.JobsRemaining.load(std::memory_order_relaxed) <= 0 ||
                      c.PauseAllThreads.load(std::memory_order_relaxed);
    history_.AddSample(RateSample(bytes, elapsedMs), limited, held);
    // Estimates for chosen jobs take the mean; the status bar says what
    // goes on now.
    DisplayedRateValue().store(history_.AverageRate, std::memory_order_relaxed);
    const double average = history_.RateNow();
    std::string text = RateText(average, s->DisplayRateAsKBS, decimal);

    const auto sinks = Sinks();
    auto enableStop = [&](bool on) {
        stopEnabled_ = on;
        PostStopItemsEnabled(on);
    };
    if (active > 0) {
        // While a Stop is still closing connections, the stop items are not switched on again.
        if (!c.StopRequested && !stopEnabled_)
            enableStop(true);
        text = ConnectedText(text, active, TimeLeftText(average, counters_.BytesRemaining), counters_.JobsRemaining,
                             counters_.BytesRemaining, decimal);
    } else {
        // Without a count read (the database is out of reach) no number is said.
        text = counters_.QueuedKnown ? OfflineText(counters_.JobsQueued, counters_.BytesQueued, decimal)
                                     : std::string("Offline");
        if (stopEnabled_)
            enableStop(false);
        // The user's Stop is done once every connection has closed.
        if (c.StopRequested)
            ReleaseStop(c);
    }

    TBandwidthFrame f;
    f.RateText = text;
    SetDisplayedStatusText(text);
    f.Change = NextPanelState(state_, active, c.QueueHasErrors, *s);
    if (f.Change.Recount) {
        // The flag is set before the event so that the woken thread finds the request.
        c.RecountRemaining = true;
        c.ThreadManagerEvent.Set();
    }
    if (!f.Change.Sound.empty())
        PlayEVSound(f.Change.Sound);
    f.Connections = active;
    f.History = history_.RateHistory;
    f.Peak = history_.PeakSample;
    f.StopEnabled = stopEnabled_;
    // The callback and the frame are captured by value, because the posted call may run after this
    // cycle has ended or the sinks were replaced.
    if (sinks && sinks->Show)
        Ui().Post([show = sinks->Show, f] { show(f); });
    return f;
}

void TBWUpdate::Execute() {
    ThreadControl& c = *o_.Control;
    Thread::LowerCurrentPriority();
    c.BWUpdateRunning = true;
    // The steady clock is not moved by changes to the system time. The measured time is used
    // instead of CycleMs, since a wait can overrun.
    auto last = std::chrono::steady_clock::now();
    while (!Terminated() && !c.ShuttingDown) {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        // A PowerPurge holds everything else: nothing to sample or show.
        if (!c.PowerPurgeRunning)
            Cycle(static_cast<std::uint32_t>(elapsed));
        WaitOn(wake_, o_.CycleMs);
    }
    c.BWUpdateRunning = false;
}

std::unique_ptr<Thread> MakeBWUpdate(const ThreadHooks& hooks) {
    TBWUpdateOptions o;
    // Control must be set here: Cycle and Execute dereference it without a check.
    o.Control = hooks.control ? hooks.control : &Control();
    return std::make_unique<TBWUpdate>(std::move(o));
}

}  // namespace cvp
