// Commands of the running program's main window (offscreen, this process,
// the program's own registrations): "&Kill Filters" opens the kill-filter
// window on the stored filters and stores its action; a new automation rule
// starts in the workgroup selected in the navigator, and its term boxes reach
// the filters' expression editor, and its New folder is the one selected;
// Header Search lists its finds, each with its own newsgroup; the menus'
// dialogs give each control a letter of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "InProcessRoad.h"
#include "WindowRoadViews.h"
#include "app/ProgramOptions.h"
#include "automation/ui/FrmAutoFilterBuilder.h"
#include "automation/ui/FrmScheduler.h"
#include "automation/ui/FrmWGAutomate.h"
#include "core/base/UiBridge.h"
#include "filters/ui/FrmKillFilters.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "services/CommandNames.h"
#include "services/ui/ExpressionEditPrompt.h"
#include "services/ui/QtUiBridge.h"
#include "shell/UiTestSupport.h"
#include "shell/ui/FrmMain.h"
#include "workgroups/Folders.h"
#include "workgroups/ui/WorkgroupDialogs.h"

namespace cvp {
namespace {

class ToolsMenuRoad : public test::InProcessRoad {
protected:
    // The program with a server row (without one it opens the new-server
    // dialog first).
    void Start() {
        AddInnServer(1);
        InProcessRoad::Start();
    }
    int NewWorkgroup(const std::string& name) {
        TWorkgroupSettings w;
        w.Description = name;
        w.SaveFolder = saves.string();
        return SaveWorkgroup(*gui, w, std::nullopt).value_or(0);
    }
    // The Header Search window on show; null when none is.
    static HeaderSearchDialog* ShownHeaderSearch() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<HeaderSearchDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    QTreeWidgetItem* NavigatorNode(int tag) {
        QTreeWidgetItem* root = window->NavigatorRoot(kNavWorkgroups);
        if (!root)
            return nullptr;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole).toInt() == tag)
                return root->child(i);
        return nullptr;
    }
};

TEST_P(ToolsMenuRoad, KillFiltersEntryOpensTheWindowOnTheStoredFilters) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int wg = NewWorkgroup("Binaries");
    ASSERT_GT(wg, 0);
    gui->ExecRaw("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values "
                 "(1, 0, 0, 'spammer', '*')");
    gui->ExecRaw("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values "
                 "(2, " + std::to_string(wg) + ", 0, '*', 'buy now')");
    gui->ExecRaw("update settings set SettingValue='MarkRead' where SettingName='KillFilterAction'");
    ASSERT_NO_FATAL_FAILURE(Start());

    // The entry the Tools menu lists, enabled, with its caption and hint.
    QAction* entry = window->CommandAction(QStringLiteral("mnuMainKillFilters"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), QStringLiteral("&Kill Filters"));
    EXPECT_EQ(entry->statusTip(), QStringLiteral("Maintain Kill Filters"));
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(test::InMenu(entry, QStringLiteral("&Tools")));

    // Chosen from the menu: the window lists both filters and stores the
    // action picked in it.
    QStringList authors, scopes;
    QString caption;
    const bool opened = test::WhileOpen<TFrmKillFilters>(
        [&] { entry->trigger(); },
        [&](TFrmKillFilters& w) {
            caption = w.windowTitle();
            for (int r = 0; r < w.grdKillFilters->rowCount(); ++r)
                for (auto [column, list] : {std::pair{2, &authors}, std::pair{0, &scopes}})
                    *list << (w.grdKillFilters->item(r, column) ? w.grdKillFilters->item(r, column)->text()
                                                                : QString());
            EXPECT_TRUE(w.rbMarkRead->isChecked());
            window->grab().save(QString::fromStdString((ArtefactFolder() / "tools_kill_filters_main.png").string()));
            w.grab().save(QString::fromStdString((ArtefactFolder() / "tools_kill_filters.png").string()));
            w.rbDelete->click();
            w.btnClose->click();
        });
    ASSERT_TRUE(opened) << "no kill-filter window was shown";
    EXPECT_EQ(caption, QStringLiteral("Corvane Pro - Kill Filters"));
    // Sorted by author: the any-author filter of the workgroup first.
    EXPECT_EQ(authors, (QStringList{"[Any]", "spammer"}));
    EXPECT_EQ(scopes, (QStringList{"Binaries", "[Global]"}));
    EXPECT_EQ(One("select SettingValue from settings where SettingName='KillFilterAction'"), "MarkDeleted");
    EXPECT_EQ(CurrentSettings()->KillFilterAction, "MarkDeleted");

    // The registry's command by name does the same (the Trash's "&Edit
    // Filters" runs it so).
    EXPECT_TRUE(
        test::WhileOpen<TFrmKillFilters>([&] { EXPECT_TRUE(window->RunCommand(QStringLiteral("mnuMainKillFilters"))); },
                                         [&](TFrmKillFilters& w) {
                                             EXPECT_TRUE(w.rbDelete->isChecked());
                                             w.reject();
                                         }));
    EXPECT_EQ(ErrorLog(), "");
}

