#include <memory>
#include <string>
#include <vector>

#include "messages/ListFakes.h"
#include "messages/commands/QueueMessages.h"

namespace cvp::test {

namespace {
class LeaveIncomplete : public QueueCommandDialogs {
public:
    int asked = 0;
    int ShowIncomplete(const std::string&) override {
        ++asked;
        return 0;
    }
};
}  // namespace

std::vector<std::string> QueueSubscriptionRows(Connection& gui, std::shared_ptr<const Settings> options,
                                               int workgroupID, int newsgroupID, int& incompleteAsked) {
    FakeNavigator nav;
    FakeMainNav mainNav;
    FakeHost host;
    FakeViewer viewer;
    FakeDialogs listDialogs;
    FakeView view;
    ListEnvironment e;
    e.Gui = [&gui]() -> Connection& { return gui; };
    e.ListLoad = [&gui]() -> Connection& { return gui; };
    e.Ini = std::make_shared<MapListIni>();
    e.Navigator = &nav;
    e.MainNav = &mainNav;
    e.Host = &host;
    e.Viewer = &viewer;
    e.Dialogs = &listDialogs;
    e.View = &view;
    e.LoadInline = true;
    MessageListController list(e);
    nav.node = FakeNavigator::Subscription(workgroupID, newsgroupID, "binaries");
    list.LoadMessages();
    std::vector<std::string> selected;
    MessageList& rows = list.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.IsDummy(i))
            continue;
        rows.SetSelected(i, true);
        selected.emplace_back(rows.MessageRef(i));
        list.SetFocusedRow(static_cast<std::int64_t>(i));
    }
    LeaveIncomplete dialogs;
    CommandEnv env{gui, list, std::move(options), dialogs};
    QueueMessages(env, QueueRequest{});
    incompleteAsked = dialogs.asked;
    return selected;
}

}  // namespace cvp::test
