#include "core/base/Progress.h"

#include <atomic>

namespace cvp {

namespace {
std::shared_ptr<ProgressSink>& Slot() {
    static std::shared_ptr<ProgressSink> s = std::make_shared<NullProgress>();
    return s;
}
std::shared_ptr<ProgressSink> Current() { return std::atomic_load(&Slot()); }
std::atomic<bool> g_open{false};
std::atomic<bool> g_cancel{false};
}  // namespace

bool ProgressWindowOpen() { return g_open.load(); }
void RequestProgressCancel(bool on) { g_cancel = on; }
bool ProgressCancelRequested() { return g_cancel.load(); }

void SetProgressSink(std::shared_ptr<ProgressSink> sink) {
    std::atomic_store(&Slot(), sink ? std::move(sink) : std::make_shared<NullProgress>());
}

void ShowProgress(const std::string& header, const std::string& message, bool allowCancel) {
    g_open = true;
    Current()->Show(header, message, allowCancel);
}

bool StepProgress(const std::string& header, const std::string& message, int percent) {
    const bool goOn = Current()->Step(header, message, percent);
    return goOn && !g_cancel.load();
}

void CloseProgress() {
    g_open = false;
    Current()->Close();
}

}  // namespace cvp
