// What the windows show follows what the user did last (offscreen, this
// process, the program's own registrations, real clicks and keys, against
// the INN of the test set-up): the viewer after a right click on the
// message list, whether its popup was closed or used; a search that takes
// the list over after a change made while the list was off view, and the
// keys with it; and status panel 0 once the selected job has run to its end.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "InProcessRoad.h"
#include "SystemInput.h"
#include "WindowRoadViews.h"
#include "automation/RuleStore.h"
#include "automation/ui/FrmWGAutomate.h"
#include "engine/StatusFlags.h"
#include "maintenance/ui/FrmTrash.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/ui/BodySearchDialog.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/HeaderSearchDialog.h"
#include "messages/ui/MessagePane.h"
#include "posting/ProfileStore.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/QueueModel.h"
#include "services/CommandNames.h"
#include "services/NodeData.h"
#include "services/ui/ShellHost.h"
#include "workgroups/ui/FrmWGNew.h"

namespace cvp {
namespace {

using test::WaitFor;

class ViewsFollow : public test::InProcessRoad {
protected:
    struct Group {
        int wg = 0, ng = 0;
        std::string name;
    };
    struct GroupSpec {
        std::string name;
        int articles = 0;
        bool bodies = false;
    };
    // A workgroup of its own for each spec with that many texts of its own
    // group, their headers fetched by the program's unattended runs; with
    // `bodies` their texts fetched too (Q on every row, then a download run).
    std::vector<Group> AddGroups(const std::vector<GroupSpec>& specs) {
        std::vector<Group> out;
        for (const GroupSpec& s : specs) {
            Group g;
            g.name = inn.NewGroup(s.name);
            EXPECT_TRUE(inn.Feed(g.name, s.articles));
            out.push_back(g);
        }
        EXPECT_EQ(Run("groups", {"-autoquitwhenidle"}, 60), 0) << Log("groups");
        for (std::size_t i = 0; i < specs.size(); ++i)
            out[i].wg = AddWorkgroup(specs[i].name, {out[i].name}, "Test INN");
        EXPECT_EQ(Run("headers", {"-getnewheaders", "-autoquitwhenidle"}, 60), 0) << Log("headers");
        bool bodies = false;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            Group& g = out[i];
            EXPECT_GT(g.wg, 0);
            g.ng = std::stoi(One("select NewsgroupID from newsgroups where GroupName='" + g.name + "'"));
            EXPECT_EQ(Count("from wgheaders where WorkgroupID=" + std::to_string(g.wg)),
                      std::to_string(specs[i].articles));
            if (!specs[i].bodies)
                continue;
            int incompleteAsked = 0;
            EXPECT_EQ(test::QueueSubscriptionRows(*gui, options, g.wg, g.ng, incompleteAsked).size(),
                      static_cast<std::size_t>(specs[i].articles));
            bodies = true;
        }
        if (bodies) {
            EXPECT_EQ(Run("bodies", {"-autostart", "-autoquitwhenidle"}, 60), 0) << Log("bodies");
        }
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (!specs[i].bodies)
                continue;
            EXPECT_EQ(Count("from wgheaders where Retrieved=1 and WorkgroupID=" + std::to_string(out[i].wg)),
                      std::to_string(specs[i].articles))
                << ErrorLog();
        }
        return out;
    }
    FrmMessages* Messages() { return qobject_cast<FrmMessages*>(window->ViewWidget(QStringLiteral("FrmMessages"))); }
    // The Message-IDs the list shows (no container, no placeholder).
    std::vector<std::string> Refs() {
        std::vector<std::string> refs;
        for (const test::ListRow& r : test::MessageRows(Messages()))
            if (!r.Dummy && !r.MessageRef.empty())
                refs.push_back(r.MessageRef);
        return refs;
    }
    std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The group's messages that are not in the Trash.
    std::vector<std::string> Listed(const Group& g) {
        return Sorted(
            Column("select MessageRef from wgheaders where IsDeleted=0 and WorkgroupID=" + std::to_string(g.wg)));
    }
    // A click on the subscription's node; true once the list shows the
    // group's messages, read again.
    bool OpenGroup(const Group& g) {
        QTreeWidgetItem* node = nullptr;
        if (!WaitFor([&] { return (node = test::FindNavigatorItem(window->tvNavigator, 2, g.ng, g.wg)) != nullptr; },
                     10000))
            return false;
        ClickNode(node);
        return WaitFor(
            [&] {
                return Messages()->isVisible() && test::ShowsLoadedGroup(Messages(), g.wg, g.ng) &&
                       Sorted(Refs()) == Listed(g);
            },
            15000);
    }
    QRect RowRect(int row) {
        QTableView* t = Messages()->tvMessages;
        return t->visualRect(t->model()->index(row, secLines));
    }
    void ClickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
        Activate();
        QTableView* t = Messages()->tvMessages;
        test::SystemClick(t->viewport(), button, RowRect(row).center());
    }
    std::string Panel0() {
        auto* label = window->findChild<QLabel*>(QStringLiteral("StatusBarMainText0"));
        return label ? label->text().toStdString() : "<no panel>";
    }
    // The text the bulk feed writes into the body of the row's article
    // ("... bulk 3" says "of article 3").
    std::string BodyOfRow(std::size_t row) {
        const std::string subject(Messages()->List().Rows().Subject(row));
        return "of article " + subject.substr(subject.rfind(' ') + 1);
    }
};

