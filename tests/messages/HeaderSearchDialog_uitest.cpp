// The Header Search window driven offscreen on both engines: a search runs
// on its own connection and hands its rows on, an empty search asks first,
// a bad pattern says so while typed, saved searches are kept and run.
#include "messages/ui/HeaderSearchDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/base/Prompter.h"
#include "core/db/Query.h"
#include "support/SchemaDb.h"

namespace cvp {
namespace {

using test::SchemaDbTest;

// Drives a real search window with synthetic clicks and keys against a small database of four
// headers in two workgroups. The window reaches its surroundings through callbacks in the
// environment: two connections, a text question and a receiver for the results, which the fixture
// keeps for the tests to compare. Questions go to a scripted prompter, so a test queues its
// answers before the action that asks. Results come back through the SearchFinished signal, so a
// test has to wait for that before it looks at them.
class HeaderSearchDialogTest : public SchemaDbTest {
protected:
    void SetUp() override {
        SchemaDbTest::SetUp();
        // A fatal assertion in the base only leaves the base's own SetUp, so without this check
        // the statements below would run with no database.
        if (HasFatalFailure())
            return;
        Exec("delete from gsdata");
        Exec("delete from workgroups");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (1, 'Linux', 0, '', 0)");
        Exec("insert into workgroups (WorkGroupID, Description, IsFolder, HideShow, LastSortOrder) values (2, 'Photo', 0, '', 0)");
        Exec("insert into workgrpdtl (WorkgroupID, NewsGroupID, Expiry, MessageLow, MessageHigh, LastHeader, "
             "LastMessageID, HideShow) values (1, 10, 7, '0', '0', '0', '', '')");
        // The counter makes both the reference and the workgroup: rows 0 and 2 (<d0@x>, <d2@x>)
        // land in workgroup 1, rows 1 and 3 in workgroup 2, all under newsgroup 10.
        int n = 0;
        for (const char* subject : {"kernel 6.1 released", "Kernel panic help", "holiday photos", "100% kernel"}) {
            Query q(*conn);
            q.SQL.Add("insert into wgheaders (MessageRef, ArticleIndex, ThreadSubject, IsRead, WorkgroupID, NewsgroupID,");
            q.SQL.Add("Sender, Subject, MsgDate, Reference, TotalBytes, FolderID, IsDeleted, Retrieved, ScoreValue, Keep,");
            q.SQL.Add("IsCorrupt, IsNew, AvailParts, TotalParts, Complete, HasAttachment, FileType) values (:Ref, '1',");
            q.SQL.Add(":Subj, 0, :WG, 10, 'someone', :Subj, :Date, '', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '')");
            q.ParamByName("Ref").SetString("<d" + std::to_string(n) + "@x>");
            q.ParamByName("Subj").SetString(subject);
            q.ParamByName("WG").SetInt(n % 2 + 1);
            q.ParamByName("Date").SetDateTime(45000);
            q.ExecSQL();
            ++n;
        }
        // A second connection to the same database, so the search need not share the one the
        // fixture uses for its own statements.
        search = db->Open("search");
        prompter = std::make_shared<ScriptedPrompter>();
        SetPrompter(prompter);
        env.Gui = [this]() -> Connection& { return *conn; };
        env.Search = [this]() -> Connection& { return *search; };
        // The references are sorted because the tests check which rows were found, not the order
        // the database returned them in.
        env.ShowResults = [this](std::shared_ptr<const std::vector<std::string>> refs, const std::string& title) {
            shown = *refs;
            std::sort(shown.begin(), shown.end());
            shownTitle = title;
        };
        // Reads the member at the moment of the question, so a test can change the answer between
        // two actions; while it is unset the question returns no text.
        env.AskText = [this](const std::string&, const std::string&, const std::string&) { return answer; };
        dialog = std::make_unique<HeaderSearchDialog>(env);
        dialog->show();
    }
    void TearDown() override {
        // The window goes first, while the connections and the prompter that its callbacks lead to
        // still exist.
        dialog.reset();
        SetPrompter(nullptr);
        SchemaDbTest::TearDown();
    }

    // Clicks Search and waits for the worker's result.
    bool SearchAndWait() {
        // The spy has to exist before the click, or a result delivered during the click would be
        // missed. The count is looked at first for the same reason: wait() returns true only for a
        // signal that arrives after it is called.
        QSignalSpy spy(dialog.get(), &HeaderSearchDialog::SearchFinished);
        QTest::mouseClick(dialog->btnSearch, Qt::LeftButton);
        return spy.count() > 0 || spy.wait(10000);
    }

