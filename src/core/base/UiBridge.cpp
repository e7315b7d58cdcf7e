#include "core/base/UiBridge.h"

#include <atomic>

namespace cvp {

namespace {
std::shared_ptr<UiBridge>& Slot() {
    static std::shared_ptr<UiBridge> bridge = std::make_shared<DirectUiBridge>();
    return bridge;
}
}  // namespace

UiBridge& Ui() { return *std::atomic_load(&Slot()); }

void SetUiBridge(std::shared_ptr<UiBridge> bridge) {
    std::atomic_store(&Slot(), bridge ? std::move(bridge) : std::make_shared<DirectUiBridge>());
}

}  // namespace cvp