TEST_P(ToolsMenuRoad, NewRuleStartsInTheNavigatorsWorkgroupAndEditsTermsAtLength) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    const int first = NewWorkgroup("First group"), second = NewWorkgroup("Second group");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    // The program's registrations hand the filters' expression editor to
    // the rule editor's term boxes.
    EXPECT_TRUE(HasExpressionEditPrompt());
    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuAutomationRules")));
    QApplication::processEvents();
    TFrmWGAutomate* rules = TFrmWGAutomate::Instance();
    ASSERT_TRUE(rules);

    // The subject box's "&Editor" opens the expression editor; its lines
    // come back joined.
    bool termEdited = false;
    auto EditSubject = [&](TFrmAutoFilterBuilder& e) {
        e.chkSubject->setChecked(true);
        QAction* item = e.edtSubj1->findChild<QAction*>(QStringLiteral("mnuSubj1Editor"));
        if (!item)
            return false;
        const bool opened =
            test::WhileOpen<QDialog>([&] { item->trigger(); },
                                     [&](QDialog& d) {
                                         auto* memo = d.findChild<QPlainTextEdit*>(QStringLiteral("edtExpression"));
                                         EXPECT_EQ(d.windowTitle(), QStringLiteral("Expression Editor"));
                                         if (memo)
                                             memo->setPlainText(QStringLiteral("holiday\npictures"));
                                         d.accept();
                                     },
                                     QStringLiteral("FrmExpressionEditor"));
        EXPECT_EQ(e.edtSubj1->text(), QStringLiteral("holiday pictures"));
        return opened;
    };
    auto newRuleWorkgroup = [&] {
        QString shown;
        EXPECT_TRUE(test::WhileOpen<TFrmAutoFilterBuilder>([&] { rules->mnuNew->trigger(); },
                                                           [&](TFrmAutoFilterBuilder& e) {
                                                               shown = e.cmbWorkgroup->currentText();
                                                               if (!termEdited)
                                                                   termEdited = EditSubject(e);
                                                               e.reject();
                                                           }));
        return shown;
    };
    for (const auto& [id, name] : std::vector<std::pair<int, QString>>{{second, "Second group"}, {first, "First group"}}) {
        QTreeWidgetItem* node = NavigatorNode(id);
        ASSERT_TRUE(node) << id;
        // As a click selects it: the workgroup opens in the message list.
        window->tvNavigator->setCurrentItem(node);
        QApplication::processEvents();
        ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuAutomationRules")));
        QApplication::processEvents();
        // The navigator follows to the rules' own node; the workgroup on
        // view is the one a new rule starts in.
        EXPECT_EQ(window->tvNavigator->currentItem(), window->NavigatorRoot(kNavAutomation));
        EXPECT_EQ(newRuleWorkgroup(), name);
    }
    EXPECT_TRUE(termEdited);
    EXPECT_EQ(ErrorLog(), "");
}

