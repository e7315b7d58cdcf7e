/*
 * Connects the posting windows to the shell: it registers the compose service, the commands for
 * composing, profiles and the outbox, and a shutdown hook. At most one compose window is tracked
 * at a time, and OpenComposeWindow is the common way in for the service, the post command and the
 * outbox. The windows get their surroundings as environment structs of callbacks, which look up
 * the database connection when called. The navigator and identity picker sit in function-local
 * statics that RegisterPostingUi fills, so it has to run before those callbacks can deliver
 * anything.
 */
#include "core/db/DataModule.h"
#include "posting/ui/RegisterPostingUi.h"

#include <QApplication>
#include <QPointer>

#include "core/base/ThreadControl.h"
#include "core/db/RunQuery.h"
#include "messages/MessageCommands.h"
#include "posting/ComposeProfiles.h"
#include "posting/SpellPass.h"
#include "posting/ui/ComposeWindow.h"
#include "posting/ui/DestinationPickers.h"
#include "posting/ui/FrmOutbox.h"
#include "posting/ui/FrmSendMessage.h"
#include "posting/ui/FrmSenderIdentity.h"
#include "posting/ui/FrmSpellCheck.h"
#include "services/CommandNames.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/CvpIni.h"
#include "settings/DbSettingsStore.h"

