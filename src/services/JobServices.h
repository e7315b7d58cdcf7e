#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/db/Connection.h"
#include "core/base/DateTime.h"

// The job services of the main window on the GUI connection: job deletion,
// body purging, the retry of failed jobs, and the queue statements of
// start-up and shutdown. Every value is a bound parameter; each call's rows
// change in one transaction. Database errors are thrown (DatabaseError).

namespace cvp {

class DataModule;

// Removes every job of the message (whatever its state), its post-processing
// set items, and each set left without items. `ClearQueued` also clears the
// header's IsQueued; `WakeQueue` sets QueueEvent afterwards. In one
// transaction of its own, or in the caller's when one is open.
void DeleteJob(Connection& gui, const std::string& HeaderID, bool WakeQueue, bool ClearQueued);

// Drops the stored body of the message: its body folder under `bodiesPath`
// (with `bodiesAsFiles`) or its wgbodies rows (without), marks its parts not
// fetched and the header saved with the body deleted (IsSaved 2).
void PurgeBody(Connection& gui, const std::string& MessageRef, bool bodiesAsFiles,
               const std::filesystem::path& bodiesPath);

// Puts every failed job back into the queue (held ones stay held); jobs that
// cycle over a priority group restart on the first enabled group. Returns
// the number of jobs reset.
int ResetJobsWithErrors(Connection& gui);

// Jobs neither held nor in error; nullopt when the count failed.
std::optional<long long> CountActiveJobs(Connection& gui) noexcept;
// Holds the waiting jobs ("Application Shutdown"); returns the rows held.
long long HoldQueue(Connection& gui);
// "-autostart": releases every held job; returns the rows released.
long long ReleaseHeldJobs(Connection& gui);

// The two sanity reads of start-up; the number of them that failed (0 to 2).
int CheckReadable(Connection& gui) noexcept;

// One activity row of the GUI in logfile through the module's log query.
inline constexpr std::size_t kMaxLogFileText = 255;
void LogFileRow(DataModule& dm, const std::string& text, TDateTime when);

}  // namespace cvp
