/*
 * Connects the saved filters to the messages window. RegisterSavedFiltersUi leaves two callbacks
 * to run later: a startup hook that finds the window and calls InstallSavedFilters on it, and the
 * handler of the command that makes a filter from the focused message row.
 */
#include "filters/ui/SavedFiltersUi.h"

#include <QApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"
#include "filters/ui/CreateFilter.h"
#include "filters/ui/FilterToolbars.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "messages/ui/FrmMessages.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

FilterToolbars* InstallSavedFilters(FrmMessages& messages, const std::filesystem::path& dataFolder) {
    MessageListController& list = messages.List();
    FilterToolbars* t = InstallFilterToolbars(list, messages.TBXDockFilters, dataFolder);
    messages.ClearQuickFilterHook = [t] { t->SetQuickText({}); };
    // The list toolbar's Tools items only show the toolbars, never hide them.
    QAction* tools = messages.TBXToolListMenu->addAction(QObject::tr("Tools"));
    tools->setObjectName(QStringLiteral("mnuTBTools"));
    auto* menu = new QMenu(messages.TBXToolListMenu);
    QAction* showFilters = menu->addAction(QObject::tr("&Filters"));
    showFilters->setObjectName(QStringLiteral("mnuShowFilters"));
    // The toolbar is the context object, so Qt drops the connection when it is destroyed and the
    // captured pointer is not used after that.
    QObject::connect(showFilters, &QAction::triggered, t->tbxFilters, [t] { t->tbxFilters->show(); });
    QAction* showQuick = menu->addAction(QObject::tr("&Quick Filter"));
    showQuick->setObjectName(QStringLiteral("mnuShowQuickFilter"));
    QObject::connect(showQuick, &QAction::triggered, t->tbxQuickFilter, [t] { t->tbxQuickFilter->show(); });
    tools->setMenu(menu);
    // The Tools action has no handler of its own, so a plain click on its button has to open the
    // menu.
    if (auto* b = qobject_cast<QToolButton*>(messages.TBXToolListMenu->widgetForAction(tools)))
        b->setPopupMode(QToolButton::InstantPopup);
    return t;
}

void RegisterSavedFiltersUi(ShellRegistry& registry) {
    registry.AddStartupHook([](ShellHost& main) {
        if (auto* messages = qobject_cast<FrmMessages*>(main.ViewWidget(QStringLiteral("FrmMessages"))))
            InstallSavedFilters(*messages, main.DataFolder());
    });
    RegisterMessageCommand(msgcmd::CreateFilter, [](MessageListController& list) {
        const std::int64_t f = list.FocusedRow();
        // With 5 rows, 0 to 4 pass, while -1 and 5 end the command without a filter. The sign is
        // tested before the cast to an unsigned type.
        if (f < 0 || static_cast<std::size_t>(f) >= list.Rows().size())
            return;
        CreateFilterFromRow(list.Env().Gui(), list.Rows(), static_cast<std::size_t>(f), Now(),
                            QApplication::activeWindow());
        // The Filters popup lists a new filter at once; nothing is filtered again.
        if (auto* c = dynamic_cast<FilterController*>(list.Env().Filters))
            c->RebuildPopup();
    });
}

}  // namespace cvp
