#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/NodeData.h"

class QWidget;

namespace cvp {

class Connection;
class IniStore;

// The server dialogs that the workgroup view's commands open, for the
// windows of other subsystems. The server windows register them
// (RegisterServersUi); a dialog not registered is not shown.
struct ServerDialogHooks {
    // "Get New Headers" for several workgroups (workgroupID 0) or several
    // subscriptions of one workgroup: the chosen rows (tag, text) in list
    // order; nullopt when the user cancelled.
    std::function<std::optional<std::vector<std::pair<int, std::string>>>(
        Connection& gui, int workgroupID, const std::optional<TWorkgroupNodeRef>& focused, QWidget* parent)>
        PickForNewHeaders;
    // The header request for a navigator node; true when it ended with OK.
    std::function<bool(Connection& gui, std::shared_ptr<IniStore> ini, const TWorkgroupNodeRef& node, QWidget* parent)>
        RequestHeaders;
    // The servers a subscription may take headers from.
    std::function<void(Connection& gui, int newsgroupID, QWidget* parent)> ServerGroupAccess;
};
ServerDialogHooks& ServerDialogs();

}  // namespace cvp
