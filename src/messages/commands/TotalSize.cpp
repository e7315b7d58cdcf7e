/*
 * Adds up the stored sizes of the messages in the current selection and reports the total in a
 * message box. TotalSizeCommand opens the dialog, whose callback runs ShowSelectionSize, which
 * scans through SelectionSize and words the result. The scan walks the list once from top to
 * bottom and carries one anchor row, so it relies on descendants following their root directly.
 */
#include "messages/commands/TotalSize.h"


#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

// Every ancestor of the row is expanded.
bool Displayed(const MessageList& rows, std::size_t i) {
    for (std::int64_t p = rows.Parent(i); p >= 0; p = rows.Parent(static_cast<std::size_t>(p)))
        if (!rows.Expanded(static_cast<std::size_t>(p)))
            return false;
    return true;
}

// Descendants occupy the rows right after their root: with anchor 4 and three descendants, rows 5
// to 7 are below it and row 8 is not.
bool Below(const MessageList& rows, std::int64_t anchor, std::size_t i) {
    if (anchor < 0)
        return false;
    const auto a = static_cast<std::size_t>(anchor);
    return i > a && i <= a + rows.Descendants(a);
}

struct SortingFlag {
    SortingFlag() { Control().MessageListSorting = true; }
    ~SortingFlag() { Control().MessageListSorting = false; }
};

}  // namespace

SizeTotal SelectionSize(CommandEnv& env, bool includeRetrieved, bool includeQueued) {
    const MessageList& rows = env.Rows();
    SizeTotal total;
    SortingFlag sorting;
    ShowProgress("Getting message sizes...", "Please wait...", false);
    // Closes the progress window on an exception too; being declared after the sorting flag, it
    // runs before that flag is cleared.
    struct Close {
        ~Close() { CloseProgress(); }
    } close;
    Query q(env.Gui);
    q.SQL.Add("select TotalBytes from wgheaders where MessageRef=:Ref");
    auto count = [&](std::size_t i) {
        // Dummy rows skip the flag tests and go straight to the lookup, where a reference without
        // a header row adds nothing.
        if (!rows.IsDummy(i)) {
            const StatusFlags& f = rows.Flags(i);
            if ((f[sfRetrieved] == '1' && !includeRetrieved) || (f[sfQueued] == '1' && !includeQueued) ||
                f[sfAvailable] == '0' || f[sfComplete] == '0')
                return;
        }
        q.ParamByName("Ref").SetString(rows.MessageRef(i));
        q.Open();
        if (!q.Eof()) {
            // A null size adds no bytes, but the message is still counted.
            total.Bytes += q.Fields(0).IsNull() ? 0 : TextToInt64(q.Fields(0).AsView());
            ++total.Messages;
        }
        q.Close();
    };
    std::int64_t anchor = -1;
    const std::size_t n = rows.size();
    for (std::size_t k = 0; k < n; ++k) {
        StepProgress("*", "*", static_cast<int>((k + 1) * 100 / n));
        const bool hasChildren = rows.Descendants(k) > 0;
        if (rows.Selected(k)) {
            if (rows.Hidden(k))
                continue;
            if (Displayed(rows, k)) {
                count(k);
                if (hasChildren)
                    anchor = static_cast<std::int64_t>(k);
            } else if (static_cast<std::int64_t>(k) == anchor || Below(rows, anchor, k)) {
                count(k);
            }
        } else if (anchor >= 0) {
            // A collapsed reply counts through its anchor. An unselected row that does not count
            // ends the anchor only if it has children; a leaf leaves it standing.
            if (Below(rows, anchor, k) && !Displayed(rows, k))
                count(k);
            else if (hasChildren)
                anchor = -1;
        }
    }
    return total;
}

std::string SelectionSizeText(std::int64_t bytes) {
    if (bytes <= 1024)
        return std::to_string(bytes) + " Bytes";
    return FormatSize(bytes);
}

void ShowSelectionSize(CommandEnv& env, bool includeRetrieved, bool includeQueued) {
    const SizeTotal t = SelectionSize(env, includeRetrieved, includeQueued);
    Inform("TotalSize", "Total size of selected messages...",
           "The size of your current selection is:\r\r" + SelectionSizeText(t.Bytes) + "\rin " + std::to_string(t.Messages) +
               " messages");
}

void TotalSizeCommand(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    dialogs.MessageSize([&env](bool retrieved, bool queued) { ShowSelectionSize(env, retrieved, queued); });
}

}  // namespace cvp
