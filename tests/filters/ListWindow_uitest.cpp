// The filters plugged into the message window, offscreen: a workgroup
// opens with its remembered filter, the toolbars sit in the filter dock and
// the quick filter works on the loaded rows.
#include "messages/ui/FrmMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>

#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/text/TextUtils.h"
#include "filters/FilterStore.h"
#include "filters/ui/FilterToolbars.h"
#include "filters/ui/SavedFiltersUi.h"
#include "messages/HeaderRows.h"
#include "messages/ListFakes.h"
#include "messages/ListSort.h"
#include "messages/MessageCommands.h"
#include "messages/ui/MessageListModel.h"
#include "services/ui/QtUiBridge.h"
#include "settings/Settings.h"
#include "settings/SettingsCatalogue.h"
#include "shell/UiTestSupport.h"
#include "support/SchemaDb.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

using test::EngineName;

class FilterListWindowTest : public test::SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        if (HasFatalFailure())
            return;
        Exec("delete from filters");
        Exec("delete from filtersettings");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'Pictures', 0, '', 0)");
        test::AddSubscription(*conn, 1, 10, 7);
        struct H {
            const char *ref, *refs, *subject;
            double date;
        } rows[] = {
            {"<a1>", "", "Holiday pictures (1/10)", 45000.5},
            {"<a2>", "<a1>", "Re: Holiday pictures", 45001.25},
            {"<b1>", "", "Garden notes", 45003},
            {"<c1>", "", "Holiday video", 45004},
        };
        for (auto& r : rows) {
            test::TestHeader h = test::Header(r.ref, 1, 10, r.date, r.refs);
            h.articleIndex = "9";
            h.subject = r.subject;
            h.sender = "Poster <p@x>";
            test::AddHeader(*conn, h);
        }
        FilterDefinition d;
        d.FilterName = "Holidays";
        d.Criteria.push_back({0, "AND", "Subject", "=", "holiday"});
        ASSERT_EQ(FilterStore(*conn).Store(d).Outcome, FilterStoreOutcome::Stored);
        filterID = d.FilterID;
        Exec("update workgroups set LastFilter=" + std::to_string(filterID) + " where WorkgroupID=1");
        auto s = std::make_shared<Settings>(DefaultSettings());
        s->SortPrompt = false;
        s->NewHeadersPrompt = false;
        PublishSettings(s);
        SetUiBridge(std::make_shared<QtUiBridge>());
        loader = db->Open("listload");
        nav.node = test::FakeNavigator::Workgroup(1, "Pictures");
        mainNav.nodes = {{0, 0, -1, false}, {1, 1, 0, true}, {2, 10, 1, true}};
        MessagesNeighbours n;
        n.Gui = [this]() -> Connection& { return *conn; };
        n.ListLoad = [this]() -> Connection& { return *loader; };
        n.Ini = ini;
        n.Navigator = &nav;
        n.MainNav = &mainNav;
        n.Host = &host;
        window = std::make_unique<FrmMessages>(n);
        toolbars = InstallSavedFilters(*window, data.Path());
        window->resize(1100, 420);
        window->show();
    }
    void TearDown() override {
        window.reset();
        SetUiBridge(nullptr);
        PublishSettings(std::make_shared<Settings>(DefaultSettings()));
    }
    void Open() {
        window->List().LoadMessages();
        ASSERT_TRUE(test::WaitFor([&] { return !window->List().LoadRunning(); }));
    }
    // The subjects of the rows the list shows.
    std::string Shown() {
        std::string out;
        for (int r = 0; r < window->Model()->rowCount(); ++r)
            out += (out.empty() ? "" : "|") +
                   window->Model()->data(window->Model()->index(r, secSubject), Qt::DisplayRole).toString().toStdString();
        return out;
    }

    int filterID = 0;
    test::TempDir data{"cvp-filters-win"};
    std::unique_ptr<Connection> loader;
    std::shared_ptr<test::MapListIni> ini = std::make_shared<test::MapListIni>();
    test::FakeNavigator nav;
    test::FakeMainNav mainNav;
    test::FakeHost host;
    std::unique_ptr<FrmMessages> window;
    FilterToolbars* toolbars = nullptr;
};

