#pragma once
#include <functional>
#include <string>

namespace cvp {

// "View in Queue" of the message list: the queue window focuses the row of
// a message's job (`FocusMessage(HeaderID)`). The queue window installs the
// handler while it exists; without one nothing is found.
using QueueFocusHandler = std::function<bool(const std::string& headerID)>;
void SetQueueFocusHandler(QueueFocusHandler handler);
// Clears the queue list's selection, then selects, focuses and shows the
// last row of the message; false when the queue shows none.
bool FocusMessage(const std::string& headerID);

}  // namespace cvp