namespace cvp {

namespace {

// The QPointer turns null by itself when the window is destroyed, so no code has to report that
// the window is gone. It does not own the window.
QPointer<FrmSendMessage>& Instance() {
    static QPointer<FrmSendMessage> instance;
    return instance;
}

// Empty until RegisterPostingUi sets it, so callers test it before calling.
std::function<const TNavTree*()>& NavigatorHook() {
    static std::function<const TNavTree*()> hook;
    return hook;
}

std::function<std::optional<int>(QWidget*)>& IdentityHook() {
    static std::function<std::optional<int>(QWidget*)> hook;
    return hook;
}

// The connection is fetched on each call instead of being stored, so a copy of the environment
// doesn't hold on to one connection.
IdentityEnv ProgramIdentityEnv() {
    IdentityEnv env;
    env.Gui = []() -> Connection& { return ActiveDataModule()->Conn(Role::GUI); };
    env.DataFolder = DataFolder();
    // A std::function needs a copyable callable, which a captured unique_ptr would prevent.
    // Through the shared_ptr, copies of the environment also share one store, created on first
    // use.
    auto store = std::make_shared<std::unique_ptr<DbSettingsStore>>();
    env.SettingsStore = [store]() -> SettingsRowStore& {
        if (!*store)
            *store = ActiveSettingsStore();
        return **store;
    };
    return env;
}

// Tested before a window is opened, because the environment callbacks dereference
// ActiveDataModule() without a test of their own.
bool DatabaseOpen() { return GuiConnection() != nullptr; }

// The identity window as the compose window's picker: the chosen profile.
std::optional<int> PickIdentity(QWidget* parent) {
    if (!DatabaseOpen())
        return std::nullopt;
    FrmSenderIdentity w(ProgramIdentityEnv(), parent);
    if (w.exec() != QDialog::Accepted)
        return std::nullopt;
    // OK with no profile selected gives the same empty result as Cancel.
    if (auto sel = w.Selected())
        return sel->ProfileID;
    return std::nullopt;
}

void RunProfiles() {
    if (!DatabaseOpen())
        return;
    MySQLRefresh();
    FrmSenderIdentity w(ProgramIdentityEnv(), QApplication::activeWindow());
    w.exec();
}

void RunOutbox() {
    if (!DatabaseOpen())
        return;
    MySQLRefresh();
    OutboxEnv env;
    env.Gui = []() -> Connection& { return ActiveDataModule()->Conn(Role::GUI); };
    env.QueueEvent = [] { Control().QueueEvent.Set(); };
    env.OpenCompose = [](const ComposeRequest& r) { OpenComposeWindow(r); };
    QWidget* owner = ShellHost::Instance();
    FrmOutbox w(std::move(env), owner ? owner : QApplication::activeWindow());
    // Modal to the main window only: the compose window that "Edit message
    // before sending" opens takes input while the outbox stays open.
    w.setWindowModality(Qt::WindowModal);
    // exec() keeps a modality that is already set; without one it would block the whole
    // application, the compose window included.
    w.exec();
}

// Does nothing when no compose window exists. A minimized window is restored first, since raise()
// alone would leave it minimized.
void BringToFront() {
    if (FrmSendMessage* w = Instance()) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

class ComposeServiceImpl final : public ComposeService {
public:
    bool WindowOpen() override { return ComposeWindowOpen(); }
    // The cvp:: prefix selects the free function; without it the method would call itself.
    void BringToFront() override { cvp::BringToFront(); }
    void Open(const std::string& sendMode, const std::string& replyMessageRef, int,
              const std::string& selectedText) override {
        ComposeRequest r;
        r.SendMode = sendMode;
        r.ReplyMessageRef = replyMessageRef;
        r.SelectedText = selectedText;
        // If a compose window is already open, it just comes to the front and this request is
        // dropped.
        OpenComposeWindow(r);
    }
};

}  // namespace

bool ComposeWindowOpen() { return !Instance().isNull(); }

// A picker set before RegisterPostingUi is kept there. ProgramComposeEnv copies the hook, so a
// later change reaches only environments built afterwards.
void SetIdentityPicker(std::function<std::optional<int>(QWidget*)> picker) { IdentityHook() = std::move(picker); }

ComposeEnv ProgramComposeEnv() {
    ComposeEnv env;
    env.Gui = []() -> Connection& { return ActiveDataModule()->Conn(Role::GUI); };
    env.DataFolder = DataFolder();
    env.Navigator = [] { return NavigatorHook() ? NavigatorHook()() : nullptr; };
    env.Temp = []() -> TempFiles& { return *ProgramTempFiles(); };
    env.QueueEvent = [] { Control().QueueEvent.Set(); };
    env.PickFromWorkgroup = [](const std::vector<NavigatorChoice>& choices,
                               QWidget* parent) -> std::optional<NavigatorChoice> {
        FrmSendToNGInWG picker(choices, parent);
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        return picker.Chosen();
    };
    // Captures a copy of env.Gui, not a reference to the local env, because the callback outlives
    // this function.
    env.PickDestination = [gui = env.Gui](int serverID, const std::vector<std::string>& groups,
                                          QWidget* parent) -> std::optional<ComposeEnv::Destination> {
        FrmSendToGroup picker(gui(), parent);
        picker.ServerID = serverID;
        for (const auto& g : groups)
            picker.AddSelected(g);
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        // The server is read back from the picker together with the groups, not taken from the
        // argument.
        return ComposeEnv::Destination{picker.ServerID, picker.Selected()};
    };
    if (IdentityHook())
        env.PickIdentity = IdentityHook();
    env.Dictionaries = [] {
        std::vector<std::string> names;
        for (const auto& d : InstalledDictionaries())
            names.push_back(d.Name);
        return names;
    };
    // Looks the dictionary up by name when called. Gives null if the name is not installed or the
    // dictionary fails to load, so the caller must be ready for no speller.
    env.MakeSpeller = [folder = env.DataFolder](const std::string& name,
                                                QWidget* parent) -> std::unique_ptr<LineSpeller> {
        for (const auto& d : InstalledDictionaries())
            if (d.Name == name) {
                auto dict = std::make_unique<SpellDictionary>(d, (folder / "UserWords.dic").string());
                if (!dict->Ok())
                    return nullptr;
                return std::make_unique<DialogLineSpeller>(std::move(dict), parent);
            }
        return nullptr;
    };
    return env;
}

// Returns true only when a new window was created. An open window is brought forward and keeps its
// contents; a closed database gives false with nothing shown.
bool OpenComposeWindow(const ComposeRequest& request) {
    if (ComposeWindowOpen()) {
        BringToFront();
        return false;
    }
    if (!DatabaseOpen())
        return false;
    // Created without a parent, so no other window deletes it along with itself; the shutdown hook
    // takes care of one still open at the end.
    auto* w = new FrmSendMessage(ProgramComposeEnv(), request);
    Instance() = w;
    w->show();
    // Above the window it was opened from (the outbox, say), with the input.
    w->raise();
    w->activateWindow();
    return true;
}

void RegisterPostingUi(ShellRegistry& registry, std::function<const TNavTree*()> navigator) {
    NavigatorHook() = std::move(navigator);
    SetComposeService(std::make_shared<ComposeServiceImpl>());
    CommandPlugin post;
    post.Name = QString::fromLatin1(cmd::PostToNewsgroup);
    post.Handler = [] {
        if (ComposeWindowOpen()) {
            BringToFront();
            return;
        }
        OpenComposeWindow(ComposeRequest{});
    };
    registry.AddCommand(std::move(post));
    // Keeps a picker that SetIdentityPicker installed earlier.
    if (!IdentityHook())
        IdentityHook() = PickIdentity;
    CommandPlugin profiles;
    profiles.Name = QString::fromLatin1(cmd::Profiles);
    profiles.Handler = RunProfiles;
    registry.AddCommand(std::move(profiles));
    CommandPlugin outbox;
    outbox.Name = QString::fromLatin1(cmd::Outbox);
    outbox.Handler = RunOutbox;
    registry.AddCommand(std::move(outbox));
    // The window reads the GUI connection: it goes before the connections close.
    registry.AddShutdownHook([](ShellHost&) {
        if (FrmSendMessage* w = Instance()) {
            w->Modified = false;
            w->close();
            // close() by itself doesn't destroy the window at once. Deleting it here ends it
            // within the hook, and Instance() becomes null.
            delete w;
        }
    });
}

}  // namespace cvp
