#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/MessageParts.h"
#include "engine/ThreadManager.h"

// Combining the stored parts of a message: the header block and readable
// text of its first stored part, the attachment names of all its parts
// (AttachmentLister), its file type.

namespace cvp {

// The names of the parts the workers scanned while they held them
// (BlockNames), by body file. An entry holds while its file keeps the size
// and modification time it had when the part was stored; combining then
// reads only the message's first part again, unless the message is a
// multipart, whose walk goes on through every part. The scheduler's thread
// only.
class TPartScanCache {
public:
    // Takes the names of the part just stored in `file` (false: the file
    // cannot be read, nothing kept).
    bool Put(const std::filesystem::path& file, std::vector<std::string>& names);
    // The names of `file`; null when unknown or the file changed since.
    const std::vector<std::string>* Find(const std::filesystem::path& file) const;
    void Forget(const std::filesystem::path& file);
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::int64_t Bytes = 0;
        std::int64_t ModifiedNs = 0;
        std::vector<std::string> Names;
    };
    std::unordered_map<std::string, Entry> entries_;
};

// Every part of the job's message has been dealt with: none waits
// (GotPart 0) and no other live download job of the message is in `queue`
// (a save job of it waits for the combined message).
bool PartsFinished(TThreadManager& tm, TWorkerThread& worker);

// After a part was stored or found unavailable: when it was the last, the
// message is combined. The result says what becomes of the job's row.
// `scans`: the names the workers found, when known.
TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread& worker, TPartScanCache* scans = nullptr);

}  // namespace cvp
