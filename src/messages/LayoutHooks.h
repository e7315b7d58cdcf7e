#pragma once
#include <functional>
#include <string>

namespace cvp {

// The main window's named layouts as the list reaches them: the layouts
// live above the list, so their owner plugs them in here at start-up.
struct LayoutHooks {
    // Loads a layout the name box lists; false when it lists none of that name.
    std::function<bool(const std::string& layoutName)> Load;
    // A layout is being applied (`LayoutLoading`).
    std::function<bool()> Loading;
};
void SetLayoutHooks(LayoutHooks hooks);
const LayoutHooks& CurrentLayoutHooks();

}  // namespace cvp