    HeaderSearchEnv env;
    std::unique_ptr<Connection> search;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::unique_ptr<HeaderSearchDialog> dialog;
    // Holds the rows of the last search that reported any, so a test clears it when old rows could
    // pass for new ones.
    std::vector<std::string> shown;
    std::string shownTitle;
    std::optional<std::string> answer;
};

// The capitals match "kernel" and "Kernel" alike, which leaves out only the holiday row, number 2.
TEST_P(HeaderSearchDialogTest, ASearchRunsOffTheGuiThreadAndShowsItsRows) {
    QTest::keyClicks(dialog->edSearchText, "KERNEL");
    ASSERT_TRUE(SearchAndWait());
    EXPECT_EQ(shown, (std::vector<std::string>{"<d0@x>", "<d1@x>", "<d3@x>"}));
    EXPECT_EQ(shownTitle, "Header Search: KERNEL");
    EXPECT_NE(dialog->lblStatus->text().indexOf("3 messages found"), -1);
    EXPECT_TRUE(dialog->btnSearch->isEnabled());

    // The scope list holds the workgroup and its subscription.
    shown.clear();
    // Photo is workgroup 2, the odd-numbered rows, so <d0@x> drops out although its subject
    // matches.
    dialog->cbScope->setCurrentIndex(dialog->cbScope->findText("Photo"));
    ASSERT_TRUE(SearchAndWait());
    EXPECT_EQ(shown, (std::vector<std::string>{"<d1@x>", "<d3@x>"}));
    EXPECT_GE(dialog->cbScope->findText("    Linux: #10"), 0);
}

TEST_P(HeaderSearchDialogTest, AnEmptySearchAsksFirstAndABadPatternSaysSoAtOnce) {
    // The default answer is No: nothing runs.
    QTest::mouseClick(dialog->btnSearch, Qt::LeftButton);
    EXPECT_FALSE(dialog->Running());
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_NE(prompter->shown[0].content.find("This lists every message in the database"), std::string::npos);
    EXPECT_TRUE(shown.empty());
    // Only this second try has an answer queued; the first one fell back to the question's
    // default.
    prompter->answers.push_back({kResultYes});
    ASSERT_TRUE(SearchAndWait());
    EXPECT_EQ(shown.size(), 4u);

    dialog->chkRegularExp->setChecked(true);
    // The keys arrive one by one, so the pattern is checked as it grows. The open bracket makes it
    // invalid, and the closing one typed below completes it and clears the message without a
    // search being run.
    QTest::keyClicks(dialog->edSearchText, "(kernel");
    EXPECT_NE(dialog->lblStatus->text().indexOf("not valid"), -1);
    QTest::keyClicks(dialog->edSearchText, ")");
    EXPECT_TRUE(dialog->lblStatus->text().isEmpty());
}

TEST_P(HeaderSearchDialogTest, SavedSearchesAreSavedRenamedRunAndDeleted) {
    QTest::keyClicks(dialog->edSearchText, "holiday");
    // The scope is stored with the search, and this one names a subscription that the test deletes
    // further down.
    dialog->cbScope->setCurrentIndex(dialog->cbScope->findText("    Linux: #10"));
    answer = "Holidays";
    dialog->SaveCurrent();
    ASSERT_EQ(dialog->lstSaved->count(), 1);
    EXPECT_EQ(dialog->lstSaved->item(0)->text(), "Holidays");

    answer = "Trips";
    dialog->lstSaved->setCurrentRow(0);
    dialog->RenameSelected();
    ASSERT_EQ(dialog->lstSaved->count(), 1);
    EXPECT_EQ(dialog->lstSaved->item(0)->text(), "Trips");

    // The subscription goes away: the saved search widens to every
    // workgroup, says so once, and finds the row of workgroup 1.
    Exec("delete from workgrpdtl");
    // Emptied so that finding "holiday" in the box afterwards proves that the saved search put it
    // there.
    dialog->edSearchText->clear();
    dialog->lstSaved->setCurrentRow(0);
    // One spy serves both runs, since each wait() needs a fresh signal and is not satisfied by the
    // earlier one.
    QSignalSpy spy(dialog.get(), &HeaderSearchDialog::SearchFinished);
    dialog->RunSelectedSaved();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(shown, (std::vector<std::string>{"<d2@x>"}));
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(dialog->edSearchText->text(), "holiday");
    EXPECT_EQ(dialog->cbScope->currentIndex(), 0);
    dialog->lstSaved->setCurrentRow(0);
    dialog->RunSelectedSaved();
    ASSERT_TRUE(spy.wait(10000));
    // Still one message after the second run: the wider scope was kept with the saved search, so
    // the lost subscription is not reported again.
    EXPECT_EQ(prompter->shown.size(), 1u);

    // Deleting asks first, and without this answer the entry would stay.
    prompter->answers.push_back({kResultYes});
    dialog->lstSaved->setCurrentRow(0);
    dialog->DeleteSelected();
    EXPECT_EQ(dialog->lstSaved->count(), 0);
    EXPECT_EQ(One("select count(*) from gsdata"), "0");
}

// After a search the keys that step through a list go to the results;
// a button keeps its own Return: Close (where the focus sits after a search
// started with the mouse, which disabled Search) closes the window, and
// Search and Save... do their own work, none of them sending a key on.
TEST_P(HeaderSearchDialogTest, AButtonTakesItsOwnReturnAndTheTextBoxHandsItOn) {
    // Plays the results list: it notes each key that reaches it and does nothing else, so the
    // order of the keys shows what the window passed on.
    struct KeyRecorder : QWidget {
        std::vector<int> keys;
        void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
    } results;
    env.ResultsView = [&results]() -> QWidget* { return &results; };
    int asked = 0;
    // Counts the questions and answers each with no text, as a cancelled one would, so Save can be
    // pressed without storing a search.
    env.AskText = [&asked](const std::string&, const std::string&, const std::string&) {
        ++asked;
        return std::optional<std::string>();
    };
    // The window is built again after both callbacks are set, so that it works with the recorder
    // and the counter.
    dialog = std::make_unique<HeaderSearchDialog>(env);
    dialog->show();
    dialog->activateWindow();
    // Focus is compared below, and Qt reports a focus widget only for the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClicks(dialog->edSearchText, "kernel");
    QPushButton* close = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QPushButton* save = dialog->findChild<QPushButton*>(QStringLiteral("btnSave"));
    ASSERT_TRUE(close && save);
    auto ret = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); };

