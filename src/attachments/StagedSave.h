#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cvp {

// Saved files are written under a temporary name in their target folder and
// take their final name only once they are complete and on disk, so a kill
// at any moment leaves either no file or a whole one under the real name.
//
// The temporary of a save job is ".<name>.<tag>.part". Final names never
// start with a dot (CleanFileName removes leading dots), so no post can
// choose a name that reads as one of these.

// The job's tag: its queue id, or (a save with no queue row) "m" and 16 hex
// digits derived from the message's key. Stable over restarts.
std::string SaveJobTag(std::int64_t queueID, std::string_view headerID);

// The temporary name of `component` (one clean final name) for the job `tag`;
// the component is shortened where the whole would pass the name limit.
std::string TemporarySaveName(std::string_view component, std::string_view tag);

// Whether `fileName` (a name, not a path) is one of the program's temporary
// save names; `tag` receives the job's tag. A later cleanup pass uses this to
// remove stale temporaries.
bool IsTemporarySaveName(std::string_view fileName, std::string* tag = nullptr);

// Removes the regular files in `folder` that are temporaries of job `tag`
// (never through a link). Returns how many went.
int RemoveJobTemporaries(const std::string& folder, std::string_view tag);

// Removes the program's temporaries in `folder` (any job's, regular files
// only) last written more than `olderThanSeconds` ago: what a save killed
// long ago left. `nowSeconds` (seconds since the epoch) is the time to
// measure from, the system clock when negative. Returns how many went.
int RemoveStaleTemporaries(const std::string& folder, long long olderThanSeconds, long long nowSeconds = -1);

// Creates the temporary of `component` in `folder` for job `tag`, a stale
// one of the same job removed first. Returns the descriptor (-1 with errno
// set on failure) and the temporary's path.
struct StagedFile {
    int fd = -1;
    std::string tempPath;
};
StagedFile OpenStagedFile(const std::string& folder, const std::string& component, std::string_view tag);

// Gives a complete temporary its final name. Its data are synced first; the
// final name is the first of component, component-1, ... (before the
// extension) that is free, the whole path kept within the recorded width
// where the folder leaves room; leading dots of the component go, its
// ending stays (VisibleFileName). With
// `takeIdentical`, a name already holding exactly the same bytes (the
// same save renamed before a crash kept it from being recorded) is taken
// as it is: the temporary is dropped and no copy is made; with `mayTake`
// too, only a name it allows (asked before the bytes are compared).
struct PublishResult {
    bool ok = false;
    int error = 0;      // errno of a failure
    std::string path;   // the final path
    std::string name;   // its file name
    std::string ext;    // the extension, with its dot
    bool reused = false;  // an identical file was already there
};
PublishResult PublishStagedFile(const std::string& tempPath, const std::string& folder, const std::string& component,
                                bool takeIdentical = true,
                                const std::function<bool(const std::string& path)>& mayTake = {});

// Whether `error` (an errno) means the disk or the user's quota is full.
bool IsDiskFullError(int error);

// Test hook: when the environment names `point` in CVP_TEST_SAVE_HOLD
// ("point" or "point:N" for its N-th arrival), the calling thread creates the
// file CVP_TEST_SAVE_HOLD_SIGNAL names and stops there for good, so that a
// test can kill the process at that exact moment. Costs one lookup otherwise.
void SaveTestHold(const char* point);

}  // namespace cvp
