#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "nntp/WorkerBase.h"

// The bandwidth limiter's arithmetic and the meters' create and sample.
// The limit lives in TBWMeters::BandwidthLimit (kilobits per second; 0: no
// limit), the one value the workers read.

namespace cvp {

class SettingsRowStore;

// 8 when rates are shown in kilobytes per second, else 1.
int LimitFactor(bool displayKBs);
// The value the dialog shows for a limit (remainder dropped).
int ShownLimit(int limit, bool displayKBs);
// The limit an entered value gives; nullopt for a negative value or one
// whose limit does not fit.
std::optional<int> LimitFromEntry(long long entered, bool displayKBs);
// The limiter button's caption: "Inf", "<n>KBs" or "<n>Kbs".
std::string LimiterCaption(int limit, bool displayKBs);
// The dialog's unit caption.
std::string LimiterUnitCaption(bool displayKBs);

// Stores the limit as the saved default `MaxKBitsPerSecond`, inserting the
// row when it is missing. False when nothing was stored.
bool SaveDefaultLimit(SettingsRowStore& store, int limit);

// Adds a meter for the worker (once per id).
void CreateBWMonitor(TBWMeters& meters, std::uint64_t connectionId);
// Adds up the bytes of the active meters, zeroes every meter and stores the
// number of active meters; returns the sum. One hold of the lock.
std::int64_t SampleMeters(TBWMeters& meters);

}  // namespace cvp
