/*
 * Thins a list sorted by subject by comparing neighbouring rows, first in a read-only scan and
 * then in a confirmed delete. The scan hands back row numbers, which hold good only while the list
 * keeps its order, so the delete takes no row out until its database batch has succeeded. Purge
 * requests are gathered from those numbers, and a byte mask records the rows that got one. The
 * mask then drives both the removal from the list and the choice of the new focus.
 */
#include "messages/commands/Duplicates.h"

#include "core/base/DateTime.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/RunQuery.h"
#include "messages/ListOps.h"
#include "engine/PurgeMessage.h"

namespace cvp {

DuplicateScan FindDuplicates(const MessageList& rows, const MergeSaveDialogs::DupeOptions& o) {
    DuplicateScan scan;
    // Containers at the top cannot start a run; a list of nothing else gives an empty scan.
    std::size_t first = 0;
    while (first < rows.size() && rows.IsDummy(first))
        ++first;
    if (first >= rows.size())
        return scan;
    std::size_t prev = first;
    for (std::size_t r = first + 1; r < rows.size(); ++r) {
        // An option left off drops its column from the test. With the options off, subjects A, A,
        // A, B make rows 1 and 2 match, while rows 0 and 3 stay.
        const bool match = rows.Subject(r) == rows.Subject(prev) &&
                           (!o.Date || rows.ColumnText(r, MessageList::colDate) == rows.ColumnText(prev, MessageList::colDate)) &&
                           (!o.Author || rows.Sender(r) == rows.Sender(prev)) &&
                           (!o.Lines || rows.Lines(r) == rows.Lines(prev));
        if (match) {
            const bool dummy = rows.IsDummy(r);
            const bool fetched = !dummy && (rows.Flags(r)[sfRetrieved] == '1' || rows.Flags(r)[sfQueued] == '1');
            if (!fetched) {
                ++scan.Found;
                if (rows.Descendants(r) > 0)
                    ++scan.WithChildren;
                else
                    scan.Remove.push_back(r);
            }
        }
        // Moves on even past a fetched row, so a copy below a fetched one still counts as a
        // repeat.
        prev = r;
    }
    return scan;
}

void DeleteDuplicates(CommandEnv& env, MergeSaveDialogs& dialogs) {
    MessageList& rows = env.Rows();
    auto updateButtons = [&] { env.List.Env().Viewer->UpdateButtons(); };
    // The scan looks only at neighbours, so equal subjects have to stand together.
    if (env.List.SortSection != 1) {
        Inform("DuplicatesNotSorted", "Messages must be sorted using \"Subject\" column",
               "In order to find multi-posted messages, the message list must be sorted by subject.");
        return;
    }
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    const auto options = dialogs.DupeParams();
    if (!options) {
        updateButtons();
        return;
    }
    const DuplicateScan scan = FindDuplicates(rows, *options);
    if (scan.Found == 0) {
        updateButtons();
        return;
    }
    if (!AskYesNo("DeleteDuplicates", "Delete multi-posted messages?",
                  std::to_string(scan.Found) + " multi-posted messages were found.\r\r" +
                      std::to_string(scan.WithChildren) + " messages have children and will NOT be deleted.")) {
        updateButtons();
        return;
    }
    // The destructor clears the flag, so it covers the purge, the row removal and the early return
    // after a failure.
    struct Updating {
        Updating() { Control().MessageListUpdating = true; }
        ~Updating() { Control().MessageListUpdating = false; }
    } updating;
    ShowProgress("Deleting " + std::to_string(scan.Found) + " multi-posted messages...", "", false);
    std::vector<std::uint8_t> remove(rows.size(), 0);
    CommandBatch batch(env, false);
    const bool ok = batch.Run("mnuDuplicateMessages1Click", [&] {
        const std::size_t n = scan.Remove.size();
        PurgeRequests purges(env.Gui, false);
        // With nothing to remove the loop is not entered, so n = 0 never divides. For n = 4 the
        // steps show 25, 50, 75 and 100.
        for (std::size_t k = n; k-- > 0;) {
            StepProgress("*", "*", static_cast<int>((n - k) * 100 / n));
            const std::size_t r = scan.Remove[k];
            if (rows.IsDummy(r))
                continue;
            const bool retrieved = rows.Flags(r)[sfRetrieved] == '1';
            purges.Add(rows.MessageRef(r), retrieved ? "PURGEARTICLE" : "PURGEHEADER");
            remove[r] = 1;
        }
        purges.Flush();
    });
    CloseProgress();
    if (!ok)
        return;  // the list was reloaded
    // Row numbers shift in RemoveRows, so the focus is carried across by a copied MessageRef, left
    // empty when the focused row itself goes.
    const std::int64_t focused = env.List.FocusedRow();
    const std::string focusedRef =
        focused >= 0 && static_cast<std::size_t>(focused) < rows.size() && !remove[static_cast<std::size_t>(focused)]
            ? std::string(rows.MessageRef(static_cast<std::size_t>(focused)))
            : std::string();
    rows.RemoveRows(remove);
    RemoveEmptyContainers(rows);
    // The focus stays on its message, or goes to the first row.
    const std::int64_t again = focusedRef.empty() ? -1 : rows.Find(focusedRef);
    env.List.SetFocusedRow(again >= 0 ? again : (rows.empty() ? -1 : 0));
    env.List.Env().View->RowsReset();
    Control().DeleteEvent.Set();
    env.List.UpdateCounts();
    updateButtons();
}

}  // namespace cvp
