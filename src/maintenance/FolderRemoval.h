#pragma once
// Removal of purged messages' body folders (<bodies>/<workgroup>/<32 hex>).
// Every file goes by unlinkat relative to its folder's open handle: no path
// is walked per file and no symbolic link is ever followed (a link is
// removed as a link). A workgroup folder that is a link is never entered.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/DeletionModel.h"

namespace cvp {

// Folders removed side by side. Each removal waits on the disk far more than
// it computes (an ext4 mount with "discard" waits for the device on every
// freed block); measured here on 5,000 folders of three files, eight at once
// took a third of the time of one at a time, and more than eight were slower
// again (they queue on the workgroup folder's lock).
inline constexpr std::size_t kFolderRemovalThreads = 8;

struct FolderRemoved {
    bool Existed = false;
    bool Removed = false;
    std::int64_t Bytes = 0;  // of the regular files it held (when counted)
    int Error = 0;           // errno of the first entry that stayed
};

// Opens the bodies folder and its workgroup folders once and removes
// message folders below them; safe to share between threads.
class BodyFolderRemover {
public:
    explicit BodyFolderRemover(const std::filesystem::path& bodiesPath);
    ~BodyFolderRemover();
    BodyFolderRemover(const BodyFolderRemover&) = delete;
    BodyFolderRemover& operator=(const BodyFolderRemover&) = delete;

    // Removes <bodies>/<workgroupID>/<name>. A name other than 32 lower-case
    // hex digits is left alone, as is anything below a workgroup folder
    // that is missing or a link.
    FolderRemoved Remove(std::int64_t workgroupID, std::string_view name, bool countBytes = false);
    // Makes the removals durable (one sync per workgroup folder entered):
    // the record of folders still to remove (the pending list, the work
    // table) may be dropped afterwards without a crash bringing a folder back.
    void Sync();

private:
    int Workgroup(std::int64_t workgroupID);
    int root_ = -1;
    std::mutex mutex_;
    std::map<std::int64_t, int> workgroups_;  // -1: not to be entered
};

// Runs work(i) for every i below count on up to `threads` threads, this one
// included; a helper is started only for every eight items.
void ForEachSideBySide(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

}  // namespace cvp