// "&Header Search" lists its finds in the message list; the viewer names
// each found message's own newsgroup (the list of finds belongs to no
// workgroup).
TEST_P(ToolsMenuRoad, HeaderSearchFindsShowTheirOwnNewsgroup) {
    const std::string group = inn.NewGroup("found");
    ASSERT_TRUE(inn.Feed(group, 3));
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    ASSERT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
    const int wg = AddWorkgroup("Found", {group}, "Test INN");
    ASSERT_GT(wg, 0);
    ASSERT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
    ASSERT_EQ(One("select count(*) from wgheaders where WorkgroupID=" + std::to_string(wg)), "3");
    ASSERT_NO_FATAL_FAILURE(InProcessRoad::Start());

    ASSERT_TRUE(window->RunCommand(QStringLiteral("mnuHeaderSearch")));
    HeaderSearchDialog* search = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (search = ShownHeaderSearch()) != nullptr; }));
    QTest::keyClicks(search->edSearchText, QStringLiteral("bulk"));
    QSignalSpy finished(search, &HeaderSearchDialog::SearchFinished);
    QTest::mouseClick(search->btnSearch, Qt::LeftButton);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
    QWidget* list = window->ViewWidget(QStringLiteral("FrmMessages"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::WaitFor([&] { return list->isVisible() && test::MessageRows(list).size() == 3; }, 15000));

    QTableView* table = test::MessagesTable(list);
    auto* newsgroup = list->findChild<QLabel*>(QStringLiteral("lblNewsgroup"));
    ASSERT_TRUE(newsgroup);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex cell = test::MessagesModel(list)->index(row, 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        EXPECT_TRUE(test::WaitFor([&] { return newsgroup->text() == QString::fromStdString(group); }, 5000))
            << newsgroup->text().toStdString();
    }
    window->grab().save(QString::fromStdString((ArtefactFolder() / "header_search_newsgroup.png").string()));
    EXPECT_EQ(ErrorLog(), "");
}

// The rule editor's "&New" (with Move ticked) makes a Saved Items folder
// through the navigator's own dialog and selects it for the move, among
// the folders that were there before.
TEST_P(ToolsMenuRoad, TheRuleEditorsNewFolderIsTheOneSelected) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    for (const char* name : {"Alpha", "Zulu"}) {
        TFolderSettings f;
        f.Name = name;
        int id = 0;
        ASSERT_TRUE(SaveFolderSettings(*gui, f, std::nullopt, &id)) << name;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::AutomationRules)));
    QApplication::processEvents();
    TFrmWGAutomate* rules = TFrmWGAutomate::Instance();
    ASSERT_TRUE(rules);
    QString before, after;
    bool made = false;
    EXPECT_TRUE(test::WhileOpen<TFrmAutoFilterBuilder>(
        [&] { rules->mnuNew->trigger(); },
        [&](TFrmAutoFilterBuilder& e) {
            QTest::mouseClick(e.chkMove, Qt::LeftButton, {}, QPoint(6, e.chkMove->height() / 2));
            before = e.cmbFolderList->currentText();
            made = test::WhileOpen<FrmFolderDialog>([&] { QTest::mouseClick(e.btnNew, Qt::LeftButton); },
                                                    [&](FrmFolderDialog& d) {
                                                        QTest::keyClicks(d.edtDescription, QStringLiteral("Middle"));
                                                        QTest::mouseClick(d.btnOK, Qt::LeftButton);
                                                    },
                                                    QStringLiteral("FrmFolderNew"));
            after = e.cmbFolderList->currentText();
            EXPECT_TRUE(e.chkMove->isChecked());
            e.reject();
        }));
    EXPECT_TRUE(made);
    EXPECT_EQ(before, QString());
    EXPECT_EQ(after, QStringLiteral("Middle"));
    EXPECT_EQ(ErrorLog(), "");
}