// A right click on a row opens the list's popup; closed with Esc or used
// (Keep), the list goes on following the keys: Down shows the next message
// in the viewer and marks it read, and Delete in the viewer deletes the
// message the viewer shows, not another.
TEST_P(ViewsFollow, TheViewerFollowsTheKeysAfterARightClick) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const Group g = AddGroups({{"viewer", 5, true}}).front();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_TRUE(OpenGroup(g)) << Refs().size() << " rows";
    FrmMessages* m = Messages();
    QTableView* table = m->tvMessages;
    // Each case reads two rows of its own: the Delete of the one before
    // shows (and reads) the message after the one it deleted.
    const struct {
        const char* name;
        std::size_t top;
        std::function<void(QMenu&)> popup;
    } cases[] = {
        {"closed with Esc", 0, [](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); }},
        {"used: Keep", 2,
         [](QMenu& menu) {
             QAction* keep = menu.findChild<QAction*>(QStringLiteral("mnuKeep"));
             ASSERT_TRUE(keep && keep->isEnabled());
             test::SystemClick(&menu, Qt::LeftButton, menu.actionGeometry(keep).center());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = static_cast<std::int64_t>(c.top);
        const int row = static_cast<int>(c.top);
        ClickRow(row);
        ASSERT_TRUE(WaitFor([&] { return m->Viewer().PaneTag == top && table->hasFocus(); }, 5000));
        ASSERT_NE(test::PreviewText(m).find(BodyOfRow(c.top)), std::string::npos) << test::PreviewText(m);
        const std::string first(m->List().Rows().MessageRef(c.top)), next(m->List().Rows().MessageRef(c.top + 1));
        const std::string read = "select IsRead from wgheaders where MessageRef='" + next + "'";
        ASSERT_EQ(One(read), "0");

        // The popup opens on the press and takes the release.
        ClickRow(row, Qt::RightButton);
        QMenu* menu = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000));
        ASSERT_EQ(menu->objectName().toStdString(), "mnuMessages");
        ASSERT_NO_FATAL_FAILURE(c.popup(*menu));
        ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == table; }, 5000));

        QTest::keyClick(table, Qt::Key_Down);
        ASSERT_EQ(m->List().FocusedRow(), top + 1);
        EXPECT_TRUE(WaitFor([&] { return m->Viewer().PaneTag == top + 1; }, 5000)) << m->Viewer().PaneTag;
        EXPECT_NE(test::PreviewText(m).find(BodyOfRow(c.top + 1)), std::string::npos) << test::PreviewText(m);
        EXPECT_EQ(m->List().Rows().Flags(c.top + 1)[sfReadKeep], '1');
        EXPECT_TRUE(WaitFor([&] { return One(read) == "1"; }, 5000));

        // Delete in the viewer: the message it shows goes to the Trash.
        QWidget* pane = m->Pane()->edtMessagePane;
        pane->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&] { return pane->hasFocus(); }, 5000));
        const std::int64_t shownRow = m->Viewer().PaneTag;
        ASSERT_GE(shownRow, 0);
        const std::string shown(m->List().Rows().MessageRef(static_cast<std::size_t>(shownRow)));
        QTest::keyClick(pane, Qt::Key_Delete);
        EXPECT_TRUE(WaitFor([&] { return m->List().Rows().Find(shown) < 0; }, 5000));
        EXPECT_EQ(shown, next);
        EXPECT_GE(m->List().Rows().Find(first), 0);
        auto deleted = [&](const std::string& ref) {
            return One("select IsDeleted from wgheaders where MessageRef='" + ref + "'");
        };
        EXPECT_TRUE(WaitFor([&] { return deleted(next) == "1"; }, 10000));
        EXPECT_EQ(deleted(first), "0");
    }
    EXPECT_EQ(ErrorLog(), "");
}

