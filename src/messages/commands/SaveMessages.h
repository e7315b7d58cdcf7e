#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/LineSplit.h"
#include "messages/commands/CommandEnv.h"
#include "messages/commands/MergeSaveDialogs.h"

namespace cvp {

// Writes the lines of each text in turn (split as stored text is, see
// LineSplit.h, and read as they are written: no list of every line), each
// ended by CR LF, replacing the file whole (WriteWholeFile). False when it
// could not be written; the file is then left as it was.
bool WriteCrlfLines(const std::filesystem::path& file, std::initializer_list<std::string_view> texts);
// The file of part `part` of a message saved as `chosen`: its stem, "-" and
// the number, then its extension; while that file exists, "-1", "-2", ...
// follow the number.
std::filesystem::path PartFileName(const std::filesystem::path& chosen, std::int64_t part);
// The date of the placeholder lines: the locale's short date and long time,
// the time left out at midnight.
std::string PlaceholderDate(TDateTime date);

// "Save Messages": the focused message into the file the user names; a text
// message as its header lines, an empty line and its body, a message with
// an attachment as the raw stored text of each part (or the first part).
void SaveMessagesCommand(CommandEnv& env, MergeSaveDialogs& dialogs);

}  // namespace cvp
