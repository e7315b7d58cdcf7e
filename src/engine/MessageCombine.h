#pragma once
#include <optional>
#include <string>
#include <string_view>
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
std::optional<std::string> AttachmentNameOfLine(std::string_view line, std::string_view previous, bool mime,
                                                NameScan scan = NameScan::Standard);

// The same over one part held as one text (CR LF or LF line ends), scanned
// in place; duplicates are kept.
void ScanPartNames(std::string_view part, bool mime, std::vector<std::string>& names);

// A cleaned name as stored: control bytes dropped, at most 255 bytes
// (never half a UTF-8 character).
std::string StoredName(std::string_view cleanedName);

// Every part of the job's message has been dealt with: none waits
// (GotPart 0) and no other live job of the message is in `queue`.
bool PartsFinished(TThreadManager& tm, TWorkerThread& worker);

// After a part was stored or found unavailable: when it was the last, the
// message is combined. True: the caller removes the job's row. False: the
// row waits for the attachment thread (InProcess 3), or the threads were
// paused or stopped.
bool ArticleJobFinished(TThreadManager& tm, TWorkerThread& worker);

}  // namespace cvp