// Home and End in a list of `rows` rows: each key from a row the user
// clicked, the rows it leaves selected, and the row it shows.
struct HomeEndCase {
    const char* name;
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> selected;
    int shown;
};
// The rows selected in `table`, in order.
std::vector<int> SelectedRows(const QAbstractItemView& table) {
    std::vector<int> rows;
    for (const QModelIndex& i : table.selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}
// In a list of one selected row (`extended` false), Shift selects the row
// the key goes to, as Up and Down do there.
std::vector<HomeEndCase> HomeAndEndCases(int rows, bool extended = true) {
    const int last = rows - 1;
    return {
        {"Home", rows / 2, Qt::Key_Home, Qt::NoModifier, {0}, 0},
        {"End", rows / 2, Qt::Key_End, Qt::NoModifier, {last}, last},
        {"Ctrl+Home", rows * 2 / 3, Qt::Key_Home, Qt::ControlModifier, {0}, 0},
        {"Ctrl+End", rows / 6, Qt::Key_End, Qt::ControlModifier, {last}, last},
        {"Shift+End", last - 2, Qt::Key_End, Qt::ShiftModifier,
         extended ? std::vector<int>{last - 2, last - 1, last} : std::vector<int>{last}, last},
        {"Shift+Home", 2, Qt::Key_Home, Qt::ShiftModifier, extended ? std::vector<int>{0, 1, 2} : std::vector<int>{0},
         0},
    };
}

// Home, End, Ctrl+Home and Ctrl+End select the first or last row and the
// viewer shows it, as Up and Down do with the next; with Shift they extend
// the selection from the row the user was on. The list has more rows than
// fit, so the row each key goes to has to be brought into view.
TEST_P(ViewsFollow, HomeAndEndSelectTheFirstOrLastRowAndShowIt) {
    constexpr int kRows = 40, last = kRows - 1;
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const Group g = AddGroups({{"ends", kRows, true}}).front();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    ASSERT_TRUE(OpenGroup(g)) << Refs().size() << " rows";
    FrmMessages* m = Messages();
    QTableView* table = m->tvMessages;
    ASSERT_EQ(table->model()->rowCount(), kRows);
    ASSERT_TRUE(WaitFor([&] { return table->verticalScrollBar()->maximum() > 0; }, 5000)) << "every row fits";
    for (const HomeEndCase& c : HomeAndEndCases(kRows)) {
        SCOPED_TRACE(c.name);
        table->scrollTo(table->model()->index(c.from, secLines));
        ClickRow(c.from);
        ASSERT_TRUE(WaitFor([&] { return m->Viewer().PaneTag == c.from && table->hasFocus(); }, 5000));
        // The list scrolled to its other end: the row the key goes to is
        // out of view before it.
        const auto inView = [&](int row) {
            const QRect r = RowRect(row);
            return r.top() >= 0 && r.bottom() < table->viewport()->height();
        };
        table->scrollTo(table->model()->index(c.shown == 0 ? last : 0, secLines));
        ASSERT_FALSE(inView(c.shown));
        QTest::keyClick(table, c.key, c.modifiers);
        EXPECT_EQ(SelectedRows(*table), c.selected);
        EXPECT_EQ(m->List().FocusedRow(), c.shown);
        EXPECT_TRUE(WaitFor([&] { return m->Viewer().PaneTag == c.shown; }, 5000)) << m->Viewer().PaneTag;
        EXPECT_NE(test::PreviewText(m).find(BodyOfRow(static_cast<std::size_t>(c.shown))), std::string::npos)
            << test::PreviewText(m);
        // The row shown is wholly in view.
        EXPECT_TRUE(inView(c.shown)) << RowRect(c.shown).top() << " in " << table->viewport()->height();
    }
    EXPECT_EQ(ErrorLog(), "");
}

// A change made while the message list was off view (a PowerPurge, a
// restore from the Trash, an automation rule's run, Delete All in the
// Workgroups view) leaves the list's group to be read again; the search
// that comes next (Header Search, Body Text Search) takes the list over and
// shows its own results, and a click on the group reads the group again.
TEST_P(ViewsFollow, ASearchAfterAChangeOffViewShowsItsResults) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<Group> groups = AddGroups({{"shown", 10, false}, {"found", 3, true}});
    const Group open = groups[0], found = groups[1];
    ASSERT_FALSE(HasFailure());
    const std::vector<std::string> results =
        Sorted(Column("select MessageRef from wgheaders where WorkgroupID=" + std::to_string(found.wg)));
    // A rule of the list's workgroup that sends one message to the Trash.
    Rule rule;
    rule.Description = "Drop the second";
    rule.WorkgroupID = open.wg;
    rule.Subject = true;
    rule.Subj1 = {"RX", "bulk 2$"};
    rule.Delete = true;
    ASSERT_FALSE(RuleStore(*gui).Write(rule));
    prompter->answers["Restore ALL messages from the Trash?"] = kResultYes;
    prompter->answers["Delete all messages in \"" + open.name + "\"?"] = kResultYes;
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = Messages();
    ASSERT_TRUE(m);

    // The first row of the list on view to the Trash.
    auto deleteFirstRow = [&] {
        ClickRow(0);
        ASSERT_TRUE(WaitFor([&] { return m->List().FocusedRow() == 0; }, 5000));
        const std::string ref(m->List().Rows().MessageRef(0));
        for (QAction* a : m->findChildren<QAction*>())
            if (a->property(kMessageCommandProperty).toString() == QLatin1String(msgcmd::DeleteSelected)) {
                a->trigger();
                break;
            }
        ASSERT_TRUE(WaitFor([&] { return m->List().Rows().Find(ref) < 0; }, 10000));
    };
    auto offView = [&](int node) {
        ClickNode(window->NavigatorRoot(node));
        ASSERT_FALSE(m->isVisible());
    };
    // View > Workgroups (F10): the subscription open in the list stays the
    // one selected there.
    auto workgroupsView = [&] {
        QTest::keyClick(window.get(), Qt::Key_F10);
        ASSERT_EQ(window->CurrentView().toStdString(), "FrmWorkgroups");
        ASSERT_FALSE(m->isVisible());
    };
    const struct {
        const char* name;
        std::function<void()> onView, offView;
    } changes[] = {
        {"PowerPurge", deleteFirstRow,
         [&] {
             ASSERT_NO_FATAL_FAILURE(workgroupsView());
             ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::PowerPurge)));
             ASSERT_EQ(Count("from wgheaders where IsDeleted=1"), "0");
         }},
        {"Trash restore", deleteFirstRow,
         [&] {
             ClickNode(test::FindNavigatorItem(window->tvNavigator, 1, TrashNodeTag, kNavWorkgroups));
             ASSERT_FALSE(m->isVisible());
             auto* trash = dynamic_cast<TFrmTrash*>(window->ViewWidget(QStringLiteral("FrmTrash")));
             ASSERT_TRUE(trash && trash->isVisible());
             trash->tbtnRefresh->trigger();
             ASSERT_GT(trash->Model()->rowCount(), 0);
             trash->tbtnRestoreAllMessages->trigger();
             ASSERT_EQ(Count("from wgheaders where IsDeleted=1"), "0");
         }},
        {"rule run",
         {},
         [&] {
             ASSERT_NO_FATAL_FAILURE(offView(kNavAutomation));
             TFrmWGAutomate* rules = TFrmWGAutomate::Instance();
             ASSERT_TRUE(rules);
             ASSERT_EQ(rules->tvAutoSettings->topLevelItemCount(), 1);
             rules->tvAutoSettings->setCurrentItem(rules->tvAutoSettings->topLevelItem(0));
             rules->mnuExecuteRule->trigger();
         }},
        {"Delete All in the Workgroups view",
         {},
         [&] {
             ASSERT_NO_FATAL_FAILURE(workgroupsView());
             ASSERT_TRUE(window->RunCommand(QString::fromLatin1(cmd::DeleteAllMessages)));
             ASSERT_EQ(Listed(open).size(), 0u);
         }},
    };

    auto headerSearch = [&] {
        window->CommandAction(QString::fromLatin1(cmd::HeaderSearch))->trigger();
        HeaderSearchDialog* hs = test::ShownWindow<HeaderSearchDialog>();
        ASSERT_TRUE(hs);
        hs->findChild<QLineEdit*>(QStringLiteral("edSearchText"))->setText(QStringLiteral("bulk"));
        auto* scope = hs->findChild<QComboBox*>(QStringLiteral("cbScope"));
        scope->setCurrentIndex(scope->findText(QStringLiteral("found")));
        ASSERT_GT(scope->currentIndex(), 0);
        auto* status = hs->findChild<QLabel*>(QStringLiteral("lblStatus"));
        status->clear();
        hs->findChild<QPushButton*>(QStringLiteral("btnSearch"))->click();
        ASSERT_TRUE(WaitFor([&] { return status->text().endsWith(QStringLiteral("found")); }, 20000))
            << status->text().toStdString();
        EXPECT_EQ(status->text().toStdString(), std::to_string(results.size()) + " messages found");
        EXPECT_TRUE(WaitFor(
            [&] {
                return m->isVisible() && m->List().MyPostsView && !m->List().LoadRunning() && Sorted(Refs()) == results;
            },
            15000))
            << ::testing::PrintToString(Refs()) << " listed, " << m->List().MessageViewName;
        hs->close();
    };
    auto bodySearch = [&] {
        ASSERT_TRUE(test::WhileOpen<BodySearchDialog>(
            [&] { window->CommandAction(QString::fromLatin1(cmd::BodySearch))->trigger(); },
            [](BodySearchDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("edText"))->setText(QStringLiteral("bulk line"));
                auto* scope = d.findChild<QComboBox*>(QStringLiteral("cbScope"));
                scope->setCurrentIndex(scope->findText(QStringLiteral("found")));
                // Every stored text read: no wait for the full-text index.
                for (QRadioButton* r : d.findChildren<QRadioButton*>())
                    if (r->text().contains(QStringLiteral("every stored")))
                        r->setChecked(true);
                auto* box = d.findChild<QDialogButtonBox*>();
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        b->click();
            }));
        EXPECT_TRUE(WaitFor([&] { return !m->List().BodySearchActive && !m->List().LoadRunning(); }, 20000));
        // Rows arriving late would show here.
        QTest::qWait(200);
        EXPECT_EQ(Sorted(Refs()), results) << m->List().MessageViewName;
        EXPECT_TRUE(m->isVisible());
    };
    auto openAgain = [&] { EXPECT_TRUE(OpenGroup(open)) << Refs().size() << " listed"; };
    const struct {
        const char* name;
        std::function<void()> then;
    } nexts[] = {{"group opened", openAgain}, {"Header Search", headerSearch}, {"Body Text Search", bodySearch}};

    for (const auto& change : changes)
        for (const auto& next : nexts) {
            SCOPED_TRACE(std::string(change.name) + ", then " + next.name);
            ASSERT_TRUE(OpenGroup(open)) << Refs().size() << " listed";
            if (change.onView) {
                ASSERT_NO_FATAL_FAILURE(change.onView());
            }
            ASSERT_NO_FATAL_FAILURE(change.offView());
            ASSERT_TRUE(m->List().RowsOutOfDate);
            ASSERT_NO_FATAL_FAILURE(next.then());
        }
    EXPECT_EQ(ErrorLog(), "");
}

