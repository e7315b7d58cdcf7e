#include "messages/FoundRowsListing.h"

#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "messages/BodySearchHook.h"
#include "messages/MessageListController.h"

namespace cvp {

void FoundRowsListing::Begin() {
    onShow_ = true;
    countsFollow_ = false;
    ++search_;
}

void FoundRowsListing::Leave() {
    onShow_ = false;
    countsFollow_ = false;
}

void FoundRowsListing::Filtered() {
    if (onShow_ && list_.BodySearchActive)
        countsFollow_ = true;
}

void FoundRowsListing::AppendPage(const std::vector<MessageList::RowData>& rows) {
    if (!list_.BodySearchActive || !onShow_ || rows.empty())
        return;
    MessageList& l = list_.Rows();
    const std::size_t first = l.size();
    for (const MessageList::RowData& row : rows)
        l.Append(row, -1);
    l.FinishAppendedRoots(first);
    // The filter in force holds for every page as for the rows before it:
    // the rows it hides never come into view.
    list_.Env().Filters->FilterAppendedRows(list_, first);
    // What a click says of the list while it fills counts the rows listed.
    const MessageList::Counts c = l.CountMessages();
    list_.MessageCount = c.Messages;
    list_.UnreadCount = c.Unread;
    list_.Env().View->RowsAppended(first);
    // Once filtered, the status line counts what the filter leaves on show
    // (unless it sums a selection, which a page does not change).
    if (countsFollow_ && l.SelectedCount() < 2)
        list_.Env().Host->SetStatusText(list_.CountText());
}

void FoundRowsListing::Complete(const std::string& note) {
    // A cancelled search has said so already.
    if (!list_.BodySearchActive)
        return;
    list_.BodySearchActive = false;
    // Nothing is left to cancel.
    if (cancelQuestion_)
        cancelQuestion_->Close(kResultNo);
    if (!onShow_)
        return;
    // The status line said the search was running: it now counts what it found.
    list_.UpdateCounts();
    // The end comes by itself: a box the user has yet to answer (a refused
    // sort, a command's question) is not covered by this one, which shows
    // once that is closed, while these rows are still on show. Not once the
    // program is ending (the box closed was the exit's): nobody reads it
    // then, and it would hold the end until answered.
    list_.Env().View->WhenNoBoxOpen([this, search = search_, note] {
        if (search != search_ || !onShow_ || Control().ShuttingDown.load())
            return;
        TaskDialog d;
        d.icon = TaskIcon::Information;
        d.instruction = "Your search has been completed";
        d.content = note;
        Prompts().Show(d);
    });
}

void FoundRowsListing::AskToCancel(const std::string& instruction, const std::string& content) {
    if (cancelQuestion_)
        return;
    TaskDialog d;
    d.icon = TaskIcon::Question;
    d.instruction = instruction;
    d.content = content;
    d.commonButtons = kButtonYes | kButtonNo;
    d.closer = cancelQuestion_ = std::make_shared<TaskDialogCloser>();
    const int answer = Prompts().Show(d).result;
    cancelQuestion_.reset();
    // The search may have ended while the question was open.
    if (answer != kResultYes || !list_.BodySearchActive)
        return;
    list_.BodySearchActive = false;
    CancelBodySearchRequest();
    // The status line counts what was found.
    list_.UpdateCounts();
    ShowMessage("Your search has been cancelled...", "", TaskIcon::Information);
}

}  // namespace cvp
