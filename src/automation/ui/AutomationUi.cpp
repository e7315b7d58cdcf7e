/*
 * Joins the automation rules to the main window and the scheduler. RegisterAutomationUi lends the
 * scheduler the rules runner, then registers the rules view, the menu command that shows it and a
 * message command that starts a rule from the focused row. Both ways into the rule editor go
 * through Prepare, which hands it the settings and the shell's data folder. A run of the stored
 * rules goes from RunStoredRulesNow to RunStoredRulesOn, which keeps a progress window up during
 * the work and refreshes the lists after it.
 */
#include "automation/ui/AutomationUi.h"

// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Connection.h"

#include <QApplication>
#include <QTreeWidget>
#include <QLineEdit>
#include <cmath>

#include "automation/RuleRun.h"
#include "automation/RuleStore.h"
#include "automation/ScheduleRunner.h"
#include "automation/ui/FrmAutoFilterBuilder.h"
#include "automation/ui/FrmWGAutomate.h"
#include "core/base/GuiCommand.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/db/DataModule.h"
#include "core/text/TextUtils.h"
#include "messages/HeaderDisplay.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "services/CommandNames.h"
#include "services/ListViewState.h"
#include "services/ServerViews.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Call it before exec. Without a shell host or settings, the editor keeps its own values for the
// fields concerned.
void Prepare(TFrmAutoFilterBuilder& editor) {
    const auto s = CurrentSettings();
    if (ShellHost* main = ShellHost::Instance())
        editor.DataFolder = main->DataFolder();
    if (s) {
        editor.DefaultFolders = {s->PicFolder, s->AudFolder, s->VidFolder, s->GenFolder};
        editor.MRULimit = s->MRULimit;
    }
    // Looks the host up when called instead of capturing `main`, so no pointer is held and a call
    // without a host does nothing.
    editor.NewFolder = [] {
        if (ShellHost* main = ShellHost::Instance())
            main->RunCommand(QString::fromLatin1(cmd::NewFolder));
    };
}

}  // namespace

int PresetWorkgroupFor(const QTreeWidgetItem* current, const QTreeWidgetItem* workgroupsRoot, int listWorkgroupID,
                       bool folderView) {
    if (current && workgroupsRoot) {
        const QTreeWidgetItem* top = current;
        // Climbs to the node directly below the workgroups root: a node two levels under workgroup
        // 4 ends at 4. From another branch, or from the root itself, the climb runs out at null
        // and the list decides below.
        while (top && top->parent() != workgroupsRoot)
            top = top->parent();
        if (top) {
            // Saved Items, Imported Messages and their nodes carry tags of
            // their own below zero; a folder is no rule's workgroup.
            const int tag = top->data(0, Qt::UserRole).toInt();
            // A selected node with a tag of zero or less ends the search with 0; the list's
            // workgroup is not tried then.
            return tag > 0 ? tag : 0;
        }
    }
    return !folderView && listWorkgroupID > 0 ? listWorkgroupID : 0;
}

// Without a host both tree pointers are null, and the answer comes from the message list alone.
int NavigatorWorkgroupID() {
    ShellHost* main = ShellHost::Instance();
    QTreeWidget* nav = main ? main->Navigator() : nullptr;
    return PresetWorkgroupFor(nav ? nav->currentItem() : nullptr, main ? main->NavigatorRoot(kNavWorkgroups) : nullptr,
                              ListView().CurrentWorkgroupID(), ListView().FolderViewActive());
}

// Blocks until the dialog closes, so `gui` has to stay valid that long. A recordID of 0 means a
// new rule, the one case in which the preset workgroup is used.
bool OpenRuleEditor(Connection& gui, std::int64_t recordID, bool autoExecute, QWidget* parent,
                    int presetWorkgroupID) {
    TFrmAutoFilterBuilder editor(gui, parent);
    Prepare(editor);
    editor.RecordID = recordID;
    if (recordID == 0)
        editor.PresetWorkgroupID = presetWorkgroupID;
    editor.AutoExecute = autoExecute;
    return editor.exec() == QDialog::Accepted;
}

// With a progress window already open the call is dropped, not queued, and the refresh at the end
// is skipped too.
void RunStoredRulesOn(Connection& gui, int workgroupID, const RuleRunHooks& hooks) {
    if (ProgressWindowOpen())
        return;
    {
        ShowProgress("Executing Rule...", "", true);
        // Closes the window when the block ends, even through an exception, so it is gone before
        // the lists reload and does not hold up the next run.
        struct Close {
            ~Close() { CloseProgress(); }
        } close;
        RunGuiCommand(
            "RunStoredRules", [&] { RunStoredRules(gui, workgroupID, hooks); }, {},
            LogReport("Automation", "The automation rules could not be read", LogError));
    }
    // As after the editor's Execute.
    ShowRuleRunResults();
}