// A Header Search hands its results the keys: with the search window still
// open beside them, Down steps through the results at once, PgDn and PgUp
// go to the last and first, and Enter asks for the message, whether the
// window system made the main window active or kept the search window
// active (a manager that refuses the program's own activation). A search
// that finds nothing leaves no earlier results on show: the list says
// nothing matched, under the new search's title.
TEST_P(ViewsFollow, AHeaderSearchTakesTheKeysAndOneWithoutAMatchClearsTheList) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<Group> groups = AddGroups({{"hunt", 4, false}});
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    FrmMessages* m = Messages();
    ASSERT_TRUE(m);
    window->CommandAction(QString::fromLatin1(cmd::HeaderSearch))->trigger();
    HeaderSearchDialog* hs = test::ShownWindow<HeaderSearchDialog>();
    ASSERT_TRUE(hs);
    auto* status = hs->findChild<QLabel*>(QStringLiteral("lblStatus"));
    auto search = [&](const char* text) {
        // Typed into the search window, which the user clicked into.
        hs->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return hs->isActiveWindow(); }, 5000));
        hs->findChild<QLineEdit*>(QStringLiteral("edSearchText"))->setText(QString::fromLatin1(text));
        status->clear();
        hs->findChild<QPushButton*>(QStringLiteral("btnSearch"))->click();
        ASSERT_TRUE(WaitFor([&] { return status->text().endsWith(QStringLiteral("found")); }, 20000))
            << status->text().toStdString();
        ASSERT_TRUE(
            WaitFor([&] { return m->isVisible() && m->List().MyPostsView && !m->List().LoadRunning(); }, 15000));
        QApplication::processEvents();
    };
    // Keys go to the window the window system made active.
    auto key = [&](Qt::Key k) {
        QWidget* active = QApplication::activeWindow();
        ASSERT_TRUE(active);
        QTest::keyClick(active->windowHandle(), k);
        QApplication::processEvents();
    };
    const struct {
        const char* name;
        bool refused;
        std::size_t asked;  // the row Enter asks for
    } activations[] = {{"the main window made active", false, 0}, {"the search window kept active", true, 1}};
    for (const auto& a : activations) {
        SCOPED_TRACE(a.name);
        ASSERT_NO_FATAL_FAILURE(search("bulk"));
        ASSERT_EQ(Refs().size(), 4u);
        EXPECT_EQ(window->windowTitle().toStdString().find("Header Search: bulk") != std::string::npos, true)
            << window->windowTitle().toStdString();
        if (a.refused) {
            // The program's activation of the main window refused: the
            // search window the user typed into stays the active one.
            hs->activateWindow();
            ASSERT_TRUE(WaitFor([&] { return hs->isActiveWindow(); }, 5000));
        }
        ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
        const std::int64_t first = m->List().FocusedRow();
        EXPECT_GE(first, 0);
        EXPECT_EQ(m->tvMessages->selectionModel()->selectedRows().size(), 1);
        ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
        EXPECT_GT(m->List().FocusedRow(), first);
        EXPECT_EQ(m->tvMessages->selectionModel()->selectedRows().size(), 1);
        ASSERT_NO_FATAL_FAILURE(key(Qt::Key_PageDown));
        EXPECT_EQ(m->List().FocusedRow(), 3);
        ASSERT_NO_FATAL_FAILURE(key(Qt::Key_PageUp));
        EXPECT_EQ(m->List().FocusedRow(), 0);
        // Enter asks for the message of the row, and searches nothing again.
        for (std::size_t k = 0; k < a.asked; ++k)
            ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
        ASSERT_EQ(m->List().FocusedRow(), static_cast<std::int64_t>(a.asked));
        auto flags = [&] { return std::string(m->List().Rows().Flags(a.asked).data(), sizeof(StatusFlags)); };
        ASSERT_EQ(flags()[sfQueued], '0') << flags();
        ASSERT_EQ(flags()[sfRetrieved], '0') << flags();
        ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Return));
        // Queued, or already fetched: over a connection left open by the
        // first message the download may end before the row is looked at.
        EXPECT_TRUE(WaitFor([&] { return flags()[sfQueued] == '1' || flags()[sfRetrieved] == '1'; }, 5000)) << flags();
        EXPECT_EQ(status->text().toStdString(), "4 messages found");
    }
    // A box of choices in the search window that the user is working in
    // keeps its keys: Down and Up pick its next and previous choice.
    hs->cbSearchType->setFocus();
    ASSERT_NO_FATAL_FAILURE(search("bulk"));
    hs->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return hs->isActiveWindow() && hs->cbSearchType->hasFocus(); }, 5000));
    const std::int64_t current = m->List().FocusedRow();
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Down));
    EXPECT_EQ(hs->cbSearchType->currentIndex(), 1);
    ASSERT_NO_FATAL_FAILURE(key(Qt::Key_Up));
    EXPECT_EQ(hs->cbSearchType->currentIndex(), 0);
    EXPECT_EQ(m->List().FocusedRow(), current);
    hs->edSearchText->setFocus();

    ASSERT_NO_FATAL_FAILURE(search("no message says this"));
    EXPECT_TRUE(Refs().empty()) << ::testing::PrintToString(Refs());
    const MessageList& rows = m->List().Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows.Subject(0)), "(No matching messages found...)");
    const std::string title = window->windowTitle().toStdString();
    EXPECT_NE(title.find("Header Search: no message says this"), std::string::npos) << title;
    EXPECT_EQ(title.find("Header Search: bulk"), std::string::npos) << title;
    hs->close();
}

