#include "messages/MessageCommands.h"

#include <map>
#include <mutex>

namespace cvp {

namespace {
struct Registry {
    std::mutex m;
    std::map<std::string, MessageCommandHandler> handlers;
    std::shared_ptr<ComposeService> compose;
    MoveToFolderHandler moveToFolder;
};
Registry& R() {
    static Registry r;
    return r;
}
}  // namespace

void RegisterMessageCommand(const std::string& name, MessageCommandHandler handler) {
    std::lock_guard lock(R().m);
    R().handlers[name] = std::move(handler);
}

void UnregisterMessageCommand(const std::string& name) {
    std::lock_guard lock(R().m);
    R().handlers.erase(name);
}

bool HasMessageCommand(const std::string& name) {
    std::lock_guard lock(R().m);
    auto it = R().handlers.find(name);
    return it != R().handlers.end() && it->second;
}

bool RunMessageCommand(const std::string& name, MessageListController& list) {
    MessageCommandHandler h;
    {
        std::lock_guard lock(R().m);
        auto it = R().handlers.find(name);
        if (it == R().handlers.end() || !it->second)
            return false;
        h = it->second;
    }
    h(list);
    return true;
}

void SetMoveToFolderHandler(MoveToFolderHandler handler) {
    std::lock_guard lock(R().m);
    R().moveToFolder = std::move(handler);
}

bool RunMoveToFolder(MessageListController& list, int folderTag) {
    MoveToFolderHandler h;
    {
        std::lock_guard lock(R().m);
        h = R().moveToFolder;
    }
    if (!h)
        return false;
    h(list, folderTag);
    return true;
}

void SetComposeService(std::shared_ptr<ComposeService> service) {
    std::lock_guard lock(R().m);
    R().compose = std::move(service);
}

std::shared_ptr<ComposeService> GetComposeService() {
    std::lock_guard lock(R().m);
    return R().compose;
}

}  // namespace cvp
