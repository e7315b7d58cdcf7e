#pragma once
#include <functional>
#include <memory>

namespace cvp {

// How plain code reaches the GUI thread. Threads never touch widgets: they
// post a function that the GUI thread runs. Post is the default; Call blocks
// until the function has run and is used only where a result is needed, and
// never by a thread the GUI may be waiting for.
class UiBridge {
public:
    virtual ~UiBridge() = default;
    virtual void Post(std::function<void()> fn) = 0;
    virtual void Call(std::function<void()> fn) = 0;
};

// Runs everything at once on the calling thread (tests and the headless tools).
class DirectUiBridge final : public UiBridge {
public:
    void Post(std::function<void()> fn) override { fn(); }
    void Call(std::function<void()> fn) override { fn(); }
};

// The bridge the program uses; the shell installs its Qt bridge at start-up.
UiBridge& Ui();
void SetUiBridge(std::shared_ptr<UiBridge> bridge);

}  // namespace cvp