// A job selected in the queue runs against the server to its end: its
// summary leaves status panel 0 with it.
TEST_P(ViewsFollow, TheQueuesSummaryGoesWhenTheSelectedJobEnds) {
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const Group g = AddGroups({{"ending", 1, false}}).front();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartActive({"-autostart"}));
    ASSERT_TRUE(OpenGroup(g));
    FrmMessages* m = Messages();
    ClickRow(0);
    ASSERT_TRUE(WaitFor([&] { return m->tvMessages->hasFocus(); }, 5000));
    const std::string ref(m->List().Rows().MessageRef(0));
    // Ctrl+H: queued and held, so that it waits to be selected.
    QTest::keyClick(m->tvMessages, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue where OnHold=1 and HeaderID='" + ref + "'") != "0"; }, 10000))
        << ErrorLog();

    ClickNode(window->NavigatorRoot(kNavQueue));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue && queue->isVisible());
    ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == 1; }, 10000));
    QTableView* tree = queue->tvQueue;
    Activate();
    test::SystemClick(tree->viewport(), Qt::LeftButton, tree->visualRect(queue->Model()->index(0, 1)).center());
    ASSERT_TRUE(WaitFor([&] { return Panel0().rfind("1 job selected (", 0) == 0; }, 5000)) << Panel0();

    // Released, it fetches the article from the server and ends.
    queue->mnuReleaseSelected->trigger();
    ASSERT_TRUE(WaitFor([&] { return Count("from queue") == "0" && queue->Model()->rowCount() == 0; }, 30000))
        << ErrorLog();
    EXPECT_EQ(One("select Retrieved from wgheaders where MessageRef='" + ref + "'"), "1");
    EXPECT_TRUE(queue->isVisible());
    EXPECT_TRUE(WaitFor([&] { return Panel0().empty(); }, 5000)) << Panel0();
}

