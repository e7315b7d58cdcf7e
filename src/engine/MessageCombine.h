#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/MessageParts.h"
#include "engine/ThreadManager.h"

// Combining the stored parts of a message: the header block and readable
// text of its first stored part, the attachment names of all its parts, its
// file type. The name rules are pure functions, shared with the message
// list's re-parsing.

namespace cvp {

// The attachment name a line gives, or nothing. `previous` is the line
// before it in the same part (empty for the first); `mime` the MIME flag of
// the message. Names whose extension is longer than six characters are
// dropped here. (MessageParts' ScanAttachmentNames applies it line by line.)
// `following` is the text after the line: a MIME field that gives a name in
// its RFC 2231 form ("filename*=UTF-8''...", sections "name*0*=" ...) is
// read whole from it, its folded lines included.
std::optional<std::string> AttachmentNameOfLine(std::string_view line, std::string_view previous, bool mime,
                                                NameScan scan = NameScan::Standard, std::string_view following = {});

// Names taken from one part's lines, and kept for one message: an article
// body is outside data, and every name costs a lookup and a row.
inline constexpr std::size_t kMaxNamesPerPart = 64;
inline constexpr std::size_t kMaxNamesPerMessage = 1000;

// The same over one part held as one text (CR LF or LF line ends), scanned
// in place; duplicates are kept, at most kMaxNamesPerPart names.
void ScanPartNames(std::string_view part, bool mime, std::vector<std::string>& names);
// The same under both readings in one pass: names[0] as ScanPartNames gives
// them without MIME, names[1] with it.
void ScanPartNamesBoth(std::string_view part, std::vector<std::string> (&names)[2]);
// Appends a part's names to the message's: a name equal to the one before
// it is not added again, and the message keeps kMaxNamesPerMessage at most.
void AddMessageNames(std::vector<std::string>& names, const std::vector<std::string>& partNames);

// The names of the parts the workers scanned while they held them, by body
// file, under both readings. An entry holds while its file keeps the size
// and modification time it had when the part was stored; combining then
// reads only the message's first part again. The scheduler's thread only.
class TPartScanCache {
public:
    // Takes the names of the part just stored in `file` (false: the file
    // cannot be read, nothing kept).
    bool Put(const std::filesystem::path& file, std::vector<std::string> (&names)[2]);
    // The names of `file` under the reading `mime`; null when unknown or
    // the file changed since.
    const std::vector<std::string>* Find(const std::filesystem::path& file, bool mime) const;
    void Forget(const std::filesystem::path& file);
    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::int64_t Bytes = 0;
        std::int64_t ModifiedNs = 0;
        std::vector<std::string> Names[2];
    };
    std::unordered_map<std::string, Entry> entries_;
};

// A cleaned name as stored: control bytes dropped, at most 255 bytes
// (never half a UTF-8 character).
std::string StoredName(std::string_view cleanedName);

// Every part of the job's message has been dealt with: none waits
// (GotPart 0) and no other live job of the message is in `queue`.
bool PartsFinished(TThreadManager& tm, TWorkerThread& worker);

// After a part was stored or found unavailable: when it was the last, the
// message is combined. The result says what becomes of the job's row.
// `scans`: the names the workers found, when known.
TArticleFinish ArticleJobFinished(TThreadManager& tm, TWorkerThread& worker, TPartScanCache* scans = nullptr);

}  // namespace cvp
