#pragma once
#include <functional>

#include "core/base/UiBridge.h"

namespace cvp {

// Runs functions on the GUI thread: Post queues them into the event loop,
// Call waits until they have run (at once when already on the GUI thread).
class QtUiBridge final : public UiBridge {
public:
    void Post(std::function<void()> fn) override;
    void Call(std::function<void()> fn) override;
};

// True on the thread of the application object.
bool OnGuiThread();

}  // namespace cvp
