#pragma once
#include <string>

namespace cvp {

// The message list view (the view registered as "FrmMessages") as the
// windows of subsystems below the message list reach it: they ask the main
// window for the view and cast it to this interface.
class MessageListProbe {
public:
    virtual ~MessageListProbe() = default;
    // Whether a row of the list shows the message.
    virtual bool ListShowsMessage(const std::string& messageRef) = 0;
    // Reads the list anew.
    virtual void ReloadMessageList() = 0;
};

}  // namespace cvp