void ShowRuleRunResults() {
    LoadWorkgroupsHook();
    if (ListView().ListOutOfDate)
        ListView().ListOutOfDate();
}

void RunStoredRulesNow(int workgroupID) {
    if (Connection* gui = GuiConnection())
        RunStoredRulesOn(*gui, workgroupID, RuleRunHooks::Program());
}

void RegisterAutomationUi(ShellRegistry& registry) {
    // Sets this one slot and leaves the rest of the struct alone, since other features fill their
    // own.
    ScheduledTaskPlugins().RunAutomationRules = RunStoredRulesNow;

    ViewPlugin view;
    view.FormName = QStringLiteral("FrmAutomation");
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        // GuiConnection is passed as a function, not called here, so the view can be created
        // before a connection exists.
        return new TFrmWGAutomate(
            GuiConnection, main.DataFolder(),
            [](std::int64_t id, bool autoExecute) {
                Connection* gui = GuiConnection();
                // The navigator is read at the moment the editor opens, so a new rule gets the
                // workgroup selected then; a stored rule gets no preset.
                return gui && OpenRuleEditor(*gui, id, autoExecute, QApplication::activeWindow(),
                                             id == 0 ? NavigatorWorkgroupID() : 0);
            },
            parent);
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        // The cast relies on `v` being the widget made by Create above; the same holds for
        // UpdateButtons.
        return static_cast<TFrmWGAutomate*>(v)->tvAutoSettings;
    };
    view.UpdateButtons = [](QWidget* v) { static_cast<TFrmWGAutomate*>(v)->LoadRules(); };
    registry.AddView(std::move(view));

    CommandPlugin menu;
    menu.Name = QString::fromLatin1(cmd::AutomationRules);
    menu.Handler = [] {
        if (ShellHost* main = ShellHost::Instance())
            main->ShowForm(QStringLiteral("FrmAutomation"));
    };
    menu.Menu = QStringLiteral("&Tools");
    menu.Caption = QStringLiteral("&Automation Rules");
    menu.Hint = QStringLiteral("Rules that act on the stored headers");
    registry.AddCommand(std::move(menu));

    RegisterMessageCommand(msgcmd::CreateAutomationRule, [](MessageListController& list) {
        // The sign is tested before the cast, because a negative row would turn into a huge index.
        const std::int64_t f = list.FocusedRow();
        if (f < 0 || static_cast<std::size_t>(f) >= list.Rows().size())
            return;
        const auto row = static_cast<std::size_t>(f);
        const MessageList& rows = list.Rows();
        if (rows.IsDummy(row) || rows.IsArticleGroup(row)) {
            ShowMessage("Unable to create Automation Rule",
                        "Automation rules are created from a message, not from a thread or an article group.",
                        TaskIcon::Information);
            return;
        }
        Connection& gui = list.Env().Gui();
        // The workgroup is looked up in the catalog from the message's reference, so a message
        // that can't be found there stops the command before the editor opens.
        const std::optional<int> workgroupID = RuleStore(gui).MessageWorkgroup(std::string(rows.MessageRef(row)));
        if (!workgroupID) {
            ShowMessage("Unable to create Automation Rule", "Unable to retrieve message information from the database",
                        TaskIcon::Information);
            return;
        }
        TFrmAutoFilterBuilder editor(gui, QApplication::activeWindow());
        Prepare(editor);
        editor.RecordID = 0;
        editor.PresetWorkgroupID = *workgroupID;
        // Shared by subject and sender, which works because Q copies each text into a QString
        // before the next call can overwrite the buffer.
        std::string scratch;
        editor.edtSubj1->setText(QLatin1Char('"') + Q(DisplayTextOf(rows.Subject(row), scratch)) + QLatin1Char('"'));
        editor.edtAuth1->setText(Q(DisplayTextOf(rows.Sender(row), scratch)));
        editor.edtLines->setText(QString::number(rows.Lines(row)));
        editor.edtSize->setText(QString::number(rows.Size(row)));
        // Dates count in days, so a message 36 hours old gives an age of 1.5. A zero, negative or
        // non-finite date leaves the age field untouched.
        const double date = rows.Date(row);
        if (std::isfinite(date) && date > 0)
            editor.edtAge->setText(Q(FixedText(Now() - date, 12, 2, '.')));
        // The rules view reloads if there is one; without it the saved rule needs no refresh.
        if (editor.exec() == QDialog::Accepted)
            if (TFrmWGAutomate* view = TFrmWGAutomate::Instance())
                view->LoadRules();
    });
}

}  // namespace cvp