TEST_P(FilterListWindowTest, AWorkgroupOpensWithItsFilterAndTheQuickFilterNarrowsIt) {
    ASSERT_TRUE(window->TBXDockFilters->isVisible());
    ASSERT_NE(window->findChild<QLineEdit*>("edtFilterEdit"), nullptr);
    ASSERT_NE(window->findChild<QLineEdit*>("edtQuickFilter"), nullptr);
    Open();
    EXPECT_EQ(window->List().ActiveFilterID, filterID);
    EXPECT_EQ(toolbars->edtFilterEdit->text(), "Holidays");
    window->List().ExpandAllThreads();
    EXPECT_EQ(Shown(), "Holiday pictures (1/10)|Re: Holiday pictures|Holiday video");
    EXPECT_EQ(window->List().QFListFile, "QF1.txt");

    toolbars->edtQuickFilter->setText("video");
    toolbars->ApplyQuick();
    EXPECT_EQ(Shown(), "Holiday video");
    EXPECT_TRUE(std::filesystem::exists(data.Path() / "QF1.txt"));
    QDir().mkpath(QDir::tempPath() + "/cvp-filters-shots");
    ASSERT_TRUE(window->grab().save(QDir::tempPath() + "/cvp-filters-shots/list-window.png"));

    // "Refresh Filter" of the list menu empties the quick filter first.
    window->MenuItems.at("RefreshFilter")->trigger();
    EXPECT_EQ(toolbars->edtQuickFilter->text(), "");
    EXPECT_EQ(Shown(), "Holiday pictures (1/10)|Re: Holiday pictures|Holiday video");

    // The Tools items only show the toolbars.
    toolbars->tbxQuickFilter->hide();
    QAction* show = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->objectName() == "mnuShowQuickFilter")
            show = a;
    ASSERT_NE(show, nullptr);
    show->trigger();
    EXPECT_TRUE(toolbars->tbxQuickFilter->isVisible());

    // "All Messages" is stored as the workgroup's filter.
    toolbars->Controller().ChooseFilter("All Messages");
    EXPECT_EQ(Shown(), "Holiday pictures (1/10)|Re: Holiday pictures|Garden notes|Holiday video");
    EXPECT_EQ(One("select LastFilter from workgroups where WorkgroupID=1"), "-1");
}

TEST_P(FilterListWindowTest, CreateAutomationRuleWaitsForTheAutomationRules) {
    Open();
    window->tvMessages->setFocus();
    window->tvMessages->setCurrentIndex(window->Model()->index(0, secSubject));
    QApplication::processEvents();
    QAction* rule = window->MenuItems.at("CreateAutomationRule");
    QAction* filter = window->MenuItems.at("CreateFilter");
    EXPECT_EQ(rule->text(), "Create Automation R&ule");
    // Beside "Create Filter" in the list's own popup.
    const QList<QAction*> items = window->mnuMessages->actions();
    const qsizetype at = items.indexOf(filter);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at + 1], rule);
    window->mnuMessages->aboutToShow();
    // A focused row: the items that need one are on, this one is not.
    EXPECT_TRUE(window->MenuItems.at("RefreshFilter")->isEnabled());
    EXPECT_FALSE(rule->isEnabled());
    rule->trigger();  // a disabled item runs nothing, and nothing is there to run

    // Once the automation rules provide the command the item follows the list.
    int runs = 0;
    RegisterMessageCommand("CreateAutomationRule", [&runs](MessageListController&) { ++runs; });
    window->mnuMessages->aboutToShow();
    EXPECT_TRUE(rule->isEnabled());
    rule->trigger();
    EXPECT_EQ(runs, 1);
    UnregisterMessageCommand("CreateAutomationRule");
    window->mnuMessages->aboutToShow();
    EXPECT_FALSE(rule->isEnabled());
}

