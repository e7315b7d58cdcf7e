#pragma once

namespace cvp {

class MessageListController;

// A window that holds the message list (the view registered as
// "FrmMessages"), as the subsystems above the message list reach it: they
// ask the main window for the view and cast it to this interface.
class MessageListOwner {
public:
    virtual ~MessageListOwner() = default;
    virtual MessageListController& OwnedList() = 0;
};

}  // namespace cvp
