#include "messages/ui/RegisterSearchUi.h"

#include <QPointer>
#include <QTableView>

#include "core/base/Ascii.h"

#include "core/db/DataModule.h"
#include "core/db/MariaDbConnection.h"
#include "core/db/SqliteConnection.h"
#include "messages/BodySearchHook.h"
#include "messages/ListSort.h"
#include "messages/search/HeaderSearch.h"
#include "messages/ui/BodySearchDialog.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "schema/BodyIndexer.h"
#include "services/CommandNames.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

Connection& RoleConnection(Role role) {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        throw DatabaseError(DbErrorKind::CannotConnect, 0, "No database is connected");
    return dm->Conn(role);
}

FrmMessages* MessagesWindow(ShellHost* main) {
    return main ? qobject_cast<FrmMessages*>(main->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr;
}

// The message list's global view of a search's results: sorted by the
// [GlobalSearch] sort, every message command working on its rows.
void ShowSearchResults(std::shared_ptr<const std::vector<std::string>> refs, const std::string& title) {
    ShellHost* main = ShellHost::Instance();
    FrmMessages* messages = MessagesWindow(main);
    if (!messages)
        return;
    MessageListController& list = messages->List();
    list.TakeOver();
    main->ShowForm(QStringLiteral("FrmMessages"));
    const bool found = !refs->empty();
    list.GlobalViewScope = SearchResultScope(std::move(refs));
    list.GlobalViewTitle = title;
    list.GlobalViewSortKey = UpperCaseAscii(list.Env().Ini->Read("GlobalSearch", "LastSort", "THREAD"));
    list.GlobalViewReverse = list.Env().Ini->Read("GlobalSearch", "ReverseSort", "0") != "0";
    list.MyPostsView = true;
    list.LoadedGroupKey.clear();
    // No node stands for the results: the group shown before is no longer selected.
    main->NavigatorFollowView();
    // The results take the keys from the search window, which stays open
    // beside them: the first row is the current one, so Up and Down step
    // through them at once, as in a list the user opened. Where the window
    // system refuses the program's activation, the search window hands
    // them the keys itself.
    QPointer<FrmMessages> shown(messages);
    list.SortGlobalMessages(list.GlobalViewSortKey, "", [shown, found] {
        if (!shown || !found || !shown->isVisible() || !shown->List().MyPostsView)
            return;
        QTableView* rows = shown->tvMessages;
        if (!rows->currentIndex().isValid() && rows->model()->rowCount() > 0)
            rows->selectionModel()->setCurrentIndex(rows->model()->index(0, secSubject), QItemSelectionModel::NoUpdate);
        shown->window()->activateWindow();
        shown->FocusList();
    });
}

// The body indexer of the database in use, running from the start to the quit.
std::unique_ptr<BodyIndexer>& Indexer() {
    static std::unique_ptr<BodyIndexer> indexer;
    return indexer;
}

QPointer<HeaderSearchDialog>& HeaderSearchWindow() {
    static QPointer<HeaderSearchDialog> window;
    return window;
}

}  // namespace

void RegisterSearchUi(ShellRegistry& registry) {
    CommandPlugin header;
    header.Name = QString::fromLatin1(cmd::HeaderSearch);
    header.Menu = QStringLiteral("&Tools");
    header.Caption = QStringLiteral("&Header Search");
    header.Hint = QStringLiteral("Search the headers of every workgroup");
    header.Shortcut = QStringLiteral("Ctrl+Shift+F");
    header.Handler = [] {
        QPointer<HeaderSearchDialog>& window = HeaderSearchWindow();
        if (!window) {
            HeaderSearchEnv env;
            env.Gui = []() -> Connection& { return RoleConnection(Role::GUI); };
            env.Search = []() -> Connection& { return RoleConnection(Role::Search); };
            env.ShowResults = ShowSearchResults;
            env.ResultsView = []() -> QWidget* {
                FrmMessages* m = MessagesWindow(ShellHost::Instance());
                return m && m->isVisible() && m->List().MyPostsView ? m->tvMessages : nullptr;
            };
            env.SetStatusText = [](const std::string& text) {
                FrmMessages* m = MessagesWindow(ShellHost::Instance());
                if (m && m->List().Env().Host)
                    m->List().Env().Host->SetStatusText(text);
            };
            window = new HeaderSearchDialog(std::move(env), ShellHost::Instance());
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->show();
        window->raise();
        window->activateWindow();
    };
    // The search needs its own connection, which not every engine's module has.
    header.Enabled = [] {
        DataModule* dm = ActiveDataModule();
        return dm != nullptr && dm->HasRole(Role::Search);
    };
    registry.AddCommand(std::move(header));

    CommandPlugin body;
    body.Name = QString::fromLatin1(cmd::BodySearch);
    body.Menu = QStringLiteral("&Tools");
    body.Caption = QStringLiteral("&Body Text Search");
    body.Hint = QStringLiteral("Search the stored texts of retrieved messages");
    body.Shortcut = QStringLiteral("Ctrl+Shift+B");
    body.Handler = [] {
        BodySearchDialog::Env env;
        env.Gui = []() -> Connection& { return RoleConnection(Role::GUI); };
        env.BeginList = [](const std::string& title) {
            ShellHost* main = ShellHost::Instance();
            if (FrmMessages* messages = MessagesWindow(main)) {
                messages->List().TakeOver();
                main->ShowForm(QStringLiteral("FrmMessages"));
                messages->List().BeginBodySearch(title);
                main->NavigatorFollowView();
            }
        };
        BodySearchDialog dialog(std::move(env), ShellHost::Instance());
        dialog.exec();
    };
    body.Enabled = [] { return ActiveDataModule() != nullptr && static_cast<bool>(GetBodySearchHook().Start); };
    registry.AddCommand(std::move(body));

    registry.AddStartupHook([](ShellHost&) {
        DataModule* dm = ActiveDataModule();
        if (!dm || Indexer())
            return;
        if (dm->EngineKind() == Engine::ADS) {
            Indexer() = std::make_unique<BodyIndexer>(static_cast<SqliteConnection&>(dm->Conn(Role::GUI)).Path());
        } else if (dm->EngineKind() == Engine::MySQL) {
            // Its own session, with the GUI connection's server and catalog.
            const MariaDbParams params = static_cast<MariaDbConnection&>(dm->Conn(Role::GUI)).Params();
            Indexer() = std::make_unique<BodyIndexer>([params]() -> std::unique_ptr<Connection> {
                return std::make_unique<MariaDbConnection>("BodyIndexer", params);
            });
        } else {
            return;
        }
        Indexer()->Start();
    });
    // Before the connections close; what is left waits for the next start.
    registry.AddShutdownHook([](ShellHost&) { Indexer().reset(); });
}

}  // namespace cvp
