#pragma once
#include <functional>

#include "core/base/UiBridge.h"

namespace cvp {

// Runs functions on the GUI thread: Post queues them into the event loop,
// Call waits until they have run (at once when already on the GUI thread).
// A Call is refused once the application's event loop has ended (or while
// the threads are terminating) and reported in the Error Log and on stderr.
class QtUiBridge final : public EventLoopUiBridge {
public:
    QtUiBridge();
    void Post(std::function<void()> fn) override;
    void PostAfter(int ms, std::function<void()> fn) override;

protected:
    bool OnGuiThreadNow() const override;
    void Refused(const std::string& reason) override;
};

// True on the thread of the application object.
bool OnGuiThread();

}  // namespace cvp
