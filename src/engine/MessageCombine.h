#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ThreadManager.h"

// Combining the stored parts of a message: the header block and readable
// text of its first stored part, the attachment names of all its parts, its
// file type. The name rules are pure functions, shared with the message
// list's re-parsing.

namespace cvp {

// What the header block of a message's first stored part says.
struct TopHeaderFlags {
    bool Mime = false;    // a "MIME-Version" line
    bool Base64 = false;  // "Content-Transfer-Encoding: base64"
};
// Looks at one header line.
void ScanHeaderLine(std::string_view line, TopHeaderFlags& flags);

// The attachment name a line gives, or nothing. `previous` is the line
// before it in the same part (empty for the first); `mime` the MIME flag of
// the message. Names whose extension is longer than six characters are
// dropped here.
std::optional<std::string> AttachmentNameOfLine(std::string_view line, std::string_view previous, bool mime);

// Collects the names of every line of one part held as one text (CR LF or LF
// line ends), scanning in place.
void ScanAttachmentNames(std::string_view part, bool mime, std::vector<std::string>& names);

// A found name as stored: trimmed, one surrounding pair of double quotes
// removed, control bytes dropped, at most 255 bytes (never half a UTF-8
// character).
std::string CleanAttachmentName(std::string_view name);

// The extension of a file name, dot included ("" when none).
std::string FileExtension(std::string_view name);

// The file type of a message from its cleaned names in the order found: ""
// without names, "***" when the extensions differ, else the common
// extension without its dot, upper case, at most three characters.
std::string MessageFileType(const std::vector<std::string>& names);

// The cleaned names sorted without regard to case, each name once.
std::vector<std::string> DistinctSortedNames(std::vector<std::string> names);

// Every part of the job's message has been dealt with: none waits
// (GotPart 0) and no other live job of the message is in `queue`.
bool PartsFinished(TThreadManager& tm, TWorkerThread& worker);

// After a part was stored or found unavailable: when it was the last, the
// message is combined. True: the caller removes the job's row. False: the
// row waits for the attachment thread (InProcess 3), or the threads were
// paused or stopped.
bool ArticleJobFinished(TThreadManager& tm, TWorkerThread& worker);

// The name under which an article part whose text could not be read is
// kept in `folder`: MSGERR.TXT, else the first free MSGERR-n.TXT. Created
// exclusively (nothing is overwritten); "" when no file could be made.
std::string SaveMessageError(const std::string& folder, std::string_view text);

}  // namespace cvp