// A body search's pages keep the filter in force: the saved filter of the
// group shown before holds for them from the first page, the filter box is
// red while no row passes and back once one does, Filter Toggle shows every
// row (a page's that came meanwhile too) and hides them again, a quick
// filter applied while the pages come narrows the later pages too, the
// status line then counting what each page leaves on show, and a pattern
// that does not compile is told once, not again for each page.
TEST_P(FilterListWindowTest, ABodySearchsPagesKeepTheFilterInForce) {
    Open();
    ASSERT_EQ(window->List().ActiveFilterID, filterID);
    // A pass while the rows come asks whether to cancel the search, over
    // the rows it left on show: No.
    struct Answers final : Prompter {
        std::function<std::string()> shown;
        std::vector<TaskDialog> asked;
        std::vector<std::string> shownWhenAsked;
        TaskAnswer Show(const TaskDialog& d) override {
            asked.push_back(d);
            shownWhenAsked.push_back(shown());
            return TaskAnswer{d.commonButtons & kButtonNo ? kResultNo : kResultOK};
        }
    };
    auto answers = std::make_shared<Answers>();
    answers->shown = [this] { return Shown(); };
    SetPrompter(answers);
    int badPatterns = 0;
    toolbars->Controller().ShowBadPattern = [&](const std::string&) { ++badPatterns; };
    auto red = [&] { return toolbars->edtFilterEdit->palette().color(QPalette::Base) == QColor(Qt::red); };
    MessageListController& list = window->List();
    int next = 0;
    auto page = [&](std::vector<std::string> subjects) {
        std::vector<std::string> refs;
        for (std::size_t k = 0; k < subjects.size(); ++k)
            refs.push_back("<found" + std::to_string(next++) + "@x>");
        std::vector<MessageList::RowData> rows;
        for (std::size_t k = 0; k < subjects.size(); ++k) {
            MessageList::RowData d;
            d.Subject = subjects[k];
            d.Sender = "Poster <p@x>";
            d.MessageRef = refs[k];
            ParseFlags("11000000*", d.Flags);
            d.Tag = 2;
            rows.push_back(d);
        }
        list.AppendTopLevelRows(rows);
    };

    list.BeginBodySearch("Body Text Search: notes");
    const std::string searching = "Searching message bodies\xE2\x80\xA6";
    EXPECT_EQ(host.status, searching);
    page({"Garden one", "Garden two"});
    EXPECT_EQ(Shown(), "");
    EXPECT_TRUE(red());
    page({"Holiday three", "Garden four"});
    EXPECT_EQ(Shown(), "Holiday three");
    EXPECT_FALSE(red());
    EXPECT_EQ(host.status, searching);

    ASSERT_TRUE(toolbars->Controller().ToggleFilter());
    page({"Garden five"});
    EXPECT_EQ(Shown(), "Garden one|Garden two|Holiday three|Garden four|Garden five");
    ASSERT_TRUE(toolbars->Controller().ToggleFilter());
    EXPECT_EQ(Shown(), "Holiday three");

    toolbars->edtQuickFilter->setText("six");
    toolbars->ApplyQuick();
    EXPECT_EQ(Shown(), "");
    page({"Holiday six", "Garden six", "Holiday seven"});
    EXPECT_EQ(Shown(), "Holiday six");
    EXPECT_EQ(host.status, "1 Messages, 1 Unread");

    toolbars->cmbQFilterStyle->setCurrentIndex(2);
    toolbars->edtQuickFilter->setText("[a");
    toolbars->ApplyQuick();
    EXPECT_EQ(badPatterns, 1);
    page({"Holiday eight", "Garden nine"});
    EXPECT_EQ(badPatterns, 1);
    EXPECT_EQ(Shown(), "Holiday three|Holiday six|Holiday seven|Holiday eight");
    EXPECT_EQ(host.status, "4 Messages, 4 Unread");

    list.BodySearchComplete();
    EXPECT_EQ(host.status, "4 Messages, 4 Unread");
    std::vector<std::string> asked;
    for (const TaskDialog& d : answers->asked)
        asked.push_back(d.instruction);
    EXPECT_EQ(asked, (std::vector<std::string>{"Cancel the current search?", "Cancel the current search?",
                                               "Your search has been completed"}));
    EXPECT_EQ(answers->shownWhenAsked.front(), "");
    SetPrompter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterListWindowTest, ::testing::Values(Engine::ADS), EngineName);

}  // namespace
}  // namespace cvp