// The queue and the Trash take Home and End as the message list does: the
// first or last row selected and shown, Ctrl too, Shift extending the
// selection; with more rows and columns than fit, the list never scrolls
// sideways.
TEST_P(ViewsFollow, HomeAndEndInTheQueueAndTheTrashAsInTheMessageList) {
    constexpr int kRows = 60;
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    AddInnServer(1);
    const std::vector<Group> groups = AddGroups({{"held", kRows, false}, {"trashed", kRows, false}});
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(StartActive());
    // The first group's messages queued and held, the second's in the Trash.
    auto selectAll = [&](const Group& g) {
        ASSERT_TRUE(OpenGroup(g));
        ClickRow(0);
        ASSERT_TRUE(WaitFor([&] { return Messages()->tvMessages->hasFocus(); }, 5000));
        Messages()->List().SelectAll();
    };
    ASSERT_NO_FATAL_FAILURE(selectAll(groups[0]));
    QTest::keyClick(Messages()->tvMessages, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Count("from queue where OnHold=1") == std::to_string(kRows); }, 20000))
        << ErrorLog();
    ASSERT_NO_FATAL_FAILURE(selectAll(groups[1]));
    for (QAction* a : Messages()->findChildren<QAction*>())
        if (a->property(kMessageCommandProperty).toString() == QLatin1String(msgcmd::DeleteSelected)) {
            a->trigger();
            break;
        }
    ASSERT_EQ(Count("from wgheaders where IsDeleted=1"), std::to_string(kRows));

    auto homeAndEnd = [&](QTableView* table) {
        // The second column in view from the list's left.
        const int first = table->columnAt(0);
        const int column = table->columnAt(table->columnViewportPosition(first) + table->columnWidth(first) + 1);
        ASSERT_GE(column, 0);
        // More rows and columns than fit.
        ASSERT_GT(table->verticalScrollBar()->maximum(), 0);
        ASSERT_GT(table->horizontalScrollBar()->maximum(), 0);
        for (const HomeEndCase& c : HomeAndEndCases(kRows)) {
            SCOPED_TRACE(c.name);
            Activate();
            table->horizontalScrollBar()->setValue(0);
            const QModelIndex from = table->model()->index(c.from, column);
            table->scrollTo(from);
            test::SystemClick(table->viewport(), Qt::LeftButton, table->visualRect(from).center());
            ASSERT_TRUE(WaitFor([&] { return table->hasFocus() && table->currentIndex().row() == c.from; }, 5000));
            QTest::keyClick(table, c.key, c.modifiers);
            EXPECT_EQ(SelectedRows(*table), c.selected);
            EXPECT_EQ(table->currentIndex().row(), c.shown);
            EXPECT_EQ(table->currentIndex().column(), column);
            // The row is in view; the list kept its place sideways.
            EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(table->currentIndex())));
            EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
        }
    };

    ClickNode(window->NavigatorRoot(kNavQueue));
    FrmQueue* queue = FrmQueue::Instance();
    ASSERT_TRUE(queue && queue->isVisible());
    ASSERT_TRUE(WaitFor([&] { return queue->Model()->rowCount() == kRows; }, 10000));
    {
        SCOPED_TRACE("queue");
        homeAndEnd(queue->tvQueue);
    }
    ClickNode(test::FindNavigatorItem(window->tvNavigator, 1, TrashNodeTag, kNavWorkgroups));
    auto* trash = dynamic_cast<TFrmTrash*>(window->ViewWidget(QStringLiteral("FrmTrash")));
    ASSERT_TRUE(trash && trash->isVisible());
    ASSERT_TRUE(WaitFor([&] { return trash->Model()->rowCount() == kRows; }, 10000));
    {
        SCOPED_TRACE("Trash");
        homeAndEnd(trash->List());
    }
    EXPECT_EQ(ErrorLog(), "");
}

