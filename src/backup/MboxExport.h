// The mbox export of the message list's selection: the selection widened
// through collapsed parents, then every selected retrieved message appended
// whole from its stored header and body text.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "core/db/Connection.h"

namespace cvp {

class MboxAppender;
class MessageList;
class MessageListController;

// Rows under a selected collapsed parent become selected (parents come
// first, so this spreads down through collapsed rows). Rows the filter
// hides are left alone while hidden rows are out of view (hideMode).
void WidenCollapsedSelection(MessageList& rows, bool hideMode);

struct MboxExportResult {
    std::size_t written = 0;
    std::size_t failed = 0;  // rows deselected
    bool cancelled = false;
    std::string lastError;
};

// Called before each row with the percentage done; false cancels.
using MboxExportStep = std::function<bool(int percent)>;

// Appends the selected, retrieved, non-DUMMY rows (selectable: selected and
// not hidden from view). A row without a wgmessage row, or whose message
// cannot be written, is deselected and counted.
MboxExportResult ExportMboxRows(MessageList& rows, const std::function<bool(std::size_t)>& selectable,
                                Connection& conn, MboxAppender& out, const MboxExportStep& step);
// The same for the message list (widening first).
MboxExportResult ExportMboxSelection(MessageListController& list, Connection& conn, MboxAppender& out,
                                     const MboxExportStep& step);

// "n message(s) could not be saved to the file..."
std::string MboxExportFailureText(std::size_t failed);

}  // namespace cvp