// Every control of the searches' dialogs, of the scheduler's task editor
// and of the small dialogs of the Tools and File menus has an accelerator
// letter of its own, so that Alt and the letter reach that control: Alt+S
// in Header Search searches. A modal one is wide enough for a title bar to
// show its whole caption.
TEST_P(ToolsMenuRoad, EachControlOfTheMenusDialogsHasALetterOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    ASSERT_NO_FATAL_FAILURE(Start());
    auto modal = [&](const char* command, const QString& name) {
        std::vector<std::string> clashes;
        const bool opened = test::WhileOpen<QDialog>(
            [&] { EXPECT_TRUE(window->RunCommand(QString::fromLatin1(command))); },
            [&](QDialog& d) {
                clashes = test::MnemonicClashes(&d);
                // The caption in a bold title font, an icon and a button.
                QFont title = d.font();
                title.setBold(true);
                EXPECT_GE(d.width(), QFontMetrics(title).horizontalAdvance(d.windowTitle()) + 64)
                    << d.windowTitle().toStdString();
                d.reject();
            },
            name);
        EXPECT_TRUE(opened) << command;
        return clashes;
    };
    const struct Case {
        const char* dialog;
        std::function<std::vector<std::string>()> clashes;
    } cases[] = {
        {"Header Search",
         [&] {
             EXPECT_TRUE(window->RunCommand(QString::fromLatin1(cmd::HeaderSearch)));
             HeaderSearchDialog* search = ShownHeaderSearch();
             if (!search)
                 return std::vector<std::string>{"not shown"};
             std::vector<std::string> clashes = test::MnemonicClashes(search);
             // Closed, it is deleted: the next command makes a new one.
             QPointer<HeaderSearchDialog> closed(search);
             search->close();
             EXPECT_TRUE(test::WaitFor([&] { return closed.isNull(); }));
             return clashes;
         }},
        {"Body Text Search", [&] { return modal(cmd::BodySearch, QStringLiteral("FrmBodySearch")); }},
        {"Scheduler > New",
         [&] {
             EXPECT_TRUE(window->RunCommand(QString::fromLatin1(cmd::Scheduler)));
             auto* scheduler = qobject_cast<FrmScheduler*>(window->ViewWidget(QStringLiteral("FrmScheduler")));
             if (!scheduler)
                 return std::vector<std::string>{"no scheduler"};
             std::vector<std::string> clashes{"not shown"};
             test::WhileOpen<FrmScheduleEdit>([&] { scheduler->btnNew->click(); },
                                              [&](FrmScheduleEdit& d) {
                                                  clashes = test::MnemonicClashes(&d);
                                                  d.reject();
                                              });
             return clashes;
         }},
        {"Power Purge Settings",
         [&] { return modal(cmd::PowerPurgeSettings, QStringLiteral("FrmPowerPurgeSettings")); }},
        {"Export Data", [&] { return modal(cmd::ExportData, QStringLiteral("FrmExport")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        EXPECT_EQ(c.clashes(), std::vector<std::string>{});
    }

    // Alt+S in Header Search searches, from wherever the focus is.
    ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::HeaderSearch)));
    HeaderSearchDialog* search = nullptr;
    ASSERT_TRUE(test::WaitFor([&] { return (search = ShownHeaderSearch()) != nullptr; }));
    search->activateWindow();
    ASSERT_TRUE(test::WaitFor([&] { return search->isActiveWindow(); }));
    QTest::keyClicks(search->edSearchText, QStringLiteral("anything"));
    QSignalSpy finished(search, &HeaderSearchDialog::SearchFinished);
    QTest::keyClick(search->edSearchText, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(finished.count() > 0 || finished.wait(20000));
    search->close();
}

INSTANTIATE_TEST_SUITE_P(Engines, ToolsMenuRoad, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
