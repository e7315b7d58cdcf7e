/*
 * Exports the selected rows of a message list to an mbox file by reading each message's stored
 * header and body. ExportMboxSelection first spreads the selection through collapsed parents, then
 * ExportMboxRows visits the rows in order. Both work on the same MessageList, so the widening has
 * to finish before the export asks which rows are selectable. A failing row is deselected and
 * counted, and the run goes on.
 */
#include "backup/MboxExport.h"

#include <cmath>

#include "backup/Mbox.h"
#include "core/db/Query.h"
#include "messages/MessageList.h"
#include "messages/MessageListController.h"

namespace cvp {

void WidenCollapsedSelection(MessageList& rows, bool hideMode) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A hidden row skipped in hideMode also stops the spread: its children find an unselected
        // parent, unless it was selected before.
        const std::int64_t parent = rows.Parent(i);
        if (parent < 0 || (hideMode && rows.Hidden(i)))
            continue;
        const auto p = static_cast<std::size_t>(parent);
        if (rows.Selected(p) && !rows.Expanded(p))
            rows.SetSelected(i, true);
    }
}

MboxExportResult ExportMboxRows(MessageList& rows, const std::function<bool(std::size_t)>& selectable,
                                Connection& conn, MboxAppender& out, const MboxExportStep& step) {
    MboxExportResult result;
    Query q(conn);
    q.SQL.Add("select HeaderText, MessageTxt from wgmessage where HeaderID=:HeaderID");
    const std::size_t count = rows.size();
    for (std::size_t i = 0; i < count; ++i) {
        // With 3 rows the step gets 33, 66 and 100. An empty list never enters the loop, so count
        // is not zero here.
        if (step && !step(static_cast<int>((i + 1) * 100 / count))) {
            result.cancelled = true;
            break;
        }
        if (!selectable(i) || rows.IsDummy(i) || rows.Flags(i)[sfRetrieved] != '1')
            continue;
        try {
            q.ParamByName("HeaderID").SetString(rows.MessageRef(i));
            q.Open();
            if (q.Eof()) {
                q.Close();
                throw MboxError("no stored text for " + std::string(rows.MessageRef(i)));
            }
            // The list column's precision: a ten-thousandth of a day.
            const TDateTime date = std::round(rows.Date(i) * 10000.0) / 10000.0;
            const std::string message =
                ComposeMboxMessage(rows.Sender(i), date, q.Fields(0).AsView(), q.Fields(1).AsView());
            q.Close();
            out.Append(message);
            ++result.written;
        } catch (const std::exception& e) {
            // The query is still open if composing failed, but already closed if Append failed.
            if (q.Active())
                q.Close();
            rows.SetSelected(i, false);
            ++result.failed;
            result.lastError = e.what();
        }
    }
    return result;
}

MboxExportResult ExportMboxSelection(MessageListController& list, Connection& conn, MboxAppender& out,
                                     const MboxExportStep& step) {
    WidenCollapsedSelection(list.Rows(), list.FilteredVisibility());
    return ExportMboxRows(
        list.Rows(), [&list](std::size_t i) { return list.MessageSelectable(i); }, conn, out, step);
}

std::string MboxExportFailureText(std::size_t failed) {
    return std::to_string(failed) + " message" + (failed > 1 ? "s" : "") + " could not be saved to the file...";
}

}  // namespace cvp
