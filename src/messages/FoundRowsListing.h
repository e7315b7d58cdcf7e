#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/MessageList.h"

namespace cvp {

class MessageListController;
class TaskDialogCloser;

// The rows a body search finds, listed into the message list a page at a
// time while the search runs: each page appended behind the rows before it
// in one go, under the filter in force, with the counts following; the
// question whether to cancel and the completion, each shown while no other
// box is open. GUI thread only.
class FoundRowsListing {
public:
    explicit FoundRowsListing(MessageListController& list) : list_(list) {}
    FoundRowsListing(const FoundRowsListing&) = delete;
    FoundRowsListing& operator=(const FoundRowsListing&) = delete;

    // The list was emptied for the rows of the search begun now.
    void Begin();
    // The list took other rows (a group, another view): what the search
    // still finds goes nowhere, and its end says nothing.
    void Leave();
    // The rows on show are those of the search begun last.
    bool OnShow() const { return onShow_; }

    // A page of found rows: appended at the top level, in one go, while the
    // list still shows that running search (not after a cancel, nor once a
    // group or another view took the list).
    void AppendPage(const std::vector<MessageList::RowData>& rows);
    // The search has ended; `note` beneath the completion, where given.
    // Nothing after a cancel; only the end without the message once the
    // list shows other rows. A question whether to cancel it still open is
    // closed; a box still open keeps the completion until it is closed.
    void Complete(const std::string& note);
    // Asks whether to cancel the running search; Yes cancels it and keeps
    // the rows listed. The question closes by itself when the search ends
    // meanwhile; one question at a time.
    void AskToCancel(const std::string& instruction, const std::string& content);
    // A filter pass ran over the list: while the search lists, the status
    // line then counts the rows the filter leaves on show, page by page.
    void Filtered();

private:
    MessageListController& list_;
    bool onShow_ = false;
    // The status line counts the rows on show (a filter pass wrote them)
    // rather than saying that the search runs.
    bool countsFollow_ = false;
    // Counts the searches begun: a completion waiting for a box to close
    // is said only while its search's rows are still on show.
    std::uint64_t search_ = 0;
    // The question whether to cancel the search, while it is open.
    std::shared_ptr<TaskDialogCloser> cancelQuestion_;
};

}  // namespace cvp
