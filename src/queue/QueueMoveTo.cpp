/*
 * Picks the Message-IDs behind a selection and sets the folder of each in wgheaders, one update
 * per message inside one transaction. The outcome tells a finished run from a cancelled one, whose
 * updates are still committed, and from a failure.
 */
#include "queue/QueueMoveTo.h"

#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "queue/QueueCommands.h"

namespace cvp {

std::vector<std::string> MoveToMessageRefs(const QueueRowStore& store, const std::vector<std::int64_t>& selected) {
    std::vector<std::string> refs;
    const auto rows = SelectedRows(store, selected);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (store.At(*it).IsMessageRow())
            refs.push_back(store.At(*it).Cells[qcolHeaderID]);
    return refs;
}

MoveOutcome MoveQueuedMessages(Connection& gui, const std::vector<std::string>& refs, int folderID) {
    MySQLRefresh(gui.EngineKind(), &gui, Now());
    ShowProgress("Moving selected messages...", "Press ESC to cancel...", true);
    // Declared outside the try, so the window closes on each way out, and after the error message
    // when there is one.
    struct Closer {
        ~Closer() { CloseProgress(); }
    } closer;
    MoveOutcome outcome = MoveOutcome::Moved;
    try {
        Transaction t(gui);
        Query q(gui);
        q.SQL.Add("update wgheaders set");
        q.SQL.Add("FolderID=:FolderID");
        q.SQL.Add("where MessageRef=:MessageRef");
        for (std::size_t i = 0; i < refs.size(); ++i) {
            // Asked before the update: with 3 messages the steps show 33, 66 and 100, and a cancel
            // at the second leaves one moved. An empty list never gets here, so the divisor is at
            // least 1.
            if (!StepProgress("*", "*", static_cast<int>((i + 1) * 100 / refs.size()))) {
                outcome = MoveOutcome::Cancelled;
                break;
            }
            q.ParamByName("FolderID").SetInt(folderID);
            q.ParamByName("MessageRef").SetString(refs[i]);
            q.ExecSQL();
        }
        // What was moved before a cancel stays moved.
        t.Commit();
    } catch (const std::exception& e) {
        ShowMessage("The messages could not be moved", e.what(), TaskIcon::Error);
        return MoveOutcome::Failed;
    }
    return outcome;
}

}  // namespace cvp
