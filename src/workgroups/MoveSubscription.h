#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "services/NodeData.h"

// Dragging a subscription onto another workgroup: its row and all its
// headers take the new WorkgroupID, its parts rows go from the old
// workgroup's parts table to the new one's, and its body files from the old
// workgroup's body folder to the new one's, byte for byte. The database
// part is one transaction (all of it or nothing); the files follow after the
// commit. GUI connection.

namespace cvp {

// `tvWorkgroupsDragOver`: a subscription, aggregated group or per-server
// subscription of a workgroup dragged onto a workgroup's root node.
bool SubscriptionDropAccepted(const TWorkgroupNodeRef& dragged, const TWorkgroupNodeRef& target);

// The workgroup that holds a dragged subscription node (the parent's, or the
// grandparent's for a per-server child).
int DraggedWorkgroupID(const TWorkgroupNodeRef& dragged);

struct TMoveSubscriptionResult {
    int Headers = 0;   // headers of the group
    int Parts = 0;     // parts rows that left the old table
    int Files = 0;     // body files now in the new folder
    // Body files that could not be moved; their old message folder is kept.
    std::vector<std::string> FileErrors;
};

// Moves newsgroup G from workgroup `oldW` to `newW` (both above 0, not
// equal: the caller refuses a drop onto the own workgroup). Its jobs take
// the new WorkgroupID; while a worker holds one the move is refused
// (JobsHeldError, nothing changed). A parts row
// whose MessageRef the new table already holds is dropped without a copy;
// any other failure rolls everything back and is thrown. With
// `bodiesAsFiles` and a usable (absolute) `bodiesPath` the files move after
// the commit. `progress` (k, n, parts so far) may cancel nothing: the move
// is all or nothing.
TMoveSubscriptionResult MoveSubscription(Connection& gui, int newsgroupID, int oldW, int newW, bool bodiesAsFiles,
                                         const std::filesystem::path& bodiesPath,
                                         const std::function<void(int, int, int)>& progress = nullptr);

// Moves one file byte for byte: a rename, or across file systems (or with
// `forceCopy`) a copy that is flushed to disk, compared with the original
// and only then removes it. An existing target is never overwritten: it is
// the same part, stored already, and counts as moved (the source stays for
// the caller's folder removal). False with `error` set when the source
// stays and no target exists.
bool MoveFileExact(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                   bool forceCopy = false);

}  // namespace cvp