// The grids of the dialogs take Home and End as every list does: Tools >
// Profiles, Kill Filters and the new workgroup's newsgroup list, each with
// more rows than fit, go to the first or last row and select it, Ctrl too,
// Shift as the list's selection allows, and keep the focus cell's column.
TEST_P(ViewsFollow, HomeAndEndInTheDialogGridsAsInEveryList) {
    constexpr int kRows = 40;
    ASSERT_NO_FATAL_FAILURE(PrepareDataFolder());
    // The server without its group list job: the list arriving while the
    // workgroup editor is open reloads the editor's newsgroups under the
    // keys (their current row gone), behind a progress window whose events
    // can run the checks nested inside the reload.
    const int server = InsertServer(*gui, InnServerRow("Test INN", inn.Port()), Now());
    ASSERT_GT(server, 0);
    ProfileStore profiles(*gui);
    for (int i = 0; i < kRows; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "%02d", i);
        ProfileFields f;
        f.ProfileName = std::string("Profile ") + n;
        f.Identity = std::string("Poster ") + n;
        f.NetAddress = std::string("poster") + n + "@example.com";
        ASSERT_GT(profiles.Insert(f), 0);
        Exec("insert into killfilter (FilterID, WorkgroupID, NewsgroupID, Author, Subject) values (" +
             std::to_string(i + 1) + ", 0, 0, 'spammer " + n + "', '*')");
        Exec("insert into newsgroups (ServerID, Groupname) values (" + std::to_string(server) + ", 'cvp.keys." + n +
             "')");
    }
    ASSERT_NO_FATAL_FAILURE(StartActive());
    const struct {
        const char* name;
        const char* command;
        std::function<QAbstractItemView*(QDialog&)> grid;
        bool extended;  // several rows can be selected
    } dialogs[] = {
        {"Profiles", cmd::Profiles, [](QDialog& d) { return d.findChild<QAbstractItemView*>("grdProfiles"); }, false},
        {"Kill Filters", cmd::KillFilters, [](QDialog& d) { return d.findChild<QAbstractItemView*>("grdKillFilters"); },
         false},
        {"New Workgroup", cmd::NewWorkgroup,
         [](QDialog& d) -> QAbstractItemView* {
             auto* editor = qobject_cast<FrmWGNew*>(&d);
             return editor ? editor->tvNewsgroups : nullptr;
         },
         true},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        const bool opened = test::WhileOpen<QDialog>(
            [&] { EXPECT_TRUE(window->RunCommand(QString::fromLatin1(dialog.command))); },
            [&](QDialog& d) {
                // Closed however the checks end: the command's loop returns.
                const struct Closer {
                    QDialog& d;
                    ~Closer() { d.reject(); }
                } closer{d};
                QAbstractItemView* grid = dialog.grid(d);
                ASSERT_TRUE(grid);
                // The rows of the test (the newsgroup list also has the server's own).
                ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() >= kRows; }, 10000))
                    << grid->model()->rowCount();
                const int rows = grid->model()->rowCount();
                ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "every row fits";
                // The column at the list's left edge: End in a grid went to its last.
                const int column = grid->indexAt(QPoint(2, 2)).column();
                ASSERT_GE(column, 0);
                for (const HomeEndCase& c : HomeAndEndCases(rows, dialog.extended)) {
                    SCOPED_TRACE(c.name);
                    d.activateWindow();
                    QApplication::setActiveWindow(&d);
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
                    const QModelIndex from = grid->model()->index(c.from, column);
                    grid->scrollTo(from);
                    QApplication::processEvents();
                    test::SystemClick(grid->viewport(), Qt::LeftButton, grid->visualRect(from).center());
                    ASSERT_TRUE(WaitFor([&] { return grid->hasFocus() && grid->currentIndex().row() == c.from; }, 5000))
                        << "focus " << grid->hasFocus() << ", row " << grid->currentIndex().row() << " at "
                        << grid->visualRect(from).center().y() << " in " << grid->viewport()->height();
                    QTest::keyClick(grid, c.key, c.modifiers);
                    EXPECT_EQ(SelectedRows(*grid), c.selected);
                    EXPECT_EQ(grid->currentIndex().row(), c.shown);
                    EXPECT_EQ(grid->currentIndex().column(), column);
                    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
                }
            },
            QString());
        EXPECT_TRUE(opened);
    }
    EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, ViewsFollow, ::testing::Values(Engine::ADS), test::EngineName);

}  // namespace
}  // namespace cvp
