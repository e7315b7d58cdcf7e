#include "messages/LayoutHooks.h"

namespace cvp {

namespace {
LayoutHooks& Hooks() {
    static LayoutHooks hooks;
    return hooks;
}
}  // namespace

// GUI thread only: set once at start-up, read by the list's handlers.
void SetLayoutHooks(LayoutHooks hooks) { Hooks() = std::move(hooks); }
const LayoutHooks& CurrentLayoutHooks() { return Hooks(); }

}  // namespace cvp
