#include "core/base/Progress.h"

#include <atomic>

namespace cvp {

namespace {
std::shared_ptr<ProgressSink>& Slot() {
    static std::shared_ptr<ProgressSink> s = std::make_shared<NullProgress>();
    return s;
}
std::shared_ptr<ProgressSink> Current() { return std::atomic_load(&Slot()); }
}  // namespace

void SetProgressSink(std::shared_ptr<ProgressSink> sink) {
    std::atomic_store(&Slot(), sink ? std::move(sink) : std::make_shared<NullProgress>());
}

void ShowProgress(const std::string& header, const std::string& message, bool allowCancel) {
    Current()->Show(header, message, allowCancel);
}

bool StepProgress(const std::string& header, const std::string& message, int percent) {
    return Current()->Step(header, message, percent);
}

void CloseProgress() { Current()->Close(); }

}  // namespace cvp
