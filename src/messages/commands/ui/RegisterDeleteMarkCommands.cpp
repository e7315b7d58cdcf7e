#include "messages/commands/ui/RegisterDeleteMarkCommands.h"

#include <QApplication>

#include "core/db/Connection.h"
#include "messages/MessageCommands.h"
#include "messages/commands/DeleteMessages.h"
#include "messages/commands/MarkMessages.h"
#include "messages/commands/MoveMessages.h"
#include "messages/commands/ui/ListCommandRegistration.h"
#include "services/StartupServices.h"
#include "services/ui/WorkgroupPrompts.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// The list's cvp.ini as the folder dialog reads and writes it.
class ListIniStore final : public IniStore {
public:
    explicit ListIniStore(ListIni& ini) : ini_(ini) {}
    std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
        return ini_.Read(s, k, d);
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override { ini_.Write(s, k, v); }

private:
    ListIni& ini_;
};

// "Move message(s)": the chosen folder after OK.
std::optional<int> ChooseFolder(CommandEnv& env) {
    ListIniStore ini(*env.List.Env().Ini);
    return AskMoveFolder(env.Gui, ini, false, QApplication::activeWindow());
}

}  // namespace

void RegisterDeleteMarkCommands() {
    RegisterListCommand(msgcmd::DeleteSelected, DeleteSelectedMessages);
    RegisterListCommand(msgcmd::DeleteAll, DeleteAllMessages);
    RegisterListCommand(msgcmd::DeletePermanently, DeleteMessagesPermanently);
    RegisterListCommand(msgcmd::DeleteUnavailable, DeleteUnavailableMessages);
    // The message the viewer shows, whatever row the list has focused.
    RegisterListCommand(msgcmd::DeleteFromPane,
                        [](CommandEnv& e) { DeleteFromPane(e, e.List.Env().Viewer->ShownRow()); });
    RegisterListCommand(msgcmd::MarkRead, [](CommandEnv& e) { MarkSelectedMessages(e, MarkKind::Read); });
    RegisterListCommand(msgcmd::MarkUnread, [](CommandEnv& e) { MarkSelectedMessages(e, MarkKind::Unread); });
    RegisterListCommand(msgcmd::MarkNew, [](CommandEnv& e) { MarkSelectedMessages(e, MarkKind::New); });
    RegisterListCommand(msgcmd::MarkOld, [](CommandEnv& e) { MarkSelectedMessages(e, MarkKind::Old); });
    RegisterListCommand(msgcmd::MarkAllRead, [](CommandEnv& e) { MarkAllMessages(e, true); });
    RegisterListCommand(msgcmd::MarkAllUnread, [](CommandEnv& e) { MarkAllMessages(e, false); });
    for (const char* keep : {msgcmd::MarkKeep, msgcmd::KeepMessage})
        RegisterListCommand(keep, [](CommandEnv& e) { MarkKeepMessages(e, true); });
    for (const char* clear : {msgcmd::UnmarkKeep, msgcmd::ClearKeep})
        RegisterListCommand(clear, [](CommandEnv& e) { MarkKeepMessages(e, false); });
    RegisterListCommand(msgcmd::MoveTo, [](CommandEnv& e) { MoveToDialog(e, [&e] { return ChooseFolder(e); }); });
    RegisterListCommand(msgcmd::MoveToDefault, MoveToDefaultFolder);
    SetMoveToFolderHandler([](MessageListController& list, int tag) {
        RunListCommand(list, [tag](CommandEnv& e) { MoveToFolder(e, tag); });
    });
}

}  // namespace cvp