    ASSERT_TRUE(SearchAndWait());
    ASSERT_EQ(QApplication::focusWidget(), close);
    // Down on a button still steps through the results.
    QTest::keyClick(close, Qt::Key_Down);
    EXPECT_EQ(results.keys, std::vector<int>{Qt::Key_Down});
    save->setFocus();
    ret(save);
    EXPECT_EQ(asked, 1);

    // Searching again before each step puts the window back into its state after a finished
    // search, where a Return could be passed on to the results.
    ASSERT_TRUE(SearchAndWait());
    dialog->btnSearch->setFocus();
    QSignalSpy again(dialog.get(), &HeaderSearchDialog::SearchFinished);
    ret(dialog->btnSearch);
    EXPECT_TRUE(again.count() > 0 || again.wait(10000));

    ASSERT_TRUE(SearchAndWait());
    dialog->edSearchText->setFocus();
    ret(dialog->edSearchText);
    // Only the Return from the text box was added; those pressed on Save and Search never reached
    // the recorder.
    EXPECT_EQ(results.keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Return}));

    ASSERT_TRUE(SearchAndWait());
    ASSERT_EQ(QApplication::focusWidget(), close);
    ret(close);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(results.keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Return}));
    // The window's callbacks refer to local variables of this test, so it must go before they do;
    // TearDown would be too late.
    dialog.reset();
}

// The window is drawn on every run of the first engine, but a file is written only when the
// environment variable names a directory.
TEST_P(HeaderSearchDialogTest, Picture) {
    if (GetParam() != Engine::ADS)
        GTEST_SKIP() << "one picture is enough";
    QTest::keyClicks(dialog->edSearchText, "kernel");
    ASSERT_TRUE(SearchAndWait());
    answer = "Kernel news";
    dialog->SaveCurrent();
    const QString path = qEnvironmentVariable("CVP_PICTURE_DIR");
    if (!path.isEmpty()) {
        EXPECT_TRUE(dialog->grab().save(path + "/header_search.png"));
    }
}

// Gives each engine's tests a readable suffix; whatever is not ADS is named as the other engine,
// so a third value would need its own case here.
std::string EngineName(const ::testing::TestParamInfo<Engine>& i) { return i.param == Engine::ADS ? "SQLite" : "MariaDB"; }

INSTANTIATE_TEST_SUITE_P(Engines, HeaderSearchDialogTest, ::testing::Values(Engine::ADS, Engine::MySQL), EngineName);

}  // namespace
}  // namespace cvp
