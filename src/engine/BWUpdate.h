#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Thread.h"
#include "core/base/ThreadControl.h"
#include "engine/EngineViews.h"
#include "settings/Settings.h"
#include "services/ShellThreads.h"

// The transfer display of the status bar: once a second the byte counters
// of the connections become a rate with its 100-second history, the time
// left, the waiting jobs and their size, the connection and error picture,
// and the release of a user's Stop once the last connection has closed.
// Sampling and texts are plain functions; the panel paints what the thread
// posts to it.

namespace cvp {

inline constexpr int kRateHistorySize = 100;

// One sample a second, kilobits per second, oldest first.
struct TRateHistory {
    std::array<std::int32_t, kRateHistorySize> RateHistory{};
    // Per sample: taken while nothing could arrive (no connection open, no
    // job waiting, the threads paused), shifted with RateHistory.
    std::array<bool, kRateHistorySize> Held{};
    std::int32_t PeakSample = 0;
    double AverageRate = 0;  // kilobytes per second: mean of the non-zero samples / 8 (AddSample)
    // Shifts the history by one, the sample last; returns the new peak.
    // `limited` (the limiter holds a limit): a connection reads a burst
    // every few seconds and waits between, so the zeros between the first
    // and the last non-zero sample count in the mean as well, except those
    // `held` (a Pause or a Stop between two reads is no time of the transfer).
    std::int32_t AddSample(std::int32_t sample, bool limited = false, bool held = false);
    // The rate the status bar shows: the mean while data arrives, 0 once
    // nothing has come for the last few seconds (connections held open
    // while idle, or the queue waiting), when the mean would still show the
    // older samples as they leave the history one by one.
    double RateNow() const;
};
inline constexpr int kIdleSamples = 5;

// Sums the bytes of the active meters and zeroes every meter; `active` the
// number of active meters.
std::int64_t CollectMeterBytes(TBWMeters& meters, int& active);
// The sample of `bytes` received in `elapsedMs`: kilobits per second,
// rounded half to even.
std::int32_t RateSample(std::int64_t bytes, std::uint32_t elapsedMs);

// "512.3KBs", "1.0MBs" (asKBs) or "800.0Kbs", "1.2Mbs": the unit switches
// only above 1024.
std::string RateText(double averageRate, bool asKBs, char decimal = '.');
// ", 1:05 hrs", ", 60 min", ", 12 sec" or "".
std::string TimeLeftText(double averageRate, std::int64_t bytesRemaining);
// ", 1.4G)", ", 1024.0M)", ", 12.0K)", ", 1024B)" or ")".
std::string SizeText(std::int64_t bytes, char decimal = '.');
// The whole text with connections ("512.3KBs on 3 Conn., 1:05 hrs (12 jobs,
// 1.4G)") and without ("Offline (2 jobs, 1.0M)").
std::string ConnectedText(const std::string& rateText, int connections, const std::string& timeLeft,
                          std::int64_t jobsRemaining, std::int64_t bytesRemaining, char decimal = '.');
std::string OfflineText(std::int64_t jobsQueued, std::int64_t bytesQueued, char decimal = '.');

// The history entry a graph column shows: column x (1..width) of `width`;
// the last column shows the newest entry.
int GraphEntryIndex(int x, int width);

// The status bar pictures of panel 6.
inline constexpr int kPictureNone = -1;
inline constexpr int kPictureConnected = 8;
inline constexpr int kPictureConnectedErrors = 9;
inline constexpr int kPictureErrors = 10;

// What the connection and error state changes from one second to the next.
struct TConnState6 {
    int LastConnections = 0;
    bool LastQueueErrors = false;
};
struct TPanelChange {
    bool SetPicture = false;
    int Picture = kPictureNone;
    bool Recount = false;       // the scheduler recounts the totals
    std::string Sound;          // played when not empty
    bool SetOverlay = false;    // the taskbar overlay follows QueueHasErrors
};
TPanelChange NextPanelState(TConnState6& state, int connections, bool queueErrors, const Settings& settings);

// The second part of panel 6: every other second the bold "Check Error
// Log" while errors are unseen and hints are on.
struct TErrorHint {
    bool Showing = false;
    // The caption and whether it is bold.
    std::pair<std::string, bool> Next(const std::string& rateText, bool errorsSeen, bool statusBarErrors);
};

// The navigator's Error Log node, once a second while `FlashErrorLog` is
// on: bold and plain in turn while errors are unseen, plain once they have
// been seen (or flashing is switched off). Next gives the node's new bold
// state, or nothing to change.
struct TErrorNodeFlash {
    bool ErrorNodeCleared = false;
    std::optional<bool> Next(bool bold, bool errorsSeen, bool flashErrorLog);
};

// Ends a user's Stop once no connection is left: clears the pending Stop
// and the pause and wakes every thread, in the order the threads expect.
// `trace` receives the name of each event as it is set.
void ReleaseStop(ThreadControl& control, const std::function<void(const char*)>& trace = {});

// One second of the display, as the panel paints it.
struct TBandwidthFrame {
    std::string RateText;  // the rate label and panel 6 (the panel adds the error hint)
    TPanelChange Change;
    int Connections = 0;
    std::array<std::int32_t, kRateHistorySize> History{};
    std::int32_t Peak = 0;
    bool StopEnabled = false;
};

// Where frames go: the panel installs it on the GUI thread; without it
// frames are dropped. ErrorsSeen answers on the GUI thread. The Stop
// commands ("mnuStopQueue", "mnuConnStopQueue") go through the queue view
// (PostStopItemsEnabled).
struct BandwidthSinks {
    std::function<void(const TBandwidthFrame&)> Show;
    std::function<bool()> ErrorsSeen;
};
void SetBandwidthSinks(BandwidthSinks sinks);

// The rate the display last showed: DisplayedRate() (engine/DisplayedRate.h).

struct TBWUpdateOptions {
    ThreadControl* Control = nullptr;
    TBWMeters* Meters = nullptr;         // null: the process-wide meters
    EngineCounters* Counters = nullptr;  // null: the process-wide counters
    std::function<std::shared_ptr<const Settings>()> SettingsSource;  // CurrentSettings() when empty
    int CycleMs = 1000;
};

// The display thread.
class TBWUpdate : public Thread {
public:
    explicit TBWUpdate(TBWUpdateOptions options);
    // One cycle (tests call it): sample, texts, state, Stop release, post.
    TBandwidthFrame Cycle(std::uint32_t elapsedMs);
    const TRateHistory& History() const { return history_; }

protected:
    void Execute() override;
    void OnTerminateRequested() override { wake_.Set(); }

private:
    TBWUpdateOptions o_;
    TBWMeters& meters_;
    EngineCounters& counters_;
    TRateHistory history_;
    TConnState6 state_;
    TErrorHint hint_;
    bool stopEnabled_ = false;
    Event wake_;
};

// The display thread as the shell's thread set creates it.
std::unique_ptr<Thread> MakeBWUpdate(const ThreadHooks& hooks);

}  // namespace cvp
