#pragma once
#include <string>
#include <string_view>

#include "engine/RowPatches.h"

// The marks the scheduler puts on a message's row in the visible message
// list when the message's state changed (combined, unavailable). The row
// itself is found and changed by the list on the GUI thread.

namespace cvp {

inline constexpr const char* kMarkNotAvail = "NOTAVAIL";
inline constexpr const char* kMarkRetrieved = "RETRIEVED";

// The file class of a message's file type ("RAR" -> the class of
// "FILE.RAR"), for the ninth flag.
char FileTypeClass(std::string_view fileType);

// The patch for a mark: "NOTAVAIL", "RETRIEVED", or a file type with the
// message's completeness. Characters the mark leaves alone stay '\0'.
RowPatch MarkPatch(std::int64_t workgroupId, const std::string& messageRef, std::string_view mark, bool complete);

// The row's nine-character flag text after the mark (positions the mark
// keeps are copied from `flags`).
std::string RewriteStatusFlags(std::string_view flags, std::string_view mark, bool complete);

// Posts the mark to the message list (GUI thread). With `viewAfter` the
// viewer shows the message again when the user is waiting for it.
void UpdateMessageRow(int workgroupId, int newsgroupId, const std::string& headerId, std::string_view mark,
                      bool complete, bool viewAfter = false);

// The complete flag of the row alone ('0' or '1').
void SetListRowComplete(int workgroupId, const std::string& headerId, bool complete);

}  // namespace cvp
