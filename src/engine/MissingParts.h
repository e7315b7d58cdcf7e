#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/db/Connection.h"
#include "core/db/Query.h"

namespace cvp {

// What an incomplete message lacks, for the Error Log and the queue: how
// many of its parts arrived and which it lacks ("9 of 10 parts; part 5 is
// not in the NZB", "... part 3 is not downloaded yet" for a part still to
// be fetched, "... part 2 is not available on any server" for one every
// server refused).
// `open` opens each read as the caller runs its statements. Throws
// DatabaseError.
std::string MissingPartsText(Connection& conn, std::int64_t workgroupID, const std::string& headerID,
                             const std::function<void(Query&)>& open);

// The line of a save refused because the message is incomplete: "Not saved,
// incomplete", and `missing` (MissingPartsText) after a colon when known.
// The automatic save and Save Attachments refuse with the same line.
std::string UnsavedIncompleteText(const std::string& missing);

}  // namespace cvp
